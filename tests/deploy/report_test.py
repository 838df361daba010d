"""check /json's samples, and the fleet report made from them.

The samples in data/ are kestrovecfg's real answers under Wine
(tools/check-samples.sh). Each is checked against docs/check.schema.json and
against what its exit code means; then deploy/report.yml's templates are
rendered from them with Ansible's own templating, its CSV read back with the
csv module and its HTML with html.parser (report_run_test.py runs the play
itself).
Usage: /usr/bin/python3 tests/deploy/report_test.py
"""
import copy
import csv
import html.parser
import io
import json
import os
import re
import unittest

import jsonschema

from play import RenderedPlay
from report_samples import DATA, UNREACHABLE, WRITE, registered, render, sample_results, samples

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
SCHEMA = os.path.join(ROOT, 'docs', 'check.schema.json')
HEADER = ['Host', 'Will log on', 'Failing', 'Warnings', 'Account', 'Password expires', 'Why check could not look',
          'Last start', 'Started']
# The states tools/check-samples.sh makes, with check's exit code in each.
STATES = {'not-set-up': 2, 'not-applied': 5, 'applied': 5, 'plain-text-password': 0, 'legal-notice': 5,
          'access-denied': 3, 'missing-account': 5, 'domain-no-cached-logons': 0, 'passwordless': 5,
          'eas-policies': 5, 'laps': 5, 'entra-account': 5, 'auto-admin-logon-dword': 0, 'windows-kiosk': 0,
          'windows-kiosk-kept': 0, 'managed-unreadable': 5,
          'last-start-logged-on': 0, 'last-start-refused': 0, 'last-start-other-first': 0,
          'last-start-fast-startup': 0}
# Of those, the states whose last start Windows recorded (the others' logs
# cannot be read under Wine), with how it went and how Windows started.
LAST_STARTS = {'last-start-logged-on': ('ok', 'full'), 'last-start-refused': ('fail', 'full'),
               'last-start-other-first': ('warn', 'full'), 'last-start-fast-startup': ('fail', 'fastStartup')}
# Of those, the states where Windows itself stops the logon: the one failing
# finding of each, as its row begins it.
WINDOWS_OWN = {
    'passwordless': "DevicePasswordLessBuildVersion: is 2: Windows takes no Microsoft account's password at sign-in",
    'eas-policies': 'EAS\\Policies: holds Exchange ActiveSync password rules (DevicePasswordEnabled, '
                    'MinDevicePasswordLength)',
    'laps': 'LAPS: HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\LAPS, the LAPS policy in force, manages '
            'the stored account by its AdministratorAccountName',
    'entra-account': 'Entra ID: AzureAD\\kiosk is an Entra ID account',
}
# And where Windows' own kiosk writes the logon key, or AutoAdminLogon is 1 as
# a number: a warning in its host's row, which logs on (as the kiosk's
# account, whom the logon key's findings then name instead of advising an
# apply); once Kestrove is taken off, the kiosk's logon is an ok row.
WINDOWS_OWN_WARNINGS = {
    'auto-admin-logon-dword': ('yes', 'AutoAdminLogon: is 1 as a REG_DWORD, which Microsoft documents both ways'),
    'windows-kiosk': ('yes', 'Assigned Access: logs root on automatically (its configuration for the account the logon '
                             'key names) and writes the logon key as Kestrove does; the last to write it wins: to '
                             'keep the kiosk, run "kestrovecfg remove /keeplogon"'),
}
# The advice each of these rows gives: never an apply where Windows' own kiosk
# wrote the logon key, never a person's set for a managed account.
ADVICE = {
    'windows-kiosk': ('warnings', 'DefaultUserName: is missing or not the stored user name kiosk: Windows would log on '
                                  "another account: Windows' own kiosk wrote it for root (see Assigned Access)."),
    'windows-kiosk-kept': ('state', 'yes'),
    'managed-unreadable': ('failing', 'credentials: the stored password cannot be read here: run "kestrovecfg set '
                                      '/user:root /managed", which makes a new one.'),
}
# What a spreadsheet may take as the start of a formula, by where each is
# named. OWASP's ASVS 5.0, V1.2.10: =, +, -, @, a tab and the null character.
ASVS_FORMULA_STARTS = ['=', '+', '-', '@', '\t', '\0']
# This project's own: a carriage return, and the full-width forms of the
# four signs, which spreadsheets in East Asian locales take as the signs.
PROJECT_FORMULA_STARTS = ['\r', '\uFF1D', '\uFF0B', '\uFF0D', '\uFF20']
FORMULA_STARTS = ASVS_FORMULA_STARTS + PROJECT_FORMULA_STARTS
# Each counts after white space too (the project's own): a blank, a line
# feed, a no-break space, a line separator, the ideographic space, a
# vertical tab and a form feed, and several of them.
LEADING_WHITE_SPACE = [' ', '\n', '\u00A0', '\u2028', '\u3000', '\x0b\f', '\n\n\u00A0']


