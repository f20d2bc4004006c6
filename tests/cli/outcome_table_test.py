#!/usr/bin/env python3
"""What changed, what was left and what would fail, one row per case: each
case prepares a scratch copy of the demo appliance, runs its command with
--json and checks the exit status, "changed", "not_reached", the services
still paused, those stopped while holding the reason, and, where the command
must change nothing, that the root's files are byte for byte as before (the
journal, which records calls rather than state, and the empty lock files the
platform makes on first use aside)."""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile

TOOL, DEMO = sys.argv[1:3]

# The services of type APP that run in the demo: after pausing them for
# Backup, a resume-all Maintenance leaves exactly these paused.
APP_RUNNING = ["webserver", "database", "backupjob", "filesync", "virusscan", "mailrelay",
               "mediaindex", "mediastream", "photoalbum"]
FAILING_PAUSE_HOOK = '#!/bin/sh\n[ "$1" = pause ] && exit 3\nexit 0\n'
CALL_RECORDS = ("journal.log", "activity.log")


def run(root, *words):
    done = subprocess.run([TOOL, "--root", root, "--json", "--quiet", *words],
                          capture_output=True, text=True, timeout=120)
    return done.returncode, json.loads(done.stdout)


def write(root, name, text, mode=0o755):
    path = os.path.join(root, name)
    with open(path, "w") as handle:
        handle.write(text)
    os.chmod(path, mode)


def snapshot(root):
    """Every file of the root by name, with its mode and bytes."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if relative in CALL_RECORDS or relative.startswith("locks/") or name.startswith("."):
                continue
            with open(path, "rb") as handle:
                files[relative] = (stat.S_IMODE(os.lstat(path).st_mode), handle.read())
    return files


def then(*words):
    """A preparation that runs the tool first."""
    return lambda root: [run(root, *words)]


def each(*steps):
    return lambda root: [step(root) for step in steps]


def malformed(service):
    def prepare(root):
        path = os.path.join(root, "services", service)
        with open(path) as handle:
            text = handle.read().replace("status = 1", "status = abc")
        write(root, os.path.join("services", service), text, 0o644)
    return prepare


NOTHING = lambda root: None  # noqa: E731

# label, preparation, command, status, changed, not_reached, still paused,
# stopped holding the reason, root unchanged
CASES = [
    ("pause_changes_what_it_pauses", NOTHING, ["pause", "APP", "Maintenance"],
     0, True, [], [], ["printspool"], False),
    ("pause_again_changes_nothing", then("pause", "APP", "Maintenance"),
     ["pause", "APP", "Maintenance"], 0, False, [], [], ["printspool"], True),
    ("resume_without_the_reason_changes_nothing", NOTHING, ["resume-all", "Backup", "--force"],
     0, False, [], [], [], True),
    ("resume_all_names_what_a_second_reason_holds",
     each(then("pause", "APP", "Backup"), then("pause-all", "Maintenance")),
     ["resume-all", "Maintenance"], 0, True, [], APP_RUNNING, [], False),
    ("forbid_stops_at_the_failing_hook_and_names_who_was_not_reached",
     lambda root: write(root, "hooks/backupjob.sh", FAILING_PAUSE_HOOK),
     ["forbid", "share", "Backup"], 3, False, ["netshare"], [], [], True),
    ("a_failing_pause_hook_makes_pause_all_partly_done",
     lambda root: write(root, "hooks/filetransfer.sh", FAILING_PAUSE_HOOK),
     ["pause-all", "Maintenance"], 3, True, [], [], ["printspool", "blocktarget"], False),
    ("a_plan_changes_nothing", NOTHING, ["pause", "APP", "Maintenance", "--dry-run"],
     0, True, None, None, None, True),
    ("pending_changes_have_a_status_of_their_own", NOTHING,
     ["pause", "APP", "Maintenance", "--dry-run", "--detailed-exitcode"],
     5, True, None, None, None, True),
    ("nothing_pending_exits_zero", then("pause", "APP", "Maintenance"),
     ["pause", "APP", "Maintenance", "--dry-run", "--detailed-exitcode"],
     0, False, None, None, None, True),
    ("a_question_answered_no_exits_one", NOTHING, ["is-package", "netshare"],
     1, False, None, None, None, True),
    ("a_question_answered_yes_exits_zero", NOTHING, ["is-package", "addon-wiki"],
     0, False, None, None, None, True),
    ("a_question_about_an_unreadable_service_exits_four", malformed("webserver"),
     ["is-app", "webserver"], 4, False, None, None, None, True),
    ("a_pause_that_leaves_out_an_unreadable_service_is_partly_done", malformed("webserver"),
     ["pause", "APP", "Maintenance"], 3, True, [], [], ["printspool"], False),
    ("an_unknown_service_is_refused", NOTHING, ["is-app", "webservr"],
     1, None, None, None, None, True),
]


def check(label, prepare, words, status, changed, not_reached, still_paused, stopped_holding,
          unchanged, scratch):
    root = os.path.join(scratch, label)
    shutil.copytree(DEMO, root, symlinks=True)
    prepare(root)
    before = snapshot(root)
    code, document = run(root, *words)
    result = document["result"] or {}
    failures = []

    def expect(what, got, wanted):
        if wanted is not None and got != wanted:
            failures.append(f"{label}: {what} is {got!r}, not {wanted!r}")

    expect("the exit status", code, status)
    expect("the JSON status", document["status"], status)
    expect("changed", result.get("changed"), changed)
    expect("not_reached", result.get("not_reached"), not_reached)
    expect("still_paused", None if still_paused is None else
           [held["service"] for held in result.get("still_paused", [])], still_paused)
    expect("stopped_holding_reason", result.get("stopped_holding_reason"), stopped_holding)
    if still_paused:
        reasons = {tuple(held["reasons"]) for held in result["still_paused"]}
        expect("the reasons that hold them", reasons, {("Backup",)})
    if unchanged and snapshot(root) != before:
        changes = sorted(name for name in set(before) | set(snapshot(root))
                         if before.get(name) != snapshot(root).get(name))
        failures.append(f"{label}: the root changed: {changes}")
    return failures


def check_preflight(scratch):
    """A plan names the one step that a hook which cannot run will fail."""
    root = os.path.join(scratch, "preflight")
    shutil.copytree(DEMO, root, symlinks=True)
    os.chmod(os.path.join(root, "hooks/filetransfer.sh"), 0o644)
    code, document = run(root, "restart", "FILE_PROTOCOL", "--dry-run")
    failing = [(step["step"], step["will_fail"]) for step in document["result"]["steps"]
               if step["will_fail"]]
    wanted = [("run hook hooks/filetransfer.sh: restart",
               f"the hook '{root}/hooks/filetransfer.sh' is not executable")]
    return [] if code == 0 and failing == wanted else [f"preflight: {code} {failing!r}"]


def main():
    scratch = tempfile.mkdtemp(prefix="teskservice-outcome-")
    failures = []
    try:
        for case in CASES:
            failures.extend(check(*case, scratch))
        failures.extend(check_preflight(scratch))
    finally:
        shutil.rmtree(scratch)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
