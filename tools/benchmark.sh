#!/bin/bash
# Start-up cost and size of kestrove.exe and kestrovecfg.exe. Times the zero-delay run mode
# against an empty Win32 program, against the cheapest program that shows the
# run window's template (what any program with that window pays under Wine:
# the floor),
# against a plain program that does only run mode's work with the same window
# (the measure of the program's own overhead), and against `reg import` of the
# same logon values, in the x86_64 build's own Wine prefix, and prints the
# sizes of both executables. Under Wine every apply reports the secret store
# that always fails there; tools/lib/messagebox.c presses OK on those boxes
# for both.
# "kestrovecfg apply" is timed against the same plain work in a console
# program, which also asks Windows about the account first, as apply does;
# "kestrovecfg check" with a month of event logs against the same logs empty.
# Usage: tools/benchmark.sh   (RUNS=20 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
build64=$(realpath -m build/x86_64)
build32=$(realpath -m build/i686)
runs=${RUNS:-20}
export WINEPREFIX="$build64/wineprefix" WINEDEBUG=-all

settings='HKLM\Software\Halvenmark\Kestrove'
logon='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Winlogon'
logon_values="DefaultUserName DefaultPassword DefaultDomain DefaultDomainName AutoAdminLogon ForceKestrove DontDisplayLastUserName"

build_both kestrove kestrovecfg >/dev/null
exe="$build64/kestrove.exe"
cfg="$build64/kestrovecfg.exe"

bench="$build64/bench"
mkdir -p "$bench"
x86_64-w64-mingw32-gcc -O2 -s -mwindows -static -o "$bench/empty.exe" tools/bench/empty.c
x86_64-w64-mingw32-windres --include-dir=res --include-dir="$build64/generated" -O coff -o "$bench/kestrove.res" res/kestrove.rc
x86_64-w64-mingw32-gcc -O2 -s -mwindows -static -o "$bench/window.exe" tools/bench/window.c "$bench/kestrove.res"
x86_64-w64-mingw32-gcc -O2 -s -mwindows -static -o "$bench/work.exe" tools/bench/work.c "$bench/kestrove.res" -lcrypt32
x86_64-w64-mingw32-gcc -O2 -s -static -DCONSOLE -o "$bench/cfgwork.exe" tools/bench/work.c -lcrypt32
x86_64-w64-mingw32-gcc -O2 -s -static -o "$bench/password.exe" tools/bench/password.c -lcrypt32
build_messagebox "$bench/messagebox.exe"

tools/wineprefix.sh "$WINEPREFIX" </dev/null >/dev/null 2>&1

# Put back what this script changed: the settings key (and its parent if it
# was not there before) and the logon values.
w reg query 'HKLM\Software\Halvenmark' && had_parent=1 || had_parent=0
cleanup() {
    w reg delete "$settings" /f || true
    [ "$had_parent" = 1 ] || w reg delete 'HKLM\Software\Halvenmark' /f || true
    for v in $logon_values; do w reg delete "$logon" /v "$v" /f || true; done
}
at_exit cleanup
# Wine's desktop stays up between the timed runs, as on Windows, where it
# never goes away.
keep_desktop_up "$WINEPREFIX"
"$wine" "$bench/messagebox.exe" all </dev/null >/dev/null 2>&1 &
at_exit "kill $! 2>/dev/null"

# Settings as setup stores them, with no delay.
w reg add "$settings" /v DefaultUserName /d bench /f
w "$bench/password.exe" "bench password"
w reg add "$settings" /v DefaultDomain /d BENCH /f
w reg add "$settings" /v AutoAdminLogon /d 1 /f
w reg add "$settings" /v ForceKestrove /d 1 /f
w reg add "$settings" /v DialogDelay /t REG_DWORD /d 0 /f

cat > "$bench/logon.reg" <<'EOF'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Winlogon]
"DefaultUserName"="bench"
"DefaultPassword"="bench password"
"DefaultDomain"="BENCH"
"DefaultDomainName"="BENCH"
"AutoAdminLogon"="1"
"ForceKestrove"="1"
"DontDisplayLastUserName"="0"
EOF
regfile=$(winpath "$bench/logon.reg")

# One warm-up each; kestrove must take its real road, or the figure means nothing.
w "$bench/empty.exe"
w "$bench/window.exe"
w "$bench/work.exe"
w "$bench/cfgwork.exe"
w reg import "$regfile"
w reg delete "$logon" /v DefaultUserName /f
w "$exe" || { echo "kestrove.exe failed" >&2; exit 1; }
w reg query "$logon" /v DefaultUserName || { echo "kestrove.exe wrote nothing" >&2; exit 1; }
w reg delete "$logon" /v DefaultUserName /f
# 4 under Wine: its secret store fails, the rest is written.
rc=0; w "$cfg" apply || rc=$?
[ "$rc" = 0 ] || [ "$rc" = 4 ] || { echo "kestrovecfg.exe apply failed with $rc" >&2; exit 1; }
w reg query "$logon" /v DefaultUserName || { echo "kestrovecfg.exe apply wrote nothing" >&2; exit 1; }

