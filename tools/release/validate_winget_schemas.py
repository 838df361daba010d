"""Validates winget manifests against winget's own published JSON schemas
(draft-07) of their manifest version, each file against the schema of its
ManifestType, with Debian's python3-jsonschema. Every scalar is read as
text, as check_winget.py reads it: the manifests Kestrove writes hold no
number or switch.
Prints one line for each fault and exits with 1 when there is any.
Usage: /usr/bin/python3 tools/release/validate_winget_schemas.py SCHEMA_DIR MANIFEST_DIR
  SCHEMA_DIR: the folder of manifest.TYPE.VERSION.json; MANIFEST_DIR: the
  folder manifests/ lies in (dist/winget).
"""
import json
import os
import sys

import jsonschema
import yaml

from check_winget import Loader


def faults(schema_dir, manifest_dir):
    found = []
    for folder, _, names in sorted(os.walk(os.path.join(manifest_dir, 'manifests'))):
        for name in sorted(n for n in names if n.endswith('.yaml')):
            with open(os.path.join(folder, name), encoding='utf-8') as f:
                manifest = yaml.load(f, Loader=Loader)
            schema_file = os.path.join(schema_dir, 'manifest.%s.%s.json' % (manifest.get('ManifestType'),
                                                                           manifest.get('ManifestVersion')))
            if not os.path.exists(schema_file):
                found.append('%s: no schema %s' % (name, schema_file))
                continue
            with open(schema_file, encoding='utf-8') as f:
                validator = jsonschema.Draft7Validator(json.load(f), format_checker=jsonschema.FormatChecker())
            for error in sorted(validator.iter_errors(manifest), key=lambda e: list(e.absolute_path)):
                where = '/'.join(str(part) for part in error.absolute_path) or '(the manifest)'
                found.append('%s: %s: %s' % (name, where, error.message))
    if not found and not any(names for _, _, names in os.walk(os.path.join(manifest_dir, 'manifests'))):
        found.append('%s holds no manifests' % manifest_dir)
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    found = faults(sys.argv[1], sys.argv[2])
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
