#!/bin/sh
# Installs what is missing, builds both targets and runs the whole test suite
# under Wine in the build folder's own prefix.
set -eu
cd "$(dirname "$0")/.."
tools/install-packages.sh
cmake --preset i686 >/dev/null
cmake --build --preset i686 -j2
cmake --preset x86_64 >/dev/null
cmake --build --preset x86_64 -j2
tools/wineprefix.sh build/x86_64/wineprefix
prefix="$(realpath build/x86_64/wineprefix)"
trap 'WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
ctest --preset x86_64 -j2
