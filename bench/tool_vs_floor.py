#!/usr/bin/env python3
"""The tool against its floor, side by side in one run.

    bench/tool_vs_floor.py TOOL FLOOR [--before OLD_TOOL] [--sizes 1000,10000,100000]
                           [--rounds 3] [--only list,check,...] [--strace]

TOOL is build/default/cli/teskservice, FLOOR build/default/bench/tool_floor
(bench/tool_floor.c: only the reads, writes and program starts that no
implementation can skip). OLD_TOOL, when given, is a teskservice built from
an earlier commit, measured in the same rounds. Registries of each size are
made on tmpfs (/dev/shm); every changing run gets a fresh copy, made outside
the timing. The programs take turns in each round, so that all of them see
the same machine; the table gives the median wall time, the peak resident
memory, and the ratio to the floor. Single-service commands (deps, sort of
one service) are held against the floor of their reads plus the tool's own
start (teskservice --version). The floor of list holds every name and status
and prints them sorted at the end, as the tool must: the platform hands back
its lists whole. With --strace, one more run of each program under strace -c
gives its system calls per service of the registry. Needs Python 3 and a
tmpfs (and strace for --strace).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HOOK_EVERY = 64  # one service in 64 is IP_SENS with a restart hook
SHARE_EVERY = 100  # one in 100 uses the share BenchShare
CHAIN = 10  # services depend on the one before them in chains of 10


def service_text(index, paused):
    lines = ["[service]", "status = %d" % (8 if paused else 1)]
    if index % HOOK_EVERY == 0:
        lines += ["[attributes]", "ip_sensitive = yes", "[hooks]", "restart = hooks/restart.sh"]
    if index % SHARE_EVERY == 1:
        lines += ["[share]", "BenchShare"]
    if paused:
        lines += ["[pause_reason]", "Bench"]
    if index % CHAIN != 0:
        lines += ["[depend]", "svc%d" % (index - 1)]
    return "\n".join(lines) + "\n"


def make_registry(folder, size, paused):
    os.makedirs(os.path.join(folder, "services"))
    os.makedirs(os.path.join(folder, "hooks"))
    hook = os.path.join(folder, "hooks", "restart.sh")
    with open(hook, "w") as out:
        out.write("#!/bin/sh\nexit 0\n")
    os.chmod(hook, 0o755)
    for index in range(size):
        with open(os.path.join(folder, "services", "svc%d" % index), "w") as out:
            out.write(service_text(index, paused))


# name, tool arguments, registry (running/paused), changes, floor (match, write, program,
# names, prints: holds and prints every name and status, as list must)
def commands(size):
    last = "svc%d" % (size - 1)  # the end of a chain of 10
    chain = ["svc%d" % i for i in range(size - CHAIN, size)]
    return [
        ("list", ["list"], "running", False, ("", 0, "-", [], True)),
        ("show", ["show", last], "running", False, ("", 0, "-", [], False)),
        ("deps", ["deps", last], "running", False, ("", 0, "-", chain, False)),
        ("check", ["check"], "running", False, ("", 0, "-", [], False)),
        ("graph", ["graph"], "running", False, ("", 0, "-", [], False)),
        ("sort", ["sort", last], "running", False, ("", 0, "-", chain, False)),
        ("pause-all", ["pause-all", "Bench"], "running", True, ("", 1, "-", [], False)),
        ("resume-all", ["resume-all", "Bench"], "paused", True, ("", 1, "-", [], False)),
        ("pause IP_SENS", ["pause", "IP_SENS", "Bench"], "running", True,
         ("ip_sensitive", 1, "-", [], False)),
        ("forbid share", ["forbid", "share", "BenchShare"], "running", True,
         ("BenchShare", 1, "-", [], False)),
        ("restart IP_SENS", ["restart", "IP_SENS"], "running", True,
         ("ip_sensitive", 0, "hooks/restart.sh", [], False)),
        ("restart --dry-run", ["restart", "IP_SENS", "--dry-run"], "running", False,
         ("", 0, "-", [], False)),
    ]


def measure(argv):
    """Wall seconds, peak resident KiB and exit status of one run. GNU time
    reports the peak: a child of this process would count the copy of the
    interpreter it was before its exec."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-q", "-f", "%M %x", "-o", report.name] + argv,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        peak, exit_status = report.read().split()[-2:]
    del status
    return elapsed, int(peak), int(exit_status)


