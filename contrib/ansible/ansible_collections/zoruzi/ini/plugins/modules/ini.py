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
short_description: Set or remove one key or one section of an INI file, the ini_file way
version_added: "1.1.0"
description:
  - Makes sure that I(option) in I(section) has I(value), or that the option or the whole
    section is gone, with the parameters of M(community.general.ini_file). A task written
    for that module works here by changing the module's name, or fails saying which
    parameter cannot mean the same.
  - All editing is done by C(zoruzi) on the managed host, with its key-level verbs
    C(zoruzi --set FILE SECTION KEY VALUE) and C(zoruzi --del FILE SECTION [KEY]). The file
    is locked, written whole or not at all, and keeps its owner, mode, line ends and
    encoding; a file that needs no change is not written (same inode and time stamp).
  - Every line the task does not change keeps its bytes. A changed line keeps its key as
    written, its indentation and its spacing around C(=); a new key line is spaced as most
    key lines of its section are. So the bytes can differ from what
    M(community.general.ini_file) writes; the collection's README lists every difference.
  - The task is C(changed) exactly when the file's bytes change (in check mode, when they
    would change); a second run of a C(state=present) task is C(ok).
author:
  - ZORUZI developers (!UNKNOWN)
requirements:
  - C(zoruzi) on the managed host, a version with C(--set) and C(--del).
