#!/bin/sh
# One version everywhere, --version and --help, and man pages that render
# cleanly and name every setting the README lists.
#   package_check.sh SOURCE_DIR BUILD_DIR
set -u
SRC=$1
BUILD=$2
fail=0
bad() { echo "FAIL: $*"; fail=1; }

VERSION=$(head -n 1 "$SRC/VERSION")
[ -n "$VERSION" ] || bad "VERSION is empty"

out=$("$BUILD/vorlane" --version); rc=$?
[ "$rc" -eq 0 ] || bad "vorlane --version exited $rc"
[ "$out" = "vorlane $VERSION" ] || bad "vorlane --version printed '$out', want 'vorlane $VERSION'"

out=$("$BUILD/vorlane" --help); rc=$?
[ "$rc" -eq 0 ] || bad "vorlane --help exited $rc"
case "$out" in "Usage: vorlane CONFIG_FILE SYSTEM_DIR"*) ;; *) bad "vorlane --help: $out" ;; esac

# The monitor, where it is built, answers with the same version and has its page.
if [ -x "$BUILD/tavmon" ]; then
  out=$("$BUILD/tavmon" --version); rc=$?
  [ "$rc" -eq 0 ] || bad "tavmon --version exited $rc"
  case "$out" in *"$VERSION"*) ;; *) bad "tavmon --version printed '$out', not $VERSION" ;; esac
  [ -f "$BUILD/man/tavmon.1" ] || bad "tavmon is built but has no man page"
fi

grep -q "^## \[$VERSION\] - [0-9]\{4\}-[0-9][0-9]-[0-9][0-9]" "$SRC/CHANGELOG.md" ||
  bad "CHANGELOG.md has no dated entry for $VERSION"

pages=$(ls "$BUILD"/man/*.[0-9])
[ -n "$pages" ] || bad "no man pages in $BUILD/man"
for page in $pages; do
  name=$(basename "$page")
  head -n 1 "$page" | grep -q "\"vorlane $VERSION\"" || bad "$name: .TH does not carry vorlane $VERSION"
  warn=$(groff -ww -z -man "$page" 2>&1)
  [ -z "$warn" ] || bad "$name: groff warns: $warn"
  if command -v man >/dev/null 2>&1; then
    warn=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warn" ] || bad "$name: man -l warns: $warn"
  fi
  grep -q '@[A-Z_]*@' "$page" && bad "$name: a placeholder was left: $(grep -o '@[A-Z_]*@' "$page" | head -n 1)"
done

# Every setting the door reads or the documents name is in vorlane(6)
# (TAV_COM1 and TAV_COM2 count as TAV_COM, TAV_DRIVE_X as TAV_DRIVE_).
text=$(groff -man -Tascii -P-cbou -rLL=300n -rHY=0 "$BUILD/man/vorlane.6" 2>/dev/null)
names=$( { grep -rho '"TAV[A-Z0-9_]*' "$SRC/src" | tr -d '"'
           cat "$SRC/README.md" "$SRC"/docs/*.md | grep -o 'TAV[A-Z0-9_]*'; } |
         sed 's/[0-9]*$//; s/_[A-Z]$/_/' | grep -v '^TAVCHAT\|^TAVMON\|^TAVRIN' | sort -u)
# The kit's API constants (tavrin.h) are names in code, not settings.
api_names=$(grep -o 'TAV[A-Z0-9_]*' "$SRC/include/tavrin/tavrin.h" 2>/dev/null |
            sed 's/[0-9]*$//; s/_[A-Z]$/_/' | sort -u)
names=$(printf '%s\n' "$names" | grep -vxF "$api_names" |
        while read -r n; do
          # "TAV_E_..." in a text names a family of constants
          case "$n" in *_) printf '%s\n' "$api_names" | grep -q "^$n" && continue ;; esac
          printf '%s\n' "$n"
        done)
for s in $names; do
  printf '%s' "$text" | grep -q "$s" || bad "vorlane(6) does not name $s (the door or its documents do)"
done

# Each setting has one entry (the tag line after .TP) in the ENVIRONMENT section.
dups=$(awk '/^\.SH/ { env = ($2 == "ENVIRONMENT") } env && tp { print } { tp = ($0 == ".TP") }' \
         "$SRC/man/vorlane.6.in" | sort | uniq -d)
[ -z "$dups" ] || bad "vorlane(6) lists a setting twice: $dups"

[ "$fail" -eq 0 ] && echo "version $VERSION, $(echo $pages | wc -w) man pages: all good"
exit $fail
