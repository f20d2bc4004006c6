#!/bin/sh
# Times 'teskservice check' against 'teskservice sort' over the same
# generated registry of 1,000, 10,000 and 100,000 services, side by side in
# one run (best of three each, the library's log lines off).
#
#   bench/run_check_bench.sh [build folder] [sizes...]
#
# Each service depends on up to three earlier ones and every 1,000th closes a
# loop of three, so that check has loops to name and sort has loops to log.
# Goal: check within twice the time of sort at every size.
set -eu

build=${1:-build/default}
[ $# -gt 0 ] && shift
sizes=${*:-1000 10000 100000}
tool=$build/cli/teskservice
[ -x "$tool" ] || { echo "missing $tool; build the teskservice_cli target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_registry() {
    mkdir -p "$1/services"
    awk -v n="$2" -v dir="$1/services" 'BEGIN {
        srand(13)
        for (i = 0; i < n; i++) {
            file = sprintf("%s/s%06d", dir, i)
            printf "[service]\nstatus = 1\n\n[depend]\n" > file
            for (k = 0; k < 3 && i > 0; k++) printf "s%06d\n", int(rand() * i) > file
            if (i % 1000 == 2) printf "s%06d\n", i > file   # closes i-2 -> i-1 -> i
            if (i % 1000 == 0 && i + 2 < n) printf "s%06d\n", i + 1 > file
            if (i % 1000 == 1) printf "s%06d\n", i + 1 > file
            close(file)
        }
    }'
}

# The best wall time of three runs, in seconds.
best_of_three() {
    best=
    for _ in 1 2 3; do
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s.%N)
        took=$(echo "$end - $start" | bc)
        if [ -z "$best" ] || [ "$(echo "$took < $best" | bc)" = 1 ]; then best=$took; fi
    done
    echo "$best"
}

printf '%10s %10s %10s %8s\n' services sort_s check_s ratio
for n in $sizes; do
    root=$work/root-$n
    make_registry "$root" "$n"
    sort_time=$(best_of_three "$tool" --quiet --root "$root" sort)
    check_time=$(best_of_three "$tool" --quiet --root "$root" check)
    printf '%10d %10.3f %10.3f %8.2f\n' "$n" "$sort_time" "$check_time" \
        "$(echo "$check_time / $sort_time" | bc -l)"
    rm -rf "$root"
done
