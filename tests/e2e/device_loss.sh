#!/usr/bin/env bash
# The sound server dies under the running program, as when a desktop's
# sound service restarts or a USB card is pulled: the program must say so
# once, keep its upper display moving, and play again when the server is
# back and the sine button is pressed.
#
#   device_loss.sh PROGRAM GRAB_SCREEN SOUND_SERVER_SCRIPT OUT_DIR
#
# The sound server is the test fixture's, found next to ALSA_CONFIG_PATH.
set -uo pipefail
program=$1 grab=$2 server_script=$3 out=$4

server_dir=$(dirname "$ALSA_CONFIG_PATH")
mkdir -p "$out"
# Whatever happened, the next tests find their server running.
extra_cleanup() { "$server_script" start "$server_dir" >/dev/null 2>&1; }
needed_tools="xdotool parec"
. "$(dirname "$0")/virtual_screen.sh"
fail() {
  echo "FAIL: $*" >&2
  echo "--- program output:" >&2
  cat "$work/program.log" >&2
  exit 1
}

"$program" >"$work/program.log" 2>&1 &
program_pid=$!
sleep 3
kill -0 "$program_pid" 2>/dev/null || fail "the program ended early"
window=$(xdotool search --name 'Signal Generator/Monitor' | head -1)
[ -n "$window" ] || fail "no window"

kill -KILL "$(cat "$server_dir/started-by-us.pid")" || fail "no sound server to kill"
sleep 1.5
lost=$(grep -c 'Audio device lost\.' "$work/program.log")
[ "$lost" = 1 ] || fail "the loss was reported $lost times within 1.5 s"

# The upper display keeps moving (the generator paces itself now).
"$grab" "$out/lost_1.png" 500 >/dev/null 2>&1 || fail "no trace on the display after the loss"
sleep 0.5
"$grab" "$out/lost_2.png" 500 >/dev/null 2>&1 || fail "no trace on the display after the loss"
cmp -s "$out/lost_1.png" "$out/lost_2.png" && fail "the display froze"
# Capture went with the server: told at most once, and the lower display
# (0,235 in the window, 510 x 231) stands still.
captured=$(grep -c 'Audio capture device lost\.' "$work/program.log")
[ "$captured" -le 1 ] || fail "the capture's loss was reported $captured times"
eval "$(xdotool getwindowgeometry --shell "$window")"
"$grab" "$out/lower_1.png" 0 00FFFF "$X" $((Y + 235)) 510 231 >/dev/null
sleep 0.4
"$grab" "$out/lower_2.png" 0 00FFFF "$X" $((Y + 235)) 510 231 >/dev/null
cmp -s "$out/lower_1.png" "$out/lower_2.png" || fail "the lower display still moves with no capture"

# Dismiss the message, bring the server back, press the sine button (its
# place in the stored window: toolbar at 538,34 in the side panel, fourth button).
xdotool key Return
"$server_script" start "$server_dir" >/dev/null 2>&1 || fail "the sound server did not start again"
xdotool mousemove --window "$window" 629 50 click 1
sleep 1.5
server="unix:$server_dir/native"
PULSE_SERVER=$server timeout 2 parec --raw --format=s16le --channels=1 --rate=11025 \
  -d test_sink.monitor >"$work/played.raw" 2>/dev/null
# Peak level and zero crossings a second of the recording.
read -r peak frequency < <(od -An -v -td2 -w2 "$work/played.raw" | awk '
  { v = $1 + 0; a = v < 0 ? -v : v; if (a > peak) peak = a
    if (NR > 1 && (v < 0) != (last < 0)) crossings++; last = v }
  END { printf "%d %d\n", peak, NR ? crossings / 2 / (NR / 11025) : 0 }')
[ "$peak" -gt 3000 ] || fail "nothing plays after the server came back (peak $peak)"
[ "$frequency" -ge 990 ] && [ "$frequency" -le 1010 ] || fail "the tone is at $frequency Hz"
lost=$(grep -c 'Audio device lost\.' "$work/program.log")
[ "$lost" = 1 ] || fail "the loss was reported $lost times"
echo "ok: loss reported once, display kept moving, ${frequency} Hz tone at peak $peak after the server came back"
