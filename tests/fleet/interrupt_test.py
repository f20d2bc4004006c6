"""Stops the fleet test as an operator and as a CI runner would, and checks that nothing of it is left.

    /usr/bin/python3 tests/fleet/interrupt_test.py TOOL

Each case runs tests/fleet/run-fleet-test TOOL in a terminal of its own (a
pty whose session leader outlives the run, so that no hang-up on its exit
hides a process left behind) with a TMPDIR of its own. While it runs, the
namespaces of its processes are recorded; the case stops it (Ctrl-C typed
into the terminal, SIGTERM, or its own time limit), and then checks the exit
status, the last line the test printed, and that nothing is left: no process
in any of its namespaces or naming its folder, no network namespace or
bridge on the machine, nothing in TMPDIR. Before them, wrong arguments must
be refused in words, with nothing started. Needs root, as the fleet test does.
"""

import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FLEET_TEST = os.path.join(HERE, 'run-fleet-test')
HOSTS = 20
NAMESPACE_KINDS = ('pid', 'net', 'mnt')
STARTED_WITHIN = 120  # seconds for a run to reach the phase a case waits for
ENDED_WITHIN = 60     # seconds for a run to end once stopped
NEXT_PHASE = '=== check mode'  # the phase after the one the interrupts wait for
ME = re.escape('tests/fleet/run-fleet-test: ')
STOPPED = ME + re.escape('stopped by SIG%s: the appliances, their sshd and ansible were stopped and nothing '
                         'of the test is left; run it again for a result')

# name, the phase the run must reach before it is stopped, how it is
# stopped, the time limit given to it, its exit status, and its last lines
# as patterns (a terminal echoes the Ctrl-C typed into it as ^C).
CASES = (
    ('Ctrl-C while ansible runs', '=== facts at the start', 'ctrl-c', None, 130,
     (re.escape('^C'), STOPPED % 'INT')),
    ('SIGTERM while ansible runs', '=== facts at the start', 'sigterm', None, 143, (STOPPED % 'TERM',)),
    ('unshare killed from outside, as by the kernel when memory runs out', '=== facts at the start',
     'kill-unshare', None, 137,
     (ME + re.escape('FAILED: the test was killed from outside by SIGKILL after ') + r'\d+' +
      re.escape(' seconds, before its time limit; nothing it started is left'),)),
    ('the time limit', '=== network', None, 4, 124,
     (ME + re.escape('FAILED: the test ran past its limit of 4 seconds and was stopped with everything it '
                     'started; the last phase above is the one that did not end'),)),
)


USAGE = 'usage: tests/fleet/run-fleet-test [--time-limit SECONDS] TOOL'

# The arguments ('TOOL' for the tool given to the test), and what the fleet
# test prints on standard error; each exits with 2.
USAGE_CASES = (
    ([], USAGE),
    (['TOOL', 'TOOL'], USAGE),
    (['--time-limit', '0', 'TOOL'],
     "tests/fleet/run-fleet-test: --time-limit needs a whole number of seconds above zero, not '0'; " + USAGE),
    (['--time-limit', 'ten', 'TOOL'],
     "tests/fleet/run-fleet-test: --time-limit needs a whole number of seconds above zero, not 'ten'; " + USAGE),
    (['/nonexistent/teskservice'],
     'tests/fleet/run-fleet-test: the tool /nonexistent/teskservice is no program; build it first '
     '(scripts/run-tests)'),
)


def namespaces(pid):
    """The namespaces of a process by kind, or None once it is gone."""
    try:
        return dict((kind, os.readlink('/proc/%s/ns/%s' % (pid, kind))) for kind in NAMESPACE_KINDS)
    except OSError:
        return None


def command_line(pid):
    try:
        with open('/proc/%s/cmdline' % pid, 'rb') as cmdline:
            return cmdline.read().replace(b'\0', b' ').decode(errors='replace').strip()
    except OSError:
        return ''


def process_name(pid):
    try:
        with open('/proc/%s/comm' % pid, encoding='utf-8') as comm:
            return comm.read().strip()
    except OSError:
        return ''


