#!/bin/sh
# pause-all through the tool, with its step layer against a build whose
# layer the library's calls pass by (teskservice-unwatched: the same program,
# the layer's definitions hidden), on registries of 1,000 and 10,000 services.
#
#   bench/run_pause_all_bench.sh [build folder] [repetitions] [sizes] [earlier build folder]
#
# The build folder defaults to build/default (the targets teskservice_cli and
# teskservice_cli_unwatched); 7 repetitions by default; sizes "1000 10000".
# An earlier build folder (say a build of the commit before a change) is
# measured in the same rounds, so that the two layers' costs come from one
# run of the machine. Each run gets a fresh copy of the registry, made
# outside the timing, and the programs take turns, the order turned round
# each round, so that all see the same machine. The roots live in memory
# (/dev/shm, else TMPDIR), so the time is the tool's and the stand-in's work
# rather than the disk's flushes, which would hide the layer's cost. Each run
# gives its wall time and its CPU time (user and system, from wait4): on a
# shared machine the CPU time is the steadier figure, since waiting for a
# core shows in the wall time alone. "cost" compares the medians; "paired"
# is the median of each round's own cost, which drifts of the machine's load
# over the rounds move less.
# Goal: the layer costs at most 5% of the median CPU and wall time.
set -eu

build=${1:-build/default}
repetitions=${2:-7}
sizes=${3:-1000 10000}
earlier=${4:-}
builds=$build
[ -z "$earlier" ] || builds="$build $earlier"
for folder in $builds; do
    for program in "$folder/cli/teskservice" "$folder/cli/teskservice-unwatched"; do
        if [ ! -x "$program" ]; then
            echo "missing $program; build teskservice_cli and teskservice_cli_unwatched there first" >&2
            exit 1
        fi
    done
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

# The median of each round's cost in column $1 of the files $2 (with) and $3
# (without), line by line.
paired() {
    paste -d' ' "$2" "$3" | awk -v c="$1" '{ print ($c - $(c + 2)) * 100 / $(c + 2) }' |
        sort -g | awk '{ v[NR] = $1 } END { printf "%.1f%%", v[int((NR + 1) / 2)] }'
}

# One run of the build $1's program $2 (with, without) on the registry of $3.
time_into() {
    time_one "$1/cli/$2" "$3" >>"$scratch/$(echo "$1" | tr / _).$2"
}

printf 'medians of pause-all in ms over %s alternated runs each\n' "$repetitions"
printf '%-9s %9s %9s %7s %7s %9s %9s %7s %7s  %s\n' services "wall with" without cost \
    paired "CPU with" without cost paired build
for size in $sizes; do
    make_registry "$size"
    for folder in $builds; do
        : >"$scratch/$(echo "$folder" | tr / _).teskservice"
        : >"$scratch/$(echo "$folder" | tr / _).teskservice-unwatched"
    done
    run=0
    while [ "$run" -lt "$repetitions" ]; do
        for folder in $builds; do
            if [ $((run % 2)) -eq 0 ]; then
                time_into "$folder" teskservice "$size"
                time_into "$folder" teskservice-unwatched "$size"
            else
                time_into "$folder" teskservice-unwatched "$size"
                time_into "$folder" teskservice "$size"
            fi
        done
        run=$((run + 1))
    done
    for folder in $builds; do
        with_runs=$scratch/$(echo "$folder" | tr / _).teskservice
        without_runs=$scratch/$(echo "$folder" | tr / _).teskservice-unwatched
        wall_with=$(median 1 <"$with_runs")
        wall_without=$(median 1 <"$without_runs")
        cpu_with=$(median 2 <"$with_runs")
        cpu_without=$(median 2 <"$without_runs")
        printf '%-9s %9s %9s %7s %7s %9s %9s %7s %7s  %s\n' "$size" "$wall_with" \
            "$wall_without" "$(cost "$wall_with" "$wall_without")" \
            "$(paired 1 "$with_runs" "$without_runs")" "$cpu_with" "$cpu_without" \
            "$(cost "$cpu_with" "$cpu_without")" "$(paired 2 "$with_runs" "$without_runs")" \
            "$folder"
    done
done