options:
  path:
    description:
      - The INI file on the managed host.
    type: path
    required: true
    aliases: [ dest ]
  section:
    description:
      - The section's name, without the brackets. Matched as C(zoruzi) matches a header
        (the text between C([) and the first C(]), trimmed, letters A-Z without case).
      - Left out, empty or C(null), the lines before the first section are meant.
      - With I(state=present), a missing section is added at the end of the file, after
        one blank line.
      - A name holding C(]) is refused.
    type: str
  option:
    description:
      - The key. Left out, the task is about the whole I(section).
      - A key line is a line holding C(=) whose text before the first C(=), trimmed, is
        the key, letters A-Z compared without case; a commented line (C(;) or C(#) first)
        is no key line.
      - A key holding C(=), or beginning with C(;), C(#) or C([), is refused.
    type: str
  value:
    description:
      - The value of I(option), written as given; required when I(option) is given and
        I(state=present).
      - A line whose value already equals I(value), both trimmed, is left as it is.
      - A value holding a line end is refused.
      - Mutually exclusive with I(values).
    type: str
  values:
    description:
      - For tasks written for M(community.general.ini_file), a list of one value is
        I(value). A longer list fails the task, since one key has one line here.
    type: list
    elements: str
  state:
    description:
      - C(present) runs C(zoruzi --set); C(absent) runs C(zoruzi --del), which removes every
        line of I(option) in the section (with its continuation lines), or without
        I(option) the whole section, header and lines up to the next header.
      - C(absent) on a missing file changes nothing.
    type: str
    choices: [ absent, present ]
    default: present
  exclusive:
    description:
      - C(true), the only value taken, is M(community.general.ini_file)'s default and
        meaning (one line of the option, all of them removed for C(absent)).
      - A section that already holds I(option) on more than one line fails the task, since
        C(zoruzi --set) would set the first and keep the others.
      - C(false) (several lines of one option, added or removed by value) fails the task.
    type: bool
    default: true
  no_extra_spaces:
    description:
      - Left out, C(zoruzi) lays lines out as the file does (see the description). Given,
        the task checks that the line it leaves has that spacing around C(=) (C(key=value)
        for C(true), C(key = value) for C(false)) and fails before writing when it would
        not, saying so.
    type: bool
  allow_no_value:
    description:
      - C(false) only for C(state=present), since a key line here always holds C(=).
        C(true) is taken with C(state=absent), where it changes nothing.
    type: bool
    default: false
  create:
    description:
      - When the file is missing, C(true) creates it (and its folder) for
        C(state=present), with LF line ends; C(false) fails the task.
    type: bool
    default: true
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
    description: Runs C(zoruzi --dry-run), which does everything but write.
  diff_mode:
    support: full
    description: Returns C(zoruzi --diff)'s unified diff; for a file the task creates, the new text.
seealso:
  - module: zoruzi.ini.patch
  - module: community.general.ini_file
notes:
  - For POSIX hosts.
  - I(owner), I(group), I(mode) and the other file attributes are set after C(zoruzi) has
    run, as M(community.general.ini_file) sets them.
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

- name: Ensure "temperature=cold" is gone from section "[drinks]"
  zoruzi.ini.ini:
    path: /etc/conf
    section: drinks
    option: temperature
    state: absent

- name: Remove the whole [legacy] section
  zoruzi.ini.ini:
    path: /etc/php/8.2/fpm/php.ini
    section: legacy
    state: absent

- name: Set a key before the first section, failing if the file is not there
  zoruzi.ini.ini:
    path: /etc/app.conf
    option: log_level
    value: info
    create: false
'''

RETURN = r'''
msg:
  description: C(OK) when the file is as asked, else what the task did.
  returned: always
  type: str
  sample: option set
path:
  description: The INI file.
  returned: always
  type: str
  sample: /etc/conf
rc:
  description: Exit status of C(zoruzi); on failure its error number.
  returned: when zoruzi ran
  type: int
  sample: 0
cmd:
  description: The last command that was run.
  returned: when zoruzi ran
  type: list
  elements: str
  sample: [zoruzi, --json, --diff, --set, /etc/conf, drinks, fav, lemonade]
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
    pattern_file: null
    records_processed: 2
    changed: true
    written: true
    backup: null
    exit_status: 0
    error: null
    references: []
    steps:
      - {line: null, step: "--set", section: "[drinks]", found_at: 1, found_by: null, added: 1, deleted: 1}
    diff: "--- /etc/conf\n+++ /etc/conf\n@@ -1,2 +1,2 @@\n [drinks]\n-fav = water\n+fav = lemonade\n"
    output: ""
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
    - C(prepared) is the unified diff C(zoruzi --diff) printed; for a file the task
      creates, C(before) is empty and C(after) the new text.
  returned: in diff mode, when the file changed (would change, in check mode)
  type: dict
  sample: {prepared: "--- /etc/conf\n+++ /etc/conf\n@@ -1,2 +1,2 @@\n [drinks]\n-fav = water\n+fav = lemonade\n"}
'''

import os
import shutil
import tempfile
import time

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.zoruzi.ini.plugins.module_utils.zoruzi import KeyLine, Zoruzi, diff_lines, text


def refuse(module, why):
    module.fail_json(msg='not run: %s' % why)


def check_parameters(module, params):
    """Fails the task on each parameter that cannot mean here what it means for
    community.general.ini_file; returns the value to set, or None."""
    value = params['value']
    if params['values'] is not None:
        if len(params['values']) > 1:
            refuse(module, 'values lists %d values, and zoruzi keeps one line per key' % len(params['values']))
        value = params['values'][0] if params['values'] else None
    if not params['exclusive']:
        refuse(module, 'exclusive: false keeps several lines of one option, added or removed by value; '
                       'zoruzi keeps one line per key (--set sets it, --del removes every line of it)')
    if params['state'] == 'present':
        if params['allow_no_value']:
            refuse(module, 'allow_no_value: true writes an option without "="; '
                           'every key line zoruzi writes holds "="')
        if params['option'] is not None and value is None:
            module.fail_json(msg="Parameter 'value(s)' must be defined if state=present and allow_no_value=False.")
    return value


def spacing_problem(line, no_extra_spaces):
    """Why `line`, a key line, is not spaced as no_extra_spaces asks, or None."""
    parts = KeyLine(line)
    wanted = '' if no_extra_spaces else ' '
    if parts.before == wanted and (parts.after == wanted or not parts.value):
        return None
    return ('no_extra_spaces: %s asks for "%s" but zoruzi would leave "%s": it keeps the spacing of '
            'the line it changes and spaces a new key as most keys of its section are; '
            'leave no_extra_spaces out to take the file\'s layout'
            % (no_extra_spaces, 'key=value' if no_extra_spaces else 'key = value', line.strip(' \t')))


def seed(name):
    """Creates `name`, which must not exist, holding one empty LF line: the line
    end tells zoruzi to write LF lines, as a new file on the host should have."""
    fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    with os.fdopen(fd, 'wb') as handle:
        handle.write(b'\n')


class Task(object):
    def __init__(self, module):
        self.module = module
        self.params = module.params
        self.zoruzi = Zoruzi(module, module.params['executable'])
        self.result = dict(changed=False, msg='OK', path=module.params['path'])
        self.created = None      # the file the task made, removed again if the run fails
        self.scratch = None

    def fail(self, outcome=None, msg=None):
        if self.created and os.path.lexists(self.created):
            os.unlink(self.created)
        if self.scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)
        if outcome is not None:
            self.result.update(outcome.result())
            self.result['changed'] = False
        self.result['msg'] = msg or outcome.reason
        self.module.fail_json(**self.result)

    def run(self, args, dry):
        options = []
        if dry:
            options.append('--dry-run')
        if self.params['lock_timeout'] is not None:
            options.append('--lock-timeout=%d' % self.params['lock_timeout'])
        outcome = self.zoruzi.run(options + args, verb=True)
        if outcome.rc != 0:
            self.fail(outcome)
        return outcome

    def lines_of_key(self, target, section, option):
        """The lines of `option` in `section` as they are, read from what
        zoruzi --del would remove (under every section of that name)."""
        outcome = self.run(['--del', target, section, option], dry=True)
        return [line for line in diff_lines(outcome.diff, '-') if KeyLine(line).is_key(option)]

    def main(self, value):
        module, params = self.module, self.params
        path = params['path']
        section = params['section'] or ''
        option = params['option']
        present = params['state'] == 'present'

        target = path
        if not os.path.exists(path):
            if not params['create']:
                module.fail_json(rc=257, msg='Destination %s does not exist!' % path)
            if not present:
                module.exit_json(**self.result)
            if module.check_mode:
                # The preview is a real run on a copy of our own.
                self.scratch = tempfile.mkdtemp(dir=module.tmpdir)
                target = os.path.join(self.scratch, os.path.basename(path) or 'new.ini')
            else:
                folder = os.path.dirname(path)
                if folder and not os.path.isdir(folder):
                    os.makedirs(folder)
            seed(target)
            self.created = target
        dry = module.check_mode and not self.created

        if present:
            args = ['--set', target, section] + ([option, value] if option is not None else [])
            existing = []
            if option is not None and not self.created:
                existing = self.lines_of_key(target, section, option)
                if len(existing) > 1:
                    self.fail(msg='not run: [%s] holds %s on %d lines; exclusive: true would keep the first '
                                  'and remove the others, and zoruzi --set sets the first only. '
                                  'Remove them first (state: absent)' % (section, option, len(existing)))
            if params['no_extra_spaces'] is not None and option is not None:
                preview = self.run(args, dry=True)
                kept = [line for line in diff_lines(preview.diff, '+') if KeyLine(line).is_key(option)]
                line = (kept or existing or [None])[0]
                problem = line is not None and spacing_problem(line, params['no_extra_spaces'])
                if problem:
                    self.fail(msg='not run: ' + problem)
        else:
            args = ['--del', target, section] + ([option] if option is not None else [])

        suffix = None
        if params['backup'] and not module.check_mode and not self.created:
            # Ansible's own backup naming, less the colons zoruzi refuses in file names.
            suffix = '.%d.%s~' % (os.getpid(), time.strftime('%Y-%m-%d@%H-%M-%S'))
            args = ['--backup=' + suffix] + args
        outcome = self.run(args, dry)
        self.result.update(outcome.result())
        self.result['path'] = path

        changed = outcome.changed or bool(self.created)
        if changed:
            self.result['msg'] = ('file created' if self.created else
                                  ('option set' if option is not None else 'section added') if present else
                                  ('option removed' if option is not None else 'section removed'))
        if changed and module._diff:
            if self.created:
                with open(target, 'rb') as handle:
                    after = text(handle.read())
                self.result['diff'] = dict(before='', after=after, before_header='%s (absent)' % path,
                                           after_header=path)
            else:
                self.result['diff'] = dict(prepared=outcome.diff)
        if changed and suffix is not None:
            backup = outcome.backup or path + suffix
            if os.path.lexists(backup):
                self.result['backup_file'] = backup
        if self.scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)

        if os.path.exists(path):
            file_args = module.load_file_common_arguments(params)
            changed = module.set_fs_attributes_if_different(file_args, changed)
        self.result['changed'] = changed
        module.exit_json(**self.result)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type='path', required=True, aliases=['dest']),
            section=dict(type='str'),
            option=dict(type='str'),
            value=dict(type='str'),
            values=dict(type='list', elements='str'),
            state=dict(type='str', default='present', choices=['absent', 'present']),
            exclusive=dict(type='bool', default=True),
            no_extra_spaces=dict(type='bool'),
            allow_no_value=dict(type='bool', default=False),
            create=dict(type='bool', default=True),
            backup=dict(type='bool', default=False),
            lock_timeout=dict(type='int'),
            executable=dict(type='path'),
        ),
        mutually_exclusive=[('value', 'values')],
        add_file_common_args=True,
        supports_check_mode=True,
    )
    value = check_parameters(module, module.params)
    Task(module).main(value)


if __name__ == '__main__':
    main()
