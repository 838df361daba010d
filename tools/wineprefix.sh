#!/bin/sh
# Makes (once) a Wine prefix of the project's own, starts its wineserver
# persistently and brings up Wine's own services, so that programs started
# later start quickly and hold no one's output open. Never touches ~/.wine.
# Usage: tools/wineprefix.sh PREFIX_DIR [null|x11]
#   null (default): headless; windows get their messages, nothing is drawn.
set -eu
prefix=$(realpath -m "$1")
driver=${2:-null}
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
# Fails when a server for this prefix already runs; that one serves.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
# The persistent server writes the registry files late, so a marker of our own tells a made prefix.
if [ ! -f "$prefix/.made" ]; then
    /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
    touch "$prefix/.made"
fi
if [ "$driver" = null ]; then
    /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
else
    /usr/lib/wine/wine64 reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f </dev/null >/dev/null 2>&1 || true
fi
