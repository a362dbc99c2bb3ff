#!/usr/bin/python
# -*- coding: utf-8 -*-

# Copyright (c) 2026 The ZORUZI authors
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)
# SPDX-License-Identifier: MIT

from __future__ import absolute_import, division, print_function
__metaclass__ = type


DOCUMENTATION = r"""
---
module: patch
short_description: Patch an INI file from a zoruzi pattern file
version_added: "1.0.0"
description:
  - Runs C(zoruzi) on the managed host to apply a pattern file of directives
    (C([AddLine]), C([AddSection]), C([DeleteLine]), C([DeleteSection])) to an INI file.
  - All patching is done by C(zoruzi) itself; the module passes the names, the variables
    for C(%NAME%) references and the check, diff, backup and other requests, and takes
    what the run did from C(zoruzi --json) (from the report and the diff, with a
    C(zoruzi) older than C(--json)).
  - The task is C(changed) exactly when the INI file's bytes change (in check mode, when
    they would change). C(zoruzi) leaves a file whose new text equals its former bytes
    unwritten, so an idempotent pattern keeps the file's inode and modification time.
  - A failed run fails the task with C(zoruzi)'s exit status in I(rc); the INI file then
    holds its former bytes.
  - "The pattern language, in short. A pattern is a list of blocks: a directive line, the
    section line right after it, then statement lines, up to a line beginning with C([)
    or C(EOF) (an empty line ends the statements of C([AddLine]) and C([DeleteLine]) too).
    The directive is its exact text, capitals and brackets included; any other line is a
    remark. The section line is compared with whole INI lines, trimmed, with case; the
    first INI line that matches is the section."
  - "C([AddLine]) puts its statements right after the section's line, ahead of what is
    there; C([AddSection]) deletes the section if it exists and appends it at the end of
    the file with its statements, between lines holding one space; C([DeleteLine])
    deletes, for each statement, the first line of the section equal to it (letters A-Z
    without case); C([DeleteSection]) deletes the section, its line and every line up to
    the next line beginning with C([)."
  - "C(%NAME%) is replaced by the value of the environment variable NAME (see I(env)). In
    each line only the first reference is replaced: the first C(%) that does not begin a
    C(%%) begins it and the next C(%) ends it; every C(%%) of the line is one literal C(%)
    (C(log.%%m) writes C(log.%m)); a C(%) that nothing closes fails the run with error 5."
  - "Limits: an INI file of at most 1200 lines and a pattern of at most 100 lines, as the
    DOS tool had them, for a file read by the DOS rules; a file read by LF may have
    10,000,000 lines (see I(max_ini_lines) and I(max_pattern_lines)); a line of at most
    32,767 bytes."
  - "Idempotence: a pattern of C([AddSection]), C([DeleteSection]) and C([DeleteLine])
    blocks gives the same bytes on its second run, which then reports C(ok) (with
    I(keep_layout), the default, for CR LF files too). C([AddLine]) is not idempotent: it
    adds its lines again on every run. To add a line once, put a C([DeleteLine]) of the
    same lines before the C([AddLine]) block (the second run deletes the lines and adds
    them back in the same place), or set the key with M(zoruzi.ini.ini)."
author:
  - ZORUZI developers (!UNKNOWN)
requirements:
  - C(zoruzi) on the managed host, a version with C(--dry-run) and C(--diff).
options:
  path:
    description:
      - The INI file on the managed host.
      - Passed to C(zoruzi) as typed after C(--), so a name beginning with C(-) is fine.
    type: path
    required: true
    aliases: [ dest ]
  pattern:
    description:
      - A pattern file on the managed host.
      - Exactly one of I(pattern) and I(pattern_content) is required.
    type: path
  pattern_content:
    description:
      - The text of the pattern, written to a private temporary folder on the managed
        host as a file named C(pattern_content) (the name C(zoruzi)'s messages give it),
        removed after the run.
      - Lines may end in LF (as YAML gives them) or in CR LF.
      - Exactly one of I(pattern) and I(pattern_content) is required.
    type: str
  env:
    description:
      - Variables for the C(%NAME%) references of the pattern, set in C(zoruzi)'s
        environment.
      - A reference takes the variable of its exact name. When no variable has that name,
        C(zoruzi) takes the first of the first 100 environment entries that begins with
        it; so these variables are placed at the head of the environment, sorted by name
        without case, which puts a name before the longer names it begins.
      - Values are passed as strings.
    type: dict
    default: {}
  backup:
    description:
      - When the file changes, keep its former bytes beside it as
        C(PATH.PID.YYYY-MM-DD@HH-MM-SS~) (Ansible's usual name, with C(-) for C(:)),
        made by C(zoruzi --backup) as safely as the write itself; I(backup_file) names it.
      - Nothing is kept when the file does not change, nor in check mode.
    type: bool
    default: false
  keep_layout:
    description:
      - Write every line that no directive deleted or added back exactly as it was read
        (spaces, tabs, its own line end), for CR LF files too (C(zoruzi --keep-layout));
        LF files are always written so. This is what lets a pattern that adds a section
        report C(ok) on its second run.
      - C(false) writes CR LF files as the DOS tool did (every line trimmed).
      - With a C(zoruzi) that has no C(--keep-layout) the run goes on without it, with a
        warning.
    type: bool
    default: true
  strict:
    description:
      - Fail the run, writing nothing (I(rc) 4), when the pattern asks for what does not
        hold, as C(zoruzi --strict) does. That is a section line of C([AddLine]) or
        C([DeleteLine]) that is no INI line, a misspelt directive (C([addline])), or a
        reference that no variable answers. A C([DeleteSection]) then tries its own section
        line only, so a section already gone is no failure.
    type: bool
    default: false
  lock_timeout:
    description:
      - Seconds to wait for another run, or another program's lock, on the same file
        (C(zoruzi --lock-timeout)); C(zoruzi)'s default is 60.
    type: int
  max_ini_lines:
    description:
      - The most lines the INI file may have (C(zoruzi --max-ini-lines)), 1 to 10,000,000;
        C(zoruzi)'s default is 1200 for a file read by the DOS rules, 10,000,000 for one
        read by LF.
    type: int
  max_pattern_lines:
    description:
      - The most lines the pattern may have (C(zoruzi --max-pattern-lines)), 1 to
        10,000,000; C(zoruzi)'s default is 100 for a pattern read by the DOS rules,
        10,000,000 for one read by LF.
    type: int
  executable:
    description:
      - Path of C(zoruzi) on the managed host.
      - By default C(zoruzi) is looked up in the C(PATH) of the managed host.
    type: path
attributes:
  check_mode:
    support: full
    description: Runs C(zoruzi --dry-run), which does everything but write.
  diff_mode:
    support: full
    description: Returns C(zoruzi --diff)'s unified diff of the former text against the new text.
seealso:
  - module: zoruzi.ini.ini
notes:
  - For POSIX hosts; Ansible runs Windows hosts through PowerShell modules, which this
    collection does not have.
  - A parameter that the host's C(zoruzi) cannot honour (I(strict), I(max_ini_lines),
    I(max_pattern_lines) with a version without the option) fails the task saying so.
  - C(zoruzi)'s console lines, and the diff lines of a CR LF file, end in CR LF; the
    returned texts keep them.
  - Bytes of the file that are not UTF-8 show as replacement characters in the returned
    diff; the file itself is patched byte for byte.
"""

