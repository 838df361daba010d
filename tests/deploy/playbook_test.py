"""The fleet playbook's task arguments and checks, rendered by Ansible itself.

Loads deploy/kestrove.yml as ansible-playbook does (DataLoader, Play, the
variable manager with -e parsed as on its command line) and renders each
task's arguments, its conditions and its assert conditions with Ansible's
Templar, for one host of group kiosks; check's answers are the real ones in
data/ (tools/check-samples.sh). Nothing reaches a host (playbook_run_test.py
runs the play itself from the task after the check).
Usage: /usr/bin/python3 tests/deploy/playbook_test.py
"""
import hashlib
import json
import os
import re
import tempfile
import unittest
import xml.etree.ElementTree as ET

from intune_test import tokens
from play import DEPLOY, RenderedPlay as Play
from report_samples import registered, samples

PACKAGE = 'kestrove-1.0.0.5-x64.msi'
# The hosts of these tests have Windows on D:; C: is an ordinary volume.
PROGRAM_FILES = 'D:\\Program Files'
STAGE = PROGRAM_FILES + '\\Kestrove Packages'
SYSTEM, ADMINISTRATORS = 'S-1-5-18', 'S-1-5-32-544'
TRUSTED_INSTALLER = 'S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464'
USERS, AUTHENTICATED_USERS, CREATOR_OWNER, EVERYONE = 'S-1-5-32-545', 'S-1-5-11', 'S-1-3-0', 'S-1-1-0'
ALL_APPLICATION_PACKAGES, ALL_RESTRICTED_APPLICATION_PACKAGES = 'S-1-15-2-1', 'S-1-15-2-2'
A_USER = 'S-1-5-21-1004336348-1177238915-682003330-1001'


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
    """deploy/kestrove.yml with these -e arguments, on host kiosk1 with what it registered (by default its
    first look at Windows' own Program Files on D:)."""
    return Play('kestrove.yml', extra_vars, {'kiosk1': dict({'kestrove_stage_before': looked(program_files())},
                                                          **(registered or {}))})


CHECK_VARIABLES = 'Check the variables before anything changes'
LOOK_BEFORE = 'Look at Program Files and the staging folder before anything changes there'
REFUSE_PARENT = 'Refuse a Program Files that anyone else owns or may change, or that keeps no rights'
REFUSE_LINKS = 'Refuse a staging folder that leads elsewhere or holds a folder'
MAKE = 'Make the staging folder new, with its rights'
REFUSE_UNDELETABLE = 'Refuse a staging folder of an earlier run that cannot be deleted'
LOOK = 'Read its owner and entries back'
REFUSE = 'Refuse to stage where anyone else may change something'
COPY = 'Copy the package'
READ_SHA256 = "Read the staged package's SHA-256"
CHECK_PACKAGE = "Check it against the release's SHA256SUMS"
INSTALL = 'Install or upgrade both programs'
SAY_INSTALL_RESTART = 'Say that Windows needs a restart to finish installing'
WAIT_FOR_RESTART = 'Wait for the host to come back from the restart its installer began'
KEEP_INSTALL_RESTART = "Keep whether Windows needs a restart after the install as the host's fact kestrove_restart_needed"
UNINSTALL = 'Uninstall both programs'
SAY_UNINSTALL_RESTART = 'Say that Windows needs a restart to finish uninstalling'
KEEP_UNINSTALL_RESTART = ("Keep whether Windows needs a restart after the uninstall as the host's fact "
                          "kestrove_restart_needed")
STORE = 'Store the settings, the password on standard input'
STORE_MANAGED = 'Store the settings of a managed account'
ROTATE = 'Give a managed account a new password at night'
NO_ROTATE = 'No rotating without a managed account'
REMOVE = 'Take automatic logon away'
AT_SHUTDOWN = 'Apply the settings again at shutdown'
NO_AT_SHUTDOWN = 'No applying at shutdown unless asked for'
CHECK = 'Check that it will log on at the next start'
KEEP = "Keep check's answer as the host's fact kestrove"
JUDGE = 'Fail a host that will not log on by itself'
LAST_START = 'Say how the last start went where it did not log on'
CFG = PROGRAM_FILES + '\\Kestrove\\kestrovecfg.exe'


# How -e may spell a switch, and what | bool must make of it.
SWITCH_SPELLINGS = [('false', False), ('False', False), ('no', False), ('0', False), ('off', False),
                    ('true', True), ('yes', True), ('Yes', True), ('1', True), ('on', True)]


