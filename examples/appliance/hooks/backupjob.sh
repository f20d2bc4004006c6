#!/bin/sh
# Action hook of the backupjob service: the stand-in runs it with the action word.
root=$(cd "$(dirname "$0")/.." && pwd)
echo "hook backupjob: $1" >>"$root/activity.log"
