#!/usr/bin/python
# -*- coding: utf-8 -*-

# Copyright (c) 2026 The ZORUZI authors
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)
# SPDX-License-Identifier: MIT

from __future__ import absolute_import, division, print_function
__metaclass__ = type


DOCUMENTATION = r'''
---
module: patch
short_description: Patch an INI file from a zoruzi pattern file
version_added: "1.0.0"
description:
  - Runs C(zoruzi) on the managed host to apply a pattern file of directives
    (C([AddLine]), C([AddSection]), C([DeleteLine]), C([DeleteSection])) to an INI file.
  - All patching is done by C(zoruzi) itself; the module passes the names, the variables
    for C(%NAME%) references and the check, diff and backup requests, and reads back
    what C(zoruzi) reports.
  - The task is C(changed) exactly when the INI file's bytes change (in check mode, when
    they would change). C(zoruzi) leaves a file whose new text equals its former bytes
    unwritten, so an idempotent pattern keeps the file's inode and modification time.
  - A failed run fails the task with C(zoruzi)'s exit status in I(rc); the INI file then
    holds its former bytes.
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
      - The text of the pattern, written to a temporary file on the managed host that is
        removed after the run.
      - Lines may end in LF (as YAML gives them) or in CR LF.
      - Exactly one of I(pattern) and I(pattern_content) is required.
    type: str
  env:
    description:
      - Variables for the C(%NAME%) references of the pattern, set in C(zoruzi)'s
        environment.
      - C(zoruzi) takes the first environment entry that begins with the referenced name
        and looks at the first 100 entries only, so these variables are placed at the head
        of the environment, sorted by name without case. A name therefore always comes
        before the longer names it begins, and C(%APP%) finds C(APP) even when C(APPDIR) is
        also given.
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
notes:
  - For POSIX hosts; Ansible runs Windows hosts through PowerShell modules, which this
    collection does not have.
  - C(zoruzi)'s console lines, and the diff lines of a CR LF file, end in CR LF; the
    returned texts keep them.
  - Bytes of the file that are not UTF-8 show as replacement characters in the returned
    diff; the file itself is patched byte for byte.
'''

EXAMPLES = r'''
- name: Apply the site pattern to SYSTEM.INI
  zoruzi.ini.patch:
    path: /srv/app/SYSTEM.INI
    pattern: /srv/app/NORMAL.PAT

- name: Give every host its own time-out directory, keeping a backup
  zoruzi.ini.patch:
    path: /srv/app/SYSTEM.INI
    pattern_content: |
      [AddSection]
      [Paths]
      TempDir=%APP_TEMP%
    env:
      APP_TEMP: "/var/tmp/{{ inventory_hostname }}"
    backup: true

- name: Preview the change on every host without writing
  zoruzi.ini.patch:
    path: /srv/app/SYSTEM.INI
    pattern: /srv/app/NORMAL.PAT
  check_mode: true
  diff: true

- name: Use a zoruzi that is not on the PATH
  zoruzi.ini.patch:
    path: /srv/app/SYSTEM.INI
    pattern: /srv/app/NORMAL.PAT
    executable: /opt/zoruzi/bin/zoruzi
'''

RETURN = r'''
rc:
  description: Exit status of C(zoruzi); on failure the error number (53 a file not found, and so on).
  returned: always
  type: int
  sample: 0
stdout:
  description:
    - The report C(zoruzi) printed, without the diff that follows it.
    - On failure, the error report.
  returned: always
  type: str
  sample: "********************************** RIZUZOvora *********************************\r\n..."
stdout_lines:
  description: I(stdout) split into lines.
  returned: always
  type: list
  elements: str
stderr:
  description: What C(zoruzi) wrote on standard error; on failure one line giving the reason.
  returned: always
  type: str
  sample: "zoruzi: /srv/app/SYSTEM.INI: file not found (error 53)\n"
stderr_lines:
  description: I(stderr) split into lines.
  returned: always
  type: list
  elements: str
cmd:
  description: The command that was run.
  returned: always
  type: list
  elements: str
  sample: [zoruzi, --diff, --, /srv/app/SYSTEM.INI, /srv/app/NORMAL.PAT]
backup_file:
  description: Name of the file that holds the former bytes.
  returned: when I(backup) is set and the file changed
  type: str
  sample: /srv/app/SYSTEM.INI.4242.2026-12-22@18-30-00~
diff:
  description:
    - The unified diff of the INI file's former text against its new text, as
      C(zoruzi --diff) printed it, in Ansible's C(prepared) form.
  returned: in diff mode, when the file changed (would change, in check mode)
  type: dict
  sample: {prepared: "--- SYSTEM.INI\n+++ SYSTEM.INI\n@@ -1,2 +1,3 @@\n..."}
'''

