#!/usr/bin/python
"""ansible.windows.win_stat under Wine: whether a file of the prefix's drives is there, and its checksum."""
import hashlib
import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wine import unix_path


def main():
    module = AnsibleModule(argument_spec=dict(path=dict(type='str', required=True),
                                              get_checksum=dict(type='bool', default=True),
                                              checksum_algorithm=dict(type='str', default='sha1')))
    path = unix_path(module.params['path'])
    stat = {'exists': os.path.exists(path)}
    if stat['exists']:
        stat.update(isdir=os.path.isdir(path), size=os.path.getsize(path), path=module.params['path'])
        if module.params['get_checksum'] and not stat['isdir']:
            with open(path, 'rb') as f:
                stat['checksum'] = hashlib.new(module.params['checksum_algorithm'], f.read()).hexdigest()
    module.exit_json(changed=False, stat=stat)


main()
