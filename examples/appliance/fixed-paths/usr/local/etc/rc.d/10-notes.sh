#!/bin/sh
# Start-up script of an add-on, run with "start" or "stop".
echo "start-up script 10-notes.sh: $1" >>"${TESK_ROOT:-/var/lib/tesk}/activity.log"
