#!/usr/bin/python
"""ansible.windows.win_powershell under Wine: the script goes to the prefix's
powershell.exe, its parameters as environment variables of their names; the
JSON it prints ({"changed": ..., "result": ...}) is what the script set."""
import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wine import wine

POWERSHELL = 'C:\\windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe'


def main():
    module = AnsibleModule(argument_spec=dict(script=dict(type='str', required=True),
                                              parameters=dict(type='dict', default={}),
                                              depth=dict(type='int', default=2),
                                              error_action=dict(type='str', default='continue')))
    rc, out, err = wine([POWERSHELL, '-NoProfile', '-NonInteractive', '-Command', module.params['script']],
                        env={name: str(value) for name, value in module.params['parameters'].items()})
    result = dict(changed=False, result={}, output=[], error=[], warning=[], verbose=[], debug=[], information=[],
                  host_out='', host_err=err)
    if rc != 0:
        module.fail_json(msg=err.strip() or 'the script ended with %d' % rc, **result)
    answer = json.loads(out)
    result.update(changed=answer['changed'], result=answer['result'])
    module.exit_json(**result)


main()
