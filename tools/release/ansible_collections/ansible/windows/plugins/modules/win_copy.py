#!/usr/bin/python
"""ansible.windows.win_copy under Wine: a file of this machine to one of the prefix's drives."""
import shutil

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wine import unix_path


def main():
    module = AnsibleModule(argument_spec=dict(src=dict(type='path', required=True), dest=dict(type='str', required=True)))
    shutil.copyfile(module.params['src'], unix_path(module.params['dest']))
    module.exit_json(changed=True, src=module.params['src'], dest=module.params['dest'])


main()
