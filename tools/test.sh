#!/bin/bash
# Installs what is missing, builds both targets and runs the whole test suite
# under Wine in the build folder's own prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
# ansible, ansible-lint: check the fleet playbook (its Windows modules come
# with ansible).
tools/install-packages.sh ansible ansible-lint
build_both
prefix=$(realpath -m build/x86_64/wineprefix)
# A run whose Wine server crashed leaves programs waiting for ever in the
# prefix: end them before and after.
end_prefix "$prefix"
tools/wineprefix.sh "$prefix"
trap 'end_prefix "$prefix"' EXIT
# A window kept open for the whole run keeps Wine's desktop process up: a
# test program that starts while it shuts down waits some 40 s for it.
WINEPREFIX="$prefix" WINEDEBUG=-all "$wine" notepad </dev/null >/dev/null 2>&1 &
sleep 1
ctest --preset x86_64 -j2
