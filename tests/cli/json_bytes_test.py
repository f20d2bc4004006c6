#!/usr/bin/env python3
"""Every --json output stays one valid UTF-8 JSON object when the registry
holds a service file whose name is not UTF-8 (byte 0xFF) and when arguments
hold control characters; such a name comes back exactly through Python's
surrogateescape, as the manual documents."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
from json_schema_test import CASES  # noqa: E402

TOOL, DEMO = sys.argv[1:3]
ODD_NAME = b"caf\xff"
CONTROLS = "\x01\x1b[31m\x7f"


def odd_root(scratch):
    root = os.path.join(scratch, "root")
    shutil.copytree(DEMO, root, symlinks=True)
    with open(os.path.join(os.fsencode(root), b"services", ODD_NAME), "wb") as service:
        service.write(b"[service]\nstatus = 1\n\n[share]\nPhotos\n\n[depend]\nnetshare\n")
    return root


def command_lines():
    for lines in CASES.values():
        for line in lines:
            yield line
            if line:
                yield line[:-1] + [line[-1] + CONTROLS]


def decode(line, out):
    try:
        return json.loads(out.decode("utf-8", errors="strict")), None
    except ValueError as error:
        return None, f"{line!r}: not one UTF-8 JSON object ({error}): {out[:200]!r}"


def main():
    failures = []
    scratch = tempfile.mkdtemp(prefix="teskservice-json-bytes-")
    try:
        root = odd_root(scratch)
        for line in command_lines():
            run = subprocess.run([TOOL, "--root", root, "--json", "--quiet", *line],
                                 capture_output=True, timeout=120)
            document, failure = decode(line, run.stdout)
            if failure:
                failures.append(failure)
            elif document.get("status") != run.returncode:
                failures.append(f"{line!r}: status {document.get('status')} but exit {run.returncode}")
        listed = subprocess.run([TOOL, "--root", root, "--json", "--quiet", "sort"],
                                capture_output=True, timeout=120)
        document, failure = decode(["sort"], listed.stdout)
        if failure:
            failures.append(failure)
        elif ODD_NAME not in [name.encode("utf-8", "surrogateescape")
                              for name in document["result"].get("services", [])]:
            failures.append(f"sort --json does not give back {ODD_NAME!r}: {listed.stdout[:300]!r}")
    finally:
        shutil.rmtree(scratch)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