def switch_cases(name, default):
    """(extra vars, the switch's value) for each way to give switch NAME, and none."""
    return ([([], default)] + [([name + '=' + word], value) for word, value in SWITCH_SPELLINGS]
            + [(['{"%s": %s}' % (name, json.dumps(value))], value) for value in (False, True)])


def folder(**changes):
    """What the play's look at the staging folder reports: by default an empty one that only SYSTEM and Administrators may change."""
    found = {'exists': True, 'directory': True, 'reparse': False, 'owner': ADMINISTRATORS,
             'access': [SYSTEM, ADMINISTRATORS], 'protected': True, 'folders': [], 'files': []}
    found.update(changes)
    return found


ABSENT = {'exists': False, 'directory': False, 'reparse': False, 'owner': '', 'access': [], 'protected': False,
          'folders': [], 'files': []}


def entry(sid, changes, inherit_only=False, allow=True):
    """An entry of Program Files as the play's look reports it."""
    return {'sid': sid, 'allow': allow, 'changes': changes, 'inheritOnly': inherit_only}


# Windows' own Program Files, as the look reads it: each account's entry on
# the folder itself and the one it hands down.
PROGRAM_FILES_ENTRIES = [
    entry(TRUSTED_INSTALLER, True), entry(TRUSTED_INSTALLER, True, True),
    entry(SYSTEM, True), entry(SYSTEM, True, True),
    entry(ADMINISTRATORS, True), entry(ADMINISTRATORS, True, True),
    entry(USERS, False), entry(USERS, False, True),
    entry(CREATOR_OWNER, True, True),
    entry(ALL_APPLICATION_PACKAGES, False), entry(ALL_APPLICATION_PACKAGES, False, True),
    entry(ALL_RESTRICTED_APPLICATION_PACKAGES, False), entry(ALL_RESTRICTED_APPLICATION_PACKAGES, False, True),
]


def program_files(stage=ABSENT, **changes):
    """What the play's look reports: by default Windows' own Program Files on D: without a staging folder."""
    found = {'programFiles': PROGRAM_FILES, 'fileSystem': 'NTFS', 'owner': TRUSTED_INSTALLER,
             'access': PROGRAM_FILES_ENTRIES, 'stage': stage}
    found.update(changes)
    return found


def looked(result):
    """What win_powershell registers for one of the play's scripts that gave RESULT."""
    return {'changed': False, 'failed': False, 'result': result, 'output': [], 'error': [],
            'warning': [], 'verbose': [], 'debug': [], 'information': [], 'host_out': '', 'host_err': ''}


def made(deleted=True, error='', new=True):
    """What the make script reports."""
    return looked({'deleted': deleted, 'error': error, 'made': new})


def ran(rc):
    """What win_command registers for a program that ended with RC."""
    return {'changed': True, 'failed': False, 'rc': rc, 'stdout': '', 'stderr': '', 'stdout_lines': [],
            'stderr_lines': []}


def checked(name):
    """What the check task registered and the fact kept, on a host in the state of sample NAME."""
    line, code = samples()[name]
    return {'kestrove_check': registered(line, code), 'kestrove': json.loads(line)}


class ReleaseTestCase(unittest.TestCase):
    def setUp(self):
        self.release = Release()
        self.addCleanup(self.release.close)

    def play(self, *extra_vars, **kwargs):
        return RenderedPlay('kestrove_package=' + self.release.package, 'kestrove_password=from the vault',
                            *extra_vars, **kwargs)


class SwitchTest(ReleaseTestCase):
    def test_set_gets_what_the_switch_says(self):
        for extra_vars, enabled in switch_cases('kestrove_enable', True):
            with self.subTest(extra_vars=extra_vars):
                play = self.play(*extra_vars)
                self.assertTrue(play.passes(play.task(CHECK_VARIABLES)))
                self.assertEqual(play.args(play.task(STORE))['argv'][-1], '/enable' if enabled else '/disable')

    def test_set_gets_the_settings_and_the_password_on_standard_input(self):
        play = self.play('kestrove_user=lobby', 'kestrove_domain=EXAMPLE', 'kestrove_delay=250',
                         'kestrove_enable=no', 'kestrove_password=secret')
        args = play.args(play.task(STORE))
        self.assertEqual(args['argv'], [CFG, 'set',
                                        '/user:lobby', '/domain:EXAMPLE', '/delay:250', '/encoding:utf-8',
                                        '/disable'])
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
                copy = play.args(play.task(COPY))
                self.assertEqual(copy['dest'], STAGE + '\\' + PACKAGE)
                self.assertEqual(play.args(play.task(READ_SHA256)),
                                 {'path': copy['dest'], 'get_checksum': True, 'checksum_algorithm': 'sha256'})
                msiexec = [t for t in play.tasks if t.args.get('argv', [''])[0] == 'msiexec.exe']
                self.assertEqual(len(msiexec), 2)
                for task in msiexec:
                    argv = play.args(task)['argv']
                    self.assertEqual(argv[2], copy['dest'])
                    self.assertTrue(argv[-1].startswith(STAGE + '\\'), argv[-1])
                    self.assertLess(names.index(CHECK_PACKAGE), names.index(task.name))
                self.assertLess(names.index(COPY), names.index(CHECK_PACKAGE))


