#!/usr/bin/env bash
# scripts/sandbox: the root's copies stand in for the fixed folders, writes
# land in them, a folder without a copy is empty, the machine's folders never
# change, and where the namespace cannot be had --or-outside says why.
# Usage: sandbox_test.sh SANDBOX
set -euo pipefail

sandbox=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if [[ $(id -u) -ne 0 ]] && ! "$sandbox" "$work" -- true 2>/dev/null; then
    echo "no private mount namespace here; skipped"
    exit 77
fi

machine_before=$(ls -la /usr/tesk /usr/tesk/* /usr/local/etc/rc.d 2>&1 || true)
root=$work/root
mkdir -p "$root/fixed-paths/usr/tesk/etc" "$root/fixed-paths/usr/tesk/bin"
echo "web=1111" >"$root/fixed-paths/usr/tesk/etc/service_volume.map"

# shellcheck disable=SC2016
inside=$("$sandbox" "$root" -- bash -c '
    echo "root=$TESK_ROOT sandbox=$TESK_SANDBOX"
    cat /usr/tesk/etc/service_volume.map
    echo "pkg=1" >/usr/tesk/etc/package_volume.map
    echo "scripts: $(ls -A /usr/local/etc/rc.d | wc -l)"
    touch /usr/local/etc/rc.d/10-new.sh /usr/written-by-test
    exit 7') && status=0 || status=$?
[[ $status -eq 7 ]] || fail "the command's exit status 7 came back as $status"
[[ $inside == "root=$root sandbox=$root"$'\n'"web=1111"$'\n'"scripts: 0" ]] ||
    fail "inside the sandbox: $inside"
[[ $(cat "$root/fixed-paths/usr/tesk/etc/package_volume.map" 2>/dev/null) == "pkg=1" ]] ||
    fail "a file written into the fixed map folder did not land in the root's copy"
[[ ! -e /usr/written-by-test && ! -e /usr/local/etc/rc.d/10-new.sh ]] ||
    fail "the sandbox let a write through to the machine's /usr"
[[ $(ls -la /usr/tesk /usr/tesk/* /usr/local/etc/rc.d 2>&1 || true) == "$machine_before" ]] ||
    fail "the machine's fixed folders changed"

"$sandbox" "$root" true 2>"$work/err" && fail "a call without -- was taken"
grep -q "give a root folder, then --, then the command" "$work/err" ||
    fail "a call without -- was not told what is missing: $(cat "$work/err")"
for option in -h --help; do
    help=$("$sandbox" "$option" 2>"$work/err") || fail "$option exited $?"
    [[ $help == "usage: sandbox [--or-outside] ROOT -- COMMAND [ARGUMENT...]"$'\n'* &&
        $help == *"--or-outside  where no private namespace"* && ! -s $work/err ]] ||
        fail "$option printed '$help' and '$(cat "$work/err")'"
done
"$sandbox" "$work/missing" -- true 2>/dev/null && fail "a missing root was taken"

# A ROOT whose name looks like an option of cd is still that folder.
names=(-- -P -L -e -)
for name in "${names[@]}"; do
    mkdir -p "$work/names/$name"
    # shellcheck disable=SC2016
    seen=$(cd "$work/names" && "$sandbox" "$name" -- bash -c 'echo "$TESK_ROOT"') ||
        fail "ROOT '$name' was refused"
    [[ $seen == "$work/names/$name" ]] || fail "ROOT '$name' became TESK_ROOT=$seen"
done

# A link at or below the root's fixed-paths copy is refused before anything
# runs, and what it points to is left alone.
outside=$work/outside
mkdir -p "$outside/etc"
echo "machine=1" >"$outside/machine.map"
link_cases=(
    "fixed-paths/usr/tesk/etc|$outside/etc"
    "fixed-paths/usr/tesk/etc/service_volume.map|$outside/machine.map"
    "fixed-paths/usr|$outside"
    "fixed-paths|$outside"
)
for case in "${link_cases[@]}"; do
    link=${case%%|*} target=${case#*|}
    linked=$work/linked
    rm -rf "$linked"
    mkdir -p "$linked/$(dirname "$link")"
    ln -s "$target" "$linked/$link"
    "$sandbox" "$linked" -- bash -c 'echo "web=1111-2222" >>/usr/tesk/etc/service_volume.map' \
        2>"$work/err" && fail "a link at $link was followed"
    grep -q "refused the root's fixed-paths copy: $linked/.* is a symbolic link" "$work/err" ||
        fail "the link at $link was not named: $(cat "$work/err")"
    [[ $(cat "$outside/machine.map") == "machine=1" && -z $(ls -A "$outside/etc") ]] ||
        fail "a write went through the link at $link"
done

# As an unprivileged user the namespace may or may not be had; either way
# --or-outside runs the command and tells which.
if [[ $(id -u) -eq 0 ]] && command -v setpriv >/dev/null; then
    chmod 755 "$work"
    # shellcheck disable=SC2016
    seen=$(setpriv --reuid=65534 --regid=65534 --clear-groups \
        "$sandbox" --or-outside "$work" -- bash -c 'echo "${TESK_SANDBOX:-}|${TESK_SANDBOX_ERROR:-}"')
    [[ $seen == "$work|" || ($seen == "|"* && ${#seen} -gt 20) ]] ||
        fail "--or-outside as an unprivileged user gave '$seen'"
    setpriv --reuid=65534 --regid=65534 --clear-groups "$sandbox" "$work" -- true \
        2>"$work/err" >/dev/null || grep -q "sandbox: .*root" "$work/err" ||
        fail "a refused namespace was not told in words: $(cat "$work/err")"
fi

((failures == 0)) || exit 1
echo "sandbox: all checks passed"
