#!/bin/sh
# Runs the start-order sort benchmarks in one go and compares them with the
# system's tsort on the same graphs, timed in the same programs. On the
# stand-in it also sorts the registry's first service alone, whose walk runs
# through the services it reaches (its label, "reached N") without placing
# them.
#
#   bench/run_sort_bench.sh [build folder] [--with-double-100k]
#
# The build folder defaults to build/default. The double's lists grow with
# the square of the size (a push moves the list, Find compares every entry),
# so its 100,000-service run takes minutes and is left out unless asked for.
# Goals: the in-memory sort of 100,000 services at least as fast as tsort,
# and its growth from 10,000 to 100,000 services at most 1.5 times tsort's.
set -eu

build=build/default
double_filter='/(1000|10000)/'
for argument in "$@"; do
    case $argument in
        --with-double-100k) double_filter='.' ;;
        *) build=$argument ;;
    esac
done
bench=$build/bench
for program in memory standin double; do
    if [ ! -x "$bench/bench_sort_start_list_$program" ]; then
        echo "missing $bench/bench_sort_start_list_$program; build the bench targets first" >&2
        exit 1
    fi
done
command -v tsort >/dev/null || { echo "tsort is not installed" >&2; exit 1; }

results=$(mktemp)
trap 'rm -f "$results"' EXIT

# Median of three repetitions of each benchmark, as "program name size ms
# reached", reached being "-" where the benchmark does not count it.
run() {
    "$bench/bench_sort_start_list_$1" --benchmark_filter="$2" --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
        awk -F, -v program="$1" '
            NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); column[$i] = i }; next }
            $1 ~ /_median"$/ {
                gsub(/"/, "", $1); split($1, part, "/")
                reached = $column["label"]
                reached = sub(/^"?reached /, "", reached) ? reached : "-"
                gsub(/"/, "", reached)
                if ($column["error_occurred"] == "true") { print program, part[1], part[2], "failed", reached; next }
                print program, part[1], part[2], $column["real_time"], reached
            }' >>"$results"
}

echo "running the in-memory sort (stand-in lists, dependencies from memory) ..." >&2
run memory '.'
echo "running the sort through the stand-in's registry ..." >&2
run standin '.'
echo "running the sort on the recording double ..." >&2
run double "$double_filter"

awk '
    {
        kind = $2 ~ /Tsort/ ? "tsort" : ($2 ~ /OneService/ ? "one" : "sort")
        time[$1 "," kind "," $3] = $4
        if (kind == "one") reached[$3] = $5
    }
    function show(value) { return value == "" ? "-" : (value == "failed" ? "failed" : sprintf("%.2f", value)) }
    END {
        printf "\nmedian wall time in ms; tsort timed by the same program\n"
        printf "%-9s %13s %13s %13s %13s %13s %13s %13s %13s\n", "services", "in memory", "tsort", \
            "stand-in", "one service", "(reached)", "tsort", "double", "tsort"
        split("1000 10000 100000", sizes, " ")
        for (i = 1; i <= 3; i++) {
            n = sizes[i]
            printf "%-9s %13s %13s %13s %13s %13s %13s %13s %13s\n", n, \
                show(time["memory,sort," n]), show(time["memory,tsort," n]), \
                show(time["standin,sort," n]), show(time["standin,one," n]), \
                (reached[n] == "" ? "-" : reached[n]), show(time["standin,tsort," n]), \
                show(time["double,sort," n]), show(time["double,tsort," n])
        }
        ours = time["memory,sort,100000"]; theirs = time["memory,tsort,100000"]
        ours10 = time["memory,sort,10000"]; theirs10 = time["memory,tsort,10000"]
        if (ours == "" || theirs == "" || ours10 == "" || theirs10 == "" || \
            ours == "failed" || theirs == "failed" || ours10 == "failed" || theirs10 == "failed") {
            print "\nno comparison: a run is missing or failed"; exit 1
        }
        printf "\nin memory, 100,000 services: %.1f ms, tsort %.1f ms: %s\n", ours, theirs, \
            ours <= theirs ? "goal met (at least as fast as tsort)" : "goal missed (slower than tsort)"
        growth = ours / ours10; tsortGrowth = theirs / theirs10
        printf "growth 10,000 -> 100,000: ours %.1fx, tsort %.1fx, ratio %.2f: %s\n", growth, \
            tsortGrowth, growth / tsortGrowth, \
            growth <= 1.5 * tsortGrowth ? "goal met (at most 1.5)" : "goal missed (above 1.5)"
    }' "$results"