class StagingFolderTest(ReleaseTestCase):
    def test_nothing_is_copied_or_run_before_the_staging_folder_is_made_new_and_read_back(self):
        for state in ('present', 'absent'):
            with self.subTest(state=state):
                names = [t.name for t in self.play('kestrove_state=' + state).tasks]
                self.assertEqual(names[:names.index(COPY) + 1],
                                 [CHECK_VARIABLES, LOOK_BEFORE, REFUSE_PARENT, REFUSE_LINKS, MAKE, REFUSE_UNDELETABLE,
                                  LOOK, REFUSE, COPY])

    def test_it_stages_and_runs_in_the_program_files_the_host_reads_never_on_a_drive_named_in_the_play(self):
        for where in (PROGRAM_FILES, 'C:\\Program Files', 'E:\\Programme'):
            with self.subTest(program_files=where):
                play = self.play(registered={'kestrove_stage_before': looked(program_files(programFiles=where))})
                self.assertEqual(play.args(play.task(MAKE))['parameters'], {'Stage': where + '\\Kestrove Packages'})
                self.assertEqual(play.args(play.task(COPY))['dest'], where + '\\Kestrove Packages\\' + PACKAGE)
                self.assertEqual(play.args(play.task(STORE))['argv'][0], where + '\\Kestrove\\kestrovecfg.exe')
                self.assertEqual(play.args(play.task(CHECK))['argv'][0], where + '\\Kestrove\\kestrovecfg.exe')
                self.assertEqual(play.args(play.task(INSTALL))['argv'][-1],
                                 where + '\\Kestrove Packages\\kestrove-install.log')
        # On the host with Windows on D:, nothing names C: (and no task
        # names a folder where users may make files and folders).
        done = dict(checked('plain-text-password'), kestrove_stage_made=made(), kestrove_install=ran(0),
                    kestrove_uninstall=ran(0))
        for state in ('present', 'absent'):
            play = self.play('kestrove_state=' + state, 'kestrove_managed=true', 'kestrove_apply_at_shutdown=true',
                             registered=done)
            for task in play.tasks:
                if play.runs(task):
                    with self.subTest(state=state, task=task.name):
                        rendered = str(play.args(task)).lower()
                        for elsewhere in ('c:', '\\programdata', '\\windows\\temp', '\\users\\'):
                            self.assertNotIn(elsewhere, rendered)

    def test_both_looks_read_program_files_and_the_staging_folder_and_stop_on_any_error(self):
        play = self.play()
        for name in (LOOK_BEFORE, LOOK):
            with self.subTest(task=name):
                args = play.args(play.task(name))
                self.assertEqual(args['parameters'], {'Name': 'Kestrove Packages'})
                self.assertEqual((args['error_action'], args['depth']), ('stop', 5))
                self.assertEqual(args['script'], play.args(play.task(LOOK_BEFORE))['script'])

    def test_the_scripts_report_what_the_checks_read(self):
        # No PowerShell here: their brackets close, and what they report
        # has the keys of the fixtures these tests give the checks.
        play = self.play()
        for name in (LOOK, MAKE):
            with self.subTest(task=name):
                script = play.args(play.task(name))['script']
                pairs = {')': '(', '}': '{', ']': '['}
                stack = []
                for kind, text in tokens(script):
                    if kind == 'open' or text == '$(':
                        stack.append('(' if text == '$(' else text)
                    elif kind == 'close':
                        self.assertTrue(stack and stack.pop() == pairs[text], 'unbalanced ' + text)
                self.assertEqual(stack, [])
        keys = lambda pattern, script: sorted(re.findall(r'(\w+) =', re.search(pattern, script).group(1)))
        look = play.args(play.task(LOOK))['script']
        self.assertEqual(keys(r'\$folder = @\{([^}]*)\}', look), sorted(folder()))
        self.assertEqual(keys(r'\$look = @\{([^}]*)\}', look), sorted(program_files()))
        self.assertEqual(keys(r'(\{\s*sid = [^}]*)\}', look), sorted(entry(USERS, False)))
        self.assertIn('$Ansible.Result = $look', look)
        make = play.args(play.task(MAKE))['script']
        self.assertEqual(keys(r'\$made = @\{([^}]*)\}', make), sorted(made()['result']))
        self.assertIn('$Ansible.Result = $made', make)

    def test_the_folder_is_made_with_its_rights_in_one_step_and_only_where_none_is(self):
        play = self.play()
        make = play.args(play.task(MAKE))
        self.assertEqual((make['parameters'], make['error_action']), ({'Stage': STAGE}, 'stop'))
        script = make['script']
        # Its DACL protected from Program Files' entries, and given to
        # CreateDirectory with the folder; no second step sets rights.
        self.assertIn('$security.SetAccessRuleProtection($true, $false)', script)
        self.assertIn('[System.IO.Directory]::CreateDirectory($Stage, $security)', script)
        self.assertIn("if ($made.deleted -and -not (Test-Path -LiteralPath $Stage)) {", script)
        written = (script + play.args(play.task(LOOK))['script'] + str([t.args for t in play.tasks])).lower()
        for other in ('icacls', 'New-Item', 'Set-Acl', 'mkdir', 'SetAccessControl'):
            self.assertNotIn(other.lower(), written)

    def test_program_files_that_anyone_else_owns_or_may_change_or_that_keeps_no_rights_is_refused(self):
        cases = [
            (program_files(), True),
            (program_files(owner=SYSTEM), True),
            (program_files(owner=ADMINISTRATORS), True),
            (program_files(fileSystem='ReFS'), True),
            # Only handed down, or denying: no right on the folder itself.
            (program_files(access=PROGRAM_FILES_ENTRIES + [entry(AUTHENTICATED_USERS, True, True)]), True),
            (program_files(access=PROGRAM_FILES_ENTRIES + [entry(EVERYONE, True, allow=False)]), True),
            # A "Program Files" a user made on a volume where Windows is not:
            # his, and the volume root hands down leave for every user to
            # change what is in it.
            (program_files(owner=A_USER), False),
            (program_files(access=PROGRAM_FILES_ENTRIES + [entry(AUTHENTICATED_USERS, True)]), False),
            (program_files(access=PROGRAM_FILES_ENTRIES + [entry(A_USER, True)]), False),
            (program_files(access=[entry(EVERYONE, True)]), False),
            (program_files(fileSystem='FAT32'), False),
            (program_files(fileSystem='exFAT'), False),
            # A 32-bit Windows has no 64-bit Program Files.
            (program_files(programFiles='', fileSystem='', owner='', access=[], stage=None), False),
        ]
        for look, passes in cases:
            with self.subTest(look=look):
                play = self.play(registered={'kestrove_stage_before': looked(look)})
                self.assertEqual(play.passes(play.task(REFUSE_PARENT)), passes)

    def test_the_refusal_of_program_files_says_why(self):
        cases = [
            (program_files(owner=A_USER, fileSystem='FAT32',
                           access=PROGRAM_FILES_ENTRIES + [entry(AUTHENTICATED_USERS, True), entry(A_USER, True),
                                                           entry(A_USER, True)]),
             PROGRAM_FILES + ': on a volume of FAT32, which keeps no rights; owned by ' + A_USER
             + '; may be changed by ' + AUTHENTICATED_USERS + ', ' + A_USER
             + '. Nothing is changed, staged, installed or uninstalled.'),
            (program_files(programFiles='', fileSystem='', owner='', access=[], stage=None),
             'This host has no 64-bit Program Files (a 32-bit Windows, where the x64 package does not install): on a '
             'volume of no file system read, which keeps no rights; owned by no one read. Nothing is changed, '
             'staged, installed or uninstalled.'),
        ]
        for look, message in cases:
            with self.subTest(look=look):
                play = self.play(registered={'kestrove_stage_before': looked(look)})
                self.assertEqual(play.args(play.task(REFUSE_PARENT))['fail_msg'], message)

    def test_a_junction_a_link_or_a_folder_in_it_is_refused_before_anything_is_deleted(self):
        cases = [
            (ABSENT, True),
            (folder(files=['kestrove-1.0.0.5-x64.msi', 'kestrove-install.log']), True),
            # Deleted and made again, whatever its owner and entries.
            (folder(owner=A_USER, access=[A_USER], protected=False), True),
            (folder(directory=False), True),
            (folder(reparse=True), False),
            (folder(directory=False, reparse=True), False),
            (folder(folders=['old']), False),
        ]
        for stage, passes in cases:
            with self.subTest(stage=stage):
                play = self.play(registered={'kestrove_stage_before': looked(program_files(stage))})
                self.assertEqual(play.passes(play.task(REFUSE_LINKS)), passes)

    def test_a_folder_that_cannot_be_deleted_stops_the_host_naming_it(self):
        held = "The process cannot access the file 'kestrove-install.log' because it is being used by another process."
        play = self.play(registered={'kestrove_stage_made': made(deleted=False, error=held, new=False)})
        self.assertFalse(play.passes(play.task(REFUSE_UNDELETABLE)))
        self.assertEqual(play.args(play.task(REFUSE_UNDELETABLE))['fail_msg'],
                         STAGE + ' cannot be deleted (' + held + '): something holds it or a file in it open. '
                         'Nothing is staged, installed or uninstalled. Restart the host, or close what holds it, and '
                         'run the play again.')
        play = self.play(registered={'kestrove_stage_made': made()})
        self.assertTrue(play.passes(play.task(REFUSE_UNDELETABLE)))

    def test_staging_stops_unless_this_run_made_the_folder_with_administrators_and_systems_rights_alone(self):
        cases = [
            (folder(), made(), True),
            # An entry inherited and one of its own for the same account.
            (folder(access=[SYSTEM, ADMINISTRATORS, SYSTEM]), made(), True),
            (folder(access=[ADMINISTRATORS, SYSTEM]), made(), True),
            (folder(owner=SYSTEM), made(), True),
            # There already: CreateDirectory gave it back as it was.
            (folder(), made(new=False), False),
            # Program Files' entries merged in, as without the protection.
            (folder(protected=False, access=[SYSTEM, ADMINISTRATORS, USERS, CREATOR_OWNER, TRUSTED_INSTALLER]),
             made(), False),
            (folder(protected=False), made(), False),
            (ABSENT, made(), False),
            (folder(directory=False), made(), False),
            (folder(reparse=True, owner='', access=[]), made(), False),
            (folder(owner=A_USER), made(), False),
            (folder(access=[SYSTEM, ADMINISTRATORS, A_USER]), made(), False),
            (folder(access=[SYSTEM, ADMINISTRATORS, USERS]), made(), False),
            (folder(access=[SYSTEM, ADMINISTRATORS, CREATOR_OWNER]), made(), False),
            (folder(access=[SYSTEM]), made(), False),
            # No entries at all: no DACL lets everyone in.
            (folder(access=[]), made(), False),
            (folder(folders=['old']), made(), False),
            (folder(files=['kestrove-1.0.0.5-x64.msi']), made(), False),
        ]
        for stage, making, passes in cases:
            with self.subTest(stage=stage, made=making['result']):
                play = self.play(registered={'kestrove_stage_look': looked(program_files(stage)),
                                             'kestrove_stage_made': making})
                self.assertEqual(play.passes(play.task(REFUSE)), passes)
        # Read back from another Program Files than the first look's.
        play = self.play(registered={'kestrove_stage_look': looked(program_files(folder(), programFiles='C:\\x')),
                                     'kestrove_stage_made': made()})
        self.assertFalse(play.passes(play.task(REFUSE)))


