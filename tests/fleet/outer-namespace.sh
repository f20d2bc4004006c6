# The fleet test's outer namespace: runs a command in network, mount and
# process namespaces of its own under the test's time limit, and makes sure
# that however it ends (done, Ctrl-C, SIGTERM, SIGHUP, the limit) nothing it
# started is left: no process, no namespace, no folder.
#
# unshare heeds no signal but SIGKILL while it waits for its child, and its
# child, the first process of the namespaces, dies with it (--kill-child); the
# kernel then kills every process in the namespaces and frees them. So the
# time limit and the interrupts all end the run with SIGKILL to unshare.
# shellcheck shell=bash disable=SC2154 # me and TIME_LIMIT come from run-fleet-test, which sources this

FIRST_PROCESS_WAIT=10   # seconds for the namespaces' first process to start or to go

# children_of PID: the processes that PID started, by number; fails when none.
children_of() {
    local children=()
    read -ra children 2>/dev/null <"/proc/$1/task/$1/children" || true
    ((${#children[@]} > 0)) || return 1
    echo "${children[*]}"
}

# gone PID: the process has ended (a zombie has: the first process of a
# process namespace is one only after all the others are gone).
gone() {
    local state
    state=$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$1/status" 2>/dev/null) || return 0
    [[ -z $state || $state == Z ]]
}

# poll_for COMMAND...: runs COMMAND every hundredth of a second until it
# succeeds, for FIRST_PROCESS_WAIT seconds at most.
poll_for() {
    local tries
    for ((tries = 0; tries < FIRST_PROCESS_WAIT * 100; tries++)); do
        "$@" && return 0
        sleep 0.01
    done
    return 1
}

# The run's unshare: the child of timeout, the runner's child.
unshare_process() {
    local timeout
    timeout=$(children_of "$runner") && children_of "$timeout"
}

# Learns the first process of the namespaces (unshare's child), or that the
# run ended before it had one.
find_first_process() {
    local unshare
    gone "$runner" && return 0
    unshare=$(unshare_process) || return 1
    first=$(children_of "$unshare") || return 1
}

stop_namespaces() {
    local unshare
    unshare=$(unshare_process) || unshare=
    # shellcheck disable=SC2086 # one number each, or none
    kill -KILL $unshare $first 2>/dev/null || true
}

# The words and the exit status for how the run ended.
report_end() {
    local status=$1 elapsed=$2
    if [[ -n $stopped_by ]]; then
        # After the ^C that a terminal shows for Ctrl-C.
        [[ $stopped_by != INT ]] || echo >&2
        echo "$me: stopped by SIG$stopped_by: the appliances, their sshd and ansible were stopped" \
            "and nothing of the test is left; run it again for a result" >&2
        exit $((128 + $(kill -l "$stopped_by")))
    fi
    if ((status == 124 || status == 137)) && ((elapsed >= TIME_LIMIT)); then
        echo "$me: FAILED: the test ran past its limit of $TIME_LIMIT seconds and was stopped with" \
            "everything it started; the last phase above is the one that did not end" >&2
        exit 124
    fi
    if ((status > 128)); then
        echo "$me: FAILED: the test was killed from outside by SIG$(kill -l $((status - 128))) after" \
            "$elapsed seconds, before its time limit; nothing it started is left" >&2
    fi
    exit "$status"
}

# run_in_outer_namespace COMMAND...: runs COMMAND WORK, where WORK is an
# empty folder under TMPDIR that is removed afterwards, and exits with how
# it ended.
run_in_outer_namespace() {
    local started=$SECONDS status=0 work signal outlived=
    runner='' first='' stopped_by=''
    work=$(mktemp -d "${TMPDIR:-/tmp}/tesk-fleet.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    for signal in INT TERM HUP; do
        # shellcheck disable=SC2064 # the signal's name is fixed here
        trap "stopped_by=$signal; stop_namespaces" "$signal"
    done
    # In the background, so that a signal's trap runs while the test goes on;
    # --foreground keeps the run in the terminal's process group. The runner
    # is a shell of its own whose line for a program killed by a signal goes
    # nowhere: report_end says it in words.
    {
        timeout --foreground --signal=KILL "$TIME_LIMIT" \
            unshare --net --mount --propagation private --pid --fork --kill-child --mount-proc \
            -- "$@" "$work" 2>&3 3>&-
        exit $?
    } 3>&2 2>/dev/null &
    runner=$!
    poll_for find_first_process || true
    [[ -z $stopped_by ]] || stop_namespaces
    # A trap ends a wait early; the run itself ends right after it.
    wait "$runner" || status=$?
    while kill -0 "$runner" 2>/dev/null; do
        wait "$runner" || status=$?
    done
    [[ -z $first ]] || poll_for gone "$first" || outlived=$first
    [[ -z $outlived ]] || echo "$me: the namespaces' first process $outlived outlived the run" >&2
    report_end "$status" $((SECONDS - started))
}