import os
import tempfile
import time

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes, to_native

# The report's fourth line and its last are this rule (a long file name wraps onto
# lines of its own, but a name of asterisks is refused as a wildcard). No unified diff
# line can equal it (each begins with ' ', '+', '-', '@' or a backslash), so the
# second such line is where the report ends and the diff begins.
REPORT_RULE = b'*' * 79


def split_report(stdout):
    """Returns (report, diff) as bytes, or None when stdout holds no whole report."""
    rules = 0
    offset = 0
    for line in stdout.splitlines(True):
        offset += len(line)
        if line.rstrip(b'\r\n') == REPORT_RULE:
            rules += 1
            if rules == 2:
                return stdout[:offset], stdout[offset:]
    return None


def child_environment(env):
    """Puts the task's variables at the head of this process's environment.

    zoruzi resolves %NAME% to the first of the first 100 entries that begins with
    NAME, so entries added at the end could be shadowed by a longer name or not
    looked at. Sorting without case puts every name before the names it begins.
    run_command copies os.environ in order, so the order set here is the child's.
    """
    wanted = dict((str(name), to_native(value)) for name, value in env.items())
    rest = [(name, value) for name, value in os.environ.items() if name not in wanted]
    os.environ.clear()
    for name in sorted(wanted, key=lambda n: (n.upper(), n)):
        os.environ[name] = wanted[name]
    for name, value in rest:
        os.environ[name] = value


def text(data):
    return data.decode('utf-8', 'replace')


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type='path', required=True, aliases=['dest']),
            pattern=dict(type='path'),
            pattern_content=dict(type='str'),
            env=dict(type='dict', default={}),
            backup=dict(type='bool', default=False),
            executable=dict(type='path'),
        ),
        mutually_exclusive=[('pattern', 'pattern_content')],
        required_one_of=[('pattern', 'pattern_content')],
        supports_check_mode=True,
    )
    params = module.params
    executable = params['executable'] or module.get_bin_path('zoruzi', required=True)

    pattern = params['pattern']
    if params['pattern_content'] is not None:
        fd, pattern = tempfile.mkstemp(prefix='pattern-', suffix='.pat', dir=module.tmpdir)
        with os.fdopen(fd, 'wb') as handle:
            handle.write(to_bytes(params['pattern_content'], errors='surrogate_or_strict'))

    # --diff always: an empty diff is zoruzi's own word that the bytes did not change,
    # the same test in check mode and in a real run.
    cmd = [executable, '--diff']
    if module.check_mode:
        cmd.append('--dry-run')
    backup_file = None
    if params['backup'] and not module.check_mode:
        # Ansible's own backup naming, less the colons zoruzi refuses in file names.
        suffix = '.%d.%s~' % (os.getpid(), time.strftime('%Y-%m-%d@%H-%M-%S'))
        backup_file = params['path'] + suffix
        cmd.append('--backup=' + suffix)
    cmd += ['--', params['path'], pattern]

    child_environment(params['env'])
    rc, out, err = module.run_command(cmd, encoding=None, expand_user_and_vars=False)

    parts = split_report(out) if rc == 0 else None
    report = parts[0] if parts else out
    result = dict(
        changed=False,
        rc=rc,
        cmd=cmd,
        stdout=text(report),
        stdout_lines=text(report).splitlines(),
        stderr=text(err),
        stderr_lines=text(err).splitlines(),
    )

    if rc != 0:
        reason = text(err).strip() or ' '.join(text(report).split())
        result['msg'] = reason or 'zoruzi failed with status %d' % rc
        module.fail_json(**result)

    diff = parts[1] if parts else None
    if diff is None or (diff and not diff.startswith(b'--- ')):
        # Without a report and a diff in the expected form nothing can be said about
        # "changed"; guessing would make check mode lie.
        result['msg'] = 'zoruzi printed no report followed by a diff; is %s a version with --diff?' % executable
        module.fail_json(**result)

    result['changed'] = bool(diff)
    if diff and module._diff:
        result['diff'] = dict(prepared=text(diff))
    if diff and backup_file is not None and os.path.lexists(backup_file):
        result['backup_file'] = backup_file
    module.exit_json(**result)


if __name__ == '__main__':
    main()
