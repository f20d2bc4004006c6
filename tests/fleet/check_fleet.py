"""The fleet test's judgements on what Ansible reported: one function per phase.

    check_fleet.py PHASE OUTPUT WORK [ARGUMENT...] HOST...

OUTPUT names the run (its log in WORK/logs, its tree-callback results in
WORK/results, its facts in WORK/facts). Each failure is printed as a sentence
that names the host; the exit status is 1 when any was found.
"""

import json
import os
import re
import sys

STATUS_LINE = re.compile(r'^(?:ok|changed|failed|fatal): \[([^\]]+)\]')
RECAP_LINE = re.compile(r'^(\S+)\s*:\s*((?:\w+=\d+\s*)+)$')


class Run:
    def __init__(self, work, output):
        self.work = work
        self.output = output
        self.problems = []

    def problem(self, host, text):
        self.problems.append('%s: %s' % (host, text))

    def result(self, host):
        """The host's last task result, or None when the run never reached it."""
        path = os.path.join(self.work, 'results', self.output, host)
        if not os.path.exists(path):
            return None
        with open(path) as result:
            return json.load(result)

    def facts(self, output, host):
        with open(os.path.join(self.work, 'facts', output, host + '.json')) as facts:
            return json.load(facts)

    def diffs(self):
        """The diff printed above each host's status line in the log, by host."""
        with open(os.path.join(self.work, 'logs', self.output + '.log')) as log:
            lines = log.read().splitlines()
        shown, block = {}, []
        for line in lines:
            match = STATUS_LINE.match(line)
            if match:
                shown[match.group(1)] = block
                block = []
            elif line.startswith('TASK ') or line.startswith('PLAY '):
                block = []
            elif line:
                block.append(line)
        return shown

    def recap(self):
        """The PLAY RECAP counts by host."""
        with open(os.path.join(self.work, 'logs', self.output + '.log')) as log:
            lines = log.read().split('PLAY RECAP', 1)[-1].splitlines()
        counts = {}
        for line in lines:
            match = RECAP_LINE.match(line.strip())
            if match:
                counts[match.group(1)] = dict(
                    (key, int(value)) for key, value in (pair.split('=') for pair in match.group(2).split()))
        return counts


def facts(run, *hosts):
    for host in hosts:
        services = run.facts(run.output, host)['services']
        if not services.get('netshare', {}).get('status'):
            run.problem(host, 'the facts hold no status of netshare: %s' % sorted(services)[:5])


def plans(run, *hosts):
    """In check mode every host's diff, as the log shows it, lists the tool's own plan step by step."""
    shown = run.diffs()
    for host in hosts:
        with open(os.path.join(run.work, 'results', 'plan-%s.json' % host)) as plan:
            planned = ['  ' + step['step'] for step in json.load(plan)['result']['steps']]
        lines = shown.get(host, [])[1:]
        if not planned:
            run.problem(host, 'the tool plans no step, so the diff shows nothing to compare')
        elif lines != planned:
            first = next((i for i, (a, b) in enumerate(zip(lines, planned)) if a != b), min(len(lines), len(planned)))
            run.problem(host, 'the diff shows %d steps and the plan %d; the first that differs, line %d: %r, planned %r'
                        % (len(lines), len(planned), first + 1, lines[first:first + 1], planned[first:first + 1]))
        result = run.result(host)
        if result is None or not result.get('changed'):
            run.problem(host, 'check mode reports no change although the plan pauses %d services' % len(planned))


def rolled(run, failing, reached, hosts, expect_changed):
    """The roll stops after the batch of FAILING: those hosts ran, the failing one failed with its step."""
    recap = run.recap()
    for host in hosts[:reached]:
        result = run.result(host)
        if result is None or host not in recap:
            run.problem(host, 'the run never reached it, although it is in a batch before the roll stopped')
        elif host == failing:
            failing_step(run, host, result, recap[host])
        elif recap[host]['failed']:
            run.problem(host, 'failed: %s' % result.get('msg'))
        elif bool(result.get('changed')) != expect_changed or recap[host]['changed'] != int(expect_changed):
            run.problem(host, 'changed is %s (recap changed=%d), expected %s'
                        % (result.get('changed'), recap[host]['changed'], expect_changed))
    for host in hosts[reached:]:
        if run.result(host) is not None or host in recap:
            run.problem(host, 'the roll went on to it, although a host of an earlier batch failed')


def failing_step(run, host, result, counts):
    steps = result.get('failed_steps') or []
    named = [(step.get('service'), step.get('step')) for step in steps]
    if counts['failed'] != 1:
        run.problem(host, 'is not reported failed (recap %s)' % counts)
    if ('backupjob', 'pause backupjob for reason Maintenance') not in named:
        run.problem(host, 'the failed steps %r do not name the pause of backupjob' % named)
    if 'backupjob' not in result.get('msg', ''):
        run.problem(host, 'the message %r does not name backupjob' % result.get('msg'))


def rolling(run, failing, reached, *hosts):
    rolled(run, failing, int(reached), list(hosts), expect_changed=True)


def again(run, failing, reached, *hosts):
    rolled(run, failing, int(reached), list(hosts), expect_changed=False)


def same_facts(run, *hosts):
    """After resume every host's registry is as it was at the start."""
    for host in hosts:
        before, after = run.facts('facts-before', host), run.facts(run.output, host)
        for name in sorted(set(before['services']) | set(after['services'])):
            was, now = before['services'].get(name), after['services'].get(name)
            if was != now:
                run.problem(host, '%s was %s and is now %s' % (name, json.dumps(was), json.dumps(now)))
        if before['findings'] != after['findings']:
            run.problem(host, 'the findings were %s and are now %s' % (before['findings'], after['findings']))


PHASES = {'facts': facts, 'plans': plans, 'rolling': rolling, 'again': again, 'same-facts': same_facts}


def main(phase, output, work, *arguments):
    run = Run(work, output)
    PHASES[phase](run, *arguments)
    for problem in run.problems:
        print('check_fleet %s: %s' % (phase, problem), file=sys.stderr)
    return 1 if run.problems else 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:]))
