# -*- coding: utf-8 -*-

# Copyright (c) 2026 The ZORUZI authors
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)
# SPDX-License-Identifier: MIT

"""Runs zoruzi on the managed host and reads back what it did.

A zoruzi that has --json says what it did in one JSON object: whether the file
changed, the diff, the backup and the failure. An older one prints a report
for people; then the verbs print only the diff, and a pattern run prints the
report and then the diff, which split_report takes apart.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import re

# The report's fourth line and its last are this rule (a long file name wraps onto
# lines of its own, but a name of asterisks is refused as a wildcard). No unified diff
# line can equal it (each begins with ' ', '+', '-', '@' or a backslash), so the
# second such line is where the report ends and the diff begins.
REPORT_RULE = b'*' * 79


def text(data):
    if isinstance(data, bytes):
        return data.decode('utf-8', 'replace')
    return data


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


class Outcome(object):
    """What one run of zoruzi did."""

    def __init__(self, cmd, rc, stdout, stderr):
        self.cmd = cmd
        self.rc = rc
        self.stdout = text(stdout)
        self.stderr = text(stderr)
        self.report = None      # the --json object, when there is one
        self.changed = False
        self.diff = ''
        self.backup = None
        self.reason = ''        # one line: why the run failed

    def result(self):
        """The return values every module of the collection gives."""
        out = dict(
            changed=self.changed,
            rc=self.rc,
            cmd=self.cmd,
            stdout=self.stdout,
            stdout_lines=self.stdout.splitlines(),
            stderr=self.stderr,
            stderr_lines=self.stderr.splitlines(),
        )
        if self.report is not None:
            out['report'] = self.report
        return out


class Zoruzi(object):
    """The zoruzi binary of the managed host and the options it has."""

    def __init__(self, module, executable=None):
        self.module = module
        self.path = executable or module.get_bin_path('zoruzi', required=True)
        rc, out, err = module.run_command([self.path, '--help'], encoding=None)
        if rc != 0:
            module.fail_json(msg='%s --help failed with status %d: is it zoruzi?' % (self.path, rc),
                             rc=rc, stderr=text(err))
        # The long options --help lists, each as written before any "=".
        self.options = frozenset(text(name) for name in re.findall(br'(?<![\w-])--[a-z][a-z-]*', out))

    def has(self, option):
        return option in self.options

    def require(self, option, parameter):
        """Fails the task when this zoruzi lacks `option`, which `parameter` needs."""
        if not self.has(option):
            self.module.fail_json(msg='%s asks for %s, which %s does not have (see its --help); '
                                      'install a newer zoruzi or leave %s out'
                                      % (parameter, option, self.path, parameter))

    def run(self, args, verb, cwd=None):
        """Runs zoruzi with `args` (the options, then the names or the verb),
        asking for the diff and, when it can give one, the JSON object.
        `verb` is true for a key-level verb, whose plain output is the diff alone."""
        cmd = [self.path]
        use_json = self.has('--json')
        if use_json:
            cmd.append('--json')
        cmd.append('--diff')
        cmd += args
        rc, out, err = self.module.run_command(cmd, encoding=None, expand_user_and_vars=False, cwd=cwd)
        outcome = Outcome(cmd, rc, out, err)
        report = self._json(out) if use_json else None
        if report is not None:
            self._read_json(outcome, report)
        elif rc == 0:
            self._read_plain(outcome, out, verb)
        if rc != 0 and not outcome.reason:
            # The reason is the last line of standard error: a notice (a wait for
            # the lock) may come before it.
            lines = outcome.stderr.strip().splitlines()
            outcome.reason = (lines[-1] if lines else ' '.join(outcome.stdout.split())
                              or 'zoruzi failed with status %d' % rc)
        return outcome

    @staticmethod
    def _json(out):
        try:
            report = json.loads(text(out))
        except ValueError:
            return None
        return report if isinstance(report, dict) else None

    @staticmethod
    def _read_json(outcome, report):
        outcome.report = report
        outcome.changed = bool(report.get('changed'))
        outcome.diff = report.get('diff') or ''
        outcome.backup = report.get('backup') or None
        error = report.get('error')
        if isinstance(error, dict) and error.get('reason'):
            # The object gives the cause; standard error's line of it also names
            # the file and the line, so the task's message is that line.
            cause = error['reason']
            said = [line for line in outcome.stderr.splitlines() if cause in line]
            if said:
                outcome.reason = said[-1]
            else:
                where = ([error['file']] if error.get('file') else []) + \
                    (['line %d' % error['line']] if error.get('line') else [])
                outcome.reason = 'zoruzi: ' + ': '.join(where + [cause])

    def _read_plain(self, outcome, out, verb):
        if verb:
            diff = out
        else:
            parts = split_report(out)
            if parts is None:
                diff = None
            else:
                outcome.stdout = text(parts[0])
                diff = parts[1]
        if diff is None or (diff and not diff.startswith(b'--- ')):
            # Without a diff in the expected form nothing can be said about
            # "changed"; guessing would make check mode lie.
            self.module.fail_json(msg='%s printed no diff where one was expected; is it a version with --diff?'
                                      % self.path, **outcome.result())
        outcome.diff = text(diff)
        outcome.changed = bool(diff)
