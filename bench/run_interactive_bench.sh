#!/bin/sh
# What an operator waits for at the prompt over a registry of 10,000
# services, side by side in one run:
#  - pause-all on a terminal (one progress line that rewrites itself, the
#    library's log lines above it unless --quiet) against the same run with
#    standard error to a file: wall time, and the bytes and lines that
#    reached the terminal;
#  - a mistyped reason, share and setting group, refused before anything is
#    done, against a plain read of the registry (list --names);
#  - completion of a service name and of a reason to resume: the tool's
#    answer alone, and bash's whole completion function around it (what a
#    Tab costs), with and without a typed prefix.
#
#   bench/run_interactive_bench.sh [build folder] [services] [repetitions]
#
# Defaults: build/default, 10000 services, 5 repetitions (the median is
# shown). Every 10th service holds the pause reason Maintenance and the share
# Photos; settings.conf has the group maintenance. The roots live in memory
# (/dev/shm, else TMPDIR). The terminal is a pseudo-terminal made by
# script(1), whose copy of what the tool showed is counted.
set -eu

build=${1:-build/default}
services=${2:-10000}
repetitions=${3:-5}
tool=$(realpath "$build/cli/teskservice")
completion=$(dirname "$0")/../cli/teskservice.bash-completion
[ -x "$tool" ] || { echo "missing $tool; build the teskservice_cli target first" >&2; exit 1; }
command -v script >/dev/null || { echo "script(1) is missing; install bsdutils" >&2; exit 1; }

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$base/interactive-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
registry=$scratch/registry
root=$scratch/root

make_registry() {
    mkdir -p "$registry/services"
    printf '[platform]\normix = yes\n\n[maintenance]\nskip-action-service = s00001\n' \
        >"$registry/settings.conf"
    printf '/mnt/VolumeA = 3f6d2a10-8c41-4b7e-9d25-6a1e0c7b4f93\n' >"$registry/volumes.conf"
    printf 'Photos = /mnt/VolumeA/Photos\nMedia = /mnt/VolumeA/Media\n' >"$registry/shares.conf"
    awk -v n="$services" -v dir="$registry/services" 'BEGIN {
        for (i = 0; i < n; i++) {
            file = sprintf("%s/s%05d", dir, i)
            if (i % 10 == 0) {
                printf "[service]\nstatus = 8\nrunkey = 3\n\n[share]\nPhotos\n\n" > file
                printf "[pause_reason]\nMaintenance\n" > file
            } else {
                printf "[service]\nstatus = 1\n" > file
            }
            close(file)
        }
    }'
}

fresh_root() {
    rm -rf "$root"
    cp -a "$registry" "$root"
}

now_us() { echo $(($(date +%s%N) / 1000)); }

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'; }

# Milliseconds of one run of "$@" (its output thrown away), a fresh root
# first when $fresh is set.
time_one() {
    [ -z "${fresh:-}" ] || fresh_root
    start=$(now_us)
    "$@" >/dev/null 2>&1 || true
    echo $(($(now_us) - start))
}

# The median in ms of $repetitions runs of "$@".
median_of() {
    : >"$scratch/times"
    run=0
    while [ "$run" -lt "$repetitions" ]; do
        time_one "$@" >>"$scratch/times"
        run=$((run + 1))
    done
    median <"$scratch/times"
}

# Runs the command line $1 on a pseudo-terminal; what it showed is left in
# $scratch/terminal.
on_terminal() {
    script -qec "$1" /dev/null >"$scratch/terminal" </dev/null
}

make_registry

echo "pause-all over $services services (median of $repetitions, ms; what the terminal got)"
for quiet in "" --quiet; do
    line="'$tool' --root '$root' $quiet pause-all Bench"
    pty=$(fresh=1 median_of on_terminal "$line")
    bytes=$(wc -c <"$scratch/terminal")
    lines=$(tr -cd '\n' <"$scratch/terminal" | wc -c)
    piped=$(fresh=1 median_of sh -c "$line 2>'$scratch/err'")
    printf '  %-9s on a terminal %9s ms %10s bytes %6s lines; stderr to a file %9s ms\n' \
        "${quiet:-(log)}" "$pty" "$bytes" "$lines" "$piped"
done

fresh_root
echo "mistyped names, refused before anything is done (median of $repetitions, ms)"
for words in "resume-all Maintenence" "permit share Photo" \
    "pause-all Maintenance --setting maintenanse" "list --names"; do
    # shellcheck disable=SC2086 # the words are split on purpose
    took=$(median_of "$tool" --root "$root" --quiet $words)
    status=0
    # shellcheck disable=SC2086
    "$tool" --root "$root" --quiet $words >/dev/null 2>&1 || status=$?
    printf '  %-44s %9s ms  exit %s\n' "$words" "$took" "$status"
done

echo "completion over $services services (median of $repetitions, ms)"
for words in show resume-all; do
    took=$(median_of "$tool" __complete --root "$root" "$words")
    candidates=$("$tool" __complete --root "$root" "$words" | tr -cd '\0' | wc -c)
    printf '  %-28s tool alone %9s ms %7s candidates\n' "$words" "$took" "$candidates"
done
for typed in "show ''" "show s0999" "resume-all ''" "resume-all Main"; do
    complete=". '$completion'; COMP_WORDS=('$tool' --root '$root' $typed);"
    complete="$complete COMP_CWORD=\$((\${#COMP_WORDS[@]} - 1)); _teskservice"
    took=$(median_of bash -c "$complete")
    offered=$(bash -c "$complete; echo \${#COMPREPLY[@]}")
    printf '  %-28s bash Tab   %9s ms %7s offered\n' "$typed" "$took" "$offered"
done
