#!/bin/bash
# Builds one Windows Installer package of Kestrove from packaging/kestrove.wxs.
# Usage: tools/msi.sh x64|x86 VERSION BIN_DIR OUT.msi
#   VERSION: the project version; BIN_DIR: where kestrove.exe and
#   kestrovecfg.exe lie (signed, for a release).
# The ProductCode is derived from the UpgradeCode, the architecture and the
# first three fields of the version, the only ones Windows Installer
# compares: every release that raises one of them gets a code of its own and
# replaces the older one; a package that raises only the fourth field keeps
# the code of the one installed, and Windows Installer refuses it instead of
# installing it beside that one.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
[ $# -eq 4 ] || { echo "usage: tools/msi.sh x64|x86 VERSION BIN_DIR OUT.msi" >&2; exit 2; }
arch=$1 version=$2 out=$4
# wixl takes only paths relative to the working folder.
bin=$(realpath --relative-to=. "$3")
namespace=$(upgrade_code)
[[ $namespace =~ ^[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}$ ]] ||
    { echo "the UpgradeCode $namespace is no UUID" >&2; exit 1; }
three=$(echo "$version" | cut -d. -f1-3)
# A name-based UUID (version 5): SHA-1 of the namespace's 16 bytes and the name.
# The namespace's bytes go through %b as data, never as printf's format.
hash=$( { printf '%b' "$(echo "$namespace" | tr -d - | sed 's/../\\x&/g')"; printf '%s' "Kestrove $arch $three"; } | sha1sum)
product_code=$(printf '%s-%s-5%s-%x%s-%s' "${hash:0:8}" "${hash:8:4}" "${hash:13:3}" \
    $(((0x${hash:16:1} & 3) | 8)) "${hash:17:3}" "${hash:20:12}" | tr a-f A-F)
wixl -a "$arch" -D Arch="$arch" -D Version="$version" -D ProductCode="$product_code" \
    -D Bin="$bin" -D Res=res -o "$out" packaging/kestrove.wxs
# wixl writes an "expandable" value as a plain string: make the source's
# message file the REG_EXPAND_SZ it is on Windows ("#%" in the Registry
# table), and have uninstalling delete the source's key with what is in it
# (the "-" row), which wixl cannot say either.
source_key='SYSTEM\CurrentControlSet\Services\EventLog\Application\Kestrove'
msibuild "$out" -q "UPDATE Registry SET Value = '#%[#kestrovecfg.exe]' WHERE Name = 'EventMessageFile'"
msibuild "$out" -q "INSERT INTO \`Registry\` (\`Registry\`, \`Root\`, \`Key\`, \`Name\`, \`Component_\`)
    VALUES ('EventSourceKey', 2, '$source_key', '-', 'EventSource')"
# The writer lock's file, which the programs make beside themselves
# (writer.lock), goes on uninstalling (InstallMode 2), so that the folder
# can go: wixl writes the table, empty, but has no element for its rows.
msibuild "$out" -q "INSERT INTO \`RemoveFile\` (\`FileKey\`, \`Component_\`, \`FileName\`, \`DirProperty\`,
    \`InstallMode\`) VALUES ('WriterLock', 'kestrovecfg.exe', 'writer.lock', 'INSTALLDIR', 2)"