class RestartTest(ReleaseTestCase):
    """msiexec's answers: 3010 and 1641 are installed (or uninstalled), with a restart needed or under way."""

    def test_installing_succeeds_with_0_3010_and_1641_and_tries_again_while_another_installation_runs(self):
        for rc, fails, again in ((0, False, False), (3010, False, False), (1641, False, False), (1603, True, False),
                                 (1618, True, True), (1620, True, False)):
            for state, task, name in (('present', INSTALL, 'kestrove_install'),
                                      ('absent', UNINSTALL, 'kestrove_uninstall')):
                with self.subTest(rc=rc, state=state):
                    play = self.play('kestrove_state=' + state, registered={name: ran(rc)})
                    self.assertTrue(play.runs(play.task(task)))
                    self.assertEqual(play.holds(play.task(task), play.task(task).failed_when), fails)
                    self.assertEqual(not play.holds(play.task(task), play.task(task).until), again)
                    self.assertEqual((play.task(task).retries, play.task(task).delay), (10, 30))

    def test_a_restart_needed_or_under_way_is_said_and_kept_as_the_fact(self):
        cases = [
            (0, None, False),
            (3010, 'Kestrove is installed, and Windows needs a restart to finish (msiexec 3010): restart the host '
                   'when it suits.', True),
            (1641, 'Kestrove is installed, and Windows is restarting, as its installer began (msiexec 1641): the '
                   'play waits for the host to come back.', False),
        ]
        for rc, said, needed in cases:
            with self.subTest(rc=rc):
                play = self.play(registered={'kestrove_install': ran(rc)})
                self.assertEqual(play.runs(play.task(SAY_INSTALL_RESTART)), said is not None)
                if said:
                    self.assertEqual(play.args(play.task(SAY_INSTALL_RESTART))['msg'], 'kiosk1: ' + said)
                self.assertEqual(play.runs(play.task(WAIT_FOR_RESTART)), rc == 1641)
                self.assertTrue(play.runs(play.task(KEEP_INSTALL_RESTART)))
                self.assertIs(play.args(play.task(KEEP_INSTALL_RESTART))['kestrove_restart_needed'], needed)
                self.assertFalse(play.runs(play.task(KEEP_UNINSTALL_RESTART)))
        cases = [
            (0, None, False),
            (3010, 'Kestrove is uninstalled, and Windows needs a restart to finish (msiexec 3010): restart the host '
                   'when it suits.', True),
            (1641, 'Kestrove is uninstalled, and Windows is restarting, as its installer began (msiexec 1641).', False),
        ]
        for rc, said, needed in cases:
            with self.subTest(rc=rc, state='absent'):
                play = self.play('kestrove_state=absent', registered={'kestrove_uninstall': ran(rc)})
                self.assertEqual(play.runs(play.task(SAY_UNINSTALL_RESTART)), said is not None)
                if said:
                    self.assertEqual(play.args(play.task(SAY_UNINSTALL_RESTART))['msg'], 'kiosk1: ' + said)
                self.assertIs(play.args(play.task(KEEP_UNINSTALL_RESTART))['kestrove_restart_needed'], needed)
                self.assertFalse(play.runs(play.task(KEEP_INSTALL_RESTART)))
                self.assertFalse(play.runs(play.task(WAIT_FOR_RESTART)))

    def test_the_play_waits_for_a_host_whose_installer_began_a_restart_before_it_goes_on(self):
        names = [t.name for t in self.play().tasks]
        self.assertEqual(names[names.index(INSTALL):names.index(STORE) + 1],
                         [INSTALL, SAY_INSTALL_RESTART, WAIT_FOR_RESTART, KEEP_INSTALL_RESTART, STORE])
        for extra_vars, delay in (([], 60), (['kestrove_restart_delay=0'], 0), (['kestrove_restart_delay=9999'], 9999)):
            with self.subTest(extra_vars=extra_vars):
                play = self.play(*extra_vars, registered={'kestrove_install': ran(1641)})
                self.assertTrue(play.passes(play.task(CHECK_VARIABLES)))
                args = play.args(play.task(WAIT_FOR_RESTART))
                self.assertEqual((int(args['delay']), args['timeout']), (delay, 1800))
        for word in ('-1', '10000', '1.5', 'soon', ''):
            with self.subTest(kestrove_restart_delay=word):
                play = self.play('kestrove_restart_delay=' + word)
                self.assertFalse(play.passes(play.task(CHECK_VARIABLES)))


