"""Checks the winget manifests that tools/winget.sh wrote against the rules
of winget's 1.12.0 manifest schemas and against the packages they describe:
each installer's SHA-256, ProductCode, UpgradeCode, address and upgrade
behaviour, and the version, must be those of the built package, its lowest
Windows Kestrove's, and every address (each field named ...Url) an https
one. The packages are read with msiinfo here, on their own, not through the
writer's code. tools/release/validate_winget_schemas.py holds the same
manifests to winget's published schemas themselves.
Prints one line for each fault and exits with 1 when there is any.
Usage: /usr/bin/python3 tools/release/check_winget.py [--url RELEASE_URL] MANIFEST_DIR MSI...
  MANIFEST_DIR: the folder manifests/ lies in (dist/winget); RELEASE_URL:
  the folder the packages are published in, when known; without it each
  InstallerUrl must be an https address of the package's file name, all of
  them in one folder.
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys

import yaml

MANIFEST_VERSION = '1.12.0'
SCHEMA_LINE = '# yaml-language-server: $schema=https://aka.ms/winget-manifest.%s.' + MANIFEST_VERSION + '.schema.json'

# The schemas' patterns.
IDENTIFIER = re.compile(r'^[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}$')
VERSION = re.compile(r'^[^\\/:*?"<>|\x01-\x1f]+$')
LOCALE = re.compile(r'^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$')
SHA256 = re.compile(r'^[A-Fa-f0-9]{64}$')
# Every field named ...Url, at any depth: the schemas' pattern and length; Kestrove's manifests, https only
# (tools/winget.sh refuses any other address).
URL = re.compile(r'^([Hh][Tt][Tt][Pp][Ss]?)://.+$')
URL_LONGEST = 2048
FIELD = r'(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])'
MANIFEST_VERSION_PATTERN = re.compile(r'^%s(\.%s){2}$' % (FIELD, FIELD))
OS_VERSION = re.compile(r'^%s(\.%s){0,3}$' % (FIELD, FIELD))

REQUIRED = {
    'version': ['PackageIdentifier', 'PackageVersion', 'DefaultLocale', 'ManifestType', 'ManifestVersion'],
    'installer': ['PackageIdentifier', 'PackageVersion', 'Installers', 'ManifestType', 'ManifestVersion'],
    'defaultLocale': ['PackageIdentifier', 'PackageVersion', 'PackageLocale', 'Publisher', 'PackageName',
                      'License', 'ShortDescription', 'ManifestType', 'ManifestVersion'],
}
INSTALLER_REQUIRED = ['Architecture', 'InstallerUrl', 'InstallerSha256']

# The keys each schema names: any other is a misspelt one, which this check
# refuses (the published schemas themselves do not forbid other keys).
COMMON = {'PackageIdentifier', 'PackageVersion', 'ManifestType', 'ManifestVersion'}
SWITCHES = {
    'InstallerLocale', 'Platform', 'MinimumOSVersion', 'InstallerType', 'NestedInstallerType',
    'NestedInstallerFiles', 'Scope', 'InstallModes', 'InstallerSwitches', 'InstallerSuccessCodes',
    'ExpectedReturnCodes', 'UpgradeBehavior', 'Commands', 'Protocols', 'FileExtensions', 'Dependencies',
    'PackageFamilyName', 'ProductCode', 'Capabilities', 'RestrictedCapabilities', 'Markets',
    'InstallerAbortsTerminal', 'ReleaseDate', 'InstallLocationRequired', 'RequireExplicitUpgrade',
    'DisplayInstallWarnings', 'UnsupportedOSArchitectures', 'UnsupportedArguments', 'AppsAndFeaturesEntries',
    'ElevationRequirement', 'InstallationMetadata', 'DownloadCommandProhibited', 'RepairBehavior',
    'ArchiveBinariesDependOnPath', 'Authentication',
}
ALLOWED = {
    'version': COMMON | {'DefaultLocale'},
    'installer': COMMON | SWITCHES | {'Channel', 'Installers'},
    'defaultLocale': COMMON | {
        'PackageLocale', 'Publisher', 'PublisherUrl', 'PublisherSupportUrl', 'PrivacyUrl', 'Author',
        'PackageName', 'PackageUrl', 'License', 'LicenseUrl', 'Copyright', 'CopyrightUrl', 'ShortDescription',
        'Description', 'Moniker', 'Tags', 'Agreements', 'ReleaseNotes', 'ReleaseNotesUrl', 'PurchaseUrl',
        'InstallationNotes', 'Documentations', 'Icons'},
}
INSTALLER_ALLOWED = SWITCHES | {'Architecture', 'InstallerUrl', 'InstallerSha256', 'SignatureSha256'}
ENTRY_ALLOWED = {'DisplayName', 'Publisher', 'DisplayVersion', 'ProductCode', 'UpgradeCode', 'InstallerType'}

ENUMS = {
    'Architecture': {'x86', 'x64', 'arm', 'arm64', 'neutral'},
    'InstallerType': {'msix', 'msi', 'appx', 'exe', 'zip', 'inno', 'nullsoft', 'wix', 'burn', 'pwa',
                      'portable', 'font'},
    'Scope': {'user', 'machine'},
    'ElevationRequirement': {'elevationRequired', 'elevationProhibited', 'elevatesSelf'},
    'UpgradeBehavior': {'install', 'uninstallPrevious', 'deny'},
}
# The schemas' lengths: (shortest, longest).
LENGTHS = {
    'PackageIdentifier': (1, 128), 'PackageVersion': (1, 128), 'DefaultLocale': (1, 20),
    'PackageLocale': (1, 20), 'Publisher': (2, 256), 'PackageName': (2, 256), 'License': (3, 512),
    'Copyright': (3, 512), 'ShortDescription': (3, 256), 'Description': (3, 10000),
    'ProductCode': (1, 255), 'UpgradeCode': (1, 255),
}
ARCHITECTURES = {'x64': 'x64', 'Intel': 'x86', 'Arm64': 'arm64'}
# The lowest Windows that Kestrove's README promises: Windows 7 SP1.
LOWEST_WINDOWS = '6.1.7601.0'


class Loader(yaml.BaseLoader):
    """Every scalar a string, as winget reads them; a key given twice refused, as winget refuses it."""

    def construct_mapping(self, node, deep=False):
        keys = [self.construct_scalar(key) for key, _ in node.value]
        for key in keys:
            if keys.count(key) > 1:
                raise yaml.constructor.ConstructorError(None, None, 'the key %s is given twice' % key,
                                                        node.start_mark)
        return super().construct_mapping(node, deep)


def msi_table(msi, table):
    """The rows of one of the package's tables, each a list of its columns."""
    tables = subprocess.run(['msiinfo', 'tables', msi], check=True, capture_output=True, text=True).stdout.split()
    if table not in tables:
        return []
    rows = subprocess.run(['msiinfo', 'export', msi, table], check=True, capture_output=True,
                          text=True).stdout.replace('\r', '').splitlines()
    return [row.split('\t') for row in rows[3:]]


