#!/usr/bin/env bash
# The lower display ("Input Signal") shows what the sound card captures: the
# program captures from the default input as it opens (on the test server,
# the monitor of the sink it plays into, so its own tone); "Select Device"
# moves capture to another input, and "None" stops it.
#
#   capture.sh PROGRAM GRAB_SCREEN OUT_DIR
set -uo pipefail
program=$1 grab=$2 out=$3

mkdir -p "$out"
needed_tools="xdotool"
. "$(dirname "$0")/virtual_screen.sh"

start_program
# The lower display is at 0,235 in the window's client area, 510 x 231.
lower="$X $((Y + 235)) 510 231"

# Within a second and a half of opening, a trace on the lower display.
sleep 1.5
"$grab" "$out/lower_1.png" 200 00FFFF $lower >/dev/null || fail "no captured trace on the lower display"
sleep 0.4
"$grab" "$out/lower_2.png" 200 00FFFF $lower >/dev/null || fail "the captured trace went away"
cmp -s "$out/lower_1.png" "$out/lower_2.png" && fail "the lower display does not move"

choose() {
  # "Select Device", at 48,426 (97 x 25) in the side panel at 513,0.
  xdotool mousemove --window "$window" $((513 + 48 + 48)) $((426 + 12)) click 1
  local dialog=
  for _ in $(seq 30); do
    dialog=$(xdotool search --name '^Devices$' 2>/dev/null | head -1)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  if [ -z "$dialog" ]; then
    "$grab" "$out/no_dialog.png" 0 >/dev/null
    fail "no Devices dialog (see $out/no_dialog.png)"
  fi
  # The list has the keyboard: typing an entry's beginning selects it.
  sleep 0.3
  xdotool key Home
  [ -n "$1" ] && xdotool type --delay 50 "$1"
  xdotool key Return
  sleep 0.3
  xdotool search --name '^Devices$' >/dev/null 2>&1 && fail "the Devices dialog stayed open"
}

# "None": capture stops, the lower display stands still.
choose ""
sleep 0.5
"$grab" "$out/none_1.png" 0 00FFFF $lower >/dev/null
sleep 0.4
"$grab" "$out/none_2.png" 0 00FFFF $lower >/dev/null
cmp -s "$out/none_1.png" "$out/none_2.png" || fail "the lower display still moves after None"

# The sine source: capture moves to it and the display moves again.
choose "Test sine"
sleep 1
"$grab" "$out/sine_1.png" 200 00FFFF $lower >/dev/null || fail "no trace from the sine source"
sleep 0.4
"$grab" "$out/sine_2.png" 200 00FFFF $lower >/dev/null || fail "no trace from the sine source"
cmp -s "$out/sine_1.png" "$out/sine_2.png" && fail "the lower display does not move with the sine source"
grep -q "signal-monitor:" "$work/program.log" && fail "the program reported an error"
echo "ok: the lower display shows the capture, None stops it, the sine source moves it again"
