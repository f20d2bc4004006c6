# Builds and runs the C consumer of tests/consumer against an installed copy.
# shellcheck shell=bash

# build_consumer_with_pkg_config OUTDIR: with the pkg-config files found on
# PKG_CONFIG_PATH (or the system's).
build_consumer_with_pkg_config() {
    local out=$1
    mkdir -p "$out"
    # shellcheck disable=SC2046
    cc -std=c99 -Wall -Wextra -Wpedantic -Werror \
        $(pkg-config --cflags teskservice teskplatform) \
        "$TESK_ROOT_DIR/tests/consumer/consumer.c" -o "$out/consumer" \
        $(pkg-config --libs teskservice teskplatform)
}

# build_consumer_with_cmake OUTDIR [CMAKE_ARGS...]: with find_package(teskservice).
build_consumer_with_cmake() {
    local out=$1
    shift
    cmake -S "$TESK_ROOT_DIR/tests/consumer" -B "$out" "$@" >/dev/null
    cmake --build "$out" >/dev/null
}

# run_consumer EXECUTABLE LIBDIR: runs it on a copy of the demo appliance,
# after checking that it loads libteskservice.so.6 from LIBDIR; prints what it
# listed, which must not be empty (the demo has application services).
run_consumer() {
    local executable=$1 libdir=$2 root loaded output
    loaded=$(ldd "$executable" | sed -n 's/.*libteskservice\.so\.6 => \([^ ]*\) .*/\1/p')
    [[ -n $loaded && $(realpath "$(dirname "$loaded")") == $(realpath "$libdir") ]] ||
        die "$executable loads libteskservice.so.6 from '${loaded}', not from $libdir"
    root=$(mktemp -d)
    cp -R "$TESK_ROOT_DIR/examples/appliance/." "$root/"
    output=$(TESK_ROOT=$root "$executable") || die "$executable failed"
    rm -rf "$root"
    [[ -n $output ]] || die "$executable listed no application service of the demo appliance"
    printf '%s\n' "$output"
}
