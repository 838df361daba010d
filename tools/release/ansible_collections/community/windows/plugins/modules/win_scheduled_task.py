#!/usr/bin/python
"""community.windows.win_scheduled_task under Wine, whose Task Scheduler keeps
no task's actions: a task present is its arguments, as NAME.json in
KESTROVE_TASKS; one absent, no such file."""
import json
import os

from ansible.module_utils.basic import AnsibleModule


def main():
    # The arguments the play gives, as they are.
    given = ('description', 'actions', 'triggers', 'username', 'run_level', 'execution_time_limit',
             'start_when_available', 'disallow_start_if_on_batteries', 'stop_if_going_on_batteries')
    module = AnsibleModule(argument_spec=dict(name=dict(type='str', required=True),
                                              state=dict(type='str', default='present'),
                                              **{name: dict(type='raw') for name in given}))
    path = os.path.join(os.environ['KESTROVE_TASKS'], module.params['name'] + '.json')
    if module.params['state'] == 'present':
        with open(path, 'w', encoding='utf-8') as f:
            json.dump(module.params, f, indent=1, sort_keys=True)
        module.exit_json(changed=True)
    changed = os.path.exists(path)
    if changed:
        os.remove(path)
    module.exit_json(changed=changed)


main()
