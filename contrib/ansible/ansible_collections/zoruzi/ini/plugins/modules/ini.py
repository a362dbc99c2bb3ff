#!/usr/bin/python
# -*- coding: utf-8 -*-

# Copyright (c) 2026 The ZORUZI authors
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)
# SPDX-License-Identifier: MIT

from __future__ import absolute_import, division, print_function
__metaclass__ = type


DOCUMENTATION = r'''
---
module: ini
short_description: Set or remove options and sections of an INI file, the ini_file way
version_added: "1.1.0"
description:
  - Makes sure that I(option) in I(section) has I(value) or I(values), or that some or all
    of its lines, or the whole section, are gone, with every parameter of
    M(community.general.ini_file) and its meaning. A task written for that module works
    here by changing the module's name.
  - All editing is done by C(zoruzi) on the managed host, with its key-level verbs
    C(zoruzi --set), C(--add) and C(--del). The file is locked, written whole or not at all,
    and keeps its owner, mode, line ends and encoding; a file that needs no change is not
    written (same inode and time stamp).
  - Every line the task does not change keeps its bytes. A changed line keeps its key as
    written, its indentation and its spacing around C(=); a new line is spaced as most
    key lines of its section are (C(option=value) with I(no_extra_spaces)). So the bytes
    can differ from what M(community.general.ini_file) writes; the collection's README
    lists every difference.
  - The task is C(changed) exactly when the file's bytes change (in check mode, when they
    would change); a second run of the same task is C(ok).
author:
  - ZORUZI developers (!UNKNOWN)
requirements:
  - C(zoruzi) on the managed host, a version with C(--add) and C(--no-uncomment).
options:
  path:
    description:
      - The INI file on the managed host.
    type: path
    required: true
    aliases: [ dest ]
  section:
    description:
      - The section's name, without the brackets; a header's name runs to the last C(])
        of its line, trimmed, letters A-Z compared without case.
      - Left out, empty or C(null), the lines before the first section are meant.
      - With I(state=present), a missing section is added at the end of the file.
    type: str
  section_has_values:
    description:
      - Among sections of the same name, the first one holding every option and value
        listed here is the one the task edits (C(zoruzi --section-has=OPTION=VALUE)).
      - With I(state=present) and no such section, a new one is added holding them, then
        I(option). With I(state=absent), at most that one section (or its option) goes.
    type: list
    elements: dict
    suboptions:
      option:
        description: An option the section must hold.
        type: str
        required: true
      value:
        description: The value it must have; left out, the bare option (no C(=)).
        type: str
      values:
        description: Values it must have, each on a line of the option.
        type: list
        elements: str
  option:
    description:
      - The option (the key). Left out, the task is about the whole I(section).
      - Its lines are the key lines the file's reading gives (the last copy counts on an
        LF file, the first on a CR LF file; see C(zoruzi --help)); a line without C(=) is
        the option without a value.
    type: str
  value:
    description:
      - The value of I(option), written as given. C(value=v) is C(values=[v]).
      - Mutually exclusive with I(values).
    type: str
  values:
    description:
      - The values of I(option), one line each. With I(exclusive=true) and
        I(state=present) the option's lines become exactly these, in this order, where
        the option's line stood; the others are removed.
      - Mutually exclusive with I(value).
    type: list
    elements: str
  state:
    description:
      - C(present) sets (C(zoruzi --set ... --all)) or adds (C(zoruzi --add)) the option's
        lines, or without I(option) makes sure the section exists.
      - C(absent) removes the option's lines (C(zoruzi --del)), or without I(option) the
        whole section. C(absent) on a missing file changes nothing.
    type: str
    choices: [ absent, present ]
    default: present
  exclusive:
    description:
      - C(true) with I(state=present) leaves the option's lines exactly the given values;
        with I(state=absent) every line of the option goes.
      - C(false) with I(state=present) adds each value no line holds yet and changes no
        other line; with I(state=absent) removes only the lines holding the given values.
    type: bool
    default: true
  no_extra_spaces:
    description:
      - New and changed lines are written C(option=value) (C(zoruzi --no-extra-spaces));
        a line that already holds the value stays as it is.
    type: bool
    default: false
  ignore_spaces:
    description:
      - C(true) leaves alone a line that differs from the wanted one only by the spaces
        around C(=), which is then no change. C(zoruzi) always does so (it compares the
        values, trimmed), so C(false) changes nothing either; see the README.
    type: bool
    default: false
  allow_no_value:
    description:
      - C(true) with I(state=present) and no value writes I(option) as a bare line (no
        C(=)); C(value="") is an ordinary empty value.
      - C(false) with I(state=present), I(option) given and no value fails the task, as
        M(community.general.ini_file) does.
    type: bool
    default: false
  modify_inactive_option:
    description:
      - C(true) puts a missing option's new line in the place of a commented line of it
        (C(;date.timezone =)); C(false) (C(zoruzi --no-uncomment)) keeps the commented
        lines and adds the line as for any new option.
    type: bool
    default: true
  create:
    description:
      - When the file is missing, C(true) creates it (and its folder) for
        C(state=present), with the host's line ends; C(false) fails the task.
    type: bool
    default: true
  follow:
    description:
      - C(false), when I(path) is a symbolic link, replaces the link with a regular file
        holding the result, with the mode, owner and group of the file it led to, which
        keeps its bytes (a copy beside the link is written by C(zoruzi), then renamed over
        the link); C(true) writes the file the link leads to.
      - Only a task that changes the file replaces the link.
    type: bool
    default: false
  backup:
    description:
      - When the file changes, keep its former bytes beside it as
        C(PATH.PID.YYYY-MM-DD@HH-MM-SS~), made by C(zoruzi --backup); I(backup_file)
        names it. Nothing is kept when the file does not change, nor in check mode.
    type: bool
    default: false
  lock_timeout:
    description:
      - Seconds to wait for another run, or another program's lock, on the same file
        (C(zoruzi --lock-timeout)); C(zoruzi)'s default is 60.
    type: int
  executable:
    description:
      - Path of C(zoruzi) on the managed host; by default it is looked up in the C(PATH).
    type: path
extends_documentation_fragment:
  - ansible.builtin.files
attributes:
  check_mode:
    support: full
    description: The runs are made on a private copy of the file; the file itself is only asked whether it may be written.
  diff_mode:
    support: full
    description: Returns the file's text before and after, as M(community.general.ini_file) does.
seealso:
  - module: zoruzi.ini.patch
  - module: community.general.ini_file
notes:
  - For POSIX hosts.
  - I(owner), I(group), I(mode) and the other file attributes are set after C(zoruzi) has
    run, as M(community.general.ini_file) sets them.
  - The task is first run on a private copy of the file, which says what changes; then
    only the runs that changed the copy are made on the file, the first keeping the backup.
'''

