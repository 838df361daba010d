"""A playbook of deploy/ loaded as ansible-playbook loads it, for the tests.

The play is loaded with DataLoader, Play and the variable manager, -e parsed
as on ansible-playbook's command line, its hosts pattern templated as the
task queue manager does. What earlier tasks registered is set as the strategy
sets it. Task arguments, assert conditions and templates are rendered with
Ansible's own Templar; nothing reaches a host.
"""
import os

from ansible import context
from ansible.errors import AnsibleError
from ansible.inventory.manager import InventoryManager
from ansible.module_utils.common.collections import ImmutableDict
from ansible.parsing.dataloader import DataLoader
from ansible.playbook.conditional import Conditional
from ansible.playbook.play import Play
from ansible.template import AnsibleEnvironment, Templar, generate_ansible_template_vars
from ansible.vars.hostvars import HostVars
from ansible.vars.manager import VariableManager

DEPLOY = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'deploy'))


class RenderedPlay:
    """The play of PLAYBOOK (a file of deploy/) as ansible-playbook would run it.

    extra_vars: the -e arguments. registered: {host: {name: value}}, what
    earlier tasks registered on each host; the hosts are those of group
    kiosks, in this order (the first is where run_once tasks run).
    """

    def __init__(self, playbook, extra_vars=(), registered=None, hosts=('kiosk1',)):
        context.CLIARGS = ImmutableDict(extra_vars=tuple(extra_vars))
        self.loader = DataLoader()
        self.inventory = InventoryManager(loader=self.loader, sources=','.join(hosts) + ',')
        self.inventory.add_group('kiosks')
        for name in hosts:
            self.inventory.add_host(name, group='kiosks')
        self.host = self.inventory.get_host(hosts[0])
        self.variables = VariableManager(loader=self.loader, inventory=self.inventory)
        self.play = Play.load(self.loader.load_from_file(os.path.join(DEPLOY, playbook))[0],
                              variable_manager=self.variables, loader=self.loader)
        self.play.post_validate(Templar(loader=self.loader, variables=self.variables.get_vars(play=self.play)))
        # As the task queue manager makes it: hostvars for the templates.
        HostVars(inventory=self.inventory, variable_manager=self.variables, loader=self.loader)
        for name, values in (registered or {}).items():
            self.variables.set_nonpersistent_facts(name, values)
        self.tasks = [t for block in self.play.compile() for t in block.block if t.action != 'meta']

    def task(self, name):
        found = [t for t in self.tasks if t.name == name]
        assert len(found) == 1, 'no one task named %r' % name
        return found[0]

    def templar(self, task, **loop_vars):
        all_vars = self.variables.get_vars(play=self.play, task=task, host=self.host)
        all_vars.update(loop_vars)
        return Templar(loader=self.loader, variables=all_vars), all_vars

    def args(self, task):
        """The task's arguments; for a task with a loop, a list of them, an item each."""
        templar, _ = self.templar(task)
        if task.loop is None:
            return templar.template(task.args)
        return [self.templar(task, item=item)[0].template(task.args) for item in templar.template(task.loop)]

    def holds(self, task, conditions):
        """Whether all conditions hold, as Ansible evaluates when, failed_when and assert's that."""
        templar, all_vars = self.templar(task)
        conditional = Conditional(loader=self.loader)
        conditional.when = [conditions] if isinstance(conditions, str) else list(conditions)
        return conditional.evaluate_conditional(templar=templar, all_vars=all_vars)

    def runs(self, task):
        """Whether the task's when lets it run."""
        return self.holds(task, task.when)

    def passes(self, task):
        """Whether the assert task passes, each condition as its action plugin evaluates it."""
        that = task.args['that']
        for condition in [that] if isinstance(that, str) else that:
            try:
                if not self.holds(task, [condition]):
                    return False
            except AnsibleError:
                # The assert task fails with the error: the play stops there too.
                return False
        return True

    def templates(self, task):
        """{dest: text} of a template task, rendered as its action plugin renders it."""
        templar, _ = self.templar(task)
        items = [None] if task.loop is None else templar.template(task.loop)
        written = {}
        for item in items:
            templar, all_vars = self.templar(task, **({} if item is None else {'item': item}))
            args = templar.template(task.args)
            source = os.path.join(DEPLOY, 'templates', args['src'])
            with open(source, encoding='utf-8') as f:
                data = f.read()
            all_vars.update(generate_ansible_template_vars(args['src'], source, args['dest']))
            # The action plugin's own settings: its defaults, the search path
            # of the playbook's folder and its templates/.
            rendering = templar.copy_with_new_env(environment_class=AnsibleEnvironment,
                                                  searchpath=[os.path.join(DEPLOY, 'templates'), DEPLOY],
                                                  newline_sequence='\n', trim_blocks=True, lstrip_blocks=False,
                                                  available_variables=all_vars)
            written[args['dest']] = rendering.do_template(data, preserve_trailing_newlines=True,
                                                          escape_backslashes=False)
        return written
