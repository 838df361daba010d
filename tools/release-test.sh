#!/bin/bash
# Checks the release that tools/release.sh left in dist/ as an administrator
# meets it: the checksums, the signatures, what the zip files hold, the
# packages' fields, winget's manifests and the Intune detection rule's
# values held to the packages, and the x64 package installed for real with Wine's
# msiexec in a fresh prefix of its own: installed unattended, the programs
# run from Program Files, the process and program tests run against the
# installed signed copies, a major upgrade, refused downgrades, and an
# uninstall that leaves Kestrove's settings and the logon values alone. The
# x86 package is built and inspected only: no 32-bit program runs here.
# Then the Group Policy start-up script of the release, from a share that is
# a folder here: what it refuses to install, and what it installs and heals.
# Ends every Wine process it starts (wineserver -k for its prefix).
# Usage: tools/release-test.sh   (after tools/release.sh)
set -euo pipefail
# One order for sort, comm and ls, whatever the machine's locale.
export LC_ALL=C
cd "$(dirname "$0")/.."
. tools/lib.sh
# python3-yaml: winget's manifests read as YAML (tools/release/check_winget.py);
# python3-jsonschema: the manifests held to winget's own published schemas.
tools/install-packages.sh wixl msitools osslsigncode unzip python3-yaml python3-jsonschema

[ -f dist/SHA256SUMS ] || { echo "no release in dist/: run tools/release.sh first" >&2; exit 1; }
version=$(project_version)
IFS=. read -r major minor patch tweak <<<"$version"
# A later release raises one of the first three fields (see the README).
higher=$major.$minor.$((patch + 1)).${tweak:-0}
# Windows Installer compares only the first three: this one is no newer.
fourth_only=$major.$minor.$((patch + 1)).$((${tweak:-0} + 1))
# As msiinfo shows it.
upgrade_code="{$(upgrade_code)}"
# Unix keeps only the low byte of an exit code: msiexec's 1603 (fatal
# error) arrives as 67 and 1638 (another version of this product is
# installed) as 102.
ERROR_INSTALL_FAILURE=67 ERROR_PRODUCT_VERSION=102

