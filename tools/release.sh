#!/bin/bash
# Makes a release of Kestrove in dist/: both architectures built, stripped
# and signed, packed as Windows Installer packages and as zip files (the two
# programs, the README and the licence), the Group Policy start-up script
# with the x64 package's SHA-256 filled in, and SHA256SUMS over the five.
# tools/release-test.sh then installs and checks what it made.
#
# Signing: with a real certificate when KESTROVE_SIGN_PFX names a PKCS#12
# file and KESTROVE_SIGN_PASSWORD holds its password; KESTROVE_SIGN_TIMESTAMP_URL,
# if set, adds a timestamp from that server. Without them, with a self-signed
# certificate made for this run: its public part is left at
# build/release/test-signing.crt, its key is deleted, and the release is for
# testing only.
# Usage: tools/release.sh
set -euo pipefail
# Named relative to where the script was started.
pfx=${KESTROVE_SIGN_PFX:+$(realpath "$KESTROVE_SIGN_PFX")}
cd "$(dirname "$0")/.."
. tools/lib.sh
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
(cd dist && sha256sum "${files[@]}" >SHA256SUMS)

elapsed=$(($(date +%s) - start))
echo "Kestrove $version in dist/:"
for f in "${files[@]}" SHA256SUMS; do
    stat -c '%n %s' "dist/$f"
done | awk '{
    goal = ($1 ~ /\.msi$/) ? sprintf("goal < 200 KB  %s", ($2 < 200 * 1024) ? "met" : "MISSED") : ""
    line = sprintf("  %-33s %7d bytes (%5.1f KB)  %s", $1, $2, $2 / 1024, goal)
    sub(/ +$/, "", line)
    print line
}'
printf 'Took %d s   goal < 300 s  %s\n' "$elapsed" "$([ "$elapsed" -lt 300 ] && echo met || echo MISSED)"
if $test_signed; then
    echo "TEST-SIGNED with a throwaway self-signed certificate ($work/test-signing.crt):"
    echo "for testing only, NOT FOR SHIPPING. Set KESTROVE_SIGN_PFX and KESTROVE_SIGN_PASSWORD to sign for real."
else
    echo "Signed with the certificate in $pfx."
fi
