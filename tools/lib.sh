# What the bash scripts of tools/ and .ci/ share; they source it:
#   . "$(dirname "$0")/lib.sh"
# Wine's programs, as Debian's wine64 installs them; programs are started
# through tools/wine.sh, which keeps Wine's loader from failing at random.
wine_dir=/usr/lib/wine
wine=$(realpath "$(dirname "${BASH_SOURCE[0]}")/wine.sh")
wineserver=$wine_dir/wineserver

# Wine calls get none of our stdio: services they start would hold a pipe open.
w() { "$wine" "$@" </dev/null >/dev/null 2>&1; }

# winpath PATH: the Unix path as Wine's drive Z: names it.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# at_exit COMMAND: runs COMMAND (with eval) when the script exits, before
# those given earlier.
at_exit_commands=()
at_exit() {
    at_exit_commands=("$1" "${at_exit_commands[@]}")
    trap 'for c in "${at_exit_commands[@]}"; do eval "$c" || true; done' EXIT
}

# keep_desktop_up PREFIX: keeps a window (notepad) open in PREFIX until the
# script exits, and so Wine's desktop process up: a program with a window
# that starts while the desktop shuts down waits some 40 s for it, and one
# that starts without it pays the desktop's start.
keep_desktop_up() {
    WINEPREFIX="$1" WINEDEBUG=-all "$wine" notepad </dev/null >/dev/null 2>&1 &
    at_exit "kill $! 2>/dev/null"
    sleep 1
}

# build_messagebox EXE: builds tools/lib/messagebox.c, which presses OK on
# Wine's message boxes (see there), into EXE.
build_messagebox() { x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -s -static -o "$1" tools/lib/messagebox.c; }

# build_both [TARGET...]: configures and builds both presets, x86_64 first;
# only the TARGETs when any are named.
build_both() {
    local preset
    for preset in x86_64 i686; do
        cmake --preset "$preset" >/dev/null
        cmake --build "build/$preset" ${1:+--target "$@"} -j2
    done
}

# use_recorded_events PREFIX DLL: builds tools/lib/wevtapi.c, a stand-in for
# Wine's wevtapi.dll that serves recorded event logs (tools/lib/event_logs.py
# writes them), into DLL and puts it in PREFIX's system32 until the script
# exits, when Wine's own comes back. Only a program started with
# WINEDLLOVERRIDES=wevtapi=n and KESTROVE_EVENT_LOGS loads it.
use_recorded_events() {
    local system32="$1/drive_c/windows/system32"
    x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -shared -s -o "$2" tools/lib/wevtapi.c
    [ -e "$system32/wevtapi.dll.wine" ] || cp "$system32/wevtapi.dll" "$system32/wevtapi.dll.wine"
    at_exit "mv -f '$system32/wevtapi.dll.wine' '$system32/wevtapi.dll'"
    cp "$2" "$system32/wevtapi.dll.new"
    mv -f "$system32/wevtapi.dll.new" "$system32/wevtapi.dll"
}

# windows_started: when Windows started under Wine, in seconds since 1970:
# Wine's GetTickCount64 counts from the machine's own start.
windows_started() { echo $(($(date +%s) - $(cut -d. -f1 /proc/uptime))); }

# project_version: the project version of the x86_64 build (after a configure).
project_version() {
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/x86_64/CMakeCache.txt)
    [ -n "$version" ] || { echo "no project version in build/x86_64/CMakeCache.txt" >&2; return 1; }
    echo "$version"
}

# upgrade_code: the UpgradeCode of packaging/kestrove.wxs, without braces.
upgrade_code() {
    local code
    code=$(sed -n 's/^<?define UpgradeCode = "\(.*\)" ?>$/\1/p' packaging/kestrove.wxs)
    [ -n "$code" ] || { echo "no UpgradeCode in packaging/kestrove.wxs" >&2; return 1; }
    echo "$code"
}

# prefix_pids PREFIX: the Wine processes (server included) running in PREFIX,
# found by their environment.
prefix_pids() {
    local environ pid
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/} pid=${pid%/environ}
        case $(readlink "/proc/$pid/exe" 2>/dev/null) in
        "$wine_dir"/*) ;;
        *) continue ;;
        esac
        if tr '\0' '\n' <"$environ" 2>/dev/null | grep -qxF "WINEPREFIX=$1"; then echo "$pid"; fi
    done
}

# end_prefix PREFIX: ends PREFIX's server and every Wine process of PREFIX.
# When the server has crashed, wineserver -k reaches nobody and the programs
# that were connected to it (services, test programs) wait for ever: they are
# killed by process id.
end_prefix() {
    local pids
    WINEPREFIX="$1" timeout 20 "$wineserver" -k 2>/dev/null || true
    WINEPREFIX="$1" timeout 20 "$wineserver" -w 2>/dev/null || true
    pids=$(prefix_pids "$1")
    if [ -n "$pids" ]; then
        echo "Killing the Wine processes left in $1:" $pids >&2
        kill -KILL $pids 2>/dev/null || true
    fi
}

# startup_script FILE [NAME=VALUE...]: the Group Policy start-up script FILE
# with each "set NAME=..." line setting VALUE instead, its lines ended with
# CR LF, as Windows' cmd reads them; fails when FILE sets no such NAME.
startup_script() {
    local file=$1
    shift
    KESTROVE_SETS=$(printf '%s\n' "$@") awk '
        BEGIN {
            n = split(ENVIRON["KESTROVE_SETS"], sets, "\n")
            for (i = 1; i <= n; i++) {
                eq = index(sets[i], "=")
                if (eq > 0) value[substr(sets[i], 1, eq - 1)] = substr(sets[i], eq + 1)
            }
        }
        { sub(/\r$/, "") }
        /^set [A-Za-z0-9_]+=/ {
            name = substr($0, 5, index($0, "=") - 5)
            if (name in value) { $0 = "set " name "=" value[name]; done[name] = 1 }
        }
        { printf "%s\r\n", $0 }
        END {
            for (name in value) if (!(name in done)) {
                printf "%s sets no %s\n", FILENAME, name > "/dev/stderr"; failed = 1
            }
            exit failed
        }' "$file"
}

# msi_property MSI NAME: the value of NAME in the package's Property table.
msi_property() {
    msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v name="$2" '$1 == name { print $2 }'
}

# msi_architecture MSI: the package's platform, as winget names it (x64,
# x86, arm64), from the summary's Template ("x64;1033", "Intel;1033").
msi_architecture() {
    local template
    template=$(msiinfo suminfo "$1" | sed -n 's/^Template: //p')
    case ${template%%;*} in
    x64) echo x64 ;;
    Intel) echo x86 ;;
    Arm64) echo arm64 ;;
    *) echo "$1: unknown platform \"$template\"" >&2; return 1 ;;
    esac
}

# https_address NAME VALUE: fails, saying so, unless VALUE is an https
# address without blanks (as it goes into a manifest unquoted).
https_address() {
    [[ $2 =~ ^https://[^[:space:][:cntrl:]]+$ ]] && return 0
    echo "$1 must be an https:// address without blanks, not \"$2\"" >&2
    return 1
}