class ManagedTest(ReleaseTestCase):
    def test_only_a_true_switch_takes_the_managed_road(self):
        for extra_vars, managed in switch_cases('kestrove_managed', False):
            with self.subTest(extra_vars=extra_vars):
                play = self.play(*extra_vars)
                self.assertTrue(play.passes(play.task(CHECK_VARIABLES)))
                self.assertEqual(play.runs(play.task(STORE_MANAGED)), managed)
                self.assertEqual(play.runs(play.task(STORE)), not managed)
                self.assertEqual(play.runs(play.task(ROTATE)), managed)
                self.assertEqual(play.runs(play.task(NO_ROTATE)), not managed)

    def test_a_managed_account_needs_no_password_and_gets_none(self):
        play = RenderedPlay('kestrove_package=' + self.release.package, 'kestrove_managed=true',
                            'kestrove_user=lobby', 'kestrove_delay=250', 'kestrove_enable=no')
        self.assertTrue(play.passes(play.task(CHECK_VARIABLES)))
        args = play.args(play.task(STORE_MANAGED))
        self.assertEqual(args, {'argv': [CFG, 'set', '/user:lobby', '/managed', '/delay:250', '/disable']})
        self.assertFalse(play.runs(play.task(STORE)))

    def test_the_domain_of_a_managed_account_is_this_computer(self):
        for domain, passes in (('', True), ('.', True), ('EXAMPLE', False), ('..', False), (' ', False)):
            with self.subTest(domain=domain):
                play = self.play('kestrove_managed=true', '{"kestrove_domain": "%s"}' % domain)
                self.assertEqual(play.passes(play.task(CHECK_VARIABLES)), passes)
                play = self.play('kestrove_managed=false', '{"kestrove_domain": "%s"}' % domain)
                self.assertTrue(play.passes(play.task(CHECK_VARIABLES)), 'unmanaged')

    def test_the_switches_and_the_rotation_are_checked_first(self):
        cases = [
            (['kestrove_managed=ture'], False),
            (['kestrove_managed='], False),
            (['kestrove_delete_account=perhaps'], False),
            (['kestrove_delete_account=true'], False),
            (['kestrove_delete_account=true', 'kestrove_managed=false'], False),
            (['kestrove_delete_account=true', 'kestrove_managed=true'], True),
            (['kestrove_delete_account=false'], True),
            (['kestrove_rotate_at=00:00'], True),
            (['kestrove_rotate_at=23:59'], True),
            (['kestrove_rotate_at=24:00'], False),
            (['kestrove_rotate_at=3:30'], False),
            (['kestrove_rotate_at=03:30:00'], False),
            (['kestrove_rotate_at=03:60'], False),
            (['kestrove_rotate_days=1'], True),
            (['kestrove_rotate_days=9999'], True),
            (['kestrove_rotate_days=0'], False),
            (['kestrove_rotate_days=10000'], False),
            (['kestrove_rotate_days=-1'], False),
            (['kestrove_rotate_days=7d'], False),
        ]
        for extra_vars, passes in cases:
            with self.subTest(extra_vars=extra_vars):
                play = self.play(*extra_vars)
                self.assertEqual(play.passes(play.task(CHECK_VARIABLES)), passes)

    def test_the_rotate_task_runs_at_night_as_system_only_where_the_account_is_managed(self):
        cases = [
            (['kestrove_managed=true'], ROTATE),
            (['kestrove_managed=true', 'kestrove_state=absent'], NO_ROTATE),
            (['kestrove_managed=false'], NO_ROTATE),
            (['kestrove_managed=false', 'kestrove_state=absent'], NO_ROTATE),
        ]
        for extra_vars, task in cases:
            with self.subTest(extra_vars=extra_vars):
                play = self.play(*extra_vars)
                self.assertEqual([t.name for t in (play.task(ROTATE), play.task(NO_ROTATE)) if play.runs(t)], [task])
        play = self.play()
        self.assertEqual(play.args(play.task(NO_ROTATE)), {'name': 'Kestrove rotate', 'state': 'absent'})
        for extra_vars, arguments, start in (([], 'rotate /olderthan:30', '2024-01-01T03:30:00'),
                                             (['kestrove_rotate_at=01:05', 'kestrove_rotate_days=7'],
                                              'rotate /olderthan:7', '2024-01-01T01:05:00')):
            with self.subTest(extra_vars=extra_vars):
                play = self.play('kestrove_managed=yes', *extra_vars)
                args = play.args(play.task(ROTATE))
                self.assertEqual(args['name'], 'Kestrove rotate')
                self.assertEqual(args['actions'], [{'path': CFG, 'arguments': arguments}])
                # Daily, no trigger at start-up; a night missed caught up
                # when the machine is on, with time for rotate's own wait of
                # 10 minutes after Windows started.
                self.assertEqual(args['triggers'], [{'type': 'daily', 'start_boundary': start}])
                self.assertEqual((args['username'], args['run_level'], args['state']), ('SYSTEM', 'highest', 'present'))
                self.assertIs(args['start_when_available'], True)
                self.assertEqual(args['execution_time_limit'], 'PT30M')
                self.assertIs(args['disallow_start_if_on_batteries'], False)
                self.assertIs(args['stop_if_going_on_batteries'], False)

    def test_remove_deletes_the_account_only_when_managed_and_asked_to(self):
        cases = [
            (['kestrove_state=absent'], []),
            (['kestrove_state=absent', 'kestrove_managed=true'], []),
            (['kestrove_state=absent', 'kestrove_managed=true', 'kestrove_delete_account=false'], []),
            (['kestrove_state=absent', 'kestrove_managed=true', 'kestrove_delete_account=no'], []),
            (['kestrove_state=absent', 'kestrove_managed=true', 'kestrove_delete_account=true'], ['/deleteaccount']),
            (['kestrove_state=absent', 'kestrove_managed=1', 'kestrove_delete_account=Yes'], ['/deleteaccount']),
        ]
        for extra_vars, more in cases:
            with self.subTest(extra_vars=extra_vars):
                play = self.play(*extra_vars)
                self.assertTrue(play.passes(play.task(CHECK_VARIABLES)))
                self.assertTrue(play.runs(play.task(REMOVE)))
                self.assertEqual(play.args(play.task(REMOVE))['argv'], [CFG, 'remove'] + more)