EXAMPLES = r'''
# The task of community.general.ini_file, with the module's name changed.
- name: Ensure "fav=lemonade" is in section "[drinks]"
  zoruzi.ini.ini:
    path: /etc/conf
    section: drinks
    option: fav
    value: lemonade
    mode: "0600"
    backup: true

- name: Ensure php.ini loads curl and mysqli, and leave its other extensions alone
  zoruzi.ini.ini:
    path: /etc/php/8.2/cli/php.ini
    section: PHP
    option: extension
    values: [curl, mysqli]
    exclusive: false

- name: A bare option of MariaDB (no "=")
  zoruzi.ini.ini:
    path: /etc/mysql/mariadb.conf.d/50-server.cnf
    section: mysqld
    option: skip-name-resolve
    allow_no_value: true

- name: Set the mode of the [program] section that runs "app", among several
  zoruzi.ini.ini:
    path: /etc/supervisor/conf.d/app.conf
    section: program
    section_has_values:
      - option: command
        value: /usr/bin/app
    option: autorestart
    value: "true"

- name: Remove the whole [legacy] section
  zoruzi.ini.ini:
    path: /etc/php/8.2/fpm/php.ini
    section: legacy
    state: absent
'''

RETURN = r'''
msg:
  description:
    - What the task did, in M(community.general.ini_file)'s words; C(OK) when the file
      was as asked.
  returned: always
  type: str
  sample: option changed
path:
  description: The INI file.
  returned: always
  type: str
  sample: /etc/conf
rc:
  description: Exit status of the last C(zoruzi) run on the file; on failure its error number.
  returned: when zoruzi ran on the file
  type: int
  sample: 0
cmd:
  description: The last command that was run.
  returned: when zoruzi ran
  type: list
  elements: str
  sample: [zoruzi, --json, --diff, --set, /etc/conf, drinks, fav, lemonade, --all]
stdout:
  description: What C(zoruzi) printed; the JSON object with a C(zoruzi) that has C(--json), else the diff.
  returned: when zoruzi ran
  type: str
report:
  description: The JSON object C(zoruzi --json) printed, parsed; C(zoruzi)'s README describes every field.
  returned: when zoruzi ran, if it has C(--json)
  type: dict
  sample:
    ini_file: /etc/conf
    changed: true
    written: true
    backup: null
    exit_status: 0
    error: null
stderr:
  description: What C(zoruzi) wrote on standard error; on failure one line giving the reason.
  returned: when zoruzi ran
  type: str
  sample: "zoruzi: /etc/conf: VALUE holds a carriage return, a line feed or a Ctrl-Z, which would break its line (error 5)\n"
backup_file:
  description: Name of the file that holds the former bytes.
  returned: when I(backup) is set and the file changed
  type: str
  sample: /etc/conf.4242.2026-12-24@18-30-00~
diff:
  description:
    - The file's text before and after (C(before), C(after), C(before_header),
      C(after_header)); for a file the task creates, C(before) is empty.
  returned: in diff mode, when the file changed (would change, in check mode)
  type: dict
  sample: {before: "[drinks]\nfav = water\n", after: "[drinks]\nfav = lemonade\n",
           before_header: "/etc/conf (content)", after_header: "/etc/conf (content)"}
'''