# check with event logs of realistic size: the stand-in wevtapi.dll serves a
# month of a kiosk's records (tools/lib/event_logs.py), passing over them one
# by one as the event log service does, timed against the same logs empty; a
# tally of the records each query passed over and gave check shows that it
# reads each log back only to the last start.
use_recorded_events "$WINEPREFIX" "$bench/wevtapi.dll"
rm -rf "$bench/logs" "$bench/no-logs"
computer=$(hostname | cut -c1-15 | tr '[:lower:]' '[:upper:]')
/usr/bin/python3 tools/lib/event_logs.py "$bench/logs" "$(($(windows_started) - 5))" realistic bench "$computer"
mkdir -p "$bench/no-logs"
for log in "$bench/logs"/*.xml; do : >"$bench/no-logs/${log##*/}"; done
# check_with LOGS COMMAND...: COMMAND with check's event logs in LOGS.
check_with() {
    local logs=$1
    shift
    WINEDLLOVERRIDES=wevtapi=n KESTROVE_EVENT_LOGS=$(winpath "$logs") KESTROVE_EVENT_TALLY=${tally:-} "$@"
}
tally=$(winpath "$bench/tally.txt")
rm -f "$bench/tally.txt"
rc=0; check_with "$bench/logs" w "$cfg" check || rc=$?
[ "$rc" = 0 ] || [ "$rc" = 5 ] || { echo "kestrovecfg.exe check failed with $rc" >&2; exit 1; }
tally=

# Interleaved rounds, so a change in the machine's load hits all alike.
# The pause lets Wine finish tearing down the previous process before the
# next one is timed.
# Timed without tools/wine.sh's own start-up: the loader itself, as
# tools/wine.sh starts it.
mapfile -t loader < <("$wine" --loader)
us() {
    local t0 t1
    sleep 0.2
    t0=$(date +%s%N)
    "${loader[@]}" "$@" </dev/null >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
}
for t in empty window work kestrove import cfgwork cfg check nolog; do : >"$bench/$t.t"; done
for _ in $(seq "$runs"); do
    us "$bench/empty.exe" >>"$bench/empty.t"
    us "$bench/window.exe" >>"$bench/window.t"
    us "$bench/work.exe" >>"$bench/work.t"
    us "$exe" >>"$bench/kestrove.t"
    us "$bench/cfgwork.exe" >>"$bench/cfgwork.t"
    us "$cfg" apply >>"$bench/cfg.t"
    us reg import "$regfile" >>"$bench/import.t"
    check_with "$bench/logs" us "$cfg" check >>"$bench/check.t"
    check_with "$bench/no-logs" us "$cfg" check >>"$bench/nolog.t"
done
median() { sort -n "$1" | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
empty=$(median "$bench/empty.t")
window=$(median "$bench/window.t")
work=$(median "$bench/work.t")
kestrove=$(median "$bench/kestrove.t")
import=$(median "$bench/import.t")
cfgwork=$(median "$bench/cfgwork.t")
cfgtime=$(median "$bench/cfg.t")
checktime=$(median "$bench/check.t")
nolog=$(median "$bench/nolog.t")

strip64="$bench/kestrove-stripped.exe"
x86_64-w64-mingw32-strip -o "$strip64" "$exe"
size64=$(stat -c %s "$strip64")
size32=$(stat -c %s "$build32/kestrove.exe")
cfgstrip64="$bench/kestrovecfg-stripped.exe"
x86_64-w64-mingw32-strip -o "$cfgstrip64" "$cfg"
cfgsize64=$(stat -c %s "$cfgstrip64")

awk -v n="$runs" -v e="$empty" -v f="$window" -v o="$work" -v k="$kestrove" -v i="$import" -v s64="$size64" -v s32="$size32" \
    -v cw="$cfgwork" -v c="$cfgtime" -v cs64="$cfgsize64" -v ch="$checktime" -v nl="$nolog" 'BEGIN {
    printf "kestrove.exe run mode, no delay: median of %d runs %.1f ms\n", n, k / 1000
    printf "  / empty Win32 program (%.1f ms):      %.2f x   (no window: below what any program with one pays)\n", e / 1000, k / e
    printf "  / its window alone (%.1f ms):          %.2f x   (the floor: user32 and the window, under Wine)\n", f / 1000, k / f
    printf "  / its work alone, same window (%.1f ms): %.2f x   goal <= 1.10 x  %s\n", o / 1000, k / o, (k / o <= 1.1) ? "met" : "MISSED"
    printf "  / reg import of the seven values (%.1f ms): %.2f x\n", i / 1000, k / i
    printf "x86_64 kestrove.exe, stripped: %d bytes (%.1f KB)   goal < 128 KB  %s\n", s64, s64 / 1024, (s64 < 128 * 1024) ? "met" : "MISSED"
    printf "i686 kestrove.exe:             %d bytes (%.1f KB)\n", s32, s32 / 1024
    printf "kestrovecfg.exe apply: median of %d runs %.1f ms\n", n, c / 1000
    printf "  / its work alone, console (%.1f ms):  %.2f x   goal <= 1.10 x  %s\n", cw / 1000, c / cw, (c / cw <= 1.1) ? "met" : "MISSED"
    printf "x86_64 kestrovecfg.exe, stripped: %d bytes (%.1f KB)   goal < 128 KB  %s\n", cs64, cs64 / 1024, (cs64 < 128 * 1024) ? "met" : "MISSED"
    printf "kestrovecfg.exe check, a month of event logs: median of %d runs %.1f ms\n", n, ch / 1000
    printf "  / the same logs empty (%.1f ms):      %.2f x   goal <= 1.10 x  %s\n", nl / 1000, ch / nl, (ch / nl <= 1.1) ? "met" : "MISSED"
}'
# Channel, records in the log, records the query passed over, those it gave,
# those check read.
awk -F '\t' '{ printf "  %s: %d of its %d records passed over, %d given, %d read\n", $1, $3, $2, $4, $5 }' "$bench/tally.txt"
awk -F '\t' '$1 == "Security" { passed = $3; total = $2 }
    END { printf "  the query of the Security log passed over %d of %d records   goal: those of the last start  %s\n",
          passed, total, (passed > 0 && passed * 10 < total) ? "met" : "MISSED" }' "$bench/tally.txt"