EXAMPLES = r"""
- name: Apply the site pattern to SYSTEM.INI
  zoruzi.ini.patch:
    path: /srv/app/SYSTEM.INI
    pattern: /srv/app/NORMAL.PAT

- name: Give every host its own [Paths] section, keeping a backup (ok on the second run)
  zoruzi.ini.patch:
    path: /srv/app/SYSTEM.INI
    pattern_content: |
      [DeleteSection]
      [Legacy Paths]
      [AddSection]
      [Paths]
      TempDir=%APP_TEMP%
    env:
      APP_TEMP: "/var/tmp/{{ inventory_hostname }}"
    backup: true

- name: Add a line once, the idempotent way, on a php.ini of 2,000 lines
  zoruzi.ini.patch:
    path: /etc/php/8.2/cli/php.ini
    pattern_content: |
      [DeleteLine]
      [Date]
      date.timezone = UTC
      [AddLine]
      [Date]
      date.timezone = UTC
    max_ini_lines: 5000
    strict: true

- name: Preview the change on every host without writing
  zoruzi.ini.patch:
    path: /srv/app/SYSTEM.INI
    pattern: /srv/app/NORMAL.PAT
  check_mode: true
  diff: true

- name: Use a zoruzi that is not on the PATH, waiting at most 5 s for the file's lock
  zoruzi.ini.patch:
    path: /srv/app/SYSTEM.INI
    pattern: /srv/app/NORMAL.PAT
    executable: /opt/zoruzi/bin/zoruzi
    lock_timeout: 5
"""

