#!/bin/sh
# Makes (once) a headless Wine prefix of the project's own and starts its
# wineserver persistently, so that test programs start quickly.
# Usage: tools/wineprefix.sh PREFIX_DIR
set -eu
prefix=$(realpath -m "$1")
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
    # The null graphics driver: windows get their messages, nothing is drawn.
    /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
fi
wineserver -p
