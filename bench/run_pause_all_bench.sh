#!/bin/sh
# pause-all through the tool, with its step layer against a build whose
# layer the library's calls pass by (teskservice-unwatched: the same program,
# the layer's definitions hidden), on registries of 1,000 and 10,000 services.
#
#   bench/run_pause_all_bench.sh [build folder] [repetitions]
#
# The build folder defaults to build/default (the targets teskservice_cli and
# teskservice_cli_unwatched); 7 repetitions by default. Each run gets a fresh
# copy of the registry, made outside the timing, and the two builds take
# turns, so that both see the same machine. The roots live in memory
# (/dev/shm, else TMPDIR), so the time is the tool's and the stand-in's work
# rather than the disk's flushes, which would hide the layer's cost.
# Goal: the layer costs at most 5% of the median wall time.
set -eu

build=${1:-build/default}
repetitions=${2:-7}
with=$build/cli/teskservice
without=$build/cli/teskservice-unwatched
for program in "$with" "$without"; do
    if [ ! -x "$program" ]; then
        echo "missing $program; build teskservice_cli and teskservice_cli_unwatched first" >&2
        exit 1
    fi
done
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

# Wall time in ms of one pause-all of a fresh copy of the registry of $2.
time_one() {
    rm -rf "$scratch/root"
    cp -a "$scratch/registry-$2" "$scratch/root"
    start=$(date +%s%N)
    "$1" --root "$scratch/root" --quiet pause-all Bench >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'; }

printf 'median wall time of pause-all in ms over %s runs each\n' "$repetitions"
printf '%-9s %14s %14s %9s\n' services "with layer" "without layer" "cost"
for size in 1000 10000; do
    make_registry "$size"
    : >"$scratch/with"
    : >"$scratch/without"
    run=0
    while [ "$run" -lt "$repetitions" ]; do
        time_one "$with" "$size" >>"$scratch/with"
        time_one "$without" "$size" >>"$scratch/without"
        run=$((run + 1))
    done
    a=$(median <"$scratch/with")
    b=$(median <"$scratch/without")
    awk -v size="$size" -v a="$a" -v b="$b" \
        'BEGIN { printf "%-9s %14s %14s %8.1f%%\n", size, a, b, (a - b) * 100 / b }'
done