dist=dist
msi64=$dist/kestrove-$version-x64.msi msi86=$dist/kestrove-$version-x86.msi
zip64=$dist/kestrove-$version-x64.zip zip86=$dist/kestrove-$version-x86.zip
startup=$dist/kestrove-startup.cmd
detect=$dist/intune/kestrove-$version-x64.detect.txt
work=build/release-test
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; shift; [ $# -eq 0 ] || printf '%s\n' "$@" | sed 's/^/       /'; }
# check NAME COMMAND...: passes when the command succeeds.
check() { local name=$1; shift; if "$@"; then pass "$name"; else fail "$name"; fi; }
# expect NAME EXPECTED ACTUAL
expect() { if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "expected: $2" "actual:   $3"; fi; }
# same DIR_A DIR_B FILE...: each file is the same in both folders.
same() {
    local a=$1 b=$2 f
    shift 2
    for f; do cmp -s "$a/$f" "$b/$f" || return 1; done
}
# pe_format TRIPLE FILE FORMAT: objdump names the file's format so.
pe_format() { "$1-objdump" -f "$2" | grep -q "file format $3\$"; }

# ---- the files in dist/ ----

expect "SHA256SUMS names the six files" \
    "$(printf '%s\n' "${msi64#$dist/}" "${zip64#$dist/}" "${msi86#$dist/}" "${zip86#$dist/}" "${startup#$dist/}" \
        "${detect#$dist/}" | sort)" \
    "$(awk '{ print $2 }' "$dist/SHA256SUMS" | sort)"
check "sha256sum -c SHA256SUMS passes" sh -c 'cd dist && sha256sum --quiet --strict -c SHA256SUMS'
expect "$(basename "$startup") holds the SHA-256 of the x64 package" \
    "set PACKAGE_SHA256=$(sha256sum "$msi64" | cut -d' ' -f1)" "$(tr -d '\r' <"$startup" | grep '^set PACKAGE_SHA256=')"
expect "$(basename "$startup") ends each line with CR LF, as cmd reads it" "0" "$(grep -vc $'\r$' "$startup")"

for zip in "$zip64" "$zip86"; do
    expect "$(basename "$zip") holds the two programs, the README and the licence" \
        "$(printf '%s\n' LICENSE README.md kestrove.exe kestrovecfg.exe)" "$(unzip -Z1 "$zip" | sort)"
done
unzip -q "$zip64" -d "$work/zip-x64"
unzip -q "$zip86" -d "$work/zip-x86"
for arch in x64 x86; do
    check "the README and the licence in the $arch zip file are the project's" same . "$work/zip-$arch" README.md LICENSE
done
for program in kestrove.exe kestrovecfg.exe; do
    check "x64 $program is a 64-bit program" pe_format x86_64-w64-mingw32 "$work/zip-x64/$program" pei-x86-64
    check "x86 $program is a 32-bit program" pe_format i686-w64-mingw32 "$work/zip-x86/$program" pei-i386
done

# ---- signatures ----

# Against the throwaway certificate of a test-signed release, else against
# the system's certificate authorities.
certificate=build/release/test-signing.crt
ca=()
[ -f "$certificate" ] && ca=(-CAfile "$certificate")
verify() { osslsigncode verify "${ca[@]}" -in "$1" >"$work/verify.txt" 2>&1; }
not() { ! "$@"; }
for file in "$msi64" "$msi86" "$work"/zip-x64/*.exe "$work"/zip-x86/*.exe; do
    name=${file#$work/zip-}
    if verify "$file"; then
        if grep -q 'Text description: Kestrove' "$work/verify.txt" &&
            grep -Eq 'Message digest algorithm *: *SHA256' "$work/verify.txt"; then
            pass "${name#$dist/}: signature verified, SHA-256, described as Kestrove"
        else
            fail "${name#$dist/}: signature verified, SHA-256, described as Kestrove" "$(grep -E 'digest algorithm|description' "$work/verify.txt")"
        fi
    else
        fail "${name#$dist/}: signature verified" "$(tail -3 "$work/verify.txt")"
    fi
done
# The same check refuses what it must: an unsigned program, and a signed one
# with one byte changed in its code.
check "an unsigned program fails verification" not verify build/x86_64/kestrove.exe
cp "$work/zip-x64/kestrove.exe" "$work/changed.exe"
printf 'x' | dd of="$work/changed.exe" bs=1 seek=$(($(stat -c %s "$work/changed.exe") / 2)) conv=notrunc status=none
check "a signed program changed afterwards fails verification" not verify "$work/changed.exe"

# ---- the packages' fields ----

# The event source's key under HKLM, as the package writes it.
source_key='SYSTEM\CurrentControlSet\Services\EventLog\Application\Kestrove'
for entry in "$msi64:x64;1033:ProgramFiles64Folder:x64" "$msi86:Intel;1033:ProgramFilesFolder:x86"; do
    IFS=: read -r msi template folder arch <<<"$entry"
    name=$(basename "$msi")
    expect "$name: product name, manufacturer, version, UpgradeCode, per machine, icon" \
        "Kestrove|Halvenmark|$version|$upgrade_code|1|kestrove.ico" \
        "$(for p in ProductName Manufacturer ProductVersion UpgradeCode ALLUSERS ARPPRODUCTICON; do msi_property "$msi" "$p"; done | paste -sd '|')"
    expect "$name: for $template" "$template" "$(msiinfo suminfo "$msi" | sed -n 's/^Template: //p')"
    expect "$name: installs into $folder\\Kestrove" "Kestrove" \
        "$(msiinfo export "$msi" Directory | tr -d '\r' | awk -F '\t' -v f="$folder" '$1 == "INSTALLDIR" && $2 == f { print $3 }')"
    expect "$name: holds the two programs" "$(printf '%s\n' kestrove.exe kestrovecfg.exe)" \
        "$(msiinfo export "$msi" File | tr -d '\r' | awk -F '\t' 'NR > 3 { print $3 }' | sort)"
    msiextract -C "$work/msi-$arch" "$msi" >/dev/null
    check "$name: its programs are the signed ones of the zip file" \
        same "$work/zip-$arch" "$(dirname "$(find "$work/msi-$arch" -name kestrove.exe)")" kestrove.exe kestrovecfg.exe
    # The event source, and nothing else: its message file the installed
    # kestrovecfg.exe as REG_EXPAND_SZ ("#%"), its types 7, its key removed
    # on uninstall ("-").
    expect "$name: registers the event source Kestrove and no other registry value" \
        "$(printf '%s\n' "$source_key|-|" "$source_key|EventMessageFile|#%[#kestrovecfg.exe]" \
            "$source_key|TypesSupported|#7")" \
        "$(msiinfo export "$msi" Registry | tr -d '\r' | tail -n +4 | awk -F '\t' '$2 == 2 { print $3 "|" $4 "|" $5 }' | sort)"
    rows=
    for table in Shortcut ServiceInstall CustomAction Environment IniFile; do
        if msiinfo tables "$msi" | grep -qx "$table"; then
            rows="$rows$(msiinfo export "$msi" "$table" | tail -n +4)"
        fi
    done
    expect "$name: writes no shortcut, service, custom action, environment or INI entry" "" "$rows"
done
expect "the two packages have product codes of their own" 2 \
    "$( (msi_property "$msi64" ProductCode; msi_property "$msi86" ProductCode) | sort -u | wc -l)"

# ---- the Intune detection rule and winget's manifests ----

# detect_value LABEL: the value after "LABEL: " in the detection rule's file.
detect_value() { tr -d '\r' <"$detect" | sed -n "s/^$1: //p"; }
expect "$(basename "$detect"): the x64 package's product code and version, as the detection rule takes them" \
    "$(msi_property "$msi64" ProductCode)|$version|MSI|Yes|Greater than or equal to" \
    "$(for label in 'MSI product code' Value 'Rule type' 'MSI product version check' Operator; do detect_value "$label"; done | paste -sd '|')"
expect "$(basename "$detect") ends each line with CR LF" "0" "$(grep -vc $'\r$' "$detect")"

check_winget() { /usr/bin/python3 tools/release/check_winget.py "$@" "$msi64" "$msi86" >"$work/check-winget.txt" 2>&1; }
# winget's own published schemas, kept for tests beside the repository (or
# where KESTROVE_WINGET_SCHEMAS says, for a checkout elsewhere).
winget_schemas=${KESTROVE_WINGET_SCHEMAS:-../shared/winget-schemas/1.12.0}
validate_schemas() {
    /usr/bin/python3 tools/release/validate_winget_schemas.py "$winget_schemas" "$1" >"$work/validate-winget.txt" 2>&1
}
# schemas_validate WHAT MANIFEST_DIR: the manifests validate against winget's schemas, when they are here.
schemas_validate() {
    [ -d "$winget_schemas" ] || return 0
    if validate_schemas "$2"; then
        pass "$1 validate against winget's published 1.12.0 schemas"
    else
        fail "$1 validate against winget's published 1.12.0 schemas" "$(cat "$work/validate-winget.txt")"
    fi
}
[ -d "$winget_schemas" ] ||
    echo "note no winget schemas in $winget_schemas: the manifests are held to tools/release/check_winget.py alone"
if [ -d "$dist/winget" ]; then
    # The address is known only when it is set here as for the release.
    if check_winget ${KESTROVE_RELEASE_URL:+--url "$KESTROVE_RELEASE_URL"} "$dist/winget"; then
        pass "dist/winget: the manifests hold to winget's 1.12.0 schemas and to the two packages"
    else
        fail "dist/winget: the manifests hold to winget's 1.12.0 schemas and to the two packages" "$(cat "$work/check-winget.txt")"
    fi
    schemas_validate "dist/winget: the manifests" "$dist/winget"
else
    echo "note no dist/winget: the release had no KESTROVE_RELEASE_URL"
fi
# The writer itself, as the release runs it, into a folder of its own.
test_url=https://downloads.example.com/kestrove/$version
notes_url=$test_url/notes.html
manifests=$(KESTROVE_RELEASE_URL=$test_url KESTROVE_RELEASE_NOTES_URL=$notes_url tools/winget.sh "$work/winget" "$msi64" "$msi86")
expect "tools/winget.sh writes the three manifests into manifests/h/Halvenmark/Kestrove/$version" \
    "$(printf '%s\n' Halvenmark.Kestrove.installer.yaml Halvenmark.Kestrove.locale.en-US.yaml Halvenmark.Kestrove.yaml)" \
    "$(ls "$work/winget/manifests/h/Halvenmark/Kestrove/$version" 2>&1)"
if check_winget --url "$test_url" "$work/winget"; then
    pass "they hold to winget's 1.12.0 schemas and to the two packages"
else
    fail "they hold to winget's 1.12.0 schemas and to the two packages" "$(cat "$work/check-winget.txt")"
fi
schemas_validate "they" "$work/winget"
expect "the locale manifest gives the release notes' address" "ReleaseNotesUrl: $notes_url" \
    "$(grep '^ReleaseNotesUrl:' "$manifests/Halvenmark.Kestrove.locale.en-US.yaml")"
check "tools/winget.sh refuses an address that is not https" \
    not env KESTROVE_RELEASE_URL=http://downloads.example.com/kestrove tools/winget.sh "$work/winget-http" "$msi64" "$msi86" 2>/dev/null
# The check refuses manifests that are not the packages' or break a rule of
# the schemas: each case a copy with one change, what the check must say (a
# grep -E pattern), and what winget's published schemas say of it when they
# refuse it too (nothing: they accept it). NAME|SAYS|SCHEMAS SAY|FILES|SED
while IFS='|' read -r name says schemas_say files edit; do
    rm -rf "$work/tampered"
    cp -r "$work/winget" "$work/tampered"
    (cd "$work/tampered/manifests/h/Halvenmark/Kestrove/$version" && sed -i "$edit" $files)
    if check_winget --url "$test_url" "$work/tampered"; then
        fail "the check refuses manifests with $name" "it passed them"
    elif grep -Eq "$says" "$work/check-winget.txt"; then
        pass "the check refuses manifests with $name"
    else
        fail "the check refuses manifests with $name, saying: $says" "$(cat "$work/check-winget.txt")"
    fi
    [ -n "$schemas_say" ] && [ -d "$winget_schemas" ] || continue
    if validate_schemas "$work/tampered"; then
        fail "winget's schemas refuse manifests with $name" "they passed them"
    elif grep -Eq "$schemas_say" "$work/validate-winget.txt"; then
        pass "winget's schemas refuse manifests with $name"
    else
        fail "winget's schemas refuse manifests with $name, saying: $schemas_say" "$(cat "$work/validate-winget.txt")"
    fi
done <<EOF
another SHA-256 for the x64 package|installer 1: InstallerSha256 '.*' is not the package's||*.installer.yaml|0,/InstallerSha256:/s/^\(  InstallerSha256: \).*/\1$(echo other | sha256sum | cut -d' ' -f1)/
the x64 package's product code for the x86 one|installer 2: ProductCode '.*' is not the package's||*.installer.yaml|s/$(msi_property "$msi86" ProductCode)/$(msi_property "$msi64" ProductCode)/
another version, in all three|PackageVersion '$higher' is not the package's||*.yaml|s/^PackageVersion: .*/PackageVersion: $higher/
the address of another file|InstallerUrl '.*-x64\.zip' is not the package's||*.installer.yaml|s/-x64\.msi$/-x64.zip/
an http address|InstallerUrl 'http:.*' is no https address||*.installer.yaml|s#^\(  InstallerUrl: \)https:#\1http:#
an http address for the release notes|ReleaseNotesUrl 'http:.*' is no https address||*.locale.en-US.yaml|s#^ReleaseNotesUrl: https:#ReleaseNotesUrl: http:#
UpgradeBehavior deny, where the package replaces the installed version|installer 1: UpgradeBehavior 'deny' is not the package's||*.installer.yaml|0,/UpgradeBehavior:/s/UpgradeBehavior: .*/UpgradeBehavior: deny/
Windows 10 as the lowest Windows|MinimumOSVersion '10\.0\.0\.0' is not Kestrove's lowest Windows||*.installer.yaml|s/MinimumOSVersion: .*/MinimumOSVersion: 10.0.0.0/
a blank in the identifier|PackageIdentifier 'Halvenmark Kestrove' does not match the schema's pattern|PackageIdentifier: 'Halvenmark Kestrove' does not match|*.yaml|s/^PackageIdentifier: .*/PackageIdentifier: Halvenmark Kestrove/
a colon in the version|PackageVersion '$version:1' does not match the schema's pattern|PackageVersion: '$version:1' does not match|*.yaml|s/^PackageVersion: .*/PackageVersion: '$version:1'/
no licence|the required License is missing|'License' is a required property|*.locale.en-US.yaml|/^License:/d
a misspelt field|InstallerSha265 is no field of the schema|'InstallerSha256' is a required property|*.installer.yaml|s/InstallerSha256:/InstallerSha265:/
EOF

# ---- installed for real, in a fresh prefix ----

prefix=$work/wineprefix
tools/wineprefix.sh "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
at_exit '"$wineserver" -k 2>/dev/null'
keep_desktop_up "$prefix"

# msiexec NAME ARGS...: its exit code (low byte), with a log in the work folder.
msiexec() { local log=$1; shift; local rc=0; "$wine" msiexec "$@" /l*v "$(winpath "$work/$log.log")" </dev/null >/dev/null 2>&1 || rc=$?; echo "$rc"; }
installed="$prefix/drive_c/Program Files/Kestrove"
program_dir='C:\Program Files\Kestrove'

# Kestrove's entries in Programs and Features: "KEY|Publisher|DisplayVersion".
entries() {
    "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null | tr -d '\r' |
        awk -F '    ' '/^HKEY/ { key = $0; next }
            NF >= 3 { v[key, $2] = $4; keys[key] = 1 }
            END { for (k in keys) if (v[k, "DisplayName"] == "Kestrove") print k "|" v[k, "Publisher"] "|" v[k, "DisplayVersion"] }'
}
# The icon Windows Installer keeps for Programs and Features.
product_icon() {
    "$wine" reg query 'HKLM\Software\Classes\Installer\Products' /s </dev/null 2>/dev/null | tr -d '\r' |
        awk -F '    ' '/^HKEY/ { key = $0; next }
            NF >= 3 { v[key, $2] = $4; keys[key] = 1 }
            END { for (k in keys) if (v[k, "ProductName"] == "Kestrove") print v[k, "ProductIcon"] }'
}
# What the machine holds: every registry line of HKLM and HKCU as
# "[KEY]<tab>LINE", and every file of drive C with its size.
snapshot() {
    local hive
    for hive in HKEY_LOCAL_MACHINE HKEY_CURRENT_USER; do
        w regedit /e "$(winpath "$work/export.reg")" "$hive"
        iconv -f UTF-16 -t UTF-8 "$work/export.reg" | tr -d '\r' |
            awk '/^\[/ { key = $0; print key; next } NF && key != "" { print key "\t" $0 }'
    done | sort >"$work/$1.reg"
    (cd "$prefix/drive_c" && find . -type f -printf '%p %s\n' | sort) >"$work/$1.files"
}
# Keys and files that differ between two snapshots, less Windows
# Installer's records of its products, the products' entries in Programs and
# Features, the event source (checked on its own) and the program folder.
changed_keys() {
    comm -3 "$work/$1.reg" "$work/$2.reg" | sed 's/^\t//' | cut -f1 | sort -u |
        grep -Ev '^\[HKEY_LOCAL_MACHINE\\Software\\(Classes\\Installer|Microsoft\\Windows\\CurrentVersion\\(Installer|Uninstall\\\{[0-9A-F-]+\}))(\\.*)?\]$' |
        grep -Eiv '^\[HKEY_LOCAL_MACHINE\\System\\(CurrentControlSet|ControlSet[0-9]+)\\Services\\EventLog\\Application\\Kestrove\]$' || true
}
# The event source's values as "NAME TYPE DATA", one a line; empty without the key.
event_source() {
    "$wine" reg query "HKLM\\$source_key" </dev/null 2>/dev/null | tr -d '\r' |
        awk -F '    ' 'NF >= 4 { print $2 " " $3 " " $4 }' | sort
}
changed_files() {
    comm -3 "$work/$1.files" "$work/$2.files" | sed 's/^\t//' | sed 's/ [0-9]*$//' | sort -u |
        grep -Ev '^\./(Program Files/Kestrove|windows/Installer)/' || true
}

settings_key='HKLM\Software\Halvenmark\Kestrove'
logon_key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Winlogon'

snapshot fresh
expect "msiexec /i $(basename "$msi64") /qn succeeds" 0 "$(msiexec install /i "$(winpath "$(realpath "$msi64")")" /qn)"
expect "both programs are in Program Files\\Kestrove" "$(printf '%s\n' kestrove.exe kestrovecfg.exe)" "$(ls "$installed" 2>&1)"
check "they are the signed programs of the release" same "$installed" "$work/zip-x64" kestrove.exe kestrovecfg.exe
check "nothing in Program Files (x86)" test ! -e "$prefix/drive_c/Program Files (x86)/Kestrove"
first=$(entries)
expect "one entry in Programs and Features: publisher and version" "Halvenmark|$version" "$(echo "$first" | cut -d'|' -f2-)"
icon=$(product_icon)
check "Programs and Features shows Kestrove's icon" cmp -s res/kestrove.ico "$("$wine" winepath -u "$icon" </dev/null 2>/dev/null)"
snapshot installed
expect "installing registers the event source, its message file the installed kestrovecfg.exe" \
    "$(printf '%s\n' "EventMessageFile REG_EXPAND_SZ $program_dir\\kestrovecfg.exe" "TypesSupported REG_DWORD 0x7")" \
    "$(event_source)"
expect "installing changes no other registry key" "" "$(changed_keys fresh installed)"
expect "installing adds no other file" "" "$(changed_files fresh installed)"
check "installing creates no settings key" not w reg query "$settings_key"

rc=0; w "$program_dir\\kestrove.exe" remove || rc=$?
expect "kestrove.exe remove runs from Program Files" 0 "$rc"
rc=0; "$wine" "$program_dir\\kestrovecfg.exe" '/?' </dev/null >"$work/usage.txt" 2>&1 || rc=$?
expect "kestrovecfg.exe /? runs from Program Files" "0 kestrovecfg set /user:NAME" \
    "$rc $(grep -o 'kestrovecfg set /user:NAME' "$work/usage.txt" | head -1)"

# The existing tests, against the installed signed programs.
cmake --build build/x86_64 --target kestrove_process_tests kestrove_program_tests -j2 >/dev/null
for tests in kestrove_process_tests kestrove_program_tests; do
    # The event tests read the children's events from this file (their
    # standard error, and the test program's).
    # A UTF-8 Unix locale, in which Wine can name a folder outside ASCII.
    if LC_ALL=C.UTF-8 KESTROVE_EXE="$program_dir\\kestrove.exe" KESTROVECFG_EXE="$program_dir\\kestrovecfg.exe" \
        KESTROVE_TEST_STDERR="$(winpath "$(realpath "$work")/$tests.txt")" \
        "$wine" "build/x86_64/tests/$tests.exe" </dev/null >"$work/$tests.txt" 2>&1; then
        pass "$tests pass against the installed programs ($(awk '/^\[==========\].* ran/ { print $2 }' "$work/$tests.txt") tests)"
    else
        fail "$tests pass against the installed programs" "$(grep -E '^\[  FAILED' "$work/$tests.txt" | head -5)" "see $work/$tests.txt"
    fi
done

# A newer release, built from the same source and the same signed programs.
mkdir -p "$work/newer"
cp "$work"/zip-x64/*.exe "$work/newer/"
tools/msi.sh x64 "$higher" "$work/newer" "$work/kestrove-$higher-x64.msi"
tools/msi.sh x64 "$fourth_only" "$work/newer" "$work/kestrove-$fourth_only-x64.msi"
expect "msiexec /i of $higher upgrades unattended" 0 "$(msiexec upgrade /i "$(winpath "$work/kestrove-$higher-x64.msi")" /qn)"
upgraded=$(entries)
expect "after the upgrade: one entry, version $higher" "Halvenmark|$higher" "$(echo "$upgraded" | cut -d'|' -f2-)"
check "the upgraded entry replaced the first one" test "$(echo "$upgraded" | cut -d'|' -f1)" != "$(echo "$first" | cut -d'|' -f1)"
expect "both programs are still installed" "$(printf '%s\n' kestrove.exe kestrovecfg.exe)" "$(ls "$installed" 2>&1)"
check "the event source is still registered" test -n "$(event_source)"

# The older release over the newer one, as a person starts it: the box
# that says why, then the same unattended.
build_messagebox "$work/messagebox.exe"
"$wine" "$work/messagebox.exe" once 60000 </dev/null >"$work/box.txt" 2>/dev/null &
box_pid=$!
rc=$(msiexec downgrade /i "$(winpath "$(realpath "$msi64")")")
wait "$box_pid" || true
expect "msiexec /i of $version over $higher is refused" "$ERROR_INSTALL_FAILURE" "$rc"
expect "with the message" "A newer version of Kestrove is already installed." "$(tr -d '\r' <"$work/box.txt" | sed -n 2p)"
expect "unattended, too" "$ERROR_INSTALL_FAILURE" "$(msiexec downgrade-qn /i "$(winpath "$(realpath "$msi64")")" /qn)"
expect "a package that raises only the fourth field ($fourth_only) is refused" "$ERROR_PRODUCT_VERSION" \
    "$(msiexec fourth /i "$(winpath "$work/kestrove-$fourth_only-x64.msi")" /qn)"
expect "still one entry, version $higher" "$upgraded" "$(entries)"

# Settings and logon values set up before the uninstall stay as they are.
printf 'release test\n' | "$wine" "$program_dir\\kestrovecfg.exe" set /user:kiosk /domain:EXAMPLE /delay:0 >/dev/null 2>&1 || true
# Wine's secret store always fails (exit code 4); the rest is written.
w "$program_dir\\kestrovecfg.exe" apply || true
"$wine" reg query "$settings_key" </dev/null >"$work/settings-before.txt" 2>&1
"$wine" reg query "$logon_key" </dev/null >"$work/logon-before.txt" 2>&1
for f in settings logon; do
    check "$f values are set" grep -q 'DefaultUserName    REG_SZ    kiosk' "$work/$f-before.txt"
done
check "the writer lock's file is beside the programs" test -e "$installed/writer.lock"
snapshot set-up
product_code=$(echo "$upgraded" | cut -d'|' -f1 | sed 's/.*\\//')
expect "msiexec /x $product_code /qn succeeds" 0 "$(msiexec uninstall /x "$product_code" /qn)"
check "Program Files\\Kestrove is gone" test ! -e "$installed"
expect "no entry in Programs and Features" "" "$(entries)"
"$wine" reg query "$settings_key" </dev/null >"$work/settings-after.txt" 2>&1
"$wine" reg query "$logon_key" </dev/null >"$work/logon-after.txt" 2>&1
check "the settings key is as it was" cmp -s "$work/settings-before.txt" "$work/settings-after.txt"
check "the logon values are as they were" cmp -s "$work/logon-before.txt" "$work/logon-after.txt"
snapshot removed
expect "uninstalling removes the event source" "" "$(event_source)"
# Wine's Windows Installer also deletes the parent keys it leaves empty, and
# in a fresh prefix the Application log's key holds no source but ours; on
# Windows it holds many.
expect "uninstalling changes no other registry key" "" \
    "$(changed_keys set-up removed | grep -Eiv '^\[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\EventLog\\Application\]$' || true)"
expect "uninstalling removes no other file" "" "$(changed_files set-up removed)"

# ---- the Group Policy start-up script ----

# On the machine without Kestrove, with the release's script, its share
# pointed at a folder here. Wine's certutil prints nothing and its schtasks
# knows neither /Query nor /Create /SC: stand-ins do what Windows' do. Wine
# keeps no rights of a file at all: the staging folder, which the script
# makes and reads back with Windows PowerShell, is made by a stand-in that
# prints what Get-Acl reads on Windows of a folder made so (or, asked to,
# an entry, an owner or an inheritance the script must refuse). Wine's own
# powershell prints nothing, and the script refuses then too. Wine's
# Windows Installer never begins a restart: a stand-in for msiexec installs
# through it and answers 1641 as Windows' does then.
share=$work/share
mkdir -p "$share"
cp "$msi64" "$share/kestrove-x64.msi"
printf 'release test\r\n' >"$share/password.txt"
# stand_ins PREFIX: the stand-ins for certutil, schtasks, Windows PowerShell
# and msiexec into PREFIX's system32; each is used where WINEDLLOVERRIDES
# says it is native ("=n"), Wine's own otherwise.
stand_ins() {
    local system32=$1/drive_c/windows/system32
    x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -s -o "$system32/certutil.exe" tools/release/certutil.c
    x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -s -o "$system32/schtasks.exe" tools/release/schtasks.c
    x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -s -o "$system32/WindowsPowerShell/v1.0/powershell.exe" \
        tools/release/powershell.c
    x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -municode -s -o "$system32/msiexec.exe" tools/release/msiexec.c -lmsi
}
stand_ins "$prefix"
# hold PATH: a Wine process holds PATH (a folder, or a file) open without
# leave to delete it until release; held once this returns.
build_hold() { x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -municode -s -o "$work/hold.exe" tools/release/hold.c; }
build_hold
hold() {
    rm -f "$work/hold.fifo" "$work/hold.txt"
    mkfifo "$work/hold.fifo"
    "$wine" "$work/hold.exe" "$1" <"$work/hold.fifo" >"$work/hold.txt" 2>&1 &
    hold_pid=$!
    exec 7>"$work/hold.fifo"
    local i
    for i in $(seq 100); do
        grep -q held "$work/hold.txt" && return 0
        sleep 0.1
    done
    echo "hold: $1 is not held: $(cat "$work/hold.txt")" >&2
    return 1
}
release() { exec 7>&-; wait "$hold_pid" || true; }
# share_script NAME [NAME=VALUE...]: writes the release's script, with the
# share and those lines set, as NAME into the share.
share_script() { local name=$1; shift; startup_script "$startup" SOURCE="$(winpath "$share")" "$@" >"$share/$name"; }
# run_startup NAME: the script's exit code (low byte), as Windows starts it,
# its standard error in startup.txt; with powershell=b, Wine's own
# powershell answers it, with msiexec=n the stand-in answers
# KESTROVE_MSIEXEC_ANSWER.
run_startup() {
    local rc=0
    WINEDLLOVERRIDES="certutil.exe,schtasks.exe=n;powershell.exe=${powershell:-n};msiexec.exe=${msiexec:-b}" \
        "$wine" cmd /c "$(winpath "$share/$1")" </dev/null >/dev/null 2>"$work/startup.txt" || rc=$?
    echo "$rc"
}
# What the machine holds of Kestrove: the exit code given, the entries in
# Programs and Features, the stored user name and the logon key's.
kestrove_state() {
    local cfg="$installed/kestrovecfg.exe" users=
    [ -e "$cfg" ] && users=$("$wine" "$program_dir\\kestrovecfg.exe" show </dev/null 2>/dev/null | tr -d '\r' |
        awk -F ': ' '$1 == "Settings.UserName" || $1 == "Logon.DefaultUserName" { print $2 }' | paste -sd '|')
    echo "$1|$(entries | cut -d'|' -f2-)|$users"
}
stage="$prefix/drive_c/Program Files/Kestrove Packages"
program_files_win='C:\Program Files'
staged_unix=$stage/kestrove-x64.msi
install_log=$stage/kestrove-install.log
# Nothing left of the uninstalled Kestrove's settings, nor its user in the
# logon key, so that what the script stores and applies shows.
w reg delete "$settings_key" /f || true
w reg delete "$logon_key" /v DefaultUserName /f || true

startup_script deploy/kestrove-startup.cmd SOURCE="$(winpath "$share")" >"$share/unfilled.cmd"
expect "the start-up script of deploy/, its hash not filled in, installs nothing (exit code 6)" \
    "6||" "$(kestrove_state "$(run_startup unfilled.cmd)")"
share_script other-hash.cmd PACKAGE_SHA256="$(sha256sum "$msi86" | cut -d' ' -f1)"
expect "a start-up script with the hash of another package installs nothing (exit code 7)" \
    "7||" "$(kestrove_state "$(run_startup other-hash.cmd)")"
check "and leaves no staged copy" test ! -e "$staged_unix"

# A package with the script's hash that msiexec refuses: the script ends
# with msiexec's own exit code.
mkdir -p "$work/broken-share"
printf 'no package\n' >"$work/broken-share/kestrove-x64.msi"
startup_script "$startup" SOURCE="$(winpath "$work/broken-share")" \
    PACKAGE_SHA256="$(sha256sum "$work/broken-share/kestrove-x64.msi" | cut -d' ' -f1)" >"$share/broken.cmd"
refused=$(msiexec broken /i "$(winpath "$work/broken-share/kestrove-x64.msi")" /qn)
expect "a package that msiexec refuses ends the start-up script with msiexec's exit code ($refused)" \
    "$refused||" "$(kestrove_state "$(run_startup broken.cmd)")"

# Only Administrators can have made a link there or a folder in it, yet
# nothing is deleted through one: refused with nothing staged or installed.
# So is the folder made new whose owner and entries, read back, are not
# Administrators' and SYSTEM's alone and protected from what Program Files
# hands down, or are not read at all; and one that cannot be deleted.
share_script startup.cmd
elsewhere=$work/elsewhere
mkdir -p "$elsewhere"
printf 'left here before\r\n' >"$work/left.txt"
for made in stage-link users-entry user-owner inherits no-answer folder-left; do
    rm -rf "$stage"
    acl= answers=n
    case $made in
        stage-link) what='is a link to another folder'; ln -s "$elsewhere" "$stage" ;;
        users-entry) what="has Program Files' entry of Users, read back"; acl=users ;;
        user-owner) what='has a user as its owner, read back'; acl=owner ;;
        inherits) what="inherits what Program Files hands down, read back"; acl=inherits ;;
        no-answer) what="has rights that Wine's own powershell does not read back"; answers=b ;;
        folder-left) what='holds a folder'; mkdir -p "$stage/left" ;;
    esac
    expect "the start-up script refuses to stage where the folder $what (exit code 7, nothing installed)" \
        "7||" "$(kestrove_state "$(KESTROVE_ACL=$acl powershell=$answers run_startup startup.cmd)")"
    check "and stages nothing" test ! -e "$staged_unix"
done
check "it wrote nothing where the link leads, and left the folder there" \
    sh -c 'test -z "$(ls -A "$1")" && test -d "$2"' - "$elsewhere" "$stage/left"
rm -rf "$stage"
mkdir -p "$stage"
cp "$work/left.txt" "$stage/kestrove-install.log"
hold "$program_files_win\\Kestrove Packages"
expect "the start-up script refuses a staging folder that something holds open (exit code 7, nothing installed)" \
    "7||" "$(kestrove_state "$(run_startup startup.cmd)")"
expect "naming it" "kestrove-startup: C:\\Program Files\\Kestrove Packages cannot be deleted: something holds it or a file in it open. Nothing is staged or installed; the next start tries again." \
    "$(tr -d '\r' <"$work/startup.txt" | sed -n 's/ *$//; /^kestrove-startup:/{p;q}')"
check "and stages nothing" test ! -e "$staged_unix"
release

# Windows' Installer began a restart (1641): installed, and the script
# goes on as after any install until Windows ends it.
expect "the start-up script takes msiexec's 1641 as installed, and goes on to store and apply the settings" \
    "4|Halvenmark|$version|kiosk|kiosk" \
    "$(kestrove_state "$(KESTROVE_MSIEXEC_ANSWER=1641 msiexec=n run_startup startup.cmd)")"
w reg delete "$settings_key" /f || true
w reg delete "$logon_key" /v DefaultUserName /f || true
expect "msiexec /x takes that install away again" 0 "$(msiexec uninstall-1641 /x "$(winpath "$share/kestrove-x64.msi")" /qn)"
rm -rf "$stage"
mkdir -p "$stage"
cp "$work/left.txt" "$stage/kestrove-install.log"
cp "$work/left.txt" "$stage/left.txt"

# Installs from the share, stores the settings from the password file,
# applies them. 4: Wine's secret store always fails; everything else is
# written. certutil in the older style: in pairs with blanks, in capitals.
expect "the release's start-up script installs from the share, stores and applies the settings" \
    "4|Halvenmark|$version|kiosk|kiosk" "$(kestrove_state "$(KESTROVE_CERTUTIL_STYLE=spaced run_startup startup.cmd)")"
check "it staged the share's package in Program Files\\Kestrove Packages, and its log" \
    sh -c 'cmp -s "$1" "$2" && test -s "$3"' - "$share/kestrove-x64.msi" "$staged_unix" "$install_log"
check "in that folder made new: the files left there are gone" \
    sh -c 'test ! -e "$1" && ! cmp -s "$2" "$3"' - "$stage/left.txt" "$work/left.txt" "$install_log"

# A machine whose settings are gone (as on one whose image was made
# elsewhere: apply ends with 2): the script stores them again and applies,
# installing nothing.
w reg delete "$settings_key" /f || true
w reg delete "$logon_key" /v DefaultUserName /f || true
touch -d '1 hour ago' "$install_log"
expect "the start-up script stores the settings again where apply finds none" \
    "4|Halvenmark|$version|kiosk|kiosk" "$(kestrove_state "$(run_startup startup.cmd)")"
check "and installs nothing again" test -z "$(find "$install_log" -newermt '10 minutes ago')"
check "and makes no task \"Kestrove rotate\"" test ! -e "$prefix/drive_c/windows/system32/tasks/Kestrove rotate"

# The managed road, from a share without a password file: the settings gone,
# it stores a managed account ("set /managed", which applies: 4 here, as
# above), and makes the task "Kestrove rotate" once, from a task definition
# it writes into its staging folder. schtasks' arguments as it reads them,
# one a field (the stand-in keeps them in Wine's system32\tasks, in lower
# case, and the definition beside them).
mkdir -p "$work/managed-share"
cp "$msi64" "$work/managed-share/kestrove-x64.msi"
startup_script "$startup" SOURCE="$(winpath "$work/managed-share")" MANAGED=1 >"$share/managed.cmd"
tasks=$prefix/drive_c/windows/system32/tasks
rotate_task="$tasks/Kestrove rotate"
rotate_args='/Create|/XML|C:\Program Files\Kestrove Packages\kestrove-rotate.xml|/TN|Kestrove rotate|/F'
w reg delete "$settings_key" /f || true
w reg delete "$logon_key" /v DefaultUserName /f || true
# Wine's secret store fails, so set /managed takes its whole change back:
# no settings are left, and the logon key is not written.
expect "with MANAGED=1 the start-up script asks for a managed account without a password file (Wine: the secret fails, nothing applied, nothing left)" \
    "4|Halvenmark|$version|(none)" "$(kestrove_state "$(run_startup managed.cmd)")"
expect "it makes the task \"Kestrove rotate\" from a task definition in its staging folder" \
    "$rotate_args" "$(tr -d '\r' <"$rotate_task" 2>&1)"
check "and deletes the definition after" test ! -e "$stage/kestrove-rotate.xml"
# task_definition FILE: what a task definition says, a line each: its
# encoding (the declared one, when its bytes are that) and root element;
# its triggers and when the daily one runs; who it runs as; its settings;
# its command line.
task_definition() {
    python3 - "$1" <<'EOF'
import re
import sys
import xml.etree.ElementTree as ET
NS = '{http://schemas.microsoft.com/windows/2004/02/mit/task}'
data = open(sys.argv[1], 'rb').read()
declared = re.match(rb'<\?xml version="1\.0" encoding="([^"]+)"\?>\r?\n', data)
encoding = declared.group(1).decode('ascii') if declared else 'undeclared'
data.decode(encoding if declared else 'utf-8')
task = ET.fromstring(data)
def text(path):
    return task.findtext('/'.join(NS + part for part in path.split('/')), default='-')
print(encoding, task.tag)
print(' '.join(trigger.tag.replace(NS, '') for trigger in task.find(NS + 'Triggers')),
      text('Triggers/CalendarTrigger/StartBoundary'), text('Triggers/CalendarTrigger/ScheduleByDay/DaysInterval'))
print(text('Principals/Principal/UserId'), text('Principals/Principal/RunLevel'))
print(' '.join(name + '=' + text('Settings/' + name) for name in
               ('StartWhenAvailable', 'ExecutionTimeLimit', 'DisallowStartIfOnBatteries', 'StopIfGoingOnBatteries')))
print(text('Actions/Exec/Command'), text('Actions/Exec/Arguments'))
EOF
}
mapfile -t definition < <(task_definition "$rotate_task.xml" 2>&1)
expect "the definition is UTF-8 as it declares, a task of Task Scheduler's schema" \
    "UTF-8 {http://schemas.microsoft.com/windows/2004/02/mit/task}Task" "${definition[0]-}"
expect "its one trigger: daily at 03:30, none at start-up" "CalendarTrigger 2024-01-01T03:30:00 1" "${definition[1]-}"
expect "it runs as SYSTEM with the highest rights" "S-1-5-18 HighestAvailable" "${definition[2]-}"
expect "a night missed is caught up, within 30 minutes, on batteries too" \
    "StartWhenAvailable=true ExecutionTimeLimit=PT30M DisallowStartIfOnBatteries=false StopIfGoingOnBatteries=false" \
    "${definition[3]-}"
expect "its command line: kestrovecfg rotate /olderthan:30" "\"$program_dir\\kestrovecfg.exe\" rotate /olderthan:30" \
    "${definition[4]-}"
# Wine's own Task Scheduler reads the same definition: it keeps its
# settings, not yet its triggers or its action.
cp "$rotate_task.xml" "$work/kestrove-rotate.xml"
WINEDLLOVERRIDES=schtasks.exe=b w schtasks /Create /XML "$(winpath "$work/kestrove-rotate.xml")" /TN "Kestrove rotate read by Wine" || true
mapfile -t definition < <(task_definition "$tasks/Kestrove rotate read by Wine" 2>&1)
expect "Wine's own Task Scheduler takes the definition and its settings" \
    "StartWhenAvailable=true ExecutionTimeLimit=PT30M DisallowStartIfOnBatteries=false StopIfGoingOnBatteries=false" \
    "${definition[3]-}"
run_startup managed.cmd >/dev/null
expect "and makes it only once" "$rotate_args" "$(tr -d '\r' <"$rotate_task" 2>&1)"

# ---- the playbook, on a Windows installed on D: ----

# deploy/kestrove.yml run by ansible-playbook on host kiosk-d, which is this
# machine: its Windows modules are tools/release/ansible_collections, each
# doing under Wine what the module does on Windows, with the stand-ins
# above; the play, its checks, its messages and its facts are Ansible's.
# The host is the same prefix, Kestrove uninstalled again, its Windows now
# on D: (its Program Files D:\Program Files); C: is an ordinary volume,
# where a user has made "C:\Program Files" with a "Kestrove Packages" and a
# "Kestrove\kestrovecfg.exe" of his own, which the play must never touch.
tools/install-packages.sh ansible
expect "msiexec /x takes the start-up script's Kestrove away before the play" 0 "$(msiexec play-setup /x "$(winpath "$share/kestrove-x64.msi")" /qn)"
rm -rf "$stage" "$installed"
x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -municode -s -o "$work/run.exe" tools/release/run.c
drive_d=$work/play-d
d_program_files=$drive_d/Program\ Files
mkdir -p "$d_program_files"
ln -sfn "$drive_d" "$prefix/dosdevices/d:"
for value in ProgramFilesDir ProgramW6432Dir; do
    w reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion' /v "$value" /d 'D:\Program Files' /f
done
c_program_files=$prefix/drive_c/Program\ Files
mkdir -p "$c_program_files/Kestrove Packages" "$c_program_files/Kestrove"
printf 'a user made this folder\r\n' >"$c_program_files/Kestrove Packages/planted.txt"
printf 'not Kestrove\r\n' >"$c_program_files/Kestrove/kestrovecfg.exe"
planted() { (cd "$c_program_files" && find "Kestrove Packages" Kestrove -printf '%p %s %T@\n' | sort); }
planted >"$work/planted.txt"
d_stage=$d_program_files/Kestrove\ Packages
d_installed=$d_program_files/Kestrove

# The release's package, and the same package asking for a restart (the
# action ScheduleReboot before InstallFinalize): Wine's Windows Installer
# then ends with 3010, as Windows' does. Each with its SHA256SUMS.
mkdir -p "$work/play-release/plain" "$work/play-release/restart"
package=kestrove-$version-x64.msi
cp "$msi64" "$work/play-release/plain/$package"
cp "$msi64" "$work/play-release/restart/$package"
msiinfo export "$msi64" InstallExecuteSequence >"$work/sequence.idt"
printf 'ScheduleReboot\t\t%s\r\n' \
    "$(tr -d '\r' <"$work/sequence.idt" | awk -F '\t' '$1 == "InstallFinalize" { print $3 - 1 }')" >>"$work/sequence.idt"
msibuild "$work/play-release/restart/$package" -i "$work/sequence.idt"
for release in plain restart; do
    (cd "$work/play-release/$release" && sha256sum "$package" >SHA256SUMS)
done
cat >"$work/inventory.json" <<EOF
{"kiosks": {"hosts": {"kiosk-d": {"ansible_connection": "local", "ansible_python_interpreter": "/usr/bin/python3"}}}}
EOF
# run_play NAME RELEASE [ARG...]: the play with the package of that release
# folder and the ARGs of ansible-playbook, on kiosk-d; what it did in
# play-NAME.json (Ansible's json callback). KESTROVE_ACL and
# KESTROVE_MSIEXEC_ANSWER reach the stand-ins; with msiexec=n msiexec's
# stand-in answers.
run_play() {
    local name=$1 release=$2
    shift 2
    rm -rf "$work/tasks"
    mkdir -p "$work/tasks"
    LC_ALL=C.UTF-8 ANSIBLE_COLLECTIONS_PATH=$(realpath tools/release) ANSIBLE_STDOUT_CALLBACK=json ANSIBLE_NOCOLOR=1 \
        ANSIBLE_LOCAL_TEMP=$work/ansible-tmp ANSIBLE_HOME=$work/ansible-home \
        KESTROVE_WINE=$wine KESTROVE_RUN=$work/run.exe KESTROVE_TASKS=$work/tasks \
        WINEDLLOVERRIDES="powershell.exe=n;msiexec.exe=${msiexec:-b}" \
        ansible-playbook -i "$work/inventory.json" deploy/kestrove.yml \
        -e "kestrove_package=$work/play-release/$release/$package" -e '{"kestrove_password": "release test"}' "$@" \
        </dev/null >"$work/play-$name.json" 2>"$work/play-$name.txt" || true
}
# done_by NAME: what the play did on kiosk-d, a task a line, "STATUS|TASK"
# (ok, changed or failed; the tasks skipped left out).
# done_by NAME TASK KEY: the value of KEY in what TASK registered there.
done_by() {
    python3 - "$work/play-$1.json" "${2-}" "${3-}" <<'EOF'
import json
import sys
tasks = json.load(open(sys.argv[1]))['plays'][0]['tasks']
for task in tasks:
    result = task['hosts'].get('kiosk-d', {})
    if sys.argv[2]:
        if task['task']['name'] == sys.argv[2]:
            value = result.get(sys.argv[3])
            print(value if isinstance(value, str) else json.dumps(value))
    elif not result.get('skipped'):
        print(('failed' if result.get('failed') else 'changed' if result.get('changed') else 'ok') + '|'
              + task['task']['name'])
EOF
}
# nothing_installed: no Kestrove in D:\Program Files nor in Programs and Features.
nothing_installed() { test ! -e "$d_installed" && test -z "$(entries)"; }
untouched_c() { planted | cmp -s - "$work/planted.txt"; }
refuse_parent='Refuse a Program Files that anyone else owns or may change, or that keeps no rights'
refuse_undeletable='Refuse a staging folder of an earlier run that cannot be deleted'
say_install='Say that Windows needs a restart to finish installing'
keep_install="Keep whether Windows needs a restart after the install as the host's fact kestrove_restart_needed"
store='Store the settings, the password on standard input'

# A Program Files that a user made and owns (as on a volume where Windows
# is not): refused before anything changes.
KESTROVE_ACL=parent-owner run_play parent-owner plain
expect "the play refuses a Program Files that a user owns, before anything changes" \
    "failed|$refuse_parent" "$(done_by parent-owner | tail -1)"
expect "saying so" "D:\\Program Files: owned by S-1-5-21-1004336348-1177238915-682003330-1001; may be changed by S-1-5-21-1004336348-1177238915-682003330-1001. Nothing is changed, staged, installed or uninstalled." \
    "$(done_by parent-owner "$refuse_parent" msg)"
check "and stages and installs nothing" sh -c 'test ! -e "$1"' - "$d_stage"
check "nothing installed" nothing_installed

# The staging folder of an earlier run, which a user's program holds open
# (it inherited every user's right to read): it cannot be deleted, and the
# host fails naming it, with nothing installed.
mkdir -p "$d_stage"
printf 'an earlier run\r\n' >"$d_stage/kestrove-install.log"
hold 'D:\Program Files\Kestrove Packages'
run_play held plain
release
expect "the play stops where the staging folder of an earlier run cannot be deleted" \
    "failed|$refuse_undeletable" "$(done_by held | tail -1)"
expect "naming it" "D:\\Program Files\\Kestrove Packages cannot be deleted (The process cannot access the file 'D:\\Program Files\\Kestrove Packages' because it is being used by another process.): something holds it or a file in it open. Nothing is staged, installed or uninstalled. Restart the host, or close what holds it, and run the play again." \
    "$(done_by held "$refuse_undeletable" msg)"
check "nothing installed" nothing_installed

# Installs the package that asks for a restart: 3010 is installed, with the
# restart said and kept as the fact; the play goes on to store the settings,
# make the start-up task, and apply, which Wine's secret store refuses
# (kestrovecfg's 4).
run_play restart restart
expect "the play stages in D:\\Program Files\\Kestrove Packages, installs, and goes on after msiexec's 3010" \
    "changed|Install or upgrade both programs ok|$say_install ok|$keep_install changed|$store changed|Apply the settings at every start ok|No applying at shutdown unless asked for ok|No rotating without a managed account failed|Apply them now" \
    "$(done_by restart | sed -n '/|Install or upgrade/,$p' | paste -sd ' ')"
expect "msiexec ended with 3010, apply with Wine's 4" "3010 4" \
    "$(done_by restart 'Install or upgrade both programs' rc) $(done_by restart 'Apply them now' rc)"
# The password stays out of the task's result (no_log); the settings it
# wrote say which program ran.
expect "kestrovecfg set ran from D:\\Program Files\\Kestrove: its settings name the account" "kiosk" \
    "$("$wine" 'D:\Program Files\Kestrove\kestrovecfg.exe' show </dev/null 2>/dev/null | tr -d '\r' |
        awk -F ': ' '$1 == "Settings.UserName" { print $2 }')"
expect "the start-up task runs D:\\Program Files\\Kestrove\\kestrovecfg.exe apply" \
    '[{"arguments": "apply", "path": "D:\\Program Files\\Kestrove\\kestrovecfg.exe"}]' \
    "$(python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))["actions"], sort_keys=True))' "$work/tasks/Kestrove.json")"
expect "saying that Windows needs a restart" \
    "kiosk-d: Kestrove is installed, and Windows needs a restart to finish (msiexec 3010): restart the host when it suits." \
    "$(done_by restart "$say_install" msg)"
expect "and keeping it as the fact kestrove_restart_needed" '{"kestrove_restart_needed": true}' \
    "$(done_by restart "$keep_install" ansible_facts)"
check "both programs are in D:\\Program Files\\Kestrove, the signed ones" same "$d_installed" "$work/zip-x64" kestrove.exe kestrovecfg.exe
check "the staged package and its log are in D:\\Program Files\\Kestrove Packages, and nothing else" \
    sh -c 'cmp -s "$1/$3" "$2/$3" && test -s "$1/kestrove-install.log" && test "$(ls "$1" | wc -l)" = 2' - \
    "$d_stage" "$work/play-release/restart" "$package"
check "the play touched nothing on C:" untouched_c

# Takes it away: the uninstall's 3010 is done too, and the play ends well.
run_play uninstall restart -e kestrove_state=absent
expect "the play takes Kestrove away, msiexec /x ending with 3010, and ends without a failure" \
    "changed|Uninstall both programs ok|Say that Windows needs a restart to finish uninstalling" \
    "$(done_by uninstall | sed -n '/|Uninstall both programs/,$p' | head -2 | paste -sd ' ')"
expect "saying that Windows needs a restart" \
    "kiosk-d: Kestrove is uninstalled, and Windows needs a restart to finish (msiexec 3010): restart the host when it suits." \
    "$(done_by uninstall 'Say that Windows needs a restart to finish uninstalling' msg)"
expect "and keeping it as the fact" '{"kestrove_restart_needed": true}' \
    "$(done_by uninstall "Keep whether Windows needs a restart after the uninstall as the host's fact kestrove_restart_needed" ansible_facts)"
check "nothing is left installed" nothing_installed
expect "no task of the play failed" "" "$(done_by uninstall | grep '^failed' || true)"

# msiexec's 1641, installed with a restart under way: the play says so,
# waits for the host (here at once), and goes on.
KESTROVE_MSIEXEC_ANSWER=1641 msiexec=n run_play restarting plain -e kestrove_restart_delay=0
expect "the play installs, takes msiexec's 1641 as installed, waits for the host and goes on" \
    "changed|Install or upgrade both programs ok|$say_install ok|Wait for the host to come back from the restart its installer began ok|$keep_install changed|$store" \
    "$(done_by restarting | sed -n '/|Install or upgrade/,/|Store the settings/p' | paste -sd ' ')"
expect "saying that Windows is restarting" \
    "kiosk-d: Kestrove is installed, and Windows is restarting, as its installer began (msiexec 1641): the play waits for the host to come back." \
    "$(done_by restarting "$say_install" msg)"
expect "and that no restart is needed after it" '{"kestrove_restart_needed": false}' \
    "$(done_by restarting "$keep_install" ansible_facts)"
expect "Kestrove is installed" "Halvenmark|$version" "$(entries | cut -d'|' -f2-)"
check "the play touched nothing on C:" untouched_c

echo "release: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