import difflib
import os
import shutil
import tempfile
import time

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.zoruzi.ini.plugins.module_utils.zoruzi import Zoruzi, text

# The zoruzi options that carry a parameter's meaning, for the parameters a
# zoruzi must have an option for; --help says whether it has them.
OPTIONS = dict(
    no_extra_spaces='--no-extra-spaces',
    section_has_values='--section-has',
)


def wanted_values(module, params):
    """The option's values as a list; None stands for the bare option (no "=")."""
    values = params['values'] if params['values'] is not None else (
        [params['value']] if params['value'] is not None else [])
    if params['state'] == 'present' and params['option'] is not None and not values:
        if not params['allow_no_value']:
            module.fail_json(msg="Parameter 'value(s)' must be defined if state=present and allow_no_value=False.")
        values = [None]
    return values


def value_args(value):
    return ['--no-value'] if value is None else [value]


def section_has_args(module, params):
    """--section-has=KEY=VALUE for each option and value section_has_values asks of the section."""
    args = []
    for entry in params['section_has_values'] or []:
        option = entry.get('option')
        if not option:
            module.fail_json(msg='section_has_values: each entry needs an option')
        if entry.get('value') is not None and entry.get('values') is not None:
            module.fail_json(msg='section_has_values: %s gives both value and values' % option)
        values = entry['values'] if entry.get('values') is not None else [entry.get('value')]
        for value in values:
            # A key without a value stands for the bare key line.
            args.append('--section-has=%s' % option if value is None else '--section-has=%s=%s' % (option, value))
    return args


def plan(module, params):
    """The zoruzi runs that make the file as the task asks, each as
    (options, verb and names, trailing options); every run is one that a
    second time changes nothing, so a file already right gets none."""
    section = params['section'] or ''
    option = params['option']
    options = []
    if not params['modify_inactive_option']:
        options.append('--no-uncomment')
    for name, flag in OPTIONS.items():
        if params[name] and name != 'section_has_values':
            options.append(flag)
    options += section_has_args(module, params)
    values = wanted_values(module, params)
    if option is None:
        verb = '--set' if params['state'] == 'present' else '--del'
        return [(options, [verb, section])]
    if params['state'] == 'absent':
        if params['exclusive']:
            return [(options, ['--del', section, option])]
        return [(options, ['--del', section, option] + value_args(value)) for value in values]
    if params['exclusive']:
        first = (options, ['--set', section, option] + value_args(values[0]) + ['--all'])
        return [first] + [(options, ['--add', section, option] + value_args(value)) for value in values[1:]]
    return [(options, ['--add', section, option] + value_args(value)) for value in values]


def command(step, target):
    """A step's arguments with FILE in its place, after the verb."""
    options, names = step
    return options + [names[0], target] + names[1:]


def read_bytes(name):
    try:
        with open(name, 'rb') as handle:
            return handle.read()
    except (IOError, OSError):
        return None