def system_calls(argv):
    """The system calls of one run, children included, as strace -c counts
    them (its closing "total" line)."""
    with tempfile.NamedTemporaryFile("r") as counts:
        subprocess.call(["strace", "-c", "-f", "-o", counts.name] + argv,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        total = [line for line in counts.read().splitlines() if line.endswith(" total")]
    return int(total[-1].split()[3]) if total else 0


def command_line(label, program, root, floor, arguments):
    """The floor's command line for its share of a command, or the tool's."""
    if label != "floor":
        return [program, "--root", root, "--quiet"] + arguments
    match, write, hook, names, prints = floor
    return [program] + (["--print"] if prints else []) + [
        root, match, str(write), hook if hook == "-" else os.path.join(root, hook)] + names


def fresh_root(scratch, registry):
    root = os.path.join(scratch, "root")
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(registry, root, symlinks=True)
    return root


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("floor")
    parser.add_argument("--before")
    parser.add_argument("--sizes", default="1000,10000,100000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", default="")
    parser.add_argument("--strace", action="store_true",
                        help="after the timed rounds, one more run of each program under strace "
                             "-c: its system calls per service of the registry")
    given = parser.parse_args()
    base = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    scratch = tempfile.mkdtemp(prefix="tool-vs-floor.", dir=base)
    tools = [("after", given.tool)] + ([("before", given.before)] if given.before else [])
    only = set(filter(None, given.only.split(",")))
    print("median of %d rounds; time in s, peak memory in MiB; ratio = tool / floor" % given.rounds)
    print("%-18s %7s %8s %8s %8s %7s %7s %8s %8s %8s %s" % (
        "command", "size", "floor s", "after s", "before s", "after/", "before/", "floor MiB",
        "after MiB", "before MiB", "exit"))
    try:
        for size in [int(s) for s in given.sizes.split(",")]:
            registries = {}
            for kind in ("running", "paused"):
                registries[kind] = os.path.join(scratch, "%s-%d" % (kind, size))
                make_registry(registries[kind], size, kind == "paused")
            for name, arguments, kind, changes, floor in commands(size):
                if only and name not in only:
                    continue
                times = {label: [] for label, _ in tools + [("floor", "")]}
                memory = {label: 0 for label in times}
                statuses = {}
                for _ in range(given.rounds):
                    for label, program in tools + [("floor", given.floor)]:
                        root = fresh_root(scratch, registries[kind]) if changes else registries[kind]
                        elapsed, peak, status = measure(
                            command_line(label, program, root, floor, arguments))
                        if label == "floor" and floor[3]:
                            # a single-service command: the tool's own start too
                            start, _, _ = measure([given.tool, "--version"])
                            elapsed += start
                        elif label != "floor":
                            statuses[label] = status
                        times[label].append(elapsed)
                        memory[label] = max(memory[label], peak)
                floor_time = statistics.median(times["floor"])
                after = statistics.median(times["after"])
                before = statistics.median(times["before"]) if given.before else float("nan")
                print("%-18s %7d %8.3f %8.3f %8.3f %7.2f %7.2f %8.1f %8.1f %8.1f %s" % (
                    name, size, floor_time, after, before, after / floor_time,
                    before / floor_time, memory["floor"] / 1024.0, memory["after"] / 1024.0,
                    memory.get("before", 0) / 1024.0,
                    "/".join(str(statuses[label]) for label, _ in tools)))
                if given.strace:
                    calls = []
                    for label, program in tools + [("floor", given.floor)]:
                        root = fresh_root(scratch, registries[kind]) if changes else registries[kind]
                        calls.append("%s %.1f" % (label, system_calls(
                            command_line(label, program, root, floor, arguments)) / size))
                    print("%-18s %7s system calls per service: %s" % ("", "", ", ".join(calls)))
                sys.stdout.flush()
            for folder in registries.values():
                shutil.rmtree(folder)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
