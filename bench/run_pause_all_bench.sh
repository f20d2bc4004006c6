#!/bin/sh
# pause-all through the tool, with its step layer against a build whose
# layer the library's calls pass by (teskservice-unwatched: the same program,
# the layer's definitions hidden), on registries of 1,000 and 10,000 services.
#
#   bench/run_pause_all_bench.sh [build folder] [repetitions] [sizes]
#
# The build folder defaults to build/default (the targets teskservice_cli and
# teskservice_cli_unwatched); 7 repetitions by default; sizes "1000 10000".
# Each run gets a fresh copy of the registry, made outside the timing, and
# the two builds take turns, so that both see the same machine. The roots
# live in memory (/dev/shm, else TMPDIR), so the time is the tool's and the
# stand-in's work rather than the disk's flushes, which would hide the
# layer's cost. Each run gives its wall time and its CPU time (user and
# system, from wait4): on a shared machine the CPU time is the steadier
# figure, since waiting for a core shows in the wall time alone.
# Goal: the layer costs at most 5% of the median CPU and wall time.
set -eu

build=${1:-build/default}
repetitions=${2:-7}
sizes=${3:-1000 10000}
with=$build/cli/teskservice
without=$build/cli/teskservice-unwatched
for program in "$with" "$without"; do
    if [ ! -x "$program" ]; then
        echo "missing $program; build teskservice_cli and teskservice_cli_unwatched first" >&2
        exit 1
    fi
done
if ! command -v python3 >/dev/null; then
    echo "missing python3, which times each run (install the Debian package python3)" >&2
    exit 1
fi
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$base/pause-all-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A registry of $1 plain running services.
make_registry() {
    mkdir -p "$scratch/registry-$1/services"
    i=1
    while [ "$i" -le "$1" ]; do
        printf '[service]\nstatus = 1\n' >"$scratch/registry-$1/services/svc$i"
        i=$((i + 1))
    done
}

# "WALL CPU" in microseconds of one run of the command line given, its
# output dropped; the timing starts after the interpreter's own start.
measure() {
    python3 - "$@" <<'EOF'
import os, sys, time
argv = sys.argv[1:]
quiet = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
start = time.perf_counter()
pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=quiet)
_, status, usage = os.wait4(pid, 0)
wall = time.perf_counter() - start
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("%s exited with %d" % (argv[0], os.waitstatus_to_exitcode(status)))
print("%d %d" % (wall * 1e6, (usage.ru_utime + usage.ru_stime) * 1e6))
EOF
}

# One pause-all of a fresh copy of the registry of $2 by the tool $1.
time_one() {
    rm -rf "$scratch/root"
    cp -a "$scratch/registry-$2" "$scratch/root"
    measure "$1" --root "$scratch/root" --quiet pause-all Bench
}

# The median of column $1 of standard input, in ms.
median() {
    cut -d' ' -f"$1" | sort -n |
        awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'
}

cost() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f%%", (a - b) * 100 / b }'; }

printf 'medians of pause-all in ms over %s alternated runs each\n' "$repetitions"
printf '%-9s %11s %11s %7s %11s %11s %7s\n' services "wall with" "without" cost \
    "CPU with" "without" cost
for size in $sizes; do
    make_registry "$size"
    : >"$scratch/with"
    : >"$scratch/without"
    run=0
    while [ "$run" -lt "$repetitions" ]; do
        time_one "$with" "$size" >>"$scratch/with"
        time_one "$without" "$size" >>"$scratch/without"
        run=$((run + 1))
    done
    wall_with=$(median 1 <"$scratch/with")
    wall_without=$(median 1 <"$scratch/without")
    cpu_with=$(median 2 <"$scratch/with")
    cpu_without=$(median 2 <"$scratch/without")
    printf '%-9s %11s %11s %7s %11s %11s %7s\n' "$size" "$wall_with" "$wall_without" \
        "$(cost "$wall_with" "$wall_without")" "$cpu_with" "$cpu_without" \
        "$(cost "$cpu_with" "$cpu_without")"
done
