"""The fleet playbook's task arguments and checks, rendered by Ansible itself.

Loads deploy/kestrove.yml as ansible-playbook does (DataLoader, Play, the
variable manager with -e parsed as on its command line) and renders each
task's arguments and assert conditions with Ansible's Templar, for one host
of group kiosks. Nothing reaches a host.
Usage: /usr/bin/python3 tests/deploy/playbook_test.py
"""
import hashlib
import os
import tempfile
import unittest

from play import RenderedPlay as Play

PACKAGE = 'kestrove-1.0.0.5-x64.msi'
STAGE = 'C:\\ProgramData\\Kestrove\\Packages'


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class Release:
    """A release folder: the package and SHA256SUMS with the given lines."""

    def __init__(self, sums_lines=None, content=b'the package'):
        self.dir = tempfile.TemporaryDirectory()
        self.content = content
        self.package = os.path.join(self.dir.name, PACKAGE)
        with open(self.package, 'wb') as f:
            f.write(content)
        if sums_lines is None:
            sums_lines = [sha256(content) + '  ' + PACKAGE]
        with open(os.path.join(self.dir.name, 'SHA256SUMS'), 'w', newline='') as f:
            f.write(''.join(line + '\n' for line in sums_lines))

    def close(self):
        self.dir.cleanup()


def RenderedPlay(*extra_vars, registered=None):
    """deploy/kestrove.yml with these -e arguments, on host kiosk1 with what it registered."""
    return Play('kestrove.yml', extra_vars, {'kiosk1': registered or {}})


CHECK_VARIABLES = 'Check the variables before anything changes'
CHECK_PACKAGE = "Check it against the release's SHA256SUMS"
STORE = 'Store the settings, the password on standard input'


class ReleaseTestCase(unittest.TestCase):
    def setUp(self):
        self.release = Release()
        self.addCleanup(self.release.close)

    def play(self, *extra_vars, **kwargs):
        return RenderedPlay('kestrove_package=' + self.release.package, 'kestrove_password=from the vault',
                            *extra_vars, **kwargs)


class SwitchTest(ReleaseTestCase):
    def test_set_gets_what_the_switch_says(self):
        cases = [
            ([], '/enable'),
            (['kestrove_enable=false'], '/disable'),
            (['kestrove_enable=False'], '/disable'),
            (['kestrove_enable=no'], '/disable'),
            (['kestrove_enable=0'], '/disable'),
            (['kestrove_enable=off'], '/disable'),
            (['{"kestrove_enable": false}'], '/disable'),
            (['kestrove_enable=true'], '/enable'),
            (['kestrove_enable=yes'], '/enable'),
            (['kestrove_enable=1'], '/enable'),
            (['{"kestrove_enable": true}'], '/enable'),
        ]
        for extra_vars, flag in cases:
            with self.subTest(extra_vars=extra_vars):
                play = self.play(*extra_vars)
                self.assertTrue(play.passes(play.task(CHECK_VARIABLES)))
                self.assertEqual(play.args(play.task(STORE))['argv'][-1], flag)

    def test_set_gets_the_settings_and_the_password_on_standard_input(self):
        play = self.play('kestrove_user=lobby', 'kestrove_domain=EXAMPLE', 'kestrove_delay=250',
                         'kestrove_enable=no', 'kestrove_password=secret')
        args = play.args(play.task(STORE))
        self.assertEqual(args['argv'], ['C:\\Program Files\\Kestrove\\kestrovecfg.exe', 'set',
                                        '/user:lobby', '/domain:EXAMPLE', '/delay:250', '/disable'])
        self.assertEqual(args['stdin'], 'secret')
        self.assertTrue(play.task(STORE).no_log)


class VariablesTest(ReleaseTestCase):
    def test_good_values_pass(self):
        for extra_vars in (['kestrove_state=present'], ['kestrove_state=absent'], ['kestrove_delay=0'],
                           ['kestrove_delay=2147483647'], ['{"kestrove_delay": 10}'], ['kestrove_enable=On']):
            with self.subTest(extra_vars=extra_vars):
                play = self.play(*extra_vars)
                self.assertTrue(play.passes(play.task(CHECK_VARIABLES)))

    def test_bad_values_fail_the_first_task(self):
        for extra_vars in (['kestrove_state=installed'], ['kestrove_state=Absent'], ['kestrove_state='],
                           ['kestrove_delay=abc'], ['kestrove_delay=-1'], ['kestrove_delay=1.5'],
                           ['kestrove_delay='], ['{"kestrove_delay": " 5"}'], ['{"kestrove_delay": "5\\n"}'],
                           ['kestrove_delay=2147483648'], ['{"kestrove_delay": true}'], ['{"kestrove_delay": -3}'],
                           ['kestrove_enable=ture'], ['kestrove_enable=disabled'], ['kestrove_enable=']):
            with self.subTest(extra_vars=extra_vars):
                play = self.play(*extra_vars)
                self.assertFalse(play.passes(play.task(CHECK_VARIABLES)))

    def test_a_package_that_sha256sums_does_not_list_once_fails_the_first_task(self):
        digest = sha256(self.release.content)
        for lines in ([], [digest + '  kestrove-1.0.0.5-x86.msi'], [digest + '  ' + PACKAGE + '.old'],
                      [digest + '  old/' + PACKAGE],
                      [digest + '  kestrove-1x0.0.5-x64.msi'], [digest + '  ' + PACKAGE, digest + ' *' + PACKAGE]):
            with self.subTest(lines=lines):
                release = Release(lines)
                self.addCleanup(release.close)
                play = RenderedPlay('kestrove_package=' + release.package)
                self.assertFalse(play.passes(play.task(CHECK_VARIABLES)))
        play = RenderedPlay()
        self.assertFalse(play.passes(play.task(CHECK_VARIABLES)), 'without kestrove_package')
        os.remove(os.path.join(self.release.dir.name, 'SHA256SUMS'))
        play = self.play()
        self.assertFalse(play.passes(play.task(CHECK_VARIABLES)), 'without SHA256SUMS')

    def test_the_first_task_checks_before_anything_else(self):
        play = self.play()
        self.assertEqual(play.tasks[0].name, CHECK_VARIABLES)