def started_at(pid):
    """When the process started, in clock ticks since boot (0 once it is gone)."""
    try:
        with open('/proc/%s/stat' % pid, encoding='utf-8') as stat:
            return int(stat.read().rsplit(')', 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return 0


def now():
    """The time since boot, in the clock ticks of started_at."""
    return time.clock_gettime(time.CLOCK_BOOTTIME) * os.sysconf('SC_CLK_TCK')


def processes():
    """Every process of the machine: its number, namespaces and command line."""
    found = []
    for pid in filter(str.isdigit, os.listdir('/proc')):
        spaces = namespaces(pid)
        if spaces is not None:
            found.append((pid, spaces, command_line(pid)))
    return found


class Run:
    """One run of the fleet test in a pty, watched while it goes."""

    def __init__(self, tool, time_limit, tmpdir):
        self.output = b''
        self.ours = set(namespaces(os.getpid()).values())
        self.recorded = {}         # (pid, started_at): command line of every process of the run seen
        self.pid_spaces = set()    # the run's process namespaces
        self.alive_at = 0          # the last time a process was seen in one of them
        self.namespaces = set()    # every namespace of the run seen, for the report
        self.tmpdir = tmpdir
        self.sshd_seen = 0  # the most appliances seen with an sshd at once
        self.module_seen = False
        report_read, report_write = os.pipe()
        release_read, release_write = os.pipe()
        limit = ['--time-limit', str(time_limit)] if time_limit else []
        command = [FLEET_TEST] + limit + [tool]
        self.leader, self.terminal = pty.fork()
        if self.leader == 0:
            self._lead_session(command, report_write, release_read)
        os.close(report_write)
        os.close(release_read)
        self.reports = os.fdopen(report_read)
        self.release = release_write
        self.runner = int(self.reports.readline())
        self.status = None

    def _lead_session(self, command, report_write, release_read):
        """The terminal's session leader: starts the test, reports its status, stays until released."""
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGHUP, signal.SIG_IGN)
        runner = os.fork()
        if runner == 0:
            for number in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM, signal.SIGPIPE):
                signal.signal(number, signal.SIG_DFL)
            os.execve(command[0], command, dict(os.environ, TMPDIR=self.tmpdir))
        os.write(report_write, b'%d\n' % runner)
        status = os.waitpid(runner, 0)[1]
        os.write(report_write, b'%d\n' % os.waitstatus_to_exitcode(status))
        os.read(release_read, 1)
        os._exit(0)

    def watch(self, seconds, until=lambda: False):
        """Reads the terminal and records the run's namespaces until UNTIL holds, the run ends or time is up."""
        deadline = time.monotonic() + seconds
        while self.status is None and not until() and time.monotonic() < deadline:
            readable = select.select([self.terminal, self.reports], [], [], 0.1)[0]
            if self.terminal in readable:
                self._read_terminal()
            if self.reports in readable:
                self.status = int(self.reports.readline())
            self._record()
        return until() or self.status is not None

    def _read_terminal(self):
        try:
            self.output += os.read(self.terminal, 65536)
        except OSError:
            pass

    def _record(self):
        scanned_at = now()
        found = processes()
        run_pid_spaces = set(spaces['pid'] for pid, spaces, cmdline in found if self.tmpdir in cmdline)
        self.pid_spaces.update(run_pid_spaces - self.ours)
        if any(spaces['pid'] in self.pid_spaces for pid, spaces, cmdline in found):
            self.alive_at = scanned_at
        appliances = set()
        for pid, spaces, cmdline in found:
            if spaces['pid'] in self.pid_spaces or self.tmpdir in cmdline:
                self.recorded[(pid, started_at(pid))] = cmdline
                self.namespaces.update(set(spaces.values()) - self.ours)
                if process_name(pid) == 'sshd':
                    appliances.add(spaces['net'])
        self.sshd_seen = max(self.sshd_seen, len(appliances))
        self.module_seen = self.module_seen or self._module_running(found)

    def _module_running(self, found):
        """Whether a module runs on the controller: its folder is in the run's TMPDIR (inside the
        run's mount namespace, seen through a process of it) or in the one the run was given."""
        folders = [os.path.join(self.tmpdir, name) for name in os.listdir(self.tmpdir)]
        inside = [pid for pid, spaces, cmdline in found if spaces['pid'] in self.pid_spaces][:1]
        for pid in inside:
            folders += ['/proc/%s/root%s/tmp' % (pid, folder) for folder in folders]
        for folder in folders:
            try:
                if any(name.startswith('ansible_') for name in os.listdir(folder)):
                    return True
            except OSError:
                pass
        return False

    def text(self):
        return self.output.decode(errors='replace').replace('\r\n', '\n')

    def close(self):
        os.write(self.release, b'x')
        os.waitpid(self.leader, 0)
        os.close(self.terminal)


def leftovers(run):
    """What of the run is still on the machine, one sentence each. Its
    namespaces live only as long as a process of the run, or a mount in its
    mount namespace, so no process of it left means no namespace left. A
    namespace's number is given again once it is gone; a process enters a
    new process namespace only as it starts, so one that started after the
    run's were last seen alive is in a namespace of another run."""
    found = []
    for pid, spaces, cmdline in processes():
        recorded = (pid, started_at(pid)) in run.recorded
        in_run = spaces['pid'] in run.pid_spaces and started_at(pid) < run.alive_at
        if recorded or in_run or run.tmpdir in cmdline:
            found.append('process %s (%s) is still there' % (pid, cmdline))
    names = subprocess.run(['ip', 'netns', 'list'], capture_output=True, text=True, check=True).stdout
    for name in re.findall(r'^(app\d\d)\b', names, re.M):
        found.append('the network namespace %s is still on the machine' % name)
    if os.path.exists('/sys/class/net/tesk-fleet'):
        found.append('the bridge tesk-fleet is still on the machine')
    for name in os.listdir(run.tmpdir):
        found.append('%s is still in TMPDIR' % name)
    return found


