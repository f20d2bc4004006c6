#!/bin/sh
# Action hook of the webadmin service: the stand-in runs it with the action word.
root=$(cd "$(dirname "$0")/.." && pwd)
echo "hook webadmin: $1" >>"$root/activity.log"