def msi_facts(msi):
    """What the manifests must say of the package: read with msiinfo and hashed here."""
    properties = dict(row[:2] for row in msi_table(msi, 'Property') if len(row) >= 2)
    # A major upgrade: a row of its own UpgradeCode that finds the versions up to some one (VersionMax)
    # to remove them (attribute 2, only detect, not set), and the action that removes them.
    replaces = (any(row[0] == properties.get('UpgradeCode') and not int(row[4] or 0) & 2 and row[2] != ''
                    for row in msi_table(msi, 'Upgrade')) and
                any(row[0] == 'RemoveExistingProducts' for row in msi_table(msi, 'InstallExecuteSequence')))
    summary = subprocess.run(['msiinfo', 'suminfo', msi], check=True, capture_output=True, text=True).stdout
    template = re.search(r'^Template: ([^;\n]*)', summary, re.MULTILINE).group(1)
    # The Word Count (msiinfo's "Source"): bit 8 set says no elevation is needed.
    word_count = int(re.search(r'^Source: (\d+)', summary, re.MULTILINE).group(1))
    with open(msi, 'rb') as f:
        sha256 = hashlib.sha256(f.read()).hexdigest()
    return {'file': os.path.basename(msi), 'Architecture': ARCHITECTURES.get(template, template),
            'InstallerSha256': sha256, 'ProductCode': properties.get('ProductCode'),
            'UpgradeCode': properties.get('UpgradeCode'), 'ProductVersion': properties.get('ProductVersion'),
            'Manufacturer': properties.get('Manufacturer'), 'ProductName': properties.get('ProductName'),
            'ALLUSERS': properties.get('ALLUSERS'),
            'asks for elevation': properties.get('ALLUSERS') == '1' and not word_count & 8,
            'replaces an earlier version': replaces}


