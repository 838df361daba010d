# What the bash scripts of tools/ and .ci/ share; they source it:
#   . "$(dirname "$0")/lib.sh"
# Wine's programs, as Debian's wine64 installs them.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# Wine calls get none of our stdio: services they start would hold a pipe open.
w() { "$wine" "$@" </dev/null >/dev/null 2>&1; }

# winpath PATH: the Unix path as Wine's drive Z: names it.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# build_both [TARGET...]: configures and builds both presets, x86_64 first;
# only the TARGETs when any are named.
build_both() {
    local preset
    for preset in x86_64 i686; do
        cmake --preset "$preset" >/dev/null
        cmake --build "build/$preset" ${1:+--target "$@"} -j2
    done
}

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
