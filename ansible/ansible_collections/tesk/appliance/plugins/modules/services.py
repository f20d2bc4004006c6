#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 libteskservice developers

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: services
short_description: Group operations on the appliance's services (pause, resume, restart, add-ons, shares, volumes)
version_added: 1.0.0
description:
  - Runs one group operation of the appliance through the C(teskservice) tool and reports what it changed.
  - O(state) names the end state where one exists (C(paused) for a reason, C(permitted), C(registered)) and the
    action where none does (C(restarted), C(renamed)).
  - In check mode the tool plans the operation with C(--dry-run) and changes nothing; with C(--diff) the planned
    (or, on a real run, the taken) steps are shown in order.
  - The task reports C(changed) exactly when the tool says that a step changed what the platform holds. A second
    run of a task with an end state (C(paused), C(resumed), C(permitted), C(forbidden), C(removed),
    C(registered), C(unregistered)) reports no change. An action is taken again; C(restarted), C(reloaded) and the
    add-on and switch states run the hooks, the package tool and the start-up scripts each time, and a second
    C(renamed) fails, as no service holds the old name any more.
  - A tool that is missing, cannot be started or prints no report the collection reads fails the task with a
    message that says so; nothing is assumed about what it did.
  - A run that the tool refused, that failed, or that was only partly done fails the task; its result names the
    failed steps with their services and the services never reached.
  - Names the registry does not know (services, types, shares) are refused by the tool before anything is done.