class ShutdownTest(ReleaseTestCase):
    def test_the_task_at_shutdown_is_there_only_when_asked_for_and_removed_otherwise(self):
        for state in ('present', 'absent'):
            for extra_vars, asked in switch_cases('kestrove_apply_at_shutdown', False):
                with self.subTest(state=state, extra_vars=extra_vars):
                    play = self.play('kestrove_state=' + state, *extra_vars)
                    self.assertTrue(play.passes(play.task(CHECK_VARIABLES)))
                    made = asked and state == 'present'
                    self.assertEqual(play.runs(play.task(AT_SHUTDOWN)), made)
                    self.assertEqual(play.runs(play.task(NO_AT_SHUTDOWN)), not made)
        play = self.play()
        self.assertEqual(play.args(play.task(NO_AT_SHUTDOWN)), {'name': 'Kestrove at shutdown', 'state': 'absent'})

    def test_another_spelling_stops_the_play_first(self):
        for word in ('sometimes', 'enabled', ''):
            with self.subTest(word=word):
                play = self.play('kestrove_apply_at_shutdown=' + word)
                self.assertFalse(play.passes(play.task(CHECK_VARIABLES)))

    def test_it_applies_as_system_when_a_shutdown_or_restart_begins(self):
        play = self.play('kestrove_apply_at_shutdown=true')
        args = play.args(play.task(AT_SHUTDOWN))
        self.assertEqual(args['name'], 'Kestrove at shutdown')
        self.assertEqual(args['actions'], [{'path': CFG, 'arguments': 'apply'}])
        self.assertEqual((args['username'], args['run_level'], args['state']), ('SYSTEM', 'highest', 'present'))
        self.assertIs(args['disallow_start_if_on_batteries'], False)
        self.assertIs(args['stop_if_going_on_batteries'], False)
        [trigger] = args['triggers']
        self.assertEqual(trigger['type'], 'event')
        # The event query as Task Scheduler reads it: the System log's 1074
        # from User32, a shutdown or restart that a program or person began.
        query = ET.fromstring(trigger['subscription'])
        self.assertEqual([(q.tag, q.get('Path')) for q in query], [('Query', 'System')])
        [select] = list(query[0])
        self.assertEqual((select.tag, select.get('Path'), select.text),
                         ('Select', 'System', "*[System[Provider[@Name='User32'] and EventID=1074]]"))


