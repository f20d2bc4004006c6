# -*- coding: utf-8 -*-
# Copyright 2026 libteskservice developers
"""The options every module of the collection takes to find the tool and the registry."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):

    DOCUMENTATION = r'''
options:
  tool:
    description:
      - The C(teskservice) program on the appliance, as a path or a name looked up on E(PATH).
    type: path
    default: teskservice
  root:
    description:
      - The registry's root folder, handed to the tool as C(--root).
      - Without it the tool uses E(TESK_ROOT) of the remote environment, or its own default.
    type: path
requirements:
  - The C(teskservice) tool on the appliance, in a version that prints C(format_version) 1 with C(--json).
notes:
  - The modules hold no rules of their own. Every decision (which services a type names, what a step changes,
    which names the registry knows) is the tool's, read from its C(--json) output.
'''
