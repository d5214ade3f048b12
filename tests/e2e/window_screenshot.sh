#!/usr/bin/env bash
# Runs the program on a virtual X server as a user would, lets it play for
# a few seconds, and takes a screenshot: the upper display must show the
# generator's tone (its aqua trace).
#
#   window_screenshot.sh PROGRAM GRAB_SCREEN OUT.png
set -uo pipefail
program=$1 grab=$2 out=$3

command -v Xvfb >/dev/null || { echo "Xvfb is not installed (run scripts/install-deps)" >&2; exit 1; }
work=$(mktemp -d)
xvfb_pid= program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the file.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")" QT_QPA_PLATFORM=xcb

"$program" >"$work/program.log" 2>&1 &
program_pid=$!
sleep 4
if ! kill -0 "$program_pid" 2>/dev/null; then
  echo "the program ended early:" >&2
  cat "$work/program.log" >&2
  exit 1
fi
"$grab" "$out" 1000
