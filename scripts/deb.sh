#!/bin/sh
# make deb: a binary Debian package built from this tree with the Debian tools
# (debhelper; run-time dependencies from dh_shlibdeps), checked with lintian.
# The package lands in the top of the tree: apt install ./vorlane_*.deb
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
"$ROOT/scripts/deps.sh" deb

VERSION=$(head -n 1 "$ROOT/VERSION")
# The release date of this version in CHANGELOG.md dates the Debian changelog.
DATE=$(sed -n "s/^## \[$VERSION\] - \([0-9-]*\).*/\1/p" "$ROOT/CHANGELOG.md" | head -n 1)
[ -n "$DATE" ] || { echo "CHANGELOG.md has no entry for $VERSION" >&2; exit 1; }

# The changelog is signed by the maintainer the control file names.
MAINTAINER=$(sed -n 's/^Maintainer: //p' "$ROOT/debian/control")

# Built in a copy, so the tree keeps no debhelper leftovers.
WORK="$BUILD/deb"
SRC="$WORK/vorlane-$VERSION"
rm -rf "$WORK"
mkdir -p "$SRC"
(cd "$ROOT" && tar -cf - --exclude=./.git --exclude="./$(basename "$BUILD")" --exclude='./build*' \
  --exclude='./*.deb' .) | (cd "$SRC" && tar -xf -)

{
  echo "vorlane ($VERSION) unstable; urgency=medium"
  echo
  echo "  * Release $VERSION; see /usr/share/doc/vorlane/changelog.gz."
  echo
  echo " -- $MAINTAINER  $(LC_ALL=C date -u -d "$DATE 12:00" -R)"
} > "$SRC/debian/changelog"

echo "Building the Debian package vorlane $VERSION (log: $WORK/build.log) ..."
if ! (cd "$SRC" && dpkg-buildpackage -b -us -uc -j"${JOBS:-2}") > "$WORK/build.log" 2>&1; then
  tail -n 40 "$WORK/build.log"
  echo "make deb failed; the whole log is $WORK/build.log" >&2
  exit 1
fi
DEB=$(cd "$WORK" && ls vorlane_"$VERSION"_*.deb)
cp "$WORK/$DEB" "$ROOT/$DEB"
echo "lintian $DEB:"
root_ok=""
[ "$(id -u)" -eq 0 ] && root_ok=--allow-root
lintian $root_ok --info "$ROOT/$DEB" || { echo "lintian reports errors" >&2; exit 1; }
echo "lintian: no errors"
echo "Built $DEB; install it with:   apt install ./$DEB"
