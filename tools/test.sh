#!/bin/bash
# Installs what is missing, builds both targets and runs the whole test suite
# (or, with arguments, what they ask of ctest: -R NAME, for one test)
# under Wine in the build folder's own prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
# ansible, ansible-lint: check the fleet playbooks (their Windows modules
# come with ansible); python3-jsonschema: check /json's samples against
# docs/check.schema.json, in the fleet's samples and every state of check.
tools/install-packages.sh ansible ansible-lint python3-jsonschema
build_both
prefix=$(realpath -m build/x86_64/wineprefix)
# A run whose Wine server crashed leaves programs waiting for ever in the
# prefix: end them before and after.
end_prefix "$prefix"
tools/wineprefix.sh "$prefix"
at_exit 'end_prefix "$prefix"'
keep_desktop_up "$prefix"
ctest --preset x86_64 -j2 "$@"