def stop(run, how):
    if how == 'ctrl-c':
        os.write(run.terminal, b'\x03')
    elif how == 'sigterm':
        os.kill(run.runner, signal.SIGTERM)
    elif how == 'kill-unshare':
        for pid, _, cmdline in processes():
            if process_name(pid) == 'unshare' and run.tmpdir in cmdline:
                os.kill(int(pid), signal.SIGKILL)


def run_case(tool, case):
    name, phase, how, time_limit, status, last_lines = case
    tmpdir = tempfile.mkdtemp(prefix='tesk-interrupt.')
    problems = []
    run = Run(tool, time_limit, tmpdir)
    try:
        if not run.watch(STARTED_WITHIN, lambda: phase in run.text()):
            problems.append('the run did not reach the phase "%s" within %d seconds' % (phase, STARTED_WITHIN))
        if how:
            if not run.watch(STARTED_WITHIN, lambda: run.sshd_seen == HOSTS):
                problems.append('only %d of the %d appliances were seen with an sshd' % (run.sshd_seen, HOSTS))
            # Best while a module runs on the controller, whose folder must go
            # too; the next phase begins without one only on a slow machine.
            run.watch(STARTED_WITHIN, lambda: run.module_seen or NEXT_PHASE in run.text())
            if run.status is None:
                stop(run, how)
        if not run.watch(ENDED_WITHIN + (time_limit or 0)):
            problems.append('the run did not end within %d seconds of being stopped' % ENDED_WITHIN)
            os.kill(run.runner, signal.SIGKILL)
            run.watch(ENDED_WITHIN)
        if run.status != status:
            problems.append('the exit status is %s, not %d' % (run.status, status))
        lines = run.text().strip().splitlines()[-len(last_lines):]
        if len(lines) != len(last_lines) or not all(map(re.fullmatch, last_lines, lines)):
            problems.append('the run ends with\n    %s\nwhich does not match\n    %s'
                            % ('\n    '.join(lines), '\n    '.join(last_lines)))
        if not run.pid_spaces:
            problems.append('no process namespace of the run was seen, so nothing could be checked')
        problems += leftovers(run)
    finally:
        run.close()
        shutil.rmtree(tmpdir, ignore_errors=True)
    if problems:
        print('FAILED  %s:\n  %s\n  the run printed:\n%s' % (
            name, '\n  '.join(problems), '\n'.join('    ' + line for line in run.text().splitlines())))
        return False
    print('passed  %s (%d processes and %d namespaces gone)' % (name, len(run.recorded), len(run.namespaces)))
    return True


def refuses(tool, arguments, message):
    """Whether the fleet test refuses ARGUMENTS with MESSAGE, having started nothing."""
    tmpdir = tempfile.mkdtemp(prefix='tesk-interrupt.')
    try:
        words = [tool if word == 'TOOL' else word for word in arguments]
        run = subprocess.run([FLEET_TEST] + words, capture_output=True, text=True, check=False,
                             env=dict(os.environ, TMPDIR=tmpdir), cwd=os.path.dirname(os.path.dirname(HERE)))
        problems = []
        if (run.returncode, run.stdout, run.stderr) != (2, '', message + '\n'):
            problems.append('exit status %d, standard output %r, standard error %r'
                            % (run.returncode, run.stdout, run.stderr))
        problems += ['%s is in TMPDIR' % name for name in os.listdir(tmpdir)]
    finally:
        shutil.rmtree(tmpdir)
    if problems:
        print('FAILED  the arguments %s are not refused with\n    %s\n  but with\n    %s'
              % (' '.join(arguments) or '(none)', message, '\n    '.join(problems)))
        return False
    print('passed  the arguments %s are refused in words' % (' '.join(arguments) or '(none)'))
    return True


def main():
    if len(sys.argv) != 2:
        print('usage: interrupt_test.py TOOL', file=sys.stderr)
        return 2
    tool = os.path.abspath(sys.argv[1])
    results = [refuses(tool, arguments, message) for arguments, message in USAGE_CASES]
    results += [run_case(tool, case) for case in CASES]
    print('interrupt_test: %d passed, %d failed' % (results.count(True), results.count(False)))
    return 0 if all(results) else 1


if __name__ == '__main__':
    sys.exit(main())