def message(present, option, before, after, section_added):
    """ini_file's words for what the change did."""
    if before == after:
        return 'OK'
    if option is None:
        return 'only section added' if present else 'section removed'
    if not present:
        return 'option changed'
    if section_added:
        return 'section and option added'
    removed = any(line.startswith('-') and not line.startswith('---')
                  for line in difflib.unified_diff(before.splitlines(), after.splitlines(), lineterm=''))
    return 'option changed' if removed else 'option added'


class Task(object):
    def __init__(self, module):
        self.module = module
        self.params = module.params
        executable = module.params['executable']
        if executable is not None and not (os.path.isfile(executable) and os.access(executable, os.X_OK)):
            module.fail_json(msg='executable %s is no program this host can run: it %s'
                                 % (executable, 'is not executable' if os.path.exists(executable) else 'does not exist'))
        self.zoruzi = Zoruzi(module, executable)
        for name, flag in OPTIONS.items():
            if module.params[name]:
                self.zoruzi.require(flag, name)
        for flag in ('--add', '--no-value', '--no-uncomment'):
            if not self.zoruzi.has(flag):
                module.fail_json(msg='%s has no %s (see its --help): this module needs a zoruzi whose verbs '
                                     'have --add, --no-value and --no-uncomment' % (self.zoruzi.path, flag))
        self.result = dict(changed=False, msg='OK', path=module.params['path'])
        self.scratch = None
        self.temporary = None    # the regular file that replaces a link, until it does

    def cleanup(self):
        if self.temporary and os.path.lexists(self.temporary):
            os.unlink(self.temporary)
        if self.scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)

    def fail(self, outcome, msg=None):
        self.cleanup()
        self.result.update(outcome.result())
        self.result['changed'] = False
        self.result['msg'] = msg or outcome.reason
        self.module.fail_json(**self.result)

    def run(self, step, target, dry=False, backup=None):
        options = ['--dry-run'] if dry else []
        if self.params['lock_timeout'] is not None:
            options.append('--lock-timeout=%d' % self.params['lock_timeout'])
        if backup:
            options.append('--backup=' + backup)
        return self.zoruzi.run(options + command(step, target), verb=True)

    def preview(self, steps, before):
        """Runs the steps on a copy of the file; returns the copy's new bytes
        and the steps that changed it. A step that fails there is run on the
        file itself, without writing, so that the reason names the file."""
        path = self.params['path']
        self.scratch = tempfile.mkdtemp(dir=self.module.tmpdir)
        copy = os.path.join(self.scratch, os.path.basename(path.rstrip('/')) or 'file.ini')
        if before is not None:
            with open(copy, 'wb') as handle:
                handle.write(before)
        changing = []
        for step in steps:
            outcome = self.run(step, copy)
            if outcome.rc != 0:
                real = self.run(step, path, dry=True) if before is not None else outcome
                self.fail(real if real.rc != 0 else outcome)
            if outcome.changed:
                changing.append(step)
        return read_bytes(copy), changing

    def main(self):
        module, params = self.module, self.params
        path = params['path']
        present = params['state'] == 'present'
        steps = plan(module, params)

        exists = os.path.exists(path)
        if not exists:
            if not params['create']:
                module.fail_json(rc=257, msg='Destination %s does not exist!' % path)
            if not present:
                module.exit_json(**self.result)
        # A file zoruzi cannot read is its own to name: it runs on the file itself.
        before = read_bytes(path) if exists and os.path.isfile(path) else None
        if exists and before is None:
            outcome = self.run(steps[0], path, dry=True)
            if outcome.rc != 0:
                self.fail(outcome)
        after, changing = self.preview(steps, before)
        # Steps can undo each other (the lines of several values, set again
        # in the same order): only new bytes are a change.
        changed = bool(changing) and after != before

        if changed:
            # The file's own runs: in check mode the first, without writing, for
            # what only the file can say (may it be written); else each that
            # changed the copy, the first keeping the backup.
            replace_link = os.path.islink(path) and not params['follow']
            target = self.prepare_target(path, replace_link, exists)
            suffix = None
            if params['backup'] and exists and not module.check_mode:
                # Ansible's own backup naming, less the colons zoruzi refuses in file names.
                suffix = '.%d.%s~' % (os.getpid(), time.strftime('%Y-%m-%d@%H-%M-%S'))
            outcome = None
            for index, step in enumerate(changing):
                if module.check_mode and (index > 0 or not exists):
                    break
                outcome = self.run(step, target, dry=module.check_mode,
                                   backup=suffix if index == 0 and not replace_link else None)
                if outcome.rc != 0:
                    self.fail(outcome)
            if outcome is not None:
                self.result.update(outcome.result())
            if suffix is not None:
                self.keep_backup(outcome, suffix, replace_link)
            if not module.check_mode:
                if replace_link:
                    os.rename(self.temporary, path)
                    self.temporary = None
                after = read_bytes(path)
            self.result['msg'] = message(present, params['option'], text(before or b''), text(after or b''),
                                         self.section_added(changing, before, after))
            if module._diff:
                self.result['diff'] = dict(before=text(before or b''), after=text(after or b''),
                                           before_header='%s (content)' % path if exists else '/dev/null',
                                           after_header='%s (content)' % path)
        self.cleanup()
        self.result['path'] = path
        if os.path.exists(path):
            file_args = module.load_file_common_arguments(params)
            changed = module.set_fs_attributes_if_different(file_args, changed)
        self.result['changed'] = changed
        module.exit_json(**self.result)

    def prepare_target(self, path, replace_link, exists):
        """The file the runs write: the path itself, or, where a link is to be
        replaced by a regular file, a copy of what it leads to beside it,
        which is renamed over the link once the runs have made it."""
        if not exists:
            folder = os.path.dirname(path)
            if folder and not os.path.isdir(folder) and not self.module.check_mode:
                os.makedirs(folder)
        if not replace_link or self.module.check_mode:
            return path
        folder = os.path.dirname(path) or '.'
        handle, self.temporary = tempfile.mkstemp(prefix='.%s.' % os.path.basename(path), suffix='.zoruzi', dir=folder)
        with os.fdopen(handle, 'wb') as out:
            if exists:
                with open(path, 'rb') as source:
                    shutil.copyfileobj(source, out)
        if exists:
            # The file it led to's mode, and its owner and group where this
            # user may give them, as Ansible's own replacing of a file keeps.
            led_to = os.stat(path)
            try:
                os.chown(self.temporary, led_to.st_uid, led_to.st_gid)
            except OSError:
                pass
            os.chmod(self.temporary, led_to.st_mode & 0o7777)
        return self.temporary

    def keep_backup(self, outcome, suffix, replace_link):
        path = self.params['path']
        if replace_link:
            # The former bytes, under the link's name: zoruzi wrote the copy.
            shutil.copy2(path, path + suffix)
            self.result['backup_file'] = path + suffix
            return
        backup = (outcome.backup if outcome is not None else None) or path + suffix
        if os.path.lexists(backup):
            self.result['backup_file'] = backup

    def section_added(self, changing, before, after):
        """Whether the change made the section: the section's header count grew."""
        section = self.params['section']
        if not section:
            return False
        want = section.strip(' \t').lower()

        def headers(data):
            count = 0
            for line in text(data or b'').splitlines():
                stripped = line.strip(' \t')
                if stripped.startswith('[') and ']' in stripped and \
                        stripped[1:stripped.rindex(']')].strip(' \t').lower() == want:
                    count += 1
            return count
        return headers(after) > headers(before)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type='path', required=True, aliases=['dest']),
            section=dict(type='str'),
            section_has_values=dict(type='list', elements='dict', options=dict(
                option=dict(type='str', required=True),
                value=dict(type='str'),
                values=dict(type='list', elements='str'),
            ), mutually_exclusive=[('value', 'values')]),
            option=dict(type='str'),
            value=dict(type='str'),
            values=dict(type='list', elements='str'),
            state=dict(type='str', default='present', choices=['absent', 'present']),
            exclusive=dict(type='bool', default=True),
            no_extra_spaces=dict(type='bool', default=False),
            ignore_spaces=dict(type='bool', default=False),
            allow_no_value=dict(type='bool', default=False),
            modify_inactive_option=dict(type='bool', default=True),
            create=dict(type='bool', default=True),
            follow=dict(type='bool', default=False),
            backup=dict(type='bool', default=False),
            lock_timeout=dict(type='int'),
            executable=dict(type='path'),
        ),
        mutually_exclusive=[('value', 'values')],
        add_file_common_args=True,
        supports_check_mode=True,
    )
    Task(module).main()


if __name__ == '__main__':
    main()
