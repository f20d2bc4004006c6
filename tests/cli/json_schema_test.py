#!/usr/bin/env python3
"""The --json output of every command of the tool, usage and name errors
included, checked against the schema in the repository, on a scratch copy of
the demo appliance. Every command the tool offers (asked through its
completion) must have a case here."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

# One or more command lines per command; failures have their own rows, so
# that the error object is validated too.
CASES = {
    "is-ip-sensitive": [["is-ip-sensitive", "netshare"]],
    "is-mtu-sensitive": [["is-mtu-sensitive", "netshare"]],
    "is-hostname-sensitive": [["is-hostname-sensitive", "netshare"]],
    "is-file-protocol": [["is-file-protocol", "netshare"]],
    "is-app": [["is-app", "webadmin"], ["is-app", "nosuch"]],
    "is-package": [["is-package", "addon-wiki"]],
    "is-link-sensitive": [["is-link-sensitive", "netshare"]],
    "is-user-controllable": [["is-user-controllable", "netshare"]],
    "is-set-stop-on-bootup": [["is-set-stop-on-bootup", "netshare"]],
    "skip-bootup-check": [["skip-bootup-check", "printspool"]],
    "support-one-click-enable": [["support-one-click-enable", "netshare"]],
    "flags": [["flags", "netshare"]],
    "list": [["list", "APP"], ["list"], ["list", "FROB"]],
    "restart": [["restart", "FILE_PROTOCOL"]],
    "reload": [["reload", "FILE_PROTOCOL"]],
    "sort": [["sort"], ["sort", "webadmin", "webadmin"]],
    "pause": [["pause", "APP", "Maintenance"]],
    "resume": [["resume", "APP", "Maintenance"]],
    "pause-all": [["pause-all", "Maintenance", "--record"],
                  ["pause-all", "Maintenance", "--setting", "nosuch"],
                  ["pause-all", "Maintenance", "--dry-run"]],
    "resume-all": [["resume-all", "Maintenance"]],
    "addons": [["addons", "begin"], ["addons", "stop", "--dry-run"], ["addons", "stop"]],
    "switch": [["switch", "sideways"]],
    "users": [["users", "share", "Photos"], ["users", "volume", "/mnt/VolumeC"]],
    "permit": [["permit", "share", "Photos"]],
    "forbid": [["forbid", "share", "Photos"], ["forbid", "share", "Photos", "--dry-run"]],
    "remove": [["remove", "share", "Nowhere"]],
    "rename": [["rename", "share", "Photos", "Pictures"], ["rename", "volume", "/a", "/b"]],
    "volume register": [["volume", "register", "service", "netshare", "relative"]],
    "volume unregister": [["volume", "unregister", "daemon", "netshare"]],
    "show": [["show", "netshare", "virusscan"], ["show", "netshar"]],
    "deps": [["deps", "mailrelay"], ["deps", "netconfig", "--reverse"]],
    "check": [["check"]],
    "facts": [["facts"]],
    "graph": [["graph"], ["graph", "--from", "mailrelay", "--format", "svg"],
              ["graph", "--type", "APP"]],
    "volume": [["volume"]],
    None: [[], ["frobnicate"]],
}


def commands():
    """Every command path, from the tool's completion and --help."""
    def words(typed):
        out = subprocess.run([TOOL, "__complete", *typed], capture_output=True, text=True).stdout
        return [word for word in out.split("\0") if word and not word.startswith("-")]

    def is_group(word):
        help_text = subprocess.run([TOOL, word, "--help"], capture_output=True, text=True).stdout
        return "Subcommands:" in help_text

    paths = []
    for word in words([]):
        paths.extend(f"{word} {sub}" for sub in words([word])) if is_group(word) \
            else paths.append(word)
    return paths


def schema_validator():
    """The checker, imported here so that the tests that share CASES need no
    jsonschema."""
    try:
        import jsonschema
    except ModuleNotFoundError:
        sys.exit(f"{sys.executable} has no module jsonschema to check the output with: install "
                 "the Debian package python3-jsonschema (scripts/build-packages.txt lists it)")
    with open(SCHEMA) as handle:
        return jsonschema.Draft202012Validator(json.load(handle))


def main():
    validator = schema_validator()
    failures = []
    missing = [path for path in commands() if path not in CASES]
    if missing:
        failures.append(f"commands without a case here: {missing}")
    scratch = tempfile.mkdtemp(prefix="teskservice-schema-")
    try:
        root = os.path.join(scratch, "root")
        shutil.copytree(DEMO, root, symlinks=True)
        for command, lines in CASES.items():
            for line in lines:
                run = subprocess.run([TOOL, "--root", root, "--json", "--quiet", *line],
                                     capture_output=True, text=True, timeout=120)
                try:
                    document = json.loads(run.stdout)
                except ValueError as error:
                    failures.append(f"{line}: no JSON object ({error}): {run.stdout!r}")
                    continue
                errors = [f"{line}: {error.message} at {list(error.path)}"
                          for error in validator.iter_errors(document)]
                if errors and isinstance(document.get("error"), dict):
                    errors.append(f"{line}: the tool said: {document['error'].get('message')}")
                failures.extend(errors)
                if document.get("command") != command:
                    failures.append(f"{line}: command is {document.get('command')!r}")
                if document.get("status") != run.returncode:
                    failures.append(f"{line}: status {document.get('status')} but exit {run.returncode}")
    finally:
        shutil.rmtree(scratch)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    TOOL, DEMO, SCHEMA = sys.argv[1:4]
    sys.exit(main())
