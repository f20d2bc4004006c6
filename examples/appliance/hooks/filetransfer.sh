#!/bin/sh
# Action hook of the filetransfer service: the stand-in runs it with the action word.
root=$(cd "$(dirname "$0")/.." && pwd)
echo "hook filetransfer: $1" >>"$root/activity.log"
