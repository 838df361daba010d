#!/bin/bash
# Makes a release of Kestrove in dist/: both architectures built, stripped
# and signed, packed as Windows Installer packages and as zip files (the two
# programs, the README and the licence), the Group Policy start-up script
# with the x64 package's SHA-256 filled in, the values of the x64 package's
# Intune detection rule, SHA256SUMS over these six, and winget's manifests
# of the two packages. tools/release-test.sh then installs and checks what
# it made.
#
# Signing: with a real certificate when KESTROVE_SIGN_PFX names a PKCS#12
# file and KESTROVE_SIGN_PASSWORD holds its password; KESTROVE_SIGN_TIMESTAMP_URL,
# if set, adds a timestamp from that server. Without them, with a self-signed
# certificate made for this run: its public part is left at
# build/release/test-signing.crt, its key is deleted, and the release is for
# testing only.
#
# winget: KESTROVE_RELEASE_URL is the https address of the folder the
# packages will be published in; without it the manifests are left out.
# KESTROVE_RELEASE_NOTES_URL, if set, is the release notes' address.
# Usage: tools/release.sh
set -euo pipefail
# Named relative to where the script was started.
pfx=${KESTROVE_SIGN_PFX:+$(realpath "$KESTROVE_SIGN_PFX")}
cd "$(dirname "$0")/.."
. tools/lib.sh
release_url=${KESTROVE_RELEASE_URL:-}
# Refused before anything is built.
[ -z "$release_url" ] || https_address KESTROVE_RELEASE_URL "$release_url" || exit 2
[ -z "${KESTROVE_RELEASE_NOTES_URL:-}" ] || https_address KESTROVE_RELEASE_NOTES_URL "$KESTROVE_RELEASE_NOTES_URL" || exit 2
start=$(date +%s)
tools/install-packages.sh wixl msitools osslsigncode zip openssl

build_both kestrove kestrovecfg >/dev/null
version=$(project_version)

work=build/release
rm -rf "$work" dist
mkdir -p "$work" dist
# The test key and the password file live outside the tree, for this run only.
secret=$(mktemp -d)
trap 'rm -rf "$secret"' EXIT

if [ -n "$pfx" ]; then
    : "${KESTROVE_SIGN_PASSWORD?KESTROVE_SIGN_PASSWORD must hold the password of $pfx}"
    # From a file, so that the password shows in no process list.
    printf '%s' "$KESTROVE_SIGN_PASSWORD" >"$secret/password"
    signer=(-pkcs12 "$pfx" -readpass "$secret/password")
    test_signed=false
else
    openssl req -x509 -newkey rsa:3072 -sha256 -days 30 -nodes \
        -subj "/O=Halvenmark/CN=Kestrove test signing, not for shipping" \
        -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
        -keyout "$secret/key.pem" -out "$work/test-signing.crt" 2>/dev/null
    signer=(-certs "$work/test-signing.crt" -key "$secret/key.pem")
    test_signed=true
fi
if [ -n "${KESTROVE_SIGN_TIMESTAMP_URL:-}" ]; then
    signer+=(-ts "$KESTROVE_SIGN_TIMESTAMP_URL")
fi

# Signs a program or a package in place: SHA-256, described as "Kestrove".
sign() {
    osslsigncode sign "${signer[@]}" -h sha256 -n Kestrove -in "$1" -out "$1.signed" >/dev/null
    mv "$1.signed" "$1"
}

files=()
for target in x64:x86_64 x86:i686; do
    arch=${target%%:*} triple=${target##*:}-w64-mingw32
    stage=$work/$arch
    mkdir -p "$stage"
    for program in kestrove.exe kestrovecfg.exe; do
        "$triple-strip" -o "$stage/$program" "build/${target##*:}/$program"
        sign "$stage/$program"
    done
    msi=kestrove-$version-$arch.msi
    tools/msi.sh "$arch" "$version" "$stage" "dist/$msi"
    sign "dist/$msi"
    zip=kestrove-$version-$arch.zip
    zip -q -X -j "dist/$zip" "$stage/kestrove.exe" "$stage/kestrovecfg.exe" README.md LICENSE
    files+=("$msi" "$zip")
done
# The start-up script installs only the package whose SHA-256 it holds.
script=kestrove-startup.cmd
startup_script "deploy/$script" PACKAGE_SHA256="$(sha256sum "dist/kestrove-$version-x64.msi" | cut -d' ' -f1)" >"dist/$script"
files+=("$script")
# What an administrator types into the Intune Win32 app's detection rule,
# read from the package (see docs/deploy.md); CR LF, for Notepad.
msi64=dist/kestrove-$version-x64.msi
detect=intune/kestrove-$version-x64.detect.txt
product_code=$(msi_property "$msi64" ProductCode)
product_version=$(msi_property "$msi64" ProductVersion)
mkdir -p dist/intune
printf '%s\r\n' "Kestrove $version, $(basename "$msi64"): the Intune Win32 app's detection rule" \
    "Rule type: MSI" \
    "MSI product code: $product_code" \
    "MSI product version check: Yes" \
    "Operator: Greater than or equal to" \
    "Value: $product_version" >"dist/$detect"
files+=("$detect")
(cd dist && sha256sum "${files[@]}" >SHA256SUMS)
if [ -n "$release_url" ]; then
    manifests=$(tools/winget.sh dist/winget "$msi64" "dist/kestrove-$version-x86.msi")
fi

elapsed=$(($(date +%s) - start))
echo "Kestrove $version in dist/:"
for f in "${files[@]}" SHA256SUMS; do
    stat -c '%n %s' "dist/$f"
done | awk '{
    goal = ($1 ~ /\.msi$/) ? sprintf("goal < 200 KB  %s", ($2 < 200 * 1024) ? "met" : "MISSED") : ""
    line = sprintf("  %-45s %7d bytes (%5.1f KB)  %s", $1, $2, $2 / 1024, goal)
    sub(/ +$/, "", line)
    print line
}'
if [ -n "$release_url" ]; then
    echo "winget manifests in $manifests/, for packages published in $release_url"
else
    echo "NO winget manifests: they need KESTROVE_RELEASE_URL, the https address the packages will be published in."
fi
printf 'Took %d s   goal < 300 s  %s\n' "$elapsed" "$([ "$elapsed" -lt 300 ] && echo met || echo MISSED)"
if $test_signed; then
    echo "TEST-SIGNED with a throwaway self-signed certificate ($work/test-signing.crt):"
    echo "for testing only, NOT FOR SHIPPING. Set KESTROVE_SIGN_PFX and KESTROVE_SIGN_PASSWORD to sign for real."
    [ -z "$release_url" ] || echo "Never publish its winget manifests."
else
    echo "Signed with the certificate in $pfx."
fi