RETURN = r"""
rc:
  description: Exit status of C(zoruzi); on failure the error number (53 a file not found, 4 a
    requirement of I(strict) not met, and so on).
  returned: always
  type: int
  sample: 0
stdout:
  description:
    - What C(zoruzi) printed. With a C(zoruzi) that has C(--json), the JSON object (see
      I(report)); with an older one, the report without the diff that follows it.
  returned: always
  type: str
stdout_lines:
  description: I(stdout) split into lines.
  returned: always
  type: list
  elements: str
report:
  description:
    - The JSON object C(zoruzi --json) printed, parsed; C(zoruzi)'s README describes
      every field.
  returned: with a C(zoruzi) that has C(--json)
  type: dict
  sample:
    ini_file: /srv/app/SYSTEM.INI
    pattern_file: /srv/app/NORMAL.PAT
    records_processed: 2
    changed: true
    written: false
    backup: null
    exit_status: 0
    error: null
    references: []
    steps:
      - {line: 1, step: "[AddLine]", section: "[boot]", found_at: 1, found_by: 2, added: 1, deleted: 0}
    diff: "--- /srv/app/SYSTEM.INI\n+++ /srv/app/SYSTEM.INI\n@@ -1,2 +1,3 @@\n [boot]\r\n+TempDir=/var/tmp\r\n shell=progman.exe\r\n"
stderr:
  description: What C(zoruzi) wrote on standard error; on failure one line giving the reason,
    naming the task's I(pattern), or C(pattern_content).
  returned: always
  type: str
  sample: "zoruzi: pattern_content: line 3: a lone % (no second % closes the name) (error 5)\n"
stderr_lines:
  description: I(stderr) split into lines.
  returned: always
  type: list
  elements: str
msg:
  description: On failure, the reason (the line of I(stderr)).
  returned: on failure
  type: str
  sample: "zoruzi: /srv/app/SYSTEM.INI: no such file (error 53)"
cmd:
  description: The command that was run.
  returned: always
  type: list
  elements: str
  sample: [zoruzi, --json, --diff, --keep-layout, --, /srv/app/SYSTEM.INI, /srv/app/NORMAL.PAT]
backup_file:
  description: Name of the file that holds the former bytes.
  returned: when I(backup) is set and the file changed
  type: str
  sample: /srv/app/SYSTEM.INI.4242.2026-12-22@18-30-00~
diff:
  description:
    - The unified diff of the INI file's former text against its new text, as
      C(zoruzi --diff) gave it, in Ansible's C(prepared) form.
  returned: in diff mode, when the file changed (would change, in check mode)
  type: dict
  sample: {prepared: "--- /srv/app/SYSTEM.INI\n+++ /srv/app/SYSTEM.INI\n@@ -1,2 +1,3 @@\n [boot]\r\n+TempDir=/var/tmp\r\n shell=progman.exe\r\n"}
"""

import os
import shutil
import tempfile
import time

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes, to_native
from ansible_collections.zoruzi.ini.plugins.module_utils.zoruzi import Zoruzi

