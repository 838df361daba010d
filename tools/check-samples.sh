#!/bin/bash
# Makes the samples of "kestrovecfg check /json" that the fleet tests read:
# the built kestrovecfg.exe runs under Wine in the build's prefix once in
# each state below, which kestrovecfg itself and reg prepare. Its answer goes
# to tests/deploy/data/NAME.json (its line end as LF), its exit code to
# tests/deploy/data/exit-codes.txt; a state whose check ends with another
# code than it should stops the script. The keys it changes are as they
# were when it ends. Not while tools/test.sh runs: they share the prefix.
# What Wine does stays in the samples: its LSA secret store always fails
# (apply ends with 4, and Windows has no password but a plain text),
# LogonUserW takes any account, NetUserGetInfo knows only Wine's own user,
# root, NetUserModalsGet answers 2140, and EvtQuery reads no event log, save
# for the last four samples, whose logs a stand-in for Wine's wevtapi.dll
# serves (tools/lib/wevtapi.c, tools/lib/event_logs.py).
# Usage: tools/check-samples.sh
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
. tools/lib.sh
cmake --preset x86_64 >/dev/null
cmake --build build/x86_64 --target kestrovecfg -j2 >/dev/null

prefix=$(realpath -m build/x86_64/wineprefix)
KESTROVE_SERVER_LINGER=5 tools/wineprefix.sh "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
work=build/x86_64/check-samples
data=tests/deploy/data
rm -rf "$work"
mkdir -p "$work" "$data"
work=$(realpath "$work")
x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -municode -s -o "$work/keydacl.exe" tools/check-samples/keydacl.c
cfg=build/x86_64/kestrovecfg.exe

