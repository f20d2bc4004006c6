"""The collection's modules run as Ansible runs them on an appliance.

    /usr/bin/python3 tests/collection/modules_test.py TOOL

Each task is one process of the module with its arguments in a file, and its
result is the JSON it prints, as on an appliance. It runs under
scripts/sandbox on a copy of the demo appliance, so that the package tool,
the start-up scripts and the volume maps it reaches are the copy's. TOOL is
the teskservice program (a build tree's cli/teskservice). Needs root, or
unprivileged user namespaces, for the sandbox.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COLLECTIONS = os.path.join(TREE, 'ansible')
MODULES = os.path.join(COLLECTIONS, 'ansible_collections', 'tesk', 'appliance', 'plugins', 'modules')
DEMO = os.path.join(TREE, 'examples', 'appliance')
SANDBOX = os.path.join(TREE, 'scripts', 'sandbox')
REFUSING_HOOK = os.path.join(TREE, 'tests', 'fleet', 'fixtures', 'refusing-backupjob-hook.sh')
VOLUME_A = '3f6d2a10-8c41-4b7e-9d25-6a1e0c7b4f93'
APPLICATIONS = ('backupjob', 'database', 'filesync', 'mailrelay', 'mediaindex', 'mediastream', 'photoalbum',
                'printspool', 'virusscan', 'webserver')
ADD_ON_SCRIPTS = ('10-notes.sh', '20-wiki.sh', '30-chat.sh')


def add_on_steps(direction, package_tool_words=''):
    return (['run /usr/tesk/bin/teskpkg onoffall %s%s' % (direction, package_tool_words)]
            + ['run /usr/local/etc/rc.d/%s %s' % (script, direction) for script in ADD_ON_SCRIPTS])


def add_on_activity(direction, package_tool_words=''):
    return (['package tool: onoffall %s%s' % (direction, package_tool_words)]
            + ['start-up script %s: %s' % (script, direction) for script in ADD_ON_SCRIPTS])


class Appliance:
    """A copy of the demo appliance, and the modules' tasks run on it."""

    tool = None  # the teskservice program, set by main

    def __init__(self, folder):
        self.root = os.path.join(folder, 'root')
        self.folder = folder
        shutil.copytree(DEMO, self.root, symlinks=True)

    def task(self, module='services', check=False, diff=False, tool=None, **arguments):
        """Runs one task; returns the module's exit status and the result it printed."""
        arguments = dict(arguments, tool=tool or self.tool, root=self.root,
                         _ansible_check_mode=check, _ansible_diff=diff)
        path = os.path.join(self.folder, 'arguments.json')
        with open(path, 'w', encoding='utf-8') as file:
            json.dump(dict(ANSIBLE_MODULE_ARGS=arguments), file)
        run = subprocess.run(
            [SANDBOX, self.root, '--', '/usr/bin/python3', os.path.join(MODULES, module + '.py'), path],
            capture_output=True, text=True, check=False, env=dict(os.environ, PYTHONPATH=COLLECTIONS))
        try:
            result = json.loads(run.stdout)
        except ValueError:
            raise AssertionError('the module printed no JSON result (exit status %d):\n%s%s'
                                 % (run.returncode, run.stdout, run.stderr)) from None
        return run.returncode, result

    def read(self, relative):
        with open(os.path.join(self.root, relative), encoding='utf-8') as file:
            return file.read()

    def activity(self):
        """The lines the package tool, the start-up scripts and the hooks wrote, and forgets them."""
        path = os.path.join(self.root, 'activity.log')
        if not os.path.exists(path):
            return []
        with open(path, encoding='utf-8') as file:
            lines = file.read().splitlines()
        os.remove(path)
        return lines

    def services(self):
        status, result = self.task('registry_facts')
        assert status == 0, result
        return result['ansible_facts']['tesk_services']


class ModuleTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='tesk-modules.')
        self.appliance = Appliance(self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def fake_tool(self, name, text, mode=0o755):
        path = os.path.join(self.folder, name)
        with open(path, 'wb') as file:
            file.write(text)
        os.chmod(path, mode)
        return path

    def words(self, result):
        """The tool's words after --json --quiet --root ROOT."""
        self.assertEqual(result['command'][1:5], ['--json', '--quiet', '--root', self.appliance.root])
        return result['command'][5:]

    def steps(self, result):
        return [step['step'] for step in result['steps']]


class NoReportTest(ModuleTest):
    """A tool that is missing, cannot start or prints no report the collection reads fails the task in words."""

    NO_REPORT = ('%s printed no JSON report (%s), so what it did is unknown; check that it is the teskservice '
                 'tool and runs on this host. Its standard error: %s')
    UNREADABLE = ('%s printed a report that this collection cannot read (%s, exit status 0), so what it did is '
                  'unknown; install the teskservice tool that prints format_version 1 with --json')
    REPORT = b'{"format_version": 1, "ok": true, "status": 0, "result": null, "warnings": [], "error": null}'

    # name, the fake tool's script, and the message for its path.
    FAKES = (
        ('library missing', b'#!/bin/sh\necho "teskservice: error while loading shared libraries: '
         b'libteskservice.so.6: cannot open shared object file" >&2\nexit 127\n',
         lambda path: NoReportTest.NO_REPORT % (path, 'exit status 127', 'teskservice: error while loading '
                                                'shared libraries: libteskservice.so.6: cannot open shared '
                                                'object file')),
        ('killed before it printed', b'#!/bin/sh\nkill -KILL $$\n',
         lambda path: NoReportTest.NO_REPORT % (path, 'killed by SIGKILL', '(empty)')),
        ('text instead of JSON', b'#!/bin/sh\necho "Usage: teskservice [OPTIONS]"\n',
         lambda path: NoReportTest.NO_REPORT % (path, 'exit status 0', '(empty)')),
        ('JSON that is no object', b'#!/bin/sh\necho "[]"\n',
         lambda path: NoReportTest.UNREADABLE % (path, 'it is not a JSON object')),
        ('a newer format', b"#!/bin/sh\necho '" + REPORT.replace(b': 1,', b': 2,', 1) + b"'\n",
         lambda path: NoReportTest.UNREADABLE % (path, 'its format_version is 2, not 1')),
        ('a report cut short', b'#!/bin/sh\necho \'{"format_version": 1, "ok": true}\'\n',
         lambda path: NoReportTest.UNREADABLE % (path, 'it has no member status')),
        ('a status that is no number', b"#!/bin/sh\necho '" + REPORT.replace(b'"status": 0', b'"status": "0"')
         + b"'\n", lambda path: NoReportTest.UNREADABLE % (path, 'its status is "0", not a whole number')),
        ('a step without its words', b"#!/bin/sh\necho '" + REPORT.replace(
            b'"result": null', b'"result": {"steps": [{"service": "netshare"}]}') + b"'\n",
         lambda path: NoReportTest.UNREADABLE % (path, 'its steps are not a list of objects that each name '
                                                 'their step')),
        ('no program but a binary of another kind', b'\x7fELF\x01\x01\x01\0garbage',
         lambda path: '%s could not be started (Exec format error), so nothing was done; check that it is the '
                      'teskservice program built for this host' % path),
    )

    def assert_failed_with(self, message, status, result):
        self.assertEqual(status, 1, result)
        self.assertTrue(result['failed'], result)
        self.assertFalse(result.get('changed'), result)
        self.assertEqual(result['msg'], message)

    def test_a_tool_without_a_readable_report_fails_the_task_in_words(self):
        for module in ('services', 'registry_facts'):
            for name, script, message in self.FAKES:
                with self.subTest(module=module, tool=name):
                    path = self.fake_tool(name.replace(' ', '-'), script)
                    status, result = self.appliance.task(module, tool=path, state='restarted', types=['APP']) \
                        if module == 'services' else self.appliance.task(module, tool=path)
                    self.assert_failed_with(message(path), status, result)

    def test_a_tool_that_cannot_be_found_or_run_fails_the_task_in_words(self):
        missing = os.path.join(self.folder, 'missing', 'teskservice')
        not_executable = self.fake_tool('not-executable', b'#!/bin/sh\n', mode=0o644)
        path = os.environ.get('PATH', '')
        cases = (
            ('no such program on PATH', 'tesk-no-such-tool',
             'no program tesk-no-such-tool is on PATH on this host (%s); install teskservice, or give its path with '
             'the option tool' % path),
            ('no such file', missing,
             'the tool %s does not exist on this host; install teskservice there, or give its path with the '
             'option tool' % missing),
            ('a file that may not be run', not_executable,
             'the tool %s is a file that may not be run, not a program; give the path of the teskservice program '
             'with the option tool' % not_executable),
            ('a folder', self.folder,
             'the tool %s is a folder, not a program; give the path of the teskservice program with the option '
             'tool' % self.folder),
        )
        for name, tool, message in cases:
            with self.subTest(name):
                status, result = self.appliance.task(tool=tool, state='restarted', types=['APP'])
                self.assert_failed_with(message, status, result)


class StatesTest(ModuleTest):
    """The add-on, switch, rename and volume-map states: the tool's words, the steps, what they change."""

    def test_add_ons_stop_and_start_with_the_package_tool_and_the_start_up_scripts(self):
        cases = (
            (dict(state='addons_stopped'), ['addons', 'stop'], add_on_steps('stop'), add_on_activity('stop')),
            (dict(state='addons_started', action='install', items=['notes', 'wiki']),
             ['addons', 'start', 'notes', 'wiki', '--action', 'install'],
             add_on_steps('start', ' install notes,wiki'), add_on_activity('start', ' install notes,wiki')),
        )
        for arguments, words, steps, activity in cases:
            with self.subTest(arguments['state']):
                for run in ('first', 'again'):
                    status, result = self.appliance.task(**arguments)
                    self.assertEqual(status, 0, result)
                    self.assertEqual(self.words(result), words)
                    self.assertEqual(self.steps(result), steps)
                    self.assertTrue(result['changed'], '%s run: an action is taken every time' % run)
                    self.assertEqual(self.appliance.activity(), activity)

    def test_switching_off_stops_the_add_ons_then_pauses_the_applications_and_on_undoes_it(self):
        pauses = ['pause %s for reason ErrNetService' % name for name in APPLICATIONS]
        resumes = ['resume %s for reason ErrNetService' % name for name in APPLICATIONS]
        before = self.appliance.services()

        status, result = self.appliance.task(state='switched_off')
        self.assertEqual((status, self.words(result), result['changed']), (0, ['switch', 'off'], True), result)
        self.assertEqual(self.steps(result), add_on_steps('stop') + pauses)
        self.assertEqual(self.appliance.activity(), add_on_activity('stop') + ['hook backupjob: pause'])
        paused = dict((name, service['pause_reasons']) for name, service in self.appliance.services().items()
                      if service['pause_reasons'])
        self.assertEqual(paused, dict((name, ['ErrNetService']) for name in APPLICATIONS))

        status, result = self.appliance.task(state='switched_off')
        self.assertEqual((status, result['changed']), (0, True), 'the add-ons are stopped again')
        self.assertEqual([step['changed'] for step in result['steps']], [True] * 4 + [False] * len(APPLICATIONS))

        status, result = self.appliance.task(state='switched_on')
        self.assertEqual((status, self.words(result), result['changed']), (0, ['switch', 'on'], True), result)
        self.assertEqual(self.steps(result), resumes + add_on_steps('start'))
        self.assertEqual(self.appliance.services(), before)

    def test_a_rename_writes_every_share_list_once_and_a_second_one_is_refused(self):
        status, result = self.appliance.task(state='renamed', share='Backup', new_name='Backups')
        self.assertEqual((status, self.words(result), result['changed']),
                         (0, ['rename', 'share', 'Backup', 'Backups'], True), result)
        self.assertEqual(self.steps(result), [
            'write the share list of backupjob: Projects, Backups',
            'write the share list of netshare: Public, Projects, Media, Photos, Homes, Backups'])
        services = self.appliance.services()
        self.assertEqual(services['backupjob']['shares'], ['Projects', 'Backups'])
        renamed = self.appliance.services()

        status, result = self.appliance.task(state='renamed', share='Backup', new_name='Backups')
        self.assertEqual((status, result['failed'], result['changed'], result['steps']), (1, True, False, []))
        self.assertEqual(result['error']['kind'], 'unknown-name')
        self.assertEqual(result['msg'], (
            "rename: no service holds the share 'Backup' (checked against the shares that services hold: Archive, "
            "Backups, Homes, Media, Photos, Projects, Public, Web); did you mean 'Backups'? Nothing was done; "
            "--force runs the command anyway."))
        self.assertEqual(self.appliance.services(), renamed)

    def test_the_volume_maps_record_and_forget_once(self):
        service_map = 'fixed-paths/usr/tesk/etc/service_volume.map'
        package_map = 'fixed-paths/usr/tesk/etc/package_volume.map'
        cases = (
            (dict(state='registered', map='service', name='photoalbum', path='/mnt/VolumeA/Photos'),
             ['volume', 'register', 'service', 'photoalbum', '/mnt/VolumeA/Photos'],
             'write photoalbum = %s into /usr/tesk/etc/service_volume.map' % VOLUME_A,
             service_map, 'photoalbum=%s\n' % VOLUME_A),
            (dict(state='unregistered', map='package', name='addon-coderepo'),
             ['volume', 'unregister', 'package', 'addon-coderepo'],
             'remove addon-coderepo from /usr/tesk/etc/package_volume.map', package_map, ''),
        )
        for arguments, words, step, map_file, content in cases:
            with self.subTest(arguments['state']):
                for run, changed in (('first', True), ('again', False)):
                    status, result = self.appliance.task(**arguments)
                    self.assertEqual(status, 0, result)
                    self.assertEqual(self.words(result), words)
                    self.assertEqual([(item['step'], item['changed']) for item in result['steps']], [(step, changed)])
                    self.assertEqual(result['changed'], changed, '%s run' % run)
                    self.assertEqual(self.appliance.read(map_file), content)


class DiffTest(ModuleTest):
    """Diff mode on a real run shows the steps taken, with the ones that changed nothing or failed."""

    def test_the_diff_of_a_real_run_is_the_steps_taken(self):
        status, result = self.appliance.task(diff=True, state='renamed', share='Backup', new_name='Backups')
        self.assertEqual(status, 0, result)
        self.assertEqual(result['diff'], dict(prepared=(
            'steps of teskservice rename share Backup Backups:\n'
            '  write the share list of backupjob: Projects, Backups\n'
            '  write the share list of netshare: Public, Projects, Media, Photos, Homes, Backups\n')))

    def test_the_diff_marks_a_step_that_changed_nothing(self):
        arguments = dict(state='unregistered', map='package', name='addon-coderepo', diff=True)
        self.appliance.task(**arguments)
        status, result = self.appliance.task(**arguments)
        self.assertEqual((status, result['changed']), (0, False), result)
        self.assertEqual(result['diff'], dict(prepared=(
            'steps of teskservice volume unregister package addon-coderepo:\n'
            '  remove addon-coderepo from /usr/tesk/etc/package_volume.map (changes nothing)\n')))

    def test_the_diff_of_a_failed_run_names_the_failed_step(self):
        shutil.copy(REFUSING_HOOK, os.path.join(self.appliance.root, 'hooks', 'backupjob.sh'))
        status, result = self.appliance.task(diff=True, state='forbidden', share='Backup')
        self.assertEqual((status, result['failed'], result['not_reached']), (1, True, ['netshare']), result)
        self.assertEqual(result['diff'], dict(prepared=(
            'steps of teskservice forbid share Backup:\n'
            "  pause backupjob (failed: a hook, init job or tool program failed; the step ran the pause hook "
            "'hooks/backupjob.sh')\n")))


def main():
    if len(sys.argv) != 2:
        print('usage: modules_test.py TOOL', file=sys.stderr)
        return 2
    Appliance.tool = os.path.abspath(sys.argv[1])
    program = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
