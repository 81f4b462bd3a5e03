#!/bin/sh
# Installs the Debian packages the project needs, only those missing.
#   scripts/deps.sh        what make, make play and make test need (python3 for
#                          the Python doors; the web and SSH examples' tests
#                          too: websockify, the page's font, Chromium,
#                          OpenSSH's server and client)
#   scripts/deps.sh deb    what make deb needs (the package's build tools)
#   scripts/deps.sh bench  what make bench needs besides (its scripts are python3)
set -e
case "${1:-}" in
  "") PKGS="build-essential cmake pkg-config libncurses-dev libtelnet-dev zlib1g-dev libvterm-dev libgtest-dev libgmock-dev faketime telnet time groff-base systemd python3 binkd websockify fonts-dejavu-core chromium openssh-server openssh-client" ;;
  bench) PKGS="build-essential python3" ;;
  deb) PKGS="build-essential cmake pkg-config libncurses-dev libtelnet-dev zlib1g-dev libvterm-dev debhelper dh-python python3 lintian" ;;
  *) echo "usage: $0 [deb|bench]" >&2; exit 2 ;;
esac
# The web page's xterm.js comes from npm: Debian's nodejs and npm unless
# this machine already has them.
if [ -z "${1:-}" ] && ! command -v npm >/dev/null 2>&1; then PKGS="$PKGS nodejs npm"; fi
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
echo "Installing missing Debian packages:$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q $missing
