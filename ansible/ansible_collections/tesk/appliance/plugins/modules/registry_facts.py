#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 libteskservice developers

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: registry_facts
short_description: The appliance's service registry as facts, with the findings of its lint
version_added: 1.0.0
description:
  - Reads the whole registry with one run of C(teskservice facts) and returns it as facts, every service
    with its status, pause reasons, dependencies both ways, shares, volumes, init jobs, hooks and flags.
  - Adds the findings of the registry's lint (dependency loops, hooks that cannot run, pause state without a
    reason, ...); findings are facts, not a failure.
  - A service whose state the platform cannot read fails the task, so that defaults never pass for its state.
  - Changes nothing, so it runs the same in check mode.
extends_documentation_fragment:
  - tesk.appliance.tool
attributes:
  check_mode:
    description: Reads only.
    support: full
  diff_mode:
    description: Shows nothing, as it changes nothing.
    support: none
  facts:
    description: Returns C(tesk_services) and C(tesk_findings).
    support: full
author:
  - libteskservice developers <teskservice@example.org> (!UNKNOWN)
'''

EXAMPLES = r'''
- name: Read the registry before the maintenance window
  tesk.appliance.registry_facts:

- name: Stop when the registry has a dependency loop
  ansible.builtin.assert:
    that: ansible_facts.tesk_findings | selectattr('code', 'equalto', 'loop') | list | length == 0
    fail_msg: "{{ ansible_facts.tesk_findings | map(attribute='message') | join('; ') }}"

- name: The services that are paused now
  ansible.builtin.debug:
    msg: "{{ ansible_facts.tesk_services | dict2items | selectattr('value.pause_reasons') | map(attribute='key') }}"
'''

RETURN = r'''
ansible_facts:
  description: The registry's state.
  returned: always
  type: complex
  contains:
    tesk_services:
      description:
        - Every service by name, as C(teskservice show) reports it.
      returned: always
      type: dict
      sample:
        netshare:
          status: {value: 1, meaning: running}
          pause_reasons: []
          depends: [storagemgr, netconfig]
          dependents: []
          shares: [Public, Projects]
          volumes: []
    tesk_findings:
      description: The findings of C(teskservice check), each with its stable C(code), C(message) and C(services).
      returned: always
      type: list
      elements: dict
      sample: [{code: loop, message: "dependency loop: mailrelay -> virusscan -> mailrelay", services: [mailrelay, virusscan]}]
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tesk.appliance.plugins.module_utils.teskservice import (
    TOOL_ARGUMENTS, error_message, run_tool)


def main():
    module = AnsibleModule(argument_spec=dict(TOOL_ARGUMENTS), supports_check_mode=True)
    report = run_tool(module, ['facts'])
    if not report['ok']:
        module.fail_json(msg=error_message(report), command=report['cmd'], status=report['status'],
                         error=report.get('error'), stderr=report['stderr'])
    module.exit_json(changed=False, ansible_facts=dict(
        tesk_services=dict((service['name'], service) for service in report['result']['services']),
        tesk_findings=report['result']['findings'],
    ))


if __name__ == '__main__':
    main()
