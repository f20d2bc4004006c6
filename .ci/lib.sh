# Shared by the CI scripts: where the tree and the build folders are.
# Each build folder can be moved with an environment variable, so that a
# developer can run one gate beside other builds of the same tree.
# shellcheck shell=bash

TESK_ROOT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TESK_BUILD_DIR=${TESK_BUILD_DIR:-$TESK_ROOT_DIR/build/default}
TESK_ASAN_DIR=${TESK_ASAN_DIR:-$TESK_ROOT_DIR/build/asan}
TESK_PPC_DIR=${TESK_PPC_DIR:-$TESK_ROOT_DIR/build/ppc}
TESK_PPC_DEPS_DIR=${TESK_PPC_DEPS_DIR:-$TESK_ROOT_DIR/build/ppc-deps}
TESK_FUZZ_DIR=${TESK_FUZZ_DIR:-$TESK_ROOT_DIR/build/fuzz}
TESK_JOBS=${TESK_JOBS:-$(nproc)}

# Prints a message to standard error and stops the script.
die() {
    echo "FAILED: $*" >&2
    exit 1
}

# Prints a header for a step of a gate.
step() {
    echo "--- $*"
}