class CheckTest(ReleaseTestCase):
    def test_check_answers_in_json_without_changing_anything(self):
        play = self.play()
        task = play.task(CHECK)
        self.assertEqual(play.args(task)['argv'], [CFG, 'check', '/json'])
        self.assertEqual(task.changed_when, [False])
        self.assertEqual(task.register, 'kestrove_check')

    def test_every_answer_is_kept_as_the_fact_and_only_a_host_that_will_log_on_passes(self):
        for name, (line, code) in samples().items():
            with self.subTest(sample=name):
                answer = json.loads(line)
                play = self.play(registered={'kestrove_check': registered(line, code)})
                self.assertFalse(play.holds(play.task(CHECK), play.task(CHECK).failed_when))
                fact = play.args(play.task(KEEP))
                self.assertEqual(fact, {'kestrove': answer})
                play = self.play(registered={'kestrove_check': registered(line, code), 'kestrove': answer})
                self.assertEqual(play.passes(play.task(JUDGE)), answer['willLogOn'])
                last = answer['lastStart']
                self.assertEqual(play.runs(play.task(LAST_START)), last is not None and last['severity'] != 'ok')
                if last is not None:
                    self.assertEqual(play.args(play.task(LAST_START))['msg'],
                                     'kiosk1 at its last start (%s): %s: %s'
                                     % (last['kind'] or 'not recorded', last['severity'], last['text']))
                message = play.args(play.task(JUDGE))['fail_msg']
                self.assertEqual(message, ['kiosk1 will not log on by itself at its next start:']
                                 + [f['value'] + ': ' + f['text'] for f in answer['findings'] if f['severity'] == 'fail']
                                 + ([answer['error']] if answer['error'] else []))

    def test_a_usage_error_fails_the_check_task_itself(self):
        result = {'changed': False, 'rc': 1, 'stdout': 'kestrovecfg: unknown option /json\r\n', 'stderr': ''}
        play = self.play(registered={'kestrove_check': result})
        self.assertTrue(play.holds(play.task(CHECK), play.task(CHECK).failed_when))


if __name__ == '__main__':
    unittest.main(verbosity=2)