options:
  state:
    description:
      - C(paused) and C(resumed) add or take the pause O(reason) on the services of O(types) (C(pause), C(resume));
        with O(types=all), every service but the platform itself, skipped ones and add-on packages, in dependency
        order (C(pause-all), C(resume-all)).
      - C(restarted) and C(reloaded) restart or reload the services of O(types).
      - C(addons_started) and C(addons_stopped) start or stop every add-on package and start-up script.
      - C(switched_off) stops the add-ons and then pauses the applications; C(switched_on) does the reverse.
      - C(permitted), C(forbidden) and C(removed) resume, pause or stop the services that use the O(share) or the
        O(volume).
      - C(renamed) renames the O(share) to O(new_name) in the share list of every service.
      - C(registered) and C(unregistered) record or forget in the O(map) file on which volume the service or package
        O(name) lives (the volume that holds O(path)).
    type: str
    required: true
    choices:
      - paused
      - resumed
      - restarted
      - reloaded
      - addons_started
      - addons_stopped
      - switched_on
      - switched_off
      - permitted
      - forbidden
      - removed
      - renamed
      - registered
      - unregistered
  types:
    description:
      - The service types, for example V(APP) or V(FILE_PROTOCOL); the tool joins them and refuses unknown ones.
      - The single word V(all) with O(state=paused) or O(state=resumed) means the whole registry.
    type: list
    elements: str
  reason:
    description:
      - The pause reason, for example V(Maintenance).
    type: str
  setting:
    description:
      - With O(types=all) and O(state=paused), the setting group whose C(skip-action-service) names more services
        to leave running.
    type: str
  record:
    description:
      - With O(types=all) and O(state=paused), only record the pause (run key, reason) instead of pausing now.
    type: bool
    default: false
  action:
    description:
      - With the add-on and switch states, the action name handed to the package tool with O(items).
    type: str
  items:
    description:
      - With O(action), the list items handed to the package tool.
    type: list
    elements: str
  share:
    description:
      - The share whose users are permitted, forbidden or removed, or the share to rename.
    type: str
  volume:
    description:
      - The mount path of the volume whose users are permitted, forbidden or removed.
    type: str
  new_name:
    description:
      - With O(state=renamed), the share's new name.
    type: str
  map:
    description:
      - With O(state=registered) or O(state=unregistered), which map file, the services' or the packages'.
    type: str
    choices: [service, package]
  name:
    description:
      - With O(map), the service or package name (the map's key).
    type: str
  path:
    description:
      - With O(state=registered), a path on the volume that holds O(name).
    type: path
extends_documentation_fragment:
  - tesk.appliance.tool
attributes:
  check_mode:
    description: Runs the tool's C(--dry-run), which plans the steps and changes nothing.
    support: full
  diff_mode:
    description: Shows the planned or taken steps, in order.
    support: full
author:
  - libteskservice developers <teskservice@example.org> (!UNKNOWN)
'''

EXAMPLES = r'''
- name: Pause every service for the maintenance window, keeping remote administration up
  tesk.appliance.services:
    state: paused
    types: all
    reason: Maintenance
    setting: maintenance

- name: Resume them afterwards
  tesk.appliance.services:
    state: resumed
    types: all
    reason: Maintenance

- name: Restart the services that follow the IP address
  tesk.appliance.services:
    state: restarted
    types: [IP_SENS]

- name: Take the share Backup away from its users while its disk is replaced
  tesk.appliance.services:
    state: forbidden
    share: Backup

- name: Record that the photo album lives on the volume of /mnt/VolumeA
  tesk.appliance.services:
    state: registered
    map: service
    name: photoalbum
    path: /mnt/VolumeA
'''

RETURN = r'''
command:
  description: The tool's command line.
  returned: always
  type: list
  elements: str
  sample: [teskservice, --json, --quiet, pause-all, Maintenance]
status:
  description: The tool's exit status.
  returned: always
  type: int
  sample: 0
steps:
  description:
    - The steps planned (check mode) or taken, in order, as the tool reports them; each has C(step) in words,
      C(service), C(kind) and C(changed), and once it reached the platform C(failed) and C(error).
  returned: always
  type: list
  elements: dict
  sample: [{step: pause netshare for reason Maintenance, service: netshare, kind: pause, changed: true}]
failed_steps:
  description: The steps that failed, each with its service and the platform's error.
  returned: when a step failed
  type: list
  elements: dict
not_reached:
  description: The services that the operation never reached because it stopped at a failure.
  returned: always
  type: list
  elements: str
  sample: [webfolders]
still_paused:
  description: After a resume, the services that stay paused, each with the reasons that hold it.
  returned: always
  type: list
  elements: dict
  sample: [{service: backupjob, reasons: [Backup]}]
service_counts:
  description: The services the steps named, counted as C(changed), C(unchanged) and C(failed).
  returned: when the tool ran the operation
  type: dict
  sample: {changed: 25, unchanged: 0, failed: 0}
stopped_holding_reason:
  description: After a pause, the services that hold the reason but are stopped.
  returned: always
  type: list
  elements: str
  sample: [printspool]
error:
  description: The tool's error, with its kind, message and the platform's code.
  returned: when the task failed
  type: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tesk.appliance.plugins.module_utils.teskservice import (
    TOOL_ARGUMENTS, error_message, run_tool)


def pause_words(verb, options_for_all=lambda params: []):
    def words(params):
        if params['types'] == ['all']:
            return [verb + '-all', params['reason']] + options_for_all(params)
        return [verb, ','.join(params['types']), params['reason']]
    return words


def pause_all_options(params):
    setting = ['--setting', params['setting']] if params['setting'] else []
    return setting + (['--record'] if params['record'] else [])


def by_types(verb):
    return lambda params: [verb, ','.join(params['types'])]


def package_tool(verb, direction):
    def words(params):
        action = ['--action', params['action']] if params['action'] else []
        return [verb, direction] + list(params['items'] or []) + action
    return words


def resource(verb):
    def words(params):
        if params['share'] is not None:
            return [verb, 'share', params['share']]
        return [verb, 'volume', params['volume']]
    return words


# One row per state: the tool's words for it and the options it needs.
STATES = {
    'paused': (pause_words('pause', pause_all_options), ['types', 'reason']),
    'resumed': (pause_words('resume'), ['types', 'reason']),
    'restarted': (by_types('restart'), ['types']),
    'reloaded': (by_types('reload'), ['types']),
    'addons_started': (package_tool('addons', 'start'), []),
    'addons_stopped': (package_tool('addons', 'stop'), []),
    'switched_on': (package_tool('switch', 'on'), []),
    'switched_off': (package_tool('switch', 'off'), []),
    'permitted': (resource('permit'), []),
    'forbidden': (resource('forbid'), []),
    'removed': (resource('remove'), []),
    'renamed': (lambda p: ['rename', 'share', p['share'], p['new_name']], ['share', 'new_name']),
    'registered': (lambda p: ['volume', 'register', p['map'], p['name'], p['path']], ['map', 'name', 'path']),
    'unregistered': (lambda p: ['volume', 'unregister', p['map'], p['name']], ['map', 'name']),
}

RESOURCE_STATES = ('permitted', 'forbidden', 'removed')


def argument_spec():
    arguments = dict(
        state=dict(type='str', required=True, choices=list(STATES)),
        types=dict(type='list', elements='str'),
        reason=dict(type='str'),
        setting=dict(type='str'),
        record=dict(type='bool', default=False),
        action=dict(type='str'),
        items=dict(type='list', elements='str'),
        share=dict(type='str'),
        volume=dict(type='str'),
        new_name=dict(type='str'),
        map=dict(type='str', choices=['service', 'package']),
        name=dict(type='str'),
        path=dict(type='path'),
    )
    arguments.update(TOOL_ARGUMENTS)
    return arguments


def step_line(step):
    """A step as the diff shows it: a failed one says why, one that changes nothing says so."""
    if step.get('failed'):
        return '  %s (failed: %s)' % (step['step'], (step.get('error') or {}).get('message', 'the tool gave no reason'))
    if step.get('changed') is False:
        return '  %s (changes nothing)' % step['step']
    return '  %s' % step['step']


def plan_diff(words, steps, dry_run):
    heading = '%s of teskservice %s:' % ('plan' if dry_run else 'steps', ' '.join(words))
    lines = [step_line(step) for step in steps] or ['  (no steps)']
    return dict(prepared='\n'.join([heading] + lines) + '\n')


# The members of the tool's result that the task returns as they are, with
# what each is when the tool's run did not get that far.
OUTCOME_MEMBERS = (
    ('steps', []),
    ('service_counts', {}),
    ('not_reached', []),
    ('still_paused', []),
    ('stopped_holding_reason', []),
)


def outcome(report):
    """What the task returns from the tool's report, failed or not."""
    result = report.get('result') or {}
    returned = dict((name, result.get(name, empty)) for name, empty in OUTCOME_MEMBERS)
    returned.update(command=report['cmd'], status=report['status'], changed=bool(result.get('changed')))
    return returned


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(),
        required_if=[('state', state, needed) for state, (dummy, needed) in STATES.items() if needed]
        + [('state', state, ['share', 'volume'], True) for state in RESOURCE_STATES],
        mutually_exclusive=[('share', 'volume')],
        required_by=dict(items='action'),
        supports_check_mode=True,
    )
    words = STATES[module.params['state']][0](module.params)
    if module.check_mode:
        words = words + ['--dry-run']
    report = run_tool(module, words)
    returned = outcome(report)
    if module._diff:
        returned['diff'] = plan_diff(words, returned['steps'], module.check_mode)
    if not report['ok']:
        result = report.get('result') or {}
        module.fail_json(msg=error_message(report), error=report.get('error'),
                         failed_steps=result.get('failed', []), stderr=report['stderr'], **returned)
    module.exit_json(**returned)


if __name__ == '__main__':
    main()
