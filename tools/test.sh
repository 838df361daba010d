#!/bin/bash
# Installs what is missing, builds both targets and runs the whole test suite
# under Wine in the build folder's own prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
# ansible: checks the fleet playbook (its Windows modules come with it).
tools/install-packages.sh ansible
build_both
tools/wineprefix.sh build/x86_64/wineprefix
prefix="$(realpath build/x86_64/wineprefix)"
trap 'WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true' EXIT
# A window kept open for the whole run keeps Wine's desktop process up: a
# test program that starts while it shuts down waits some 40 s for it.
WINEPREFIX="$prefix" WINEDEBUG=-all "$wine" notepad </dev/null >/dev/null 2>&1 &
sleep 1
ctest --preset x86_64 -j2
