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

for tool in Xvfb xdotool parec; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (run scripts/install-deps)" >&2; exit 1; }
done
server_dir=$(dirname "$ALSA_CONFIG_PATH")
mkdir -p "$out"
work=$(mktemp -d)
xvfb_pid= program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  # Whatever happened, the next tests find their server running.
  "$server_script" start "$server_dir" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- program output:" >&2
  cat "$work/program.log" >&2
  exit 1
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")" QT_QPA_PLATFORM=xcb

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
