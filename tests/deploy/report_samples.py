"""deploy/report.yml's two files, rendered from the samples in data/.

The samples are check /json's real answers that tools/check-samples.sh
wrote; each becomes a host of the play (named as its file) whose check task
registered it as ansible.windows.win_command does. An unreachable host is
added with the result Ansible registers for one.
Usage: /usr/bin/python3 tests/deploy/report_samples.py FOLDER
  writes kestrove-report.csv and kestrove-report.html there (for the picture).
"""
import json
import os
import sys

from play import RenderedPlay

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'data')
WRITE = 'Write the report on the control node'
# What Ansible registered for a host whose SSH port was closed.
UNREACHABLE = {'changed': False, 'unreachable': True,
               'msg': 'Failed to connect to the host via ssh: ssh: connect to host 127.0.0.1 port 1: '
                      'Connection refused'}


def samples():
    """{name: (stdout line, exit code)} of every sample."""
    with open(os.path.join(DATA, 'exit-codes.txt'), encoding='utf-8') as f:
        codes = dict(line.split() for line in f if line.strip())
    found = {}
    for name, code in codes.items():
        with open(os.path.join(DATA, name + '.json'), encoding='utf-8') as f:
            found[name] = (f.read().rstrip('\n'), int(code))
    return found


def registered(line, code):
    """The check task's result on a host where check /json printed LINE and ended with CODE."""
    return {'changed': False, 'failed': False, 'failed_when_result': False, 'rc': code,
            'stdout': line + '\r\n', 'stdout_lines': [line], 'stderr': '', 'stderr_lines': []}


def sample_results():
    """{host: check task's result}: every sample, and one unreachable host."""
    results = {name: registered(line, code) for name, (line, code) in samples().items()}
    results['unreachable'] = UNREACHABLE
    return results


def render(results, *extra_vars, read=None):
    """{file name: text} of the report for hosts with these check results, in this order (and, in READ, what the
    read of some hosts' Program Files registered)."""
    registered = {host: {'kestrove_check': result} for host, result in results.items()}
    for host, result in (read or {}).items():
        registered[host]['kestrove_program_files'] = result
    play = RenderedPlay('report.yml', extra_vars, registered, hosts=tuple(results))
    return {os.path.basename(dest): text for dest, text in play.templates(play.task(WRITE)).items()}


if __name__ == '__main__':
    for name, text in render(sample_results()).items():
        with open(os.path.join(sys.argv[1], name), 'w', encoding='utf-8', newline='') as f:
            f.write(text)
        print(os.path.join(sys.argv[1], name))
