#!/usr/bin/env bash
# Runs the program on a virtual X server as a user would, lets it play for
# a few seconds, and takes a screenshot: the upper display must show the
# generator's tone (its aqua trace).
#
#   window_screenshot.sh PROGRAM GRAB_SCREEN OUT.png
set -uo pipefail
program=$1 grab=$2 out=$3

. "$(dirname "$0")/virtual_screen.sh"

"$program" >"$work/program.log" 2>&1 &
program_pid=$!
sleep 4
if ! kill -0 "$program_pid" 2>/dev/null; then
  echo "the program ended early:" >&2
  cat "$work/program.log" >&2
  exit 1
fi
"$grab" "$out" 1000