def lines_of(check, severity):
    return [f['value'] + ': ' + f['text'] for f in check['findings'] if f['severity'] == severity]


def expected_row(host, result):
    """The report's row for a host with this check result, as a list of cells (findings as lists)."""
    if result.get('unreachable'):
        return [host, 'not asked', [], [], '', '', 'not reached: ' + result['msg'], '', '']
    check = json.loads(result['stdout'])
    last = check['lastStart']
    return [host, 'yes' if check['willLogOn'] else 'no', lines_of(check, 'fail'), lines_of(check, 'warn'),
            check['account'] or '', check['passwordExpires'] or '', check['error'] or '',
            last['severity'] + ': ' + last['text'] if last else '', (last['kind'] or 'not recorded') if last else '']


def csv_rows(text):
    """The summary, the header and the rows of the CSV report, findings split into lists."""
    rows = list(csv.reader(io.StringIO(text, newline=''), strict=True))
    body = [row[:2] + [cell.split('\n') if cell else [] for cell in row[2:4]] + row[4:] for row in rows[2:]]
    return rows[0], rows[1], body


class HtmlReport(html.parser.HTMLParser):
    """The summary, the header, the table rows (with their class, and their cells' classes) and the style of the
    HTML report."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.tags = set()
        self.style = self.summary = ''
        self.header, self.rows, self.classes, self.cell_classes = [], [], [], []
        self._in = None
        self._body = False
        self.feed(text)
        self.close()
        # A findings cell without a list holds none.
        self.rows = [row[:2] + [cell or [] for cell in row[2:4]] + row[4:] for row in self.rows]

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.add(tag)
        if tag == 'style' or (tag == 'p' and attrs.get('class') == 'summary'):
            self._in = tag
        elif tag == 'th':
            self.header.append('')
            self._in = tag
        elif tag == 'tbody':
            self._body = True
        elif tag == 'tr' and self._body:
            self.rows.append([])
            self.classes.append(attrs.get('class'))
            self.cell_classes.append([])
        elif tag == 'td':
            self.rows[-1].append('')
            self.cell_classes[-1].append(attrs.get('class'))
            self._in = tag
        elif tag == 'ul':
            self.rows[-1][-1] = []
        elif tag == 'li':
            self.rows[-1][-1].append('')

    def handle_endtag(self, tag):
        if tag in ('style', 'p', 'th', 'td'):
            self._in = None

    def handle_data(self, data):
        if self._in == 'style':
            self.style += data
        elif self._in == 'p':
            self.summary += data
        elif self._in == 'th':
            self.header[-1] += data
        elif self._in == 'td':
            if isinstance(self.rows[-1][-1], list):
                self.rows[-1][-1][-1] += data
            else:
                self.rows[-1][-1] += data


def summary_of(results):
    rows = [expected_row(host, result) for host, result in results.items()]
    return '%d hosts, %d will not log on, %d not asked, %d with warnings, %d did not log on at their last start' % (
        len(rows), sum(row[1] == 'no' for row in rows), sum(row[1] == 'not asked' for row in rows),
        sum(bool(row[3]) for row in rows), sum(row[7].startswith('fail: ') for row in rows))


class SamplesTest(unittest.TestCase):
    def test_every_state_has_its_sample_with_the_exit_code_it_should_have(self):
        self.assertEqual({name: code for name, (_, code) in samples().items()}, STATES)
        self.assertEqual(sorted(n[:-5] for n in os.listdir(DATA) if n.endswith('.json')), sorted(STATES))

    def test_every_sample_is_one_object_that_the_schema_takes(self):
        self.assertTrue(os.path.exists(SCHEMA), SCHEMA + ' is missing: it describes what check /json prints')
        with open(SCHEMA, encoding='utf-8') as f:
            schema = json.load(f)
        jsonschema.Draft7Validator.check_schema(schema)
        validator = jsonschema.Draft7Validator(schema)
        for name, (line, _) in samples().items():
            with self.subTest(sample=name):
                self.assertNotIn('\n', line)
                errors = [e.message for e in validator.iter_errors(json.loads(line))]
                self.assertEqual(errors, [])

    def test_every_sample_says_what_its_exit_code_says(self):
        for name, (line, code) in samples().items():
            with self.subTest(sample=name):
                check = json.loads(line)
                self.assertEqual(check['willLogOn'], code == 0)
                # 5: check looked and found a failure; 2, 3, 4: it could not look.
                self.assertEqual(check['error'] is None, code in (0, 5))
                self.assertEqual(check['findings'] == [], code in (2, 3, 4))
                self.assertEqual(check['failed'] > 0, code == 5)
                self.assertEqual(check['failed'], len(lines_of(check, 'fail')))
                self.assertEqual(check['warnings'], len(lines_of(check, 'warn')))
                ids = [f['id'] for f in check['findings']]
                self.assertEqual(len(ids), len(set(ids)))
                self.assertEqual(check['account'] is None, code in (2, 3))
                # The last start is told wherever check looked, whatever it found.
                self.assertEqual(check['lastStart'] is None, code in (2, 3, 4))


class ReportTest(unittest.TestCase):
    def setUp(self):
        self.results = sample_results()

    def test_a_row_a_host_failures_first_then_by_name(self):
        written = render(self.results)
        self.assertEqual(sorted(written), ['kestrove-report.csv', 'kestrove-report.html'])
        summary, header, rows = csv_rows(written['kestrove-report.csv'])
        page = HtmlReport(written['kestrove-report.html'])
        expected = sorted((expected_row(host, result) for host, result in self.results.items()),
                          key=lambda row: (row[1] == 'yes', row[0]))
        self.assertEqual(rows, expected)
        self.assertEqual(page.rows, expected)
        self.assertEqual(header, HEADER)
        self.assertEqual(page.header, HEADER)
        # Both states show up, and on both sides of the order.
        self.assertEqual({row[1] for row in rows}, {'yes', 'no', 'not asked'})

    def test_the_summary_counts_hosts_failures_the_unasked_and_warnings(self):
        written = render(self.results)
        self.assertEqual(summary_of(self.results), '21 hosts, 11 will not log on, 1 not asked, 17 with warnings, '
                                                   '2 did not log on at their last start')
        self.assertEqual(csv_rows(written['kestrove-report.csv'])[0], [summary_of(self.results)])
        self.assertEqual(HtmlReport(written['kestrove-report.html']).summary, summary_of(self.results))

    def test_exactly_the_hosts_that_will_not_log_on_are_red(self):
        page = HtmlReport(render(self.results)['kestrove-report.html'])
        self.assertEqual(page.classes, ['fail' if row[1] != 'yes' else None for row in page.rows])
        rule = re.search(r'tr\.fail td\s*\{([^}]*)\}', page.style)
        self.assertIsNotNone(rule, page.style)
        red, green, blue = (int(c, 16) for c in re.search(r'(?<![-\w])color:\s*#(\w\w)(\w\w)(\w\w)', rule.group(1)).groups())
        self.assertGreater(red, 2 * max(green, blue, 16))

    def test_the_last_start_is_green_amber_or_red_as_it_went_whether_or_not_the_host_will_log_on(self):
        page = HtmlReport(render(self.results)['kestrove-report.html'])
        by_host = {row[0]: (row, cells) for row, cells in zip(page.rows, page.cell_classes)}
        for host, (row, cells) in by_host.items():
            with self.subTest(host=host):
                severity = row[7].split(':')[0] if row[7] else None
                self.assertEqual(cells[:7], [None] * 7)
                self.assertEqual(cells[7], 'last-' + severity if severity else None)
                self.assertEqual(cells[8], None)
                if host in LAST_STARTS:
                    self.assertEqual((severity, row[8]), LAST_STARTS[host])
                    self.assertEqual(row[1], 'yes')
                elif host != 'unreachable' and row[6] == '':
                    # Wine's event logs read nothing: said so, never a guess.
                    self.assertTrue(row[7].startswith('warn: whether root logged on automatically at the start at ')
                                    or row[7].startswith('warn: whether kiosk logged on automatically'), row[7])
                    self.assertEqual(row[8], 'not recorded')
        colours = {}
        for severity in ('ok', 'warn', 'fail'):
            rule = re.search(r'(?:^|[\s,}])td\.last-%s\b[^{]*\{([^}]*)\}' % severity, page.style)
            self.assertIsNotNone(rule, severity)
            self.assertIn('tr.fail td.last-' + severity, page.style, 'over the red of its row')
            colours[severity] = tuple(int(c, 16) for c in re.search(
                r'(?<![-\w])color:\s*#(\w\w)(\w\w)(\w\w)', rule.group(1)).groups())
        red, green, blue = colours['fail']
        self.assertGreater(red, 2 * max(green, blue, 16))
        red, green, blue = colours['ok']
        self.assertGreater(green, 2 * max(red, blue, 16))
        red, green, blue = colours['warn']
        self.assertGreater(min(red, green), 2 * max(blue, 8))

    def rows_by_host(self):
        """(report, {host: row}) of both files, rendered from the samples."""
        written = render(self.results)
        page = HtmlReport(written['kestrove-report.html'])
        for report, found in (('csv', csv_rows(written['kestrove-report.csv'])[2]), ('html', page.rows)):
            yield report, {row[0]: row for row in found}

    def test_what_windows_itself_does_is_the_one_failure_in_its_hosts_row(self):
        for report, by_host in self.rows_by_host():
            for host, start in WINDOWS_OWN.items():
                with self.subTest(report=report, host=host):
                    self.assertEqual(by_host[host][1], 'no')
                    self.assertEqual(len(by_host[host][2]), 1, by_host[host][2])
                    self.assertTrue(by_host[host][2][0].startswith(start), by_host[host][2])

    def test_windows_own_kiosk_and_a_number_for_autoadminlogon_are_warnings_in_their_hosts_rows(self):
        for report, by_host in self.rows_by_host():
            for host, (logs_on, start) in WINDOWS_OWN_WARNINGS.items():
                with self.subTest(report=report, host=host):
                    self.assertEqual(by_host[host][1], logs_on)
                    self.assertEqual(len([w for w in by_host[host][3] if w.startswith(start)]), 1, by_host[host][3])
                    self.assertFalse([f for f in by_host[host][2] if f.startswith(start)], by_host[host][2])

    def test_the_kiosk_and_the_managed_account_that_cannot_be_read_give_their_own_advice(self):
        for report, by_host in self.rows_by_host():
            for host, (column, said) in ADVICE.items():
                with self.subTest(report=report, host=host):
                    row = by_host[host]
                    if column == 'state':
                        self.assertEqual(row[1], said)
                        self.assertEqual(row[2] + row[3], [])
                    else:
                        self.assertIn(said, row[3 if column == 'warnings' else 2])
                    lines = row[2] + row[3]
                    # Neither a person's set for the managed account, nor an
                    # apply over the kiosk's logon but the way to Kestrove's own.
                    self.assertFalse([f for f in lines if '"kestrovecfg set"' in f], lines)
                    self.assertFalse([f for f in lines if 'run "kestrovecfg apply".' in f
                                      and not f.startswith('Assigned Access:')], lines)

    def test_a_host_where_check_did_not_run_says_why(self):
        # win_command's result when the program could not be started: no
        # answer on standard output (this shape is made here).
        results = {'kiosk-1': {'changed': False, 'failed': False, 'rc': 2, 'stdout': '', 'stdout_lines': [],
                               'stderr': 'The system cannot find the file specified.\r\n', 'stderr_lines': []},
                   'kiosk-2': {'changed': False, 'failed': False, 'rc': 1, 'stdout': 'kestrovecfg: usage\r\n',
                               'stderr': '', 'msg': 'non-zero return code'}}
        _, _, rows = csv_rows(render(results)['kestrove-report.csv'])
        self.assertEqual(rows, [
            ['kiosk-1', 'not asked', [], [], '', '', 'check gave no answer (exit code 2): The system cannot find the '
                                                       'file specified.', '', ''],
            ['kiosk-2', 'not asked', [], [], '', '', 'check gave no answer (exit code 1): non-zero return code', '',
             '']])

    def test_a_host_whose_program_files_was_not_read_is_not_asked_and_its_row_says_why(self):
        skipped = {'changed': False, 'skipped': True, 'skip_reason': 'Conditional result was False'}
        results = {'kiosk-1': skipped, 'kiosk-2': skipped, 'kiosk-3': skipped}
        read = {'kiosk-1': dict(UNREACHABLE),
                'kiosk-2': program_files_read(''),
                'kiosk-3': dict(program_files_read(''), failed=True, msg='Get-Item : Access is denied.\r\n')}
        _, _, rows = csv_rows(render(results, read=read)['kestrove-report.csv'])
        self.assertEqual(rows, [
            ['kiosk-1', 'not asked', [], [], '', '', 'not reached: ' + UNREACHABLE['msg'], '', ''],
            ['kiosk-2', 'not asked', [], [], '', '', 'no 64-bit Program Files read', '', ''],
            ['kiosk-3', 'not asked', [], [], '', '', 'no 64-bit Program Files read: Get-Item : Access is denied.', '',
             '']])

    def test_no_cell_from_a_host_or_the_inventory_begins_a_formula_in_the_csv(self):
        # The host from the inventory; the account, the day, the findings and
        # check's error from the host. In the CSV such a cell begins with a
        # "'", which a spreadsheet shows as text; the HTML shows it as it is.
        cases = [('-lobby', '=HYPERLINK("http://x.invalid","open")', '@SUM(1+1)'),
                 (' -lobby', ' =HYPERLINK("http://x.invalid","open")', '\n@SUM(1+1)'),
                 ('\u00A0-lobby', '\u3000\uFF1DHYPERLINK("http://x.invalid")', '\r\n=SUM(1+1)'),
                 ('\u2003\uFF0Dlobby', '\n\n\u00A0+1', ' \tSUM(1+1)')]
        cases += [(space + start + 'kiosk', space + start + 'EXAMPLE\\kiosk', space + start + 'SUM(1+1)')
                  for start in FORMULA_STARTS for space in [''] + LEADING_WHITE_SPACE]
        for host, account, text in cases:
            with self.subTest(host=host, account=account, text=text):
                line, code = samples()['legal-notice']
                check = json.loads(line)
                check['account'] = account
                check['passwordExpires'] = text
                for finding in check['findings']:
                    finding['value'] = text
                    finding['text'] = text
                check['lastStart']['severity'] = 'fail'
                check['lastStart']['text'] = text
                broken = json.loads(samples()['not-set-up'][0])
                broken['error'] = text
                results = {host: registered(json.dumps(check), code), host + '-8': registered(json.dumps(broken), 2)}
                written = render(results)
                expected = [expected_row(h, results[h]) for h in (host, host + '-8')]
                # Host, failing, warnings, account, expires; host and why.
                # The last start's cell begins with its severity.
                guarded = [[0, 2, 3, 4, 5], [0, 6]]
                cells = list(csv.reader(io.StringIO(written['kestrove-report.csv'], newline=''), strict=True))[2:]
                self.assertEqual(cells, [["'" * (i in quoted) + cell for i, cell in enumerate(
                                              row[:2] + ['\n'.join(row[2]), '\n'.join(row[3])] + row[4:])]
                                         for row, quoted in zip(expected, guarded)])
                self.assertEqual(HtmlReport(written['kestrove-report.html']).rows, expected)

    def test_ordinary_text_is_written_unguarded(self):
        # What only looks like a start, after a letter, a digit or another
        # sign, and white space alone.
        for text in ('kiosk', ' kiosk', '\n\u00A0kiosk', 'a=b', '2027-01-31', 'EXAMPLE\\kiosk', '_=SUM(1)', '#1',
                     "'quoted", '\u2212 1', '\u200B=1', ' ', '\n'):
            with self.subTest(text=text):
                line, code = samples()['legal-notice']
                check = json.loads(line)
                check['account'] = check['passwordExpires'] = text
                for finding in check['findings']:
                    finding['value'] = finding['text'] = text
                results = {'kiosk ' + text: registered(json.dumps(check), code)}
                [row] = list(csv.reader(io.StringIO(render(results)['kestrove-report.csv'], newline=''),
                                        strict=True))[2:]
                expected = expected_row('kiosk ' + text, results['kiosk ' + text])
                self.assertEqual(row, expected[:2] + ['\n'.join(expected[2]), '\n'.join(expected[3])] + expected[4:])

    def test_quotes_commas_line_breaks_and_markup_come_through_as_they_are(self):
        # Derived from a real sample: every text the report shows holds what
        # CSV and HTML must escape.
        # Findings are one line each; the other cells may hold line breaks.
        one_line = 'say "no", <b>bold</b> & <script>x()</script>,'
        nasty = one_line + '\nthen\r\n"more"'
        line, code = samples()['legal-notice']
        check = json.loads(line)
        check['account'] = 'EXAMPLE\\' + nasty
        check['passwordExpires'] = '2027-01-31'
        for finding in check['findings']:
            finding['value'] += ' ' + one_line
            finding['text'] += ' ' + one_line
        check['lastStart']['text'] += ' ' + one_line
        broken = json.loads(samples()['not-set-up'][0])
        broken['error'] = nasty
        host = 'kiosk "7", <i>&amp;'
        results = {host: registered(json.dumps(check), code),
                   'kiosk-8': registered(json.dumps(broken), 2),
                   'kiosk-9': dict(UNREACHABLE, msg=nasty)}
        written = render(results)
        expected = [expected_row(h, results[h]) for h in (host, 'kiosk-8', 'kiosk-9')]
        self.assertEqual(csv_rows(written['kestrove-report.csv'])[2], expected)
        page = HtmlReport(written['kestrove-report.html'])
        self.assertEqual(page.rows, expected)
        self.assertEqual(page.tags, {'html', 'head', 'meta', 'title', 'style', 'body', 'h1', 'p', 'table', 'thead',
                                     'tbody', 'tr', 'th', 'td', 'ul', 'li'})


def program_files_read(where):
    """What win_powershell registers for the report's read of a host's 64-bit Program Files."""
    return {'changed': False, 'failed': False, 'result': where, 'output': [], 'error': [], 'warning': [],
            'verbose': [], 'debug': [], 'information': [], 'host_out': '', 'host_err': ''}


class AskTest(unittest.TestCase):
    def test_each_host_runs_check_from_its_own_program_files_and_only_where_it_was_read(self):
        cases = [(program_files_read('D:\\Program Files'), 'D:\\Program Files\\Kestrove\\kestrovecfg.exe'),
                 (program_files_read('C:\\Program Files'), 'C:\\Program Files\\Kestrove\\kestrovecfg.exe'),
                 (program_files_read(''), None), (program_files_read({}), None), (dict(UNREACHABLE), None)]
        for read, program in cases:
            with self.subTest(read=read):
                play = RenderedPlay('report.yml', (), {'kiosk1': {'kestrove_program_files': read}})
                task = play.task('Ask each host whether it will log on')
                self.assertEqual(play.runs(task), program is not None)
                if program:
                    self.assertEqual(play.args(task)['argv'], [program, 'check', '/json'])
        play = RenderedPlay('report.yml', (), {'kiosk1': {}})
        names = [t.name for t in play.tasks]
        self.assertEqual(names[:2], ["Read each host's own 64-bit Program Files", 'Ask each host whether it will log on'])
        for task in play.tasks[:2]:
            self.assertEqual((task.ignore_unreachable, task.failed_when, task.changed_when), (True, [False], [False]))


if __name__ == '__main__':
    unittest.main(verbosity=2)