class Checker:
    def __init__(self):
        self.faults = []

    def fault(self, where, text):
        self.faults.append('%s: %s' % (where, text))

    def fields(self, where, mapping, required, allowed):
        """Required and known keys, enumerations, lengths and patterns of one mapping's fields."""
        if not isinstance(mapping, dict):
            self.fault(where, 'is no mapping')
            return False
        for key in required:
            if key not in mapping:
                self.fault(where, 'the required %s is missing' % key)
        for key in sorted(set(mapping) - allowed):
            self.fault(where, '%s is no field of the schema' % key)
        for key, value in mapping.items():
            if key in ENUMS and value not in ENUMS[key]:
                self.fault(where, '%s %r is not one of %s' % (key, value, ', '.join(sorted(ENUMS[key]))))
            if key in LENGTHS:
                shortest, longest = LENGTHS[key]
                if not isinstance(value, str) or not shortest <= len(value) <= longest:
                    self.fault(where, '%s %r is no text of %d to %d characters' % (key, value, shortest, longest))
        for key, pattern in (('PackageIdentifier', IDENTIFIER), ('PackageVersion', VERSION),
                             ('DefaultLocale', LOCALE), ('PackageLocale', LOCALE), ('InstallerSha256', SHA256),
                             ('ManifestVersion', MANIFEST_VERSION_PATTERN), ('MinimumOSVersion', OS_VERSION)):
            if key in mapping and not (isinstance(mapping[key], str) and pattern.match(mapping[key])):
                self.fault(where, '%s %r does not match the schema\'s pattern' % (key, mapping[key]))
        return True

    def addresses(self, where, value):
        """Every field named ...Url in a manifest, at any depth: the schemas' pattern and length, and https."""
        if isinstance(value, list):
            for number, item in enumerate(value, 1):
                self.addresses('%s %d' % (where, number), item)
        elif isinstance(value, dict):
            for key, item in value.items():
                if key.endswith('Url'):
                    if not (isinstance(item, str) and URL.match(item) and len(item) <= URL_LONGEST):
                        self.fault(where, '%s %r does not match the schema\'s pattern of an address' % (key, item))
                    elif not item.startswith('https://'):
                        self.fault(where, '%s %r is no https address' % (key, item))
                else:
                    self.addresses('%s, %s' % (where, key), item)

    def read(self, path, manifest_type):
        where = os.path.basename(path)
        try:
            with open(path, encoding='utf-8') as f:
                text = f.read()
            manifest = yaml.load(text, Loader=Loader)
        except (OSError, UnicodeDecodeError, yaml.YAMLError) as error:
            self.fault(where, 'cannot be read: %s' % error)
            return None
        if text.splitlines()[:1] != [SCHEMA_LINE % manifest_type]:
            self.fault(where, 'does not start with the line %r' % (SCHEMA_LINE % manifest_type))
        if not self.fields(where, manifest, REQUIRED[manifest_type], ALLOWED[manifest_type]):
            return None
        self.addresses(where, manifest)
        if manifest.get('ManifestType') != manifest_type:
            self.fault(where, 'ManifestType %r, not %s' % (manifest.get('ManifestType'), manifest_type))
        if manifest.get('ManifestVersion') != MANIFEST_VERSION:
            self.fault(where, 'ManifestVersion %r, not %s' % (manifest.get('ManifestVersion'), MANIFEST_VERSION))
        return manifest

    def installers(self, where, manifest, packages, release_url):
        installers = manifest.get('Installers')
        if not isinstance(installers, list) or not installers:
            self.fault(where, 'Installers is no list of installers')
            return
        folders = {str(i.get('InstallerUrl')).rsplit('/', 1)[0] for i in installers if isinstance(i, dict)}
        if release_url is None and len(folders) != 1:
            self.fault(where, 'the installers lie in different folders: %s' % ', '.join(sorted(folders)))
        by_architecture = {}
        for number, installer in enumerate(installers, 1):
            at = '%s, installer %d' % (where, number)
            if not self.fields(at, installer, INSTALLER_REQUIRED, INSTALLER_ALLOWED):
                continue
            for key in ('InstallerType', 'Scope'):
                if key not in installer and key not in manifest:
                    self.fault(at, 'no %s, for it nor for all' % key)
            for entry in installer.get('AppsAndFeaturesEntries', []):
                self.fields(at + ', AppsAndFeaturesEntries', entry, [], ENTRY_ALLOWED)
            architecture = installer.get('Architecture')
            if architecture in by_architecture:
                self.fault(at, 'a second installer for %s' % architecture)
            by_architecture[architecture] = (at, installer)
        for package in packages:
            at, installer = by_architecture.pop(package['Architecture'], (None, None))
            if installer is None:
                self.fault(where, 'no installer for %s (%s)' % (package['Architecture'], package['file']))
                continue
            setting = lambda key: installer.get(key, manifest.get(key))
            url = str(setting('InstallerUrl'))
            folder = release_url.rstrip('/') if release_url else url.rsplit('/', 1)[0]
            expected = {
                'InstallerUrl': folder + '/' + package['file'],
                'InstallerSha256': package['InstallerSha256'].upper(),
                'ProductCode': package['ProductCode'],
                'UpgradeCode': [package['UpgradeCode']],
                'InstallerType': 'msi',
                'Scope': 'machine' if package['ALLUSERS'] == '1' else 'user',
                'ElevationRequirement': 'elevatesSelf' if package['asks for elevation'] else None,
                # A package that replaces the installed version itself is only run over it.
                'UpgradeBehavior': 'install' if package['replaces an earlier version'] else 'uninstallPrevious',
            }
            actual = {
                'InstallerUrl': setting('InstallerUrl'),
                'InstallerSha256': str(setting('InstallerSha256')).upper(),
                'ProductCode': setting('ProductCode'),
                'UpgradeCode': [entry.get('UpgradeCode') for entry in setting('AppsAndFeaturesEntries') or []
                                if isinstance(entry, dict)],
                'InstallerType': setting('InstallerType'),
                'Scope': setting('Scope'),
                'ElevationRequirement': setting('ElevationRequirement'),
                # Without the field winget installs over the old version.
                'UpgradeBehavior': setting('UpgradeBehavior') or 'install',
            }
            if setting('MinimumOSVersion') != LOWEST_WINDOWS:
                self.fault(at, 'MinimumOSVersion %r is not Kestrove\'s lowest Windows, %s (Windows 7 SP1)'
                           % (setting('MinimumOSVersion'), LOWEST_WINDOWS))
            for key in expected:
                if actual[key] != expected[key]:
                    self.fault(at, '%s %r is not the package\'s (%s: %r)' % (key, actual[key], package['file'],
                                                                              expected[key]))
        for architecture, (at, _) in by_architecture.items():
            self.fault(at, 'no package for %s' % architecture)

    def check(self, release_url, manifest_dir, msis):
        packages = [msi_facts(msi) for msi in msis]
        version = packages[0]['ProductVersion']
        root = os.path.join(manifest_dir, 'manifests')
        folders = [folder for folder, _, files in os.walk(root) if files]
        if len(folders) != 1:
            self.fault(root, 'holds manifests in %d folders, not one' % len(folders))
            return self.faults
        folder = folders[0]
        parts = os.path.relpath(folder, root).split(os.sep)
        identifier = '.'.join(parts[1:-1])
        if parts[-1] != version:
            self.fault(folder, 'is named for version %s, not the package\'s %s' % (parts[-1], version))
        if parts[0] != identifier[:1].lower():
            self.fault(folder, 'lies under %s/, not the first letter of %s' % (parts[0], identifier))
        locale_files = sorted(name for name in os.listdir(folder) if name.startswith(identifier + '.locale.'))
        expected_names = {identifier + '.yaml', identifier + '.installer.yaml'} | set(locale_files)
        for name in sorted(set(os.listdir(folder)) - expected_names):
            self.fault(folder, 'holds %s, which is no manifest of %s' % (name, identifier))

        version_manifest = self.read(os.path.join(folder, identifier + '.yaml'), 'version')
        installer = self.read(os.path.join(folder, identifier + '.installer.yaml'), 'installer')
        default_locale = version_manifest.get('DefaultLocale') if version_manifest else None
        locale_name = '%s.locale.%s.yaml' % (identifier, default_locale)
        if locale_name not in locale_files:
            self.fault(folder, 'has no %s for the DefaultLocale' % locale_name)
        locale = self.read(os.path.join(folder, locale_name), 'defaultLocale') if locale_name in locale_files else None

        manifests = [(name, m) for name, m in ((identifier + '.yaml', version_manifest),
                                               (identifier + '.installer.yaml', installer),
                                               (locale_name, locale)) if m is not None]
        for name, manifest in manifests:
            if manifest.get('PackageIdentifier') != identifier:
                self.fault(name, 'PackageIdentifier %r, not the folder\'s %s' % (manifest.get('PackageIdentifier'),
                                                                                 identifier))
            if manifest.get('PackageVersion') != version:
                self.fault(name, 'PackageVersion %r is not the package\'s (%s)' % (manifest.get('PackageVersion'),
                                                                                   version))
        if installer is not None:
            self.installers(identifier + '.installer.yaml', installer, packages, release_url)
        if locale is not None:
            if locale.get('PackageLocale') != default_locale:
                self.fault(locale_name, 'PackageLocale %r, not the DefaultLocale' % locale.get('PackageLocale'))
            for key, fact in (('Publisher', 'Manufacturer'), ('PackageName', 'ProductName')):
                if locale.get(key) != packages[0][fact]:
                    self.fault(locale_name, '%s %r is not the package\'s %s (%s)' % (key, locale.get(key), fact,
                                                                                     packages[0][fact]))
            tags = locale.get('Tags', [])
            if (not isinstance(tags, list) or len(tags) > 16 or len(set(tags)) != len(tags) or
                    not all(isinstance(tag, str) and 1 <= len(tag) <= 40 for tag in tags)):
                self.fault(locale_name, 'Tags %r are not at most 16 different tags of 1 to 40 characters' % (tags,))
        return self.faults


def main():
    parser = argparse.ArgumentParser(description='Checks the winget manifests of Kestrove\'s packages.')
    parser.add_argument('--url', help='the https address of the folder the packages are published in')
    parser.add_argument('manifest_dir')
    parser.add_argument('msi', nargs='+')
    arguments = parser.parse_args()
    faults = Checker().check(arguments.url, arguments.manifest_dir, arguments.msi)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
