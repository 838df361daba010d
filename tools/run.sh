#!/bin/bash
# Builds Kestrove and runs it under Wine in the project's own prefix,
# passing the arguments on: tools/run.sh [setup|remove]
# With a display (DISPLAY set) its windows are drawn; without one it runs
# headless, which suits the unattended modes.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
tools/install-packages.sh
cmake --preset x86_64 >/dev/null
cmake --build build/x86_64 --target kestrove -j2 >/dev/null
prefix=build/x86_64/wineprefix-run
if [ -n "${DISPLAY:-}" ]; then driver=x11; else driver=null; fi
tools/wineprefix.sh "$prefix" "$driver"
export WINEPREFIX="$(realpath "$prefix")" WINEDEBUG=-all
set +e
"$wine" build/x86_64/kestrove.exe "$@"
status=$?
# Nothing of Wine's stays behind holding the terminal.
"$wineserver" -k 2>/dev/null
echo "kestrove exited with $status"
exit $status
