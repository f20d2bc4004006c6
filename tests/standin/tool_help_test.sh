#!/bin/sh
# tesk-standin --help prints its usage on standard output and exits 0.
#   tool_help_test.sh [EMULATOR...] TOOL
out=$("$@" --help) || { echo "tesk-standin --help exited $?"; exit 1; }
case $out in
"usage: tesk-standin init ROOT"*) exit 0 ;;
esac
echo "tesk-standin --help printed: $out"
exit 1
