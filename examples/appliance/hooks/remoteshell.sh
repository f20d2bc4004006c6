#!/bin/sh
# Action hook of the remoteshell service: the stand-in runs it with the action word.
root=$(cd "$(dirname "$0")/.." && pwd)
echo "hook remoteshell: $1" >>"$root/activity.log"
