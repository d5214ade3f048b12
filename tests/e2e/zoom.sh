#!/usr/bin/env bash
# The upper display answers the mouse and the keys: the X-axis toolbar,
# shown while the mouse is over the axis, steps the time base; a rectangle
# dragged over the left third zooms into it (fewer periods, larger) and
# holds the picture; the wheel and "+" zoom further.
#
#   zoom.sh PROGRAM GRAB_SCREEN OUT_DIR
set -uo pipefail
program=$1 grab=$2 out=$3

mkdir -p "$out"
needed_tools="xdotool"
. "$(dirname "$0")/virtual_screen.sh"

start_program
sleep 1.5

# The upper display is the window's top 510 x 230. How many times the trace
# crosses the row through the middle of its data view: twice a period.
crossings() {
  "$grab" "$out/$1.png" 0 00FFFF $((X + 62)) $((Y + 110)) 366 1 | cut -d' ' -f1
}
upper() { "$grab" "$out/$1.png" 0 00FFFF "$X" "$Y" 510 230 >/dev/null; }
at() { xdotool mousemove --window "$window" "$1" "$2"; }

start=$(crossings start)
[ "$start" -ge 10 ] || fail "no tone on the upper display ($start crossings)"

# Over the X axis its toolbar appears; its zoom-in button (the first, at the
# data view's left, 19 pixels above the strip's bottom) doubles the time base.
at 250 200
sleep 0.3
"$grab" "$out/toolbar.png" 20 FFFF00 $((X + 55)) $((Y + 205)) 80 25 >/dev/null ||
  fail "no toolbar over the X axis"
at 65 217
xdotool click 1
sleep 0.8
at 480 20
sleep 0.5
wider=$(crossings wider)
[ "$wider" -gt $((start * 3 / 2)) ] || fail "zoom-in button: $wider crossings after, $start before"
at 250 200
sleep 0.3
at 82 217
xdotool click 1
sleep 0.8
at 480 20
sleep 0.5
back=$(crossings back)
[ "$back" -lt $((wider * 3 / 4)) ] || fail "zoom-out button: $back crossings after, $wider before"

# A rectangle over the left third of the data view.
at 80 40
xdotool mousedown 1
at 120 80
at 185 150
sleep 0.3
"$grab" "$out/selection.png" 150 FFFFFF $X $Y 510 230 >/dev/null || fail "no selection rectangle"
xdotool mouseup 1
sleep 0.6
zoomed=$(crossings zoomed)
[ "$zoomed" -lt $((back / 2)) ] && [ "$zoomed" -ge 2 ] ||
  fail "the rectangle zoom shows $zoomed crossings, $back before"
upper held_1; sleep 0.6; upper held_2
cmp -s "$out/held_1.png" "$out/held_2.png" || fail "the zoomed picture is not held"

# The wheel about the middle, then "+": each changes the held picture.
at 245 110
xdotool click 5
sleep 0.5
upper wheel
cmp -s "$out/held_2.png" "$out/wheel.png" && fail "the wheel changed nothing"
xdotool key plus
sleep 0.5
upper plus
cmp -s "$out/wheel.png" "$out/plus.png" && fail "\"+\" changed nothing"
# The display toolbar, top right while the mouse is over the display
# (x from 510 - 104, y from 3): play lets the picture move again, zoom off
# (second row, third button) shows the whole time base again.
at 300 60
sleep 0.3
"$grab" "$out/display_toolbar.png" 40 FFFF00 $((X + 406)) $((Y + 3)) 102 35 >/dev/null ||
  fail "no display toolbar"
at $((406 + 8)) $((3 + 8))
xdotool click 1
sleep 0.3
upper moving_1; sleep 0.5; upper moving_2
cmp -s "$out/moving_1.png" "$out/moving_2.png" && fail "play left the picture held"
at $((406 + 2 * 17 + 8)) $((3 + 17 + 8))
xdotool click 1
at 480 20
sleep 0.6
whole=$(crossings whole)
[ "$whole" -ge $((back * 3 / 4)) ] || fail "zoom off shows $whole crossings, $back before the zoom"
grep -q "signal-monitor:" "$work/program.log" && fail "the program reported an error"
echo "ok: crossings $start, $wider after zoom-in, $back after zoom-out, $zoomed in the rectangle; held; wheel and + zoom; play and zoom off give $whole"
