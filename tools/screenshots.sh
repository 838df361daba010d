#!/bin/bash
# Takes the README's pictures of the real program: kestrove.exe runs under
# Wine's X11 driver on a virtual X display (Xvfb), inside a Wine desktop that
# draws the window frames, in a prefix of the project's own. The setup window
# is filled with real keys (xdotool), and each window is taken while it is
# active. Writes docs/images/*.png; a second run writes the same pictures.
# Ends what it starts: the program, the Wine desktop and Xvfb, by process id.
# Last, the fleet report (deploy/report.yml's HTML, from check /json's
# samples) as headless Chromium shows it, in docs/images/report.png.
# Usage: tools/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
tools/install-packages.sh xvfb xdotool x11-utils imagemagick chromium
cmake --preset x86_64 >/dev/null
cmake --build build/x86_64 --target kestrove -j2 >/dev/null

work=build/x86_64/screenshots
images=docs/images
mkdir -p "$work" "$images"
x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -s -o "$work/watch.exe" tools/screenshots/watch.c
exe=build/x86_64/kestrove.exe
delay=4000      # ms; the run window's texts are taken within this

# The X window of Wine's desktop, which holds all of the program's windows.
desktop_window() { xwininfo -root -tree 2>/dev/null | awk '/"Default - Wine desktop"/ { print $1; exit }'; }

