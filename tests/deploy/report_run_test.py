"""deploy/report.yml run by ansible-playbook, which writes both files.

From the task after the check: each host's check result (check's real
answers in data/, and an unreachable host) is given in the inventory, and
the files it writes on this machine are compared with the templates'
rendering (report_samples.py).
Usage: /usr/bin/python3 tests/deploy/report_run_test.py
"""
import json
import os
import subprocess
import tempfile
import unittest

from report_samples import render, sample_results

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))


class PlaybookRunTest(unittest.TestCase):
    """deploy/report.yml run by ansible-playbook, from the task after the check:
    the hosts' check results come from the inventory, the files are written
    on this machine."""

    def run_report(self, folder, *extra_vars):
        inventory = os.path.join(folder, 'inventory.json')
        with open(inventory, 'w', encoding='utf-8') as f:
            json.dump({'kiosks': {'hosts': {host: {'kestrove_check': result}
                                            for host, result in sample_results().items()}}}, f)
        env = dict(os.environ, ANSIBLE_LOCAL_TEMP=os.path.join(folder, 'tmp'), ANSIBLE_NOCOLOR='1')
        run = subprocess.run(['ansible-playbook', '-i', inventory, os.path.join(ROOT, 'deploy', 'report.yml'),
                              '--start-at-task', "Make the report's folder on the control node"]
                             + [arg for extra in extra_vars for arg in ('-e', extra)],
                             cwd=folder, env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_it_writes_what_the_templates_render_into_the_working_folder_or_the_one_named(self):
        rendered = render(sample_results())
        for extra_vars, where in (((), '.'), (('kestrove_report_dir=out/reports',), 'out/reports')):
            with self.subTest(extra_vars=extra_vars), tempfile.TemporaryDirectory() as folder:
                self.run_report(folder, *extra_vars)
                for name, text in rendered.items():
                    with open(os.path.join(folder, where, name), encoding='utf-8', newline='') as f:
                        self.assertEqual(f.read(), text, name)


if __name__ == '__main__':
    unittest.main(verbosity=2)
