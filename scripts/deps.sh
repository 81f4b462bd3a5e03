#!/bin/sh
# Installs the Debian packages the project needs, only those missing.
set -e
PKGS="build-essential cmake pkg-config libncurses-dev libtelnet-dev libvterm-dev libgtest-dev libgmock-dev faketime telnet time"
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