xvfb_pid=
program_pid=
cleanup() {
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
    # The desktop process is found through its window.
    local desktop desktop_pid
    desktop=$(desktop_window) || true
    if [ -n "$desktop" ]; then
        desktop_pid=$(xprop -id "$desktop" _NET_WM_PID | awk '{ print $3 }')
        kill "$desktop_pid" 2>/dev/null || true
    fi
    # With no program left, the prefix's services and server end by themselves.
    if [ -n "${WINEPREFIX:-}" ]; then
        timeout 60 "$wineserver" -w 2>/dev/null || echo "Wine's server for $WINEPREFIX is still running" >&2
    fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# Xvfb picks a free display and tells its number once it is ready.
rm -f "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

prefix=build/x86_64/wineprefix-screenshots
KESTROVE_SERVER_LINGER=5 tools/wineprefix.sh "$prefix" desktop
export WINEPREFIX="$(realpath "$prefix")" WINEDEBUG=-all
# A caret that does not blink, so that every run draws the same pictures.
w reg add 'HKCU\Control Panel\Desktop' /v CursorBlinkRate /d -1 /f
# Setup opens empty.
w reg delete 'HKLM\Software\Halvenmark' /f || true
active=$(printf '#%02X%02X%02X' $("$wine" reg query 'HKCU\Control Panel\Colors' /v ActiveTitle </dev/null 2>/dev/null |
    tr -d '\r' | awk '$1 == "ActiveTitle" { print $3, $4, $5 }'))

found="$work/found"
# watch ID TEXT [ITEM] [TIMEOUT_MS]: waits for a shown window whose item ID
# shows TEXT ("*": any); $found then holds its "x y width height", or the
# centre of its item ITEM.
watch() {
    rm -f "$found"
    "$wine" "$work/watch.exe" "$(winpath "$(realpath -m "$found")")" "${4:-20000}" "$1" "$2" ${3:+"$3"} \
        </dev/null >/dev/null 2>&1 && [ -s "$found" ]
}

# shoot NAME ID TEXT: takes the window whose item ID shows TEXT as NAME.png.
# A window comes up inactive in a Wine desktop with no window manager, so it
# is activated as a user would: a click on the desktop, then on its caption.
shoot() {
    local name=$1 x y width height desktop caption=
    watch "$2" "$3" || { echo "$name: no window shows \"$3\"" >&2; exit 1; }
    read -r x y width height <"$found"
    desktop=$(desktop_window)
    for _ in 1 2 3 4 5; do
        xdotool mousemove --window "$desktop" 1 1 click 1
        xdotool mousemove --window "$desktop" $((x + width / 2)) $((y + 10)) click 1
        sleep 0.5
        import -window "$desktop" -crop "${width}x${height}+${x}+${y}" +repage "$images/$name.png"
        caption=$(convert "$images/$name.png" -crop "1x1+$((width - 40))+10" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}')
        [ "$caption" = "$active" ] && break
    done
    [ "$caption" = "$active" ] || { echo "$name: taken inactive (caption $caption, not $active)" >&2; exit 1; }
    watch "$2" "$3" "" 0 || { echo "$name: the window moved on before it was taken; run again" >&2; exit 1; }
    echo "$images/$name.png"
}

# click ID ITEM: clicks item ITEM of the shown window that has an item ID.
click() {
    watch "$1" "*" "$2" || { echo "no window with item $1" >&2; exit 1; }
    xdotool mousemove --window "$(desktop_window)" $(cat "$found") click 1
}

ended() {
    for _ in $(seq 300); do
        kill -0 "$program_pid" 2>/dev/null || { program_pid=; return 0; }
        sleep 0.1
    done
    echo "kestrove.exe did not end" >&2
    exit 1
}

# Setup: empty, refused without a user name, filled, stored.
"$wine" "$exe" setup </dev/null >/dev/null 2>&1 &
program_pid=$!
shoot setup-empty 1001 ""
xdotool key Return
shoot setup-no-user-name 0xFFFF "You must enter a user name"
xdotool key Return
click 1001 1001
# Sample entries only; Tab into the delay box selects its "0".
xdotool type --delay 40 kiosk
xdotool key Tab
xdotool type --delay 40 example
xdotool key Tab
xdotool type --delay 40 EXAMPLE
xdotool key Tab Tab
xdotool type --delay 40 "$delay"
shoot setup-filled 1005 "$delay"
xdotool key Return
shoot setup-success 0xFFFF "Kestrove has been successfully setup."
xdotool key Return
ended

# Run mode with the stored delay: each of its three texts. Where the system
# refuses to store the password (always so under Wine), a box says so right
# after "Setting registry values..." appears; it is taken and dismissed.
"$wine" "$exe" </dev/null >/dev/null 2>&1 &
program_pid=$!
shoot run-getting 1000 "Getting registry values..."
watch 1000 "Setting registry values..." || { echo "no \"Setting registry values...\"" >&2; exit 1; }
if watch 0xFFFF "Error setting registry values." "" 1500; then
    shoot run-error-setting 0xFFFF "Error setting registry values."
    xdotool key Return
fi
shoot run-setting 1000 "Setting registry values..."
shoot run-finished 1000 "Kestrove finished updating registry."
ended

# Remove, which shows nothing; then run mode finds no settings and says so.
"$wine" "$exe" remove </dev/null >/dev/null 2>&1 &
program_pid=$!
ended
"$wine" "$exe" </dev/null >/dev/null 2>&1 &
program_pid=$!
shoot run-no-settings 0xFFFF "Error opening registry to read values, run setup."
xdotool key Return
ended

# The icon's own pictures, without the date ImageMagick would add.
for size in 16 32; do
    index=$(identify -format '%p %w\n' res/kestrove.ico | awk -v s="$size" '$2 == s { print $1; exit }')
    convert "res/kestrove.ico[$index]" -define png:exclude-chunks=date,time "$images/icon-$size.png"
    echo "$images/icon-$size.png"
done

# The fleet report, rendered from the samples in tests/deploy/data/ as the
# report test renders it, in a browser profile of its own that nothing else
# uses: no network, no first-run page. Cut to the page and a margin.
report=$work/report
rm -rf "$report"
mkdir -p "$report/profile"
/usr/bin/python3 tests/deploy/report_samples.py "$report" >/dev/null
sandbox=
if [ "$(id -u)" = 0 ]; then sandbox=--no-sandbox; fi     # Chromium's sandbox refuses root
timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$report/profile" $sandbox \
    --screenshot="$report/page.png" --window-size=1760,4000 "file://$(realpath "$report/kestrove-report.html")" \
    </dev/null >/dev/null 2>&1
convert "$report/page.png" -trim +repage -bordercolor white -border 16 -define png:exclude-chunks=date,time \
    "$images/report.png"
echo "$images/report.png"
