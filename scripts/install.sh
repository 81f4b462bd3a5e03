#!/bin/sh
# make install / make uninstall.
#
#   scripts/install.sh install|uninstall     (PREFIX, DESTDIR, BUILD from the environment)
#
# install puts the built tree under $DESTDIR$PREFIX and records every file it
# wrote and every directory it had to create in
# $PREFIX/share/vorlane/installed-files, so uninstall removes exactly that,
# even from a fresh build tree.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PREFIX=${PREFIX:-/usr/local}
BUILD=${BUILD:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
case "$PREFIX" in /*) ;; *) echo "PREFIX must be an absolute path: $PREFIX" >&2; exit 2 ;; esac
PREFIX=$(printf '%s' "$PREFIX" | sed 's:/*$::')
[ -n "$PREFIX" ] || PREFIX=/
DESTDIR=$(printf '%s' "${DESTDIR:-}" | sed 's:/*$::')
case "$DESTDIR" in /*|"") ;; *) DESTDIR="$(pwd)/$DESTDIR" ;; esac
LIST_REL=share/vorlane/installed-files
LIST="$DESTDIR$PREFIX/$LIST_REL"

do_install() {
  [ -f "$BUILD/CMakeCache.txt" ] || { echo "$BUILD is not configured: run make first" >&2; exit 1; }
  # The man pages name the installed paths, so the tree is configured for PREFIX
  # (only when it changes: a root install must not rewrite a user's build tree).
  configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$BUILD/CMakeCache.txt")
  if [ "$configured" != "$PREFIX" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_INSTALL_PREFIX="$PREFIX" >/dev/null
    cmake --build "$BUILD" -j "${JOBS:-2}" >/dev/null
  fi

  # A trial install shows which files the real one will write and which
  # directories it will create (paths below DESTDIR; "/" stands for DESTDIR).
  stage=$(mktemp -d "$BUILD/install-stage.XXXXXX")
  DESTDIR="$stage" cmake --install "$BUILD" >/dev/null
  files=$(cd "$stage" && find . ! -type d | sed 's:^\.::' | sort)
  new_dirs=$(cd "$stage" && find . -mindepth 1 -type d | sed 's:^\.::' | while read -r d; do
    [ -d "$DESTDIR$d" ] || printf '%s\n' "$d"
  done)
  rm -rf "$stage"
  if [ -n "$DESTDIR" ] && [ ! -d "$DESTDIR" ]; then new_dirs="/
$new_dirs"; fi
  # A second install keeps what the first one created.
  old_dirs=""
  [ -f "$LIST" ] && old_dirs=$(sed -n 's/^d //p' "$LIST")

  echo "Installing into $DESTDIR$PREFIX"
  DESTDIR="$DESTDIR" cmake --install "$BUILD" | sed -n 's/^-- Installing: /  /p'

  tmp=$(mktemp)
  {
    printf '%s\n' "$files" | sed '/^$/d; s/^/f /'
    echo "f $PREFIX/$LIST_REL"
    printf '%s\n%s\n' "$old_dirs" "$new_dirs" | sed '/^$/d' | sort -u | sed 's/^/d /'
  } > "$tmp"
  chmod 644 "$tmp"
  mv "$tmp" "$LIST"
  echo "Recorded in $LIST (make uninstall removes exactly these)"
  refresh_linker_cache
}

# Doors and the Python module find libtavrin.so.1 through the loader's cache.
refresh_linker_cache() {
  if [ -z "$DESTDIR" ] && [ "$(id -u)" -eq 0 ] && command -v ldconfig >/dev/null 2>&1; then
    ldconfig || true
  fi
}

do_uninstall() {
  if [ ! -f "$LIST" ]; then
    echo "Nothing to uninstall: $LIST is missing" >&2
    exit 1
  fi
  echo "Removing what was installed into $DESTDIR$PREFIX"
  list=$(cat "$LIST")
  printf '%s\n' "$list" | sed -n 's/^f //p' | while read -r f; do
    if [ -e "$DESTDIR$f" ] || [ -L "$DESTDIR$f" ]; then
      rm -f "$DESTDIR$f" && echo "  removed $DESTDIR$f"
    fi
  done
  # Deepest first; a directory that holds anything else stays.
  printf '%s\n' "$list" | sed -n 's/^d //p' | awk '{ print length($0) "\t" $0 }' | sort -rn |
    cut -f2- | while read -r d; do
    [ "$d" = "/" ] && d=""
    [ -d "$DESTDIR$d" ] || continue
    if rmdir "$DESTDIR$d" 2>/dev/null; then
      echo "  removed $DESTDIR$d/"
    else
      echo "  kept $DESTDIR$d/ (not empty)"
    fi
  done
  refresh_linker_cache
}

case "$1" in
  install) do_install ;;
  uninstall) do_uninstall ;;
  *) echo "usage: $0 install|uninstall" >&2; exit 2 ;;
esac
