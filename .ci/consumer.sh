# Builds and runs the C consumer of tests/consumer against an installed copy.
# shellcheck shell=bash

# build_consumer_with_pkg_config OUTDIR: with the pkg-config files found on
# PKG_CONFIG_PATH (or the system's).
build_consumer_with_pkg_config() {
    local out=$1
    mkdir -p "$out"
    # shellcheck disable=SC2046
    cc -std=c99 -Wall -Wextra -Wpedantic -Werror \
        $(pkg-config --cflags teskservice) \
        "$TESK_ROOT_DIR/tests/consumer/consumer.c" -o "$out/consumer" \
        $(pkg-config --libs teskservice)
}

# build_consumer_with_cmake OUTDIR [CMAKE_ARGS...]: with find_package(teskservice).
build_consumer_with_cmake() {
    local out=$1
    shift
    cmake -S "$TESK_ROOT_DIR/tests/consumer" -B "$out" "$@" >/dev/null
    cmake --build "$out" >/dev/null
}

# make_registry DIR: a stand-in root with two application services, one
# other service and one application that is not supported.
make_registry() {
    local root=$1
    mkdir -p "$root/services"
    printf '[attributes]\nis_application = yes\n' >"$root/services/alpha"
    printf '[attributes]\nis_application = no\nis_file_protocol = yes\n' >"$root/services/beta"
    printf '[service]\nsupported = no\n[attributes]\nis_application = yes\n' >"$root/services/delta"
    printf '# an application\n[service]\nstatus = 1\n[attributes]\nis_application = yes\n' \
        >"$root/services/gamma"
}

# run_consumer EXECUTABLE LIBDIR: checks that the consumer loads
# libteskservice.so.6 from LIBDIR and that it lists exactly the supported
# application services of a small registry.
run_consumer() {
    local executable=$1 libdir=$2 root loaded output
    loaded=$(ldd "$executable" | sed -n 's/.*libteskservice\.so\.6 => \([^ ]*\) .*/\1/p')
    [[ -n $loaded && $(realpath "$(dirname "$loaded")") == $(realpath "$libdir") ]] ||
        die "$executable loads libteskservice.so.6 from '${loaded}', not from $libdir"
    root=$(mktemp -d)
    make_registry "$root"
    output=$(TESK_ROOT=$root "$executable") || die "$executable failed"
    rm -rf "$root"
    [[ $output == $'alpha\ngamma' ]] ||
        die "$executable listed '${output//$'\n'/ }' instead of 'alpha gamma'"
    echo "$(basename "$(dirname "$executable")") consumer listed: ${output//$'\n'/ }"
}
