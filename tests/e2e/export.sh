#!/usr/bin/env bash
# The display toolbar's Save button writes the upper display's picture:
# a name ending in ".jpg" gives a JPEG, any other a BMP, both of the
# display's size (510 x 230) and readable by another program.
#
#   export.sh PROGRAM GRAB_SCREEN OUT_DIR
set -uo pipefail
program=$1 grab=$2 out=$3

mkdir -p "$out"
needed_tools="xdotool file"
. "$(dirname "$0")/virtual_screen.sh"

start_program
sleep 1.5

save_as() {
  # Save: the first row's fifth button of the toolbar at x = 510 - 104, y = 3.
  xdotool mousemove --window "$window" 300 60
  sleep 0.3
  xdotool mousemove --window "$window" $((406 + 4 * 17 + 8)) $((3 + 8)) click 1
  answer_save_dialog "$1"
  sleep 1
}

save_as "$work/picture.jpg"
kind=$(file -b "$work/picture.jpg")
echo "$kind" | grep -q "JPEG image data" || fail "picture.jpg is not a JPEG: $kind"
echo "$kind" | grep -q "510x230" || fail "picture.jpg is not 510 x 230: $kind"
save_as "$work/picture.bmp"
kind=$(file -b "$work/picture.bmp")
echo "$kind" | grep -q "PC bitmap" || fail "picture.bmp is not a BMP: $kind"
echo "$kind" | grep -q "510 x 230" || fail "picture.bmp is not 510 x 230: $kind"
cp "$work/picture.jpg" "$work/picture.bmp" "$out/" 2>/dev/null
grep -q "signal-monitor:" "$work/program.log" && fail "the program reported an error"
echo "ok: $(file -b "$work/picture.jpg" | cut -d, -f1), $(file -b "$work/picture.bmp" | cut -d, -f1), both 510 x 230"
