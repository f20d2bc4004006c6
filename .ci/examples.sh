# Builds and runs the example programs of examples/ against an installed copy.
# shellcheck shell=bash

tesk_examples=(pause_by_type forbid_share start_order)

# build_examples_with_pkg_config OUTDIR: each program with the one package
# teskservice found on PKG_CONFIG_PATH, and an rpath to its libdir as the
# README says, so that the programs start without LD_LIBRARY_PATH.
build_examples_with_pkg_config() {
    local out=$1 name libdir
    mkdir -p "$out"
    libdir=$(pkg-config --variable=libdir teskservice)
    for name in "${tesk_examples[@]}"; do
        # shellcheck disable=SC2046
        cc -std=c99 -Wall -Wextra -Wpedantic -Werror $(pkg-config --cflags teskservice) \
            "$TESK_ROOT_DIR/examples/${name//_/-}/$name.c" -o "$out/$name" \
            $(pkg-config --libs teskservice) -Wl,-rpath,"$libdir" ||
            die "example $name does not build with pkg-config --libs teskservice"
    done
}

# build_examples_with_cmake OUTDIR [CMAKE_ARGS...]: with find_package(teskservice).
build_examples_with_cmake() {
    local out=$1
    shift
    cmake -S "$TESK_ROOT_DIR/examples" -B "$out" "$@" >/dev/null ||
        die "the examples do not configure with find_package(teskservice)"
    cmake --build "$out" >/dev/null || die "the examples do not build with the CMake package"
}

# expect_output WHAT ACTUAL EXPECTED
expect_output() {
    [[ $2 == "$3" ]] || die "$1 printed:"$'\n'"$2"$'\n'"instead of:"$'\n'"$3"
}

# run_examples DIR: runs the three programs of DIR on a copy of the demo
# appliance and checks what they print and what the stand-in did.
run_examples() {
    local dir=$1 root output
    root=$(mktemp -d)/appliance
    cp -a "$TESK_ROOT_DIR/examples/appliance" "$root"
    export TESK_ROOT=$root

    output=$("$dir/start_order" 2>/dev/null) || die "$dir/start_order failed"
    [[ $(wc -l <<<"$output") -eq $(find "$root/services" -type f | wc -l) ]] ||
        die "start_order did not print every service once"
    [[ $(grep -nx netconfig <<<"$output" | cut -d: -f1) -lt \
        $(grep -nx webserver <<<"$output" | cut -d: -f1) ]] ||
        die "start_order printed webserver before netconfig, which it depends on"

    output=$("$dir/pause_by_type" FILE_PROTOCOL Maintenance 2>/dev/null) ||
        die "$dir/pause_by_type failed"
    expect_output pause_by_type "$output" $'filetransfer\nnetshare\nunixexport\nwebfolders\npaused 4 services of FILE_PROTOCOL for Maintenance'
    grep -q 'Maintenance' "$root/services/netshare" ||
        die "pause_by_type did not record the reason Maintenance for netshare"

    output=$("$dir/forbid_share" Photos 2>/dev/null) || die "$dir/forbid_share failed"
    expect_output forbid_share "$output" $'uses Photos: mediaindex\nuses Photos: netshare\nuses Photos: photoalbum\nshare Photos forbidden: 3 services paused'
    output=$("$dir/forbid_share" NoSuchShare 2>/dev/null) || die "$dir/forbid_share failed"
    expect_output forbid_share "$output" "no service uses share NoSuchShare"
    "$dir/pause_by_type" NOTATYPE x 2>/dev/null && die "pause_by_type took an unknown type"

    unset TESK_ROOT
    rm -rf "$(dirname "$root")"
    echo "$(basename "$dir") examples ran: start_order, pause_by_type, forbid_share"
}