# The name a pattern_content has on the host, in a folder of its own, and so
# in every message of zoruzi about it.
CONTENT_NAME = 'pattern_content'


def child_environment(env):
    """Puts the task's variables at the head of this process's environment.

    A reference that no variable names exactly takes the first of the first 100
    entries that begins with its name, so entries added at the end could be
    shadowed by a longer name or not looked at. Sorting without case puts every
    name before the names it begins. run_command copies os.environ in order,
    so the order set here is the child's.
    """
    wanted = dict((str(name), to_native(value)) for name, value in env.items())
    rest = [(name, value) for name, value in os.environ.items() if name not in wanted]
    os.environ.clear()
    for name in sorted(wanted, key=lambda n: (n.upper(), n)):
        os.environ[name] = wanted[name]
    for name, value in rest:
        os.environ[name] = value


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type='path', required=True, aliases=['dest']),
            pattern=dict(type='path'),
            pattern_content=dict(type='str'),
            env=dict(type='dict', default={}),
            backup=dict(type='bool', default=False),
            keep_layout=dict(type='bool', default=True),
            strict=dict(type='bool', default=False),
            lock_timeout=dict(type='int'),
            max_ini_lines=dict(type='int'),
            max_pattern_lines=dict(type='int'),
            executable=dict(type='path'),
        ),
        mutually_exclusive=[('pattern', 'pattern_content')],
        required_one_of=[('pattern', 'pattern_content')],
        supports_check_mode=True,
    )
    params = module.params
    zoruzi = Zoruzi(module, params['executable'])

    options = []
    if module.check_mode:
        options.append('--dry-run')
    if params['keep_layout']:
        if zoruzi.has('--keep-layout'):
            options.append('--keep-layout')
        else:
            module.warn('%s has no --keep-layout: CR LF files are written as the DOS tool wrote them, '
                        'and a new section reports changed once more on the second run' % zoruzi.path)
    if params['strict']:
        zoruzi.require('--strict', 'strict')
        options.append('--strict')
    for name, option in (('lock_timeout', '--lock-timeout'), ('max_ini_lines', '--max-ini-lines'),
                         ('max_pattern_lines', '--max-pattern-lines')):
        if params[name] is not None:
            zoruzi.require(option, name)
            options.append('%s=%d' % (option, params[name]))
    backup_file = None
    if params['backup'] and not module.check_mode:
        # Ansible's own backup naming, less the colons zoruzi refuses in file names.
        suffix = '.%d.%s~' % (os.getpid(), time.strftime('%Y-%m-%d@%H-%M-%S'))
        backup_file = params['path'] + suffix
        options.append('--backup=' + suffix)

    cwd = None
    ini_path = params['path']
    pattern = params['pattern']
    if params['pattern_content'] is not None:
        # Run in the pattern's own folder under its plain name, so that zoruzi
        # names it as the task does rather than by a temporary path.
        cwd = tempfile.mkdtemp(prefix='zoruzi-', dir=module.tmpdir)
        with open(os.path.join(cwd, CONTENT_NAME), 'wb') as handle:
            handle.write(to_bytes(params['pattern_content'], errors='surrogate_or_strict'))
        ini_path = os.path.abspath(ini_path)
        pattern = CONTENT_NAME

    child_environment(params['env'])
    try:
        outcome = zoruzi.run(options + ['--', ini_path, pattern], verb=False, cwd=cwd)
    finally:
        if cwd is not None:
            shutil.rmtree(cwd, ignore_errors=True)

    result = outcome.result()
    if outcome.rc != 0:
        result['changed'] = False
        result['msg'] = outcome.reason
        module.fail_json(**result)
    if outcome.changed and module._diff:
        result['diff'] = dict(prepared=outcome.diff)
    if outcome.changed and backup_file is not None:
        backup_file = outcome.backup or backup_file
        if os.path.lexists(backup_file):
            result['backup_file'] = backup_file
    module.exit_json(**result)


if __name__ == '__main__':
    main()
