#!/usr/bin/env bash
# "Trigger" makes the tone stand still: with it on, successive pictures of
# the upper display are the same and the trace rises through the zero line
# at a tenth of the data view; the lower display (capturing that tone)
# stands still too; with it off again both move as before.
#
#   trigger.sh PROGRAM GRAB_SCREEN OUT_DIR
set -uo pipefail
program=$1 grab=$2 out=$3

mkdir -p "$out"
needed_tools="xdotool ffmpeg"
. "$(dirname "$0")/virtual_screen.sh"

start_program
sleep 1.5

# The upper display is the window's top 510 x 230, the lower one 510 x 231
# at 0,235.
upper() { "$grab" "$out/$1.png" 0 00FFFF "$X" "$Y" 510 230 >/dev/null; }
lower() { "$grab" "$out/$1.png" 0 00FFFF "$X" $((Y + 235)) 510 231 >/dev/null; }
aqua() { "$grab" "$out/probe.png" 0 00FFFF $((X + $1)) $((Y + $2)) "$3" "$4" | cut -d' ' -f1; }
# The check boxes sit in the side panel at 513,0: "Trigger" at 64,168 and
# 64,352; a click on the box itself, then the mouse off the displays.
click_box() {
  xdotool mousemove --window "$window" $((513 + 64 + 7)) $(($1 + 8)) click 1
  xdotool mousemove --window "$window" 700 450
}
moving() { ! cmp -s "$out/$1.png" "$out/$2.png"; }

upper off_1; lower lower_off_1; sleep 0.5; upper off_2; lower lower_off_2
moving off_1 off_2 || fail "without the trigger the upper display should move as before"

click_box 168
click_box 352
sleep 1.5
upper on_1; lower lower_on_1
for i in 2 3 4; do
  sleep 0.4
  upper "on_$i"; lower "lower_on_$i"
  cmp -s "$out/on_1.png" "$out/on_$i.png" || fail "the triggered upper display moved (on_1, on_$i)"
done
moving lower_off_1 lower_off_2 || fail "without the trigger the lower display should move as before"
# The capture comes back through the sound server's resampler, so its
# periods are not exact copies: a handful of pixels on the steepest edges
# may differ, where a moving picture changes thousands.
differing() {
  for f in "$1" "$2"; do
    ffmpeg -loglevel error -y -i "$out/$f.png" -f rawvideo -pix_fmt rgb24 "$work/$f.raw" || return 1
  done
  cmp -l "$work/$1.raw" "$work/$2.raw" | wc -l
}
moved=$(differing lower_off_1 lower_off_2)
[ "$moved" -gt 1000 ] || fail "the lower display did not move without the trigger ($moved bytes)"
# A hiccup of the capture under load (an overrun drops samples) can move
# the trigger to another phase once; the picture then stands still again.
# So of the three steps between successive pictures, two must stand still.
steps=""
still_steps=0
for i in 2 3 4; do
  still=$(differing "lower_on_$((i - 1))" "lower_on_$i")
  steps="$steps $still"
  [ "$still" -le 90 ] && still_steps=$((still_steps + 1))
done
[ "$still_steps" -ge 2 ] || fail "the triggered lower display kept moving (bytes changed per step:$steps)"

# A tenth of the way across (x = 63 + 36.5) the trace passes the middle row
# (y 111) going up: below it in the eighth of a period before, above it in
# the one after.
[ "$(aqua 97 106 5 11)" -ge 1 ] || fail "no trace through the zero line at a tenth of the view"
[ "$(aqua 91 113 5 70)" -ge 1 ] || fail "the trace before the trigger point is not below the zero line"
[ "$(aqua 91 40 5 70)" -eq 0 ] || fail "the trace before the trigger point is above the zero line"
[ "$(aqua 103 40 5 70)" -ge 1 ] || fail "the trace after the trigger point is not above the zero line"
[ "$(aqua 103 113 5 70)" -eq 0 ] || fail "the trace after the trigger point is below the zero line"

click_box 168
click_box 352
sleep 0.8
upper again_1; sleep 0.5; upper again_2
moving again_1 again_2 || fail "with the trigger off again the upper display should move"
echo "trigger: still pictures with it on, moving ones with it off"