settings='Software\Halvenmark\Kestrove'
logon='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Winlogon'
policy='HKLM\Software\Microsoft\Windows\CurrentVersion\Policies\System'
# The SDDL kestrovecfg set gives the settings key.
restricted='D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)'
# Windows' own keys that states below plant: Windows Hello in place of a
# Microsoft account's password, Exchange ActiveSync's password rules, a
# Windows LAPS policy of Group Policy (its Group Policy root), an Assigned
# Access configuration. None is in a Wine prefix; each goes again at the end
# with the first of its parents that was not there.
passwordless='HKLM\Software\Microsoft\Windows NT\CurrentVersion\PasswordLess\Device'
eas='HKLM\System\CurrentControlSet\Control\EAS\Policies'
laps='HKLM\Software\Microsoft\Windows\CurrentVersion\Policies\LAPS'
kiosk='HKLM\Software\Microsoft\Windows\AssignedAccessConfiguration'
# The SID Wine gives its own user, root, always (LookupAccountSidW names it).
root_sid=S-1-5-21-0-0-0-1000
planted=()
for key in "$passwordless" "$eas" "$laps" "$kiosk"; do
    if w reg query "$key"; then echo "$key is there already; these samples need a prefix without it" >&2; exit 1; fi
    top=HKLM rest=${key#HKLM\\}
    while w reg query "$top\\${rest%%\\*}"; do top="$top\\${rest%%\\*}" rest=${rest#*\\}; done
    planted+=("$top\\${rest%%\\*}")
done

# clean: no settings, and none of the values that apply, the states or
# other tools write in the logon and policy keys.
clean() {
    "$wine" "$work/keydacl.exe" "$settings" "$restricted" </dev/null >/dev/null 2>&1 || true
    w reg delete 'HKLM\Software\Halvenmark' /f || true
    local value
    for value in DefaultUserName DefaultPassword DefaultDomain DefaultDomainName AutoAdminLogon ForceKestrove \
        DontDisplayLastUserName AutoLogonCount CachedLogonsCount LegalNoticeCaption LegalNoticeText \
        IgnoreShiftOverride; do
        w reg delete "$logon" /v "$value" /f || true
    done
    for value in legalnoticecaption legalnoticetext; do w reg delete "$policy" /v "$value" /f || true; done
    w reg delete "$passwordless" /v DevicePasswordLessBuildVersion /f || true
    w reg delete "$eas" /f || true
    w reg delete "$laps" /f || true
    w reg delete "$kiosk" /f || true
}

# The three keys as they are now, put back at the end.
n=0
for key in 'HKLM\Software\Halvenmark' "$logon" "$policy"; do
    n=$((n + 1))
    w reg export "$key" "$(winpath "$work/before-$n.reg")" /y || true
done
restore() {
    clean
    local before key
    for key in "${planted[@]}"; do w reg delete "$key" /f || true; done
    for before in "$work"/before-*.reg; do
        if [ -e "$before" ]; then w reg import "$(winpath "$before")"; fi
    done
}
at_exit restore

# store ARG...: kestrovecfg set ARG..., the password on standard input.
store() { printf 'sample password\n' | "$wine" "$cfg" set "$@" >/dev/null; }
# applied: kestrovecfg apply, which writes all but the logon secret here.
applied() {
    local rc=0
    "$wine" "$cfg" apply </dev/null >/dev/null 2>&1 || rc=$?
    [ "$rc" = 4 ] || { echo "apply ended with $rc, not 4 (Wine's secret store)" >&2; exit 1; }
}
# plain_text: a plain-text password in the logon key, as older tools leave
# one; Windows' logon then has a password.
plain_text() { w reg add "$logon" /v DefaultPassword /d 'sample password' /f; }

rm -f "$data"/*.json "$data/exit-codes.txt"
codes=()
# sample NAME CODE: check /json's answer in the state prepared now.
sample() {
    local name=$1 expected=$2 rc=0
    "$wine" "$cfg" check /json </dev/null >"$work/$name.out" 2>"$work/$name.err" || rc=$?
    if [ "$rc" != "$expected" ]; then
        echo "$name: check /json ended with $rc, not $expected" >&2
        cat "$work/$name.out" "$work/$name.err" >&2
        exit 1
    fi
    [ "$(wc -l <"$work/$name.out")" = 1 ] || { echo "$name: check /json printed not one line" >&2; exit 1; }
    tr -d '\r' <"$work/$name.out" >"$data/$name.json"
    codes+=("$name $rc")
    echo "$data/$name.json"
}

clean
sample not-set-up 2

store /user:root
sample not-applied 5

applied
sample applied 5

plain_text
sample plain-text-password 0

w reg add "$policy" /v legalnoticecaption /d 'Property of Example' /f
sample legal-notice 5

clean
store /user:root
applied
"$wine" "$work/keydacl.exe" "$settings" 'D:P(A;CI;KA;;;SY)' </dev/null >/dev/null
sample access-denied 3

# Any account but root is missing here.
clean
store /user:kiosk
applied
plain_text
sample missing-account 5

# A domain account, of which check asks only whether Windows keeps a logon.
clean
store /user:kiosk /domain:EXAMPLE
applied
plain_text
w reg add "$logon" /v CachedLogonsCount /d 0 /f
sample domain-no-cached-logons 0

# What Windows 10 and 11 themselves do to an automatic logon, each the one
# failure of its state.
clean
store /user:root /domain:MicrosoftAccount
applied
plain_text
w reg add "$passwordless" /v DevicePasswordLessBuildVersion /t REG_DWORD /d 2 /f
sample passwordless 5

clean
store /user:root
applied
plain_text
w reg add "$eas" /v DevicePasswordEnabled /t REG_DWORD /d 1 /f
w reg add "$eas" /v MinDevicePasswordLength /t REG_DWORD /d 6 /f
sample eas-policies 5

clean
store /user:root
applied
plain_text
w reg add "$laps" /v AdministratorAccountName /d root /f
w reg add "$laps" /v BackupDirectory /t REG_DWORD /d 2 /f
sample laps 5

clean
store /user:kiosk /domain:AzureAD
applied
plain_text
sample entra-account 5

# AutoAdminLogon 1 as a REG_DWORD, as Microsoft's repair of a kiosk writes
# it: a warning, not a failure.
clean
store /user:root
applied
plain_text
w reg add "$logon" /v AutoAdminLogon /t REG_DWORD /d 1 /f
sample auto-admin-logon-dword 0

# Windows' own kiosk: Assigned Access configured for its automatic-logon
# account (here Wine's own user, root, by its SID, the one account Wine
# looks up by SID), and the logon key as Windows' kiosk writes it for that
# account; Kestrove's settings are another's. The kiosk's password stands
# in as a plain text (Wine keeps no logon secret).
clean
store /user:kiosk /domain:EXAMPLE
applied
plain_text
w reg add "$kiosk\Configs\\$root_sid" /f
w reg add "$logon" /v AutoAdminLogon /t REG_DWORD /d 1 /f
w reg add "$logon" /v DefaultUserName /d root /f
w reg add "$logon" /v DefaultDomainName /d . /f
sample windows-kiosk 0

# The same after its advice to keep the kiosk: Kestrove taken off, the
# automatic logon kept.
"$wine" "$cfg" remove /keeplogon </dev/null >/dev/null
sample windows-kiosk-kept 0

# A managed account whose stored password cannot be read, as on a disk
# imaged from another machine: its way out is a new password (Wine's secret
# store fails every set /managed, so the settings are written as it writes
# them).
clean
store /user:root
applied
plain_text
w reg add "HKLM\\$settings" /v ManagedAccount /t REG_DWORD /d 1 /f
w reg add "HKLM\\$settings" /v PasswordLastSet /t REG_QWORD /d $((($(date +%s) + 11644473600) * 10000000)) /f
w reg add "HKLM\\$settings" /v DefaultPassword /t REG_BINARY /d 6e6f742070726f746563746564 /f
sample managed-unreadable 5

# What Windows recorded of the last start, which Wine's event logs do not
# keep (above, every sample says they cannot be read): the stand-in
# wevtapi.dll serves recorded logs, a start a few seconds before Windows'
# own, to a machine that logs on at its next start.
use_recorded_events "$prefix" "$work/wevtapi.dll"
started=$(($(windows_started) - 5))
computer=$(hostname | cut -c1-15 | tr '[:lower:]' '[:upper:]')
# recorded KIND NAME CODE: the sample NAME of a last start of that kind.
recorded() {
    # root's SID as Wine's LookupAccountNameW gives it, which check compares.
    /usr/bin/python3 tools/lib/event_logs.py "$work/logs-$1" "$started" "$1" root "$computer" S-1-5-21-0-0-0-1000
    WINEDLLOVERRIDES=wevtapi=n KESTROVE_EVENT_LOGS=$(winpath "$work/logs-$1") sample "$2" "$3"
}
clean
store /user:root
applied
plain_text
recorded logged-on last-start-logged-on 0
recorded refused last-start-refused 0
recorded other-first last-start-other-first 0
recorded fast-startup last-start-fast-startup 0

printf '%s\n' "${codes[@]}" >"$data/exit-codes.txt"
echo "$data/exit-codes.txt"
