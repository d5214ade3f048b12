#!/usr/bin/env bash
# The sample-rate list of the generator panel: at the stored 11025 samples
# per second a 15000 Hz tone cannot be played; at 44100 it is, and the test
# server's sink gives it back at 15000 Hz. Switching the rate while the tone
# plays leaves no gap longer than the sound output's prefill, and both
# displays show the new rate's data across their whole width at once.
#
#   sample_rate.sh PROGRAM GRAB_SCREEN OUT_DIR
set -uo pipefail
program=$1 grab=$2 out=$3

mkdir -p "$out"
needed_tools="xdotool parec"
. "$(dirname "$0")/virtual_screen.sh"
. "$(dirname "$0")/played_sound.sh"

# The side panel is at 513,0 of the client area. The rate list at 83,194
# (65 x 21) holds 11025, 22050, 44100, 48000, 96000; the frequency field is
# at 83,79 (65 x 22).
choose_rate() {
  xdotool mousemove --window "$window" $((513 + 83 + 32)) $((194 + 10)) click 1
  sleep 0.4
  xdotool key Home
  for _ in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
}
set_frequency() {
  xdotool mousemove --window "$window" $((513 + 83 + 25)) $((79 + 11)) click 1
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  xdotool key Tab
}
start_program
sleep 1.5
# The right quarter of a display's data view: data of the old rate on the
# new axis (four times the samples at 44100) would leave it empty.
upper_right="$((X + 400)) $((Y + 40)) 90 150"
lower_right="$((X + 400)) $((Y + 235 + 40)) 90 150"

# --- At 11025: the field's upper half is silent --------------------------------
set_frequency 15000
wait_until_played 10 'peak < 500' || fail "15000 Hz at 11025 samples per second is not silent"
record_sink 1.5 "$work/silent.raw"
read -r peak frequency crest < <(tone_of "$work/silent.raw")
[ "$peak" -lt 500 ] || fail "15000 Hz at 11025 samples per second is not silent (peak $peak)"

# --- Back to 1000 Hz; the switch to 44100 while it plays ---------------------
set_frequency 1000
wait_until_played 10 'peak > 3000 && frequency >= 990 && frequency <= 1010' ||
  fail "the window does not play 1000 Hz before the switch"
record_sink 4 "$work/switch.raw" &
recorder=$!
sleep 1.5
choose_rate 2
wait "$recorder"
gap=$(longest_gap_ms "$work/switch.raw")
[ "$gap" -le 300 ] || fail "a gap of $gap ms in the sound at the switch, longer than the prefill of 300 ms"
read -r peak frequency crest < <(tone_of "$work/switch.raw")
[ "$frequency" -ge 990 ] && [ "$frequency" -le 1010 ] || fail "the tone is at $frequency Hz around the switch"
"$grab" "$out/upper_right.png" 100 00FFFF $upper_right >/dev/null ||
  fail "the upper display does not show the new rate's data across its width ($out/upper_right.png)"
"$grab" "$out/lower_right.png" 100 00FFFF $lower_right >/dev/null ||
  fail "the lower display does not show the new rate's data across its width ($out/lower_right.png)"

# --- 15000 Hz at 44100 ------------------------------------------------------------
set_frequency 15000
wait_until_played 10 'peak > 3000 && frequency >= 14850 && frequency <= 15150' ||
  fail "15000 Hz at 44100 samples per second is not played"
record_sink 2 "$work/high.raw"
read -r peak frequency crest < <(tone_of "$work/high.raw")
[ "$peak" -gt 3000 ] || fail "15000 Hz at 44100 samples per second is silent (peak $peak)"
[ "$frequency" -ge 14850 ] && [ "$frequency" -le 15150 ] || fail "recorded at $frequency Hz, not 15000"
grep -q "signal-monitor:" "$work/program.log" && fail "the program reported an error"
"$grab" "$out/window.png" 0 >/dev/null
echo "ok: silent at 11025, a gap of $gap ms at the switch, 15000 Hz recorded back at $frequency Hz (peak $peak)"
