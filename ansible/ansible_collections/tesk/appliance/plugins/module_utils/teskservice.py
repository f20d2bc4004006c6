# -*- coding: utf-8 -*-
# Copyright 2026 libteskservice developers
"""Runs the appliance's teskservice tool with --json and reads its one JSON shape."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json

TOOL_ARGUMENTS = dict(
    tool=dict(type='path', default='teskservice'),
    root=dict(type='path'),
)


def tool_command(module, words):
    """The tool's command line for WORDS: JSON out, the library's log lines kept off standard error."""
    tool = module.get_bin_path(module.params['tool'], required=True)
    command = [tool, '--json', '--quiet']
    if module.params['root']:
        command += ['--root', module.params['root']]
    return command + list(words)


def run_tool(module, words):
    """Runs the tool on WORDS and returns its report; fails the task when the tool printed none."""
    command = tool_command(module, words)
    status, output, errors = module.run_command(command)
    try:
        report = json.loads(output)
    except ValueError:
        report = None
    if not isinstance(report, dict) or 'ok' not in report:
        module.fail_json(
            msg='%s printed no JSON report (exit status %d), so what it did is unknown; check that it is the '
                'teskservice tool and runs on this host. Its standard error: %s'
                % (command[0], status, errors.strip() or '(empty)'),
            cmd=command, rc=status, stderr=errors)
    for warning in report.get('warnings') or []:
        module.warn(warning['message'] if isinstance(warning, dict) else warning)
    report['stderr'] = errors
    report['cmd'] = command
    return report


def error_message(report):
    """The tool's own sentence for a run that was not ok."""
    error = report.get('error') or {}
    return error.get('message') or 'teskservice exited with status %d without saying why' % report['status']
