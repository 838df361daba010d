#!/bin/bash
# Writes the winget manifests of the given Windows Installer packages, in
# the layout of winget's community repository: OUT_DIR/manifests/h/
# Halvenmark/Kestrove/VERSION/ with the version, installer and en-US locale
# files (manifest schema 1.12.0). Every fact about a package is read from
# the package itself: its version, platform, SHA-256, ProductCode,
# UpgradeCode and whether it installs per machine.
#
# KESTROVE_RELEASE_URL: the https address of the folder the packages are
# published in; each InstallerUrl is the package's file name under it.
# KESTROVE_RELEASE_NOTES_URL, if set, becomes the ReleaseNotesUrl.
# Usage: KESTROVE_RELEASE_URL=https://... tools/winget.sh OUT_DIR MSI...
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
[ $# -ge 2 ] || { echo "usage: KESTROVE_RELEASE_URL=https://... tools/winget.sh OUT_DIR MSI..." >&2; exit 2; }
out=$1
shift
release_url=${KESTROVE_RELEASE_URL:-}
https_address KESTROVE_RELEASE_URL "$release_url" || exit 2
notes_url=${KESTROVE_RELEASE_NOTES_URL:-}
[ -z "$notes_url" ] || https_address KESTROVE_RELEASE_NOTES_URL "$notes_url" || exit 2

identifier=Halvenmark.Kestrove
manifest_version=1.12.0
# The licence grants nobody a public right of use: winget's word for that.
grep -q 'All rights reserved' LICENSE ||
    { echo "LICENSE no longer reserves all rights: name its licence in tools/winget.sh" >&2; exit 1; }
license=Proprietary
copyright=$(grep -m1 '^Copyright' LICENSE)

# The packages agree on what makes them one product.
first=$1
version=$(msi_property "$first" ProductVersion)
publisher=$(msi_property "$first" Manufacturer)
name=$(msi_property "$first" ProductName)
for msi; do
    for field in ProductVersion:"$version" Manufacturer:"$publisher" ProductName:"$name" \
        UpgradeCode:"$(msi_property "$first" UpgradeCode)"; do
        [ "$(msi_property "$msi" "${field%%:*}")" = "${field#*:}" ] ||
            { echo "$msi and $first differ in their ${field%%:*}" >&2; exit 1; }
    done
done

# manifests/<first letter, lower case>/<the identifier, a folder for each of its names>/<version>
first_letter=${identifier:0:1}
folder=$out/manifests/${first_letter,}/${identifier//.//}/$version
rm -rf "$folder"
mkdir -p "$folder"

# header TYPE: the lines winget's own tools start a manifest of that type with.
header() {
    printf '# yaml-language-server: $schema=https://aka.ms/winget-manifest.%s.%s.schema.json\n\n' "$1" "$manifest_version"
    printf 'PackageIdentifier: %s\nPackageVersion: %s\n' "$identifier" "$version"
}
footer() { printf 'ManifestType: %s\nManifestVersion: %s\n' "$1" "$manifest_version"; }

{
    header version
    echo "DefaultLocale: en-US"
    footer version
} >"$folder/$identifier.yaml"

# A per-machine package without the summary's "no elevation needed" bit
# (Word Count, which msiinfo shows as "Source", bit 8): msiexec asks for
# elevation itself when it is started without it.
installer() {
    local msi=$1 word_count architecture
    word_count=$(msiinfo suminfo "$msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
    if [ "$(msi_property "$msi" ALLUSERS)" != 1 ] || (((word_count & 8) != 0)); then
        echo "$msi does not install per machine with elevation: the manifest cannot say Scope machine, elevatesSelf" >&2
        return 1
    fi
    architecture=$(msi_architecture "$msi")
    cat <<EOF
- Architecture: $architecture
  InstallerType: msi
  Scope: machine
  InstallerUrl: ${release_url%/}/$(basename "$msi")
  InstallerSha256: $(sha256sum "$msi" | cut -d' ' -f1 | tr a-f A-F)
  ProductCode: '$(msi_property "$msi" ProductCode)'
  AppsAndFeaturesEntries:
  - UpgradeCode: '$(msi_property "$msi" UpgradeCode)'
  ElevationRequirement: elevatesSelf
  UpgradeBehavior: install
  MinimumOSVersion: 6.1.7601.0
EOF
}
{
    header installer
    echo "Installers:"
    for msi; do installer "$msi"; done
    footer installer
} >"$folder/$identifier.installer.yaml"

{
    header defaultLocale
    cat <<EOF
PackageLocale: en-US
Publisher: $publisher
PackageName: $name
License: $license
Copyright: $copyright
ShortDescription: Sets up the automatic logon of Windows for kiosks, displays, test and lab machines.
Description: >-
  Kestrove sets up the automatic logon of Windows: after it has run, the machine starts straight
  into one account without anyone typing a password. An administrator enters the account once in
  a small setup window, or on many machines with the console companion kestrovecfg; Kestrove keeps
  the password protected and writes the Windows logon key. For Windows 7 and later.
Tags:
- automatic-logon
- kiosk
EOF
    [ -z "$notes_url" ] || echo "ReleaseNotesUrl: $notes_url"
    footer defaultLocale
} >"$folder/$identifier.locale.en-US.yaml"

echo "$folder"
