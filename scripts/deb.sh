#!/bin/sh
# make deb: the binary Debian packages built from this tree with the Debian
# tools (debhelper; run-time dependencies from dh_shlibdeps and dh_python3),
# each checked with lintian: vorlane (the game, the kit built in), libtavrin1,
# libtavrin-dev and python3-tavrin (the kit for other doors).
# The packages land in the top of the tree: apt install ./vorlane_*.deb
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

echo "Building the Debian packages of vorlane $VERSION (log: $WORK/build.log) ..."
if ! (cd "$SRC" && dpkg-buildpackage -b -us -uc -j"${JOBS:-2}") > "$WORK/build.log" 2>&1; then
  tail -n 40 "$WORK/build.log"
  echo "make deb failed; the whole log is $WORK/build.log" >&2
  exit 1
fi
root_ok=""
[ "$(id -u)" -eq 0 ] && root_ok=--allow-root
rm -f "$ROOT"/vorlane_*.deb "$ROOT"/libtavrin1_*.deb "$ROOT"/libtavrin-dev_*.deb "$ROOT"/python3-tavrin_*.deb
DEBS=""
for pkg in vorlane libtavrin1 libtavrin-dev python3-tavrin; do
  deb=$(cd "$WORK" && ls "${pkg}_${VERSION}"_*.deb)
  cp "$WORK/$deb" "$ROOT/$deb"
  echo "lintian $deb:"
  lintian $root_ok --info "$ROOT/$deb" || { echo "lintian reports errors in $deb" >&2; exit 1; }
  DEBS="$DEBS ./$deb"
done
echo "lintian: no errors"
echo "Built$DEBS; install them with:   apt install$DEBS"
