#!/bin/sh
# Action hook of the webserver service: the stand-in runs it with the action word.
root=$(cd "$(dirname "$0")/.." && pwd)
echo "hook webserver: $1" >>"$root/activity.log"
