#!/usr/bin/python
"""ansible.windows.win_command under Wine: runs argv, standard input from stdin."""
import subprocess

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wine import start


def main():
    module = AnsibleModule(argument_spec=dict(argv=dict(type='list', elements='str', required=True),
                                              stdin=dict(type='str')))
    command_line = subprocess.list2cmdline(module.params['argv'])
    stdin = module.params['stdin']
    rc, out, err = start(command_line, stdin.encode('utf-8') if stdin is not None else b'')
    result = dict(changed=True, cmd=command_line, rc=rc, stdout=out, stderr=err, stdout_lines=out.splitlines(),
                  stderr_lines=err.splitlines())
    if rc != 0:
        module.fail_json(msg='non-zero return code', **result)
    module.exit_json(**result)


main()