class StagedPackageTest(ReleaseTestCase):
    def staged(self, *extra_vars, **stat):
        return self.play(*extra_vars, registered={'kestrove_staged': {'stat': stat}})

    def test_the_staged_copy_passes_only_with_the_release_hash(self):
        right = sha256(self.release.content)
        cases = [
            ({'exists': True, 'checksum': right}, True),
            ({'exists': True, 'checksum': right.upper()}, True),
            ({'exists': True, 'checksum': sha256(b'another package')}, False),
            ({'exists': True, 'checksum': ''}, False),
            ({'exists': False}, False),
        ]
        for stat, passes in cases:
            with self.subTest(stat=stat):
                play = self.staged(**stat)
                self.assertEqual(play.passes(play.task(CHECK_PACKAGE)), passes)

    def test_sha256sums_as_sha256sum_writes_it_in_either_mode_or_with_crlf(self):
        digest = sha256(self.release.content)
        for lines in ([digest + ' *' + PACKAGE],
                      [sha256(b'x86') + '  kestrove-1.0.0.5-x86.msi', digest.upper() + '  ' + PACKAGE],
                      [digest + '  ' + PACKAGE + '\r']):
            with self.subTest(lines=lines):
                release = Release(lines, self.release.content)
                self.addCleanup(release.close)
                play = RenderedPlay('kestrove_package=' + release.package,
                                    registered={'kestrove_staged': {'stat': {'exists': True, 'checksum': digest}}})
                self.assertTrue(play.passes(play.task(CHECK_VARIABLES)))
                self.assertTrue(play.passes(play.task(CHECK_PACKAGE)))

    def test_a_package_named_relative_to_the_working_folder(self):
        digest = sha256(self.release.content)
        old = os.getcwd()
        os.chdir(os.path.dirname(self.release.dir.name))
        self.addCleanup(os.chdir, old)
        play = RenderedPlay('kestrove_package=' + os.path.join(os.path.basename(self.release.dir.name), PACKAGE),
                            registered={'kestrove_staged': {'stat': {'exists': True, 'checksum': digest}}})
        self.assertTrue(play.passes(play.task(CHECK_VARIABLES)))
        self.assertTrue(play.passes(play.task(CHECK_PACKAGE)))
        self.assertEqual(play.args(play.task('Copy the package'))['src'], self.release.package)

    def test_msiexec_runs_only_the_checked_copy_in_the_protected_folder(self):
        for state in ('present', 'absent'):
            with self.subTest(state=state):
                play = self.play('kestrove_state=' + state)
                names = [t.name for t in play.tasks]
                copy = play.args(play.task('Copy the package'))
                self.assertEqual(copy['dest'], STAGE + '\\' + PACKAGE)
                self.assertEqual(play.args(play.task("Read the staged package's SHA-256")),
                                 {'path': copy['dest'], 'get_checksum': True, 'checksum_algorithm': 'sha256'})
                msiexec = [t for t in play.tasks if t.args.get('argv', [''])[0] == 'msiexec.exe']
                self.assertEqual(len(msiexec), 2)
                for task in msiexec:
                    argv = play.args(task)['argv']
                    self.assertEqual(argv[2], copy['dest'])
                    self.assertTrue(argv[-1].startswith(STAGE + '\\'), argv[-1])
                    self.assertLess(names.index(CHECK_PACKAGE), names.index(task.name))
                self.assertLess(names.index('Copy the package'), names.index(CHECK_PACKAGE))

    def test_the_stage_is_made_only_for_system_and_administrators_and_nothing_uses_windows_temp(self):
        play = self.play()
        root = 'C:\\ProgramData\\Kestrove'
        grants = play.args(play.task('Let SYSTEM and Administrators write there'))
        self.assertEqual(sorted(args['user'] for args in grants), ['S-1-5-18', 'S-1-5-32-544'])
        for args in grants:
            self.assertEqual((args['path'], args['rights'], args['type'], args['inherit']),
                             (root, 'FullControl', 'allow', 'ContainerInherit, ObjectInherit'))
        self.assertEqual(play.args(play.task('And nobody else')),
                         {'path': root, 'state': 'absent', 'reorganize': False})
        self.assertEqual(play.args(play.task('Give the staging folder to Administrators'))['user'], 'S-1-5-32-544')
        for task in play.tasks:
            self.assertNotIn('\\windows\\temp', str(play.args(task)).lower(), task.name)


if __name__ == '__main__':
    unittest.main(verbosity=2)
