"""The Intune Remediations scripts in deploy/intune/, read as far as this
machine can: Debian has no PowerShell, so nothing here runs them. They are
split into PowerShell's tokens (comments, strings, variables, the rest), and
what Intune relies on is checked in their code: balanced brackets, ASCII
only (Windows PowerShell 5.1 reads a file without a byte order mark in the
ANSI code page), every exit code a named one, the output cut to 2,048
characters before its one line is written.
Usage: /usr/bin/python3 tests/deploy/intune_test.py
"""
import os
import re
import unittest

INTUNE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'deploy', 'intune'))
# Intune shows at most this many characters of a detection's output.
INTUNE_OUTPUT_LIMIT = 2048

TOKEN = re.compile(r"""
    (?P<comment>\#[^\n]*)
  | (?P<string>'(?:[^']|'')*'|"(?:[^"`]|`.)*")
  | (?P<variable>\$(?:env:)?\w+|\$\(|\$_)
  | (?P<open>[({\[])
  | (?P<close>[)}\]])
  | (?P<space>\s+)
  | (?P<word>[^\s#'"$(){}\[\]]+)
""", re.VERBOSE | re.DOTALL)


def tokens(text):
    """PowerShell's tokens as (kind, text), comments and blanks left out."""
    found, at = [], 0
    while at < len(text):
        match = TOKEN.match(text, at)
        if match is None:
            raise AssertionError('cannot read on from %r' % text[at:at + 40])
        if match.lastgroup not in ('comment', 'space'):
            found.append((match.lastgroup, match.group()))
        at = match.end()
    return found


def code(text):
    """The script without its comments, a statement a line as written."""
    return [line for line in (re.sub(r'(^|\s)#.*$', '', line).strip() for line in text.splitlines()) if line]


def read(name):
    with open(os.path.join(INTUNE, name), 'rb') as f:
        data = f.read()
    return data


class ScriptsTest(unittest.TestCase):
    def test_both_are_ascii_and_their_brackets_and_strings_close(self):
        for name in ('detect.ps1', 'remediate.ps1'):
            with self.subTest(script=name):
                data = read(name)
                self.assertTrue(all(b < 0x80 for b in data), 'not ASCII')
                pairs = {')': '(', '}': '{', ']': '['}
                stack = []
                for kind, text in tokens(data.decode('ascii')):
                    if kind == 'open' or text == '$(':
                        stack.append('(' if text == '$(' else text)
                    elif kind == 'close':
                        self.assertTrue(stack and stack.pop() == pairs[text], 'unbalanced ' + text)
                self.assertEqual(stack, [])

    def test_both_find_kestrovecfg_in_program_files(self):
        for name in ('detect.ps1', 'remediate.ps1'):
            with self.subTest(script=name):
                self.assertIn("$cfg = Join-Path $env:ProgramFiles 'Kestrove\\kestrovecfg.exe'",
                              code(read(name).decode('ascii')))

    def test_every_exit_of_detect_is_zero_for_will_log_on_or_one_for_remediate(self):
        found = tokens(read('detect.ps1').decode('ascii'))
        lines = code(read('detect.ps1').decode('ascii'))
        self.assertIn('$ExitLogsOn = 0', lines)
        self.assertIn('$ExitRemediate = 1', lines)
        exits = [found[i + 1] for i, (kind, text) in enumerate(found) if text == 'exit']
        self.assertEqual(exits, [('variable', '$ExitLogsOn'), ('variable', '$ExitRemediate')])
        # 0 only where check said the machine will log on; the last statement
        # sends every other road to the remediation.
        self.assertEqual(lines[-2:], ["if ($null -ne $check -and $check.willLogOn -eq $true) { exit $ExitLogsOn }",
                                      'exit $ExitRemediate'])
        self.assertIn('$answer = & $cfg check /json | Out-String', lines)

    def test_detect_writes_one_line_cut_to_what_intune_keeps(self):
        lines = code(read('detect.ps1').decode('ascii'))
        self.assertIn('$MaxOutput = %d' % INTUNE_OUTPUT_LIMIT, lines)
        writes = [i for i, line in enumerate(lines) if re.search(r'Write-(Output|Host|Error)|\becho\b', line)]
        self.assertEqual([lines[i] for i in writes], ['Write-Output $line'])
        cut = lines[writes[0] - 1]
        match = re.fullmatch(r"if \(\$line\.Length -gt \$MaxOutput\) "
                             r"\{ \$line = \$line\.Substring\(0, \$MaxOutput - (\d+)\) \+ '([^']*)' \}", cut)
        self.assertIsNotNone(match, cut)
        self.assertEqual(int(match.group(1)), len(match.group(2)), 'the cut and its mark make more than the limit')
        # Findings' texts are one line each, and joined on one line.
        self.assertNotIn('`n', read('detect.ps1').decode('ascii'))

    def test_detect_tells_the_last_start_and_its_kind_in_its_line_and_never_decides_by_it(self):
        lines = code(read('detect.ps1').decode('ascii'))
        told = [i for i, line in enumerate(lines) if 'lastStart' in line]
        self.assertEqual(len(told), 1, told)
        self.assertRegex(lines[told[0]], r'^if \(\$null -ne \$check -and \$null -ne \$check\.lastStart\) '
                                          r'\{ \$line \+= " \| last start \(\$\(if \(\$check\.lastStart\.kind\) '
                                          r'\{ \$check\.lastStart\.kind \} else \{ \'not recorded\' \}\)\): '
                                          r'\$\(\$check\.lastStart\.severity\): \$\(\$check\.lastStart\.text\)"( \})$')
        # Before the cut to what Intune keeps, after every road's own words.
        self.assertTrue(lines[told[0] + 1].startswith('if ($line.Length -gt $MaxOutput)'), lines[told[0] + 1])

    def test_remediate_runs_apply_and_exits_with_its_code(self):
        lines = code(read('remediate.ps1').decode('ascii'))
        self.assertEqual(lines[-2:], ['& $cfg apply', 'exit $LASTEXITCODE'])
        self.assertIn('$ExitOtherFailure = 4', lines)
        found = tokens(read('remediate.ps1').decode('ascii'))
        exits = [found[i + 1][1] for i, (kind, text) in enumerate(found) if text == 'exit']
        self.assertEqual(exits, ['$ExitOtherFailure', '$LASTEXITCODE'])


if __name__ == '__main__':
    unittest.main(verbosity=2)
