#!/bin/bash
# Makes (once) a Wine prefix of the project's own, starts its wineserver
# persistently and brings up Wine's own services, so that programs started
# later start quickly and hold no one's output open. Never touches ~/.wine.
# Usage: tools/wineprefix.sh PREFIX_DIR [null|x11|desktop]
#   null (default): headless; windows get their messages, nothing is drawn.
#   x11: drawn on $DISPLAY, framed by its window manager.
#   desktop: drawn on $DISPLAY inside a 640x480 Wine desktop, which frames
#     the windows itself (for a display without a window manager).
# The server stays up until killed; with KESTROVE_SERVER_LINGER=SECONDS it
# ends that long after the last program of the prefix has ended.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
prefix=$(realpath -m "$1")
driver=${2:-null}
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
if [ ! -f "$prefix/.made" ]; then
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    touch "$prefix/.made"
fi
# Debian's Wine looks for its own fonts under a wrong path and never finds
# them: without a copy in the prefix a wider font stands in for "MS Sans
# Serif" (labels clip) and Marlett (the close box shows a letter). Also
# brings an older prefix up to date.
mkdir -p "$prefix/drive_c/windows/Fonts"
cp -u /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/"
# The driver is read when Wine's desktop starts, so a change needs a new server.
if [ "$(cat "$prefix/.driver" 2>/dev/null)" != "$driver" ]; then
    if [ "$driver" = null ]; then
        "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    else
        "$wine" reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f </dev/null >/dev/null 2>&1 || true
    fi
    if [ "$driver" = desktop ]; then
        "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
        "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 640x480 /f </dev/null >/dev/null 2>&1
    else
        "$wine" reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f </dev/null >/dev/null 2>&1 || true
    fi
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    echo "$driver" >"$prefix/.driver"
fi
# Fails when a server for this prefix already runs; that one serves.
"$wineserver" -p${KESTROVE_SERVER_LINGER:-} </dev/null >/dev/null 2>&1 || true
# Starts the services under the persistent server, away from anyone's output.
"$wine" reg query 'HKCU\Software\Wine\Drivers' </dev/null >/dev/null 2>&1 || true
