#!/bin/sh
# Installs, as root, the Debian packages the build and the tests need, and
# any named on the command line, when any is missing.
set -eu
# fonts-wine: Wine's own "MS Sans Serif", Tahoma and Marlett, which
# tools/wineprefix.sh copies into each prefix.
packages="cmake make g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 fonts-wine googletest $*"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq $missing >/dev/null
