# -*- coding: utf-8 -*-
# Copyright 2026 libteskservice developers
"""Runs the appliance's teskservice tool with --json and reads its one JSON shape."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
import signal

TOOL_ARGUMENTS = dict(
    tool=dict(type='path', default='teskservice'),
    root=dict(type='path'),
)

# What the modules read of the tool's report: each member, whether its value
# is one the collection reads, and what it must be.
REPORT_MEMBERS = (
    ('format_version', lambda value: value == 1 and not isinstance(value, bool), '1'),
    ('ok', lambda value: isinstance(value, bool), 'true or false'),
    ('status', lambda value: isinstance(value, int) and not isinstance(value, bool), 'a whole number'),
    ('result', lambda value: value is None or isinstance(value, dict), 'an object or null'),
    ('error', lambda value: value is None or isinstance(value, dict), 'an object or null'),
    ('warnings', lambda value: isinstance(value, list), 'a list'),
)


def why_no_tool(name):
    """Why the tool NAME cannot be run here, and what to do."""
    if os.sep not in name:
        return ('no program %s is on PATH on this host (%s); install teskservice, or give its path with the '
                'option tool' % (name, os.environ.get('PATH', '')))
    if not os.path.exists(name):
        return ('the tool %s does not exist on this host; install teskservice there, or give its path with '
                'the option tool' % name)
    kind = 'a folder' if os.path.isdir(name) else 'a file that may not be run'
    return ('the tool %s is %s, not a program; give the path of the teskservice program with the option '
            'tool' % (name, kind))


def tool_command(module, words):
    """The tool's command line for WORDS: JSON out, the library's log lines kept off standard error."""
    tool = module.get_bin_path(module.params['tool'])
    if tool is None:
        module.fail_json(msg=why_no_tool(module.params['tool']))
    command = [tool, '--json', '--quiet']
    if module.params['root']:
        command += ['--root', module.params['root']]
    return command + list(words)


def how_it_ended(status):
    """The tool's exit in words: its status, or the signal that killed it."""
    if status >= 0:
        return 'exit status %d' % status
    try:
        return 'killed by %s' % signal.Signals(-status).name
    except ValueError:
        return 'killed by signal %d' % -status


def report_problem(report):
    """Why REPORT is not a report of the tool that the modules read, or None when it is one."""
    if not isinstance(report, dict):
        return 'it is not a JSON object'
    for name, readable, wanted in REPORT_MEMBERS:
        if name not in report:
            return 'it has no member %s' % name
        if not readable(report[name]):
            return 'its %s is %s, not %s' % (name, json.dumps(report[name]), wanted)
    steps = (report['result'] or {}).get('steps', [])
    if not isinstance(steps, list) or not all(isinstance(step, dict) and 'step' in step for step in steps):
        return 'its steps are not a list of objects that each name their step'
    return None


def run_tool(module, words):
    """Runs the tool on WORDS and returns its report; fails the task when the tool printed none."""
    command = tool_command(module, words)
    try:
        status, output, errors = module.run_command(command, handle_exceptions=False)
    except OSError as error:
        module.fail_json(
            msg='%s could not be started (%s), so nothing was done; check that it is the teskservice program '
                'built for this host' % (command[0], error.strerror or error),
            cmd=command)
    try:
        report = json.loads(output)
    except ValueError:
        report = None
    if report is None:
        module.fail_json(
            msg='%s printed no JSON report (%s), so what it did is unknown; check that it is the teskservice '
                'tool and runs on this host. Its standard error: %s'
                % (command[0], how_it_ended(status), errors.strip() or '(empty)'),
            cmd=command, rc=status, stderr=errors)
    problem = report_problem(report)
    if problem:
        module.fail_json(
            msg='%s printed a report that this collection cannot read (%s, %s), so what it did is unknown; '
                'install the teskservice tool that prints format_version 1 with --json'
                % (command[0], problem, how_it_ended(status)),
            cmd=command, rc=status, stderr=errors)
    for warning in report['warnings']:
        module.warn(warning.get('message', json.dumps(warning)) if isinstance(warning, dict) else str(warning))
    report['stderr'] = errors
    report['cmd'] = command
    return report


def error_message(report):
    """The tool's own sentence for a run that was not ok."""
    error = report.get('error') or {}
    return error.get('message') or 'teskservice exited with status %d without saying why' % report['status']
