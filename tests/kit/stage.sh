#!/bin/sh
# make install into a staging directory, as a door author's machine gets the
# kit: the library under its soname with its development link and archive,
# the headers, the CMake and pkg-config files, the Python module, the test
# tool and the man pages. The examples' tests build against this alone.
#
#   stage.sh   (KIT_SRC KIT_BUILD KIT_STAGE KIT_PREFIX KIT_LIBDIR KIT_PYDIR from the environment)
set -e
fail() { echo "stage: $*" >&2; exit 1; }
rm -rf "$KIT_STAGE"
DESTDIR="$KIT_STAGE" PREFIX="$KIT_PREFIX" BUILD="$KIT_BUILD" sh "$KIT_SRC/scripts/install.sh" install \
  >"$KIT_STAGE.log" 2>&1 || { cat "$KIT_STAGE.log" >&2; fail "make install failed"; }

root="$KIT_STAGE$KIT_PREFIX"
lib="$root/$KIT_LIBDIR"
for f in "$lib/libtavrin.so.1" "$lib/libtavrin.a" "$root/include/tavrin/tavrin.h" \
  "$lib/cmake/Tavrin/TavrinConfig.cmake" "$lib/cmake/Tavrin/TavrinConfigVersion.cmake" \
  "$lib/pkgconfig/tavrin.pc" "$root/bin/tavrin-run" \
  "$root/share/man/man1/tavrin-run.1"; do
  [ -f "$f" ] || fail "missing after make install: ${f#$KIT_STAGE}"
done
# Each piece the tree holds is installed.
for pair in "include/tavrin/tavrin.hpp include/tavrin/tavrin.hpp" "man/tavrin.3.in share/man/man3/tavrin.3" \
  "python/tavrin/__init__.py $KIT_PYDIR/tavrin/__init__.py" "docs/api.md share/doc/tavrin/api.md" \
  "docs/first-door.md share/doc/tavrin/first-door.md"; do
  src=${pair% *}
  dst=${pair#* }
  if [ -f "$KIT_SRC/$src" ] && [ ! -f "$root/$dst" ]; then fail "missing after make install: $KIT_PREFIX/$dst"; fi
done
# The development link names the soname's file; the soname is the ABI's.
[ "$(readlink "$lib/libtavrin.so")" = libtavrin.so.1 ] || fail "libtavrin.so does not link to libtavrin.so.1"
soname=$(objdump -p "$lib/libtavrin.so.1" | sed -n 's/^ *SONAME *//p')
[ "$soname" = libtavrin.so.1 ] || fail "soname is '$soname', not libtavrin.so.1"
# pkg-config reads the installed file as a door author's build would.
v=$(PKG_CONFIG_LIBDIR="$lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$KIT_STAGE" pkg-config --modversion tavrin)
[ "$v" = "$(sed -n 's/^#define TAV_VERSION_MAJOR //p' "$KIT_SRC/include/tavrin/tavrin.h").$(sed -n \
  's/^#define TAV_VERSION_MINOR //p' "$KIT_SRC/include/tavrin/tavrin.h").$(sed -n \
  's/^#define TAV_VERSION_PATCH //p' "$KIT_SRC/include/tavrin/tavrin.h")" ] ||
  fail "tavrin.pc says version $v, the header another"
echo "staged in $KIT_STAGE"
