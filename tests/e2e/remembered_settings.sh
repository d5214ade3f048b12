#!/usr/bin/env bash
# The window remembers between runs: triangle and 440 Hz chosen, the
# program ended as a logout ends it, started again, plays a 440 Hz triangle.
# A capture device that is gone falls back to the default quietly. The
# settings live in XDG_CONFIG_HOME, here a folder of this run.
#
#   remembered_settings.sh PROGRAM GRAB_SCREEN OUT_DIR
set -uo pipefail
program=$1 grab=$2 out=$3

mkdir -p "$out"
needed_tools="xdotool parec pactl"
. "$(dirname "$0")/virtual_screen.sh"
. "$(dirname "$0")/played_sound.sh"
settings="$XDG_CONFIG_HOME/signal-monitor/signal-monitor.conf"

# The triangle button, third in the toolbar at 25,34 of the side panel at
# 513,0; the frequency field at 83,79 (65 x 22).
press_triangle() { xdotool mousemove --window "$window" $((513 + 25 + 54 + 12)) 50 click 1; }
set_frequency() {
  xdotool mousemove --window "$window" $((513 + 83 + 25)) $((79 + 11)) click 1
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  xdotool key Tab
}
# Streams recording from the server: the two monitor readers of the test
# server, plus the program's capture while it runs.
recording_streams() { PULSE_SERVER=$sound_server pactl list short source-outputs | wc -l; }

# --- First run: triangle at 440 Hz ------------------------------------------------
streams_before=$(recording_streams)
start_program
sleep 1
press_triangle
set_frequency 440
# Quit only once the window plays what was chosen.
wait_until_played 10 'peak > 3000 && frequency >= 436 && frequency <= 444 && crest >= 160' ||
  fail "the window does not play the 440 Hz triangle chosen"
quit_program
[ -s "$settings" ] || fail "no settings file at $settings"
grep -q "^waveform=triangle" "$settings" || fail "the waveform was not remembered: $(cat "$settings")"
grep -q "^frequency=440" "$settings" || fail "the frequency was not remembered: $(cat "$settings")"

# --- Second run: the window comes back with them ----------------------------------
start_program
sleep 1.5
record_sink 2 "$work/again.raw"
read -r peak frequency crest < <(tone_of "$work/again.raw")
[ "$peak" -gt 3000 ] || fail "nothing plays after the restart (peak $peak)"
[ "$frequency" -ge 436 ] && [ "$frequency" -le 444 ] || fail "the restarted tone is at $frequency Hz, not 440"
[ "$crest" -ge 160 ] && [ "$crest" -le 185 ] || fail "the restarted tone is no triangle (crest factor $crest/100)"
"$grab" "$out/restarted.png" 0 >/dev/null
quit_program

# --- A capture device that is gone: the default, quietly ---------------------------
sed -i 's/^device=.*/device=A card that was unplugged/' "$settings"
grep -q "^device=A card that was unplugged" "$settings" || fail "no capture device in $(cat "$settings")"
start_program
sleep 1.5
streams=$(recording_streams)
[ "$streams" -gt "$streams_before" ] || fail "nothing captures with a device that is gone remembered"
grep -q "signal-monitor:" "$work/program.log" && fail "the device that is gone was not passed over quietly"
quit_program
grep -q "^device=Default" "$settings" || fail "the default device was not used: $(cat "$settings")"
echo "ok: triangle at $frequency Hz (crest $crest/100) after a restart; a gone capture device fell back to Default"
