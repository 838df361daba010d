"""The fleet playbook run by ansible-playbook from its first task after the check.

Each host's check result is given in the inventory (check's answers are the
real ones in data/, tools/check-samples.sh); the play's JSON callback
reports each task. Nothing reaches a host.
Usage: /usr/bin/python3 tests/deploy/playbook_run_test.py
"""
import json
import os
import subprocess
import tempfile
import unittest

from play import DEPLOY
from playbook_test import JUDGE, KEEP, LAST_START
from report_samples import registered, samples


class PlaybookRunTest(unittest.TestCase):
    def test_ansible_playbook_keeps_the_fact_and_fails_exactly_the_hosts_that_will_not_log_on(self):
        # The play itself from the task after the check, each host's check
        # result given in the inventory; its JSON callback reports each task.
        with tempfile.TemporaryDirectory() as folder:
            inventory = os.path.join(folder, 'inventory.json')
            with open(inventory, 'w', encoding='utf-8') as f:
                json.dump({'kiosks': {'hosts': {name: {'kestrove_check': registered(line, code),
                                                       'ansible_connection': 'local'}
                                                for name, (line, code) in samples().items()}}}, f)
            run = subprocess.run(['ansible-playbook', '-i', inventory, os.path.join(DEPLOY, 'kestrove.yml'),
                                  '--start-at-task', KEEP],
                                 cwd=folder, capture_output=True, text=True, timeout=120,
                                 env=dict(os.environ, ANSIBLE_STDOUT_CALLBACK='json',
                                          ANSIBLE_LOCAL_TEMP=os.path.join(folder, 'tmp')))
        tasks = {t['task']['name']: t['hosts'] for t in json.loads(run.stdout)['plays'][0]['tasks']}
        for name, (line, _) in samples().items():
            with self.subTest(sample=name):
                answer = json.loads(line)
                self.assertEqual(tasks[KEEP][name]['ansible_facts'], {'kestrove': answer})
                last = answer['lastStart']
                told = tasks[LAST_START][name]
                self.assertEqual(told.get('skipped', False), last is None or last['severity'] == 'ok', told)
                if not told.get('skipped'):
                    self.assertEqual(told['msg'], '%s at its last start (%s): %s: %s'
                                     % (name, last['kind'] or 'not recorded', last['severity'], last['text']))
                judged = tasks[JUDGE][name]
                self.assertEqual(judged.get('failed', False), not answer['willLogOn'])
                if not answer['willLogOn']:
                    self.assertEqual(judged['msg'][0], name + ' will not log on by itself at its next start:')
                    self.assertEqual(len(judged['msg']), 1 + answer['failed'] + (answer['error'] is not None))
        self.assertEqual(run.returncode, 2, run.stderr)


if __name__ == '__main__':
    unittest.main(verbosity=2)
