#!/bin/sh
# Makes (once) a Wine prefix of the project's own and starts its wineserver
# persistently, so that programs start quickly. Never touches ~/.wine.
# Usage: tools/wineprefix.sh PREFIX_DIR [null|x11]
#   null (default): headless; windows get their messages, nothing is drawn.
set -eu
prefix=$(realpath -m "$1")
driver=${2:-null}
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
    /usr/lib/wine/wineserver -w
fi
if [ "$driver" = null ]; then
    /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
else
    /usr/lib/wine/wine64 reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
fi
# Exits non-zero when a server for this prefix already runs; that one serves.
/usr/lib/wine/wineserver -p 2>/dev/null || true
