#!/usr/bin/env bash
# The command line as a user types it: options that start the window with a
# waveform and frequency (heard through the test sound server), the device
# list, and mistakes that end with one line and exit code 2.
#
#   command_line.sh PROGRAM GRAB_SCREEN OUT_DIR
set -uo pipefail
program=$1 grab=$2 out=$3

mkdir -p "$out"
needed_tools="xdotool parec"
. "$(dirname "$0")/virtual_screen.sh"
. "$(dirname "$0")/played_sound.sh"

# --- Mistakes: one line on standard error, nothing else, exit code 2 -----------------
while IFS='|' read -r name arguments; do
  [ -z "$name" ] && continue
  # shellcheck disable=SC2086
  "$program" $arguments >"$work/stdout" 2>"$work/stderr" </dev/null
  code=$?
  [ "$code" = 2 ] || fail "$name: exit code $code, not 2 (stderr: $(cat "$work/stderr"))"
  [ ! -s "$work/stdout" ] || fail "$name: printed on standard output: $(cat "$work/stdout")"
  lines=$(grep -vc "XDG_RUNTIME_DIR" "$work/stderr")
  [ "$lines" = 1 ] || fail "$name: $lines lines of error, not one: $(cat "$work/stderr")"
done <<'CASES'
an unknown option|--bogus
a missing value|--frequency
a frequency of 0|--frequency 0
a frequency above the field|--frequency 20001
a frequency that is no number|--frequency 1e3
an unknown waveform|--waveform sawtooth
a rate not in the list|--sample-rate 8000
a file that is not there|--play /nonexistent/tone.wav
an unknown capture device|--capture-device Nothing-like-it
an unknown output device|--output-device Nothing-like-it
a stray argument|tone.wav
CASES

# --- Help and version -------------------------------------------------------------------
"$program" --help >"$work/help" 2>/dev/null || fail "--help did not exit with 0"
for option in --waveform --frequency --amplitude --sample-rate --play --output-device \
              --capture-device --list-devices --version; do
  grep -q -- "$option" "$work/help" || fail "--help does not name $option"
done
"$program" --version 2>/dev/null | grep -Eq '^signal-monitor [0-9]+\.[0-9]+' ||
  fail "--version does not print the version"

# --- The device list: the test server's sink and sources, by the names taken --------
"$program" --list-devices >"$work/devices" 2>"$work/devices.err" || fail "--list-devices failed"
outputs=$(sed -n '/^Output/,/^Capture/p' "$work/devices")
captures=$(sed -n '/^Capture/,$p' "$work/devices")
echo "$outputs" | grep -qx "  Test sound server" || fail "the sink is not listed: $(cat "$work/devices")"
for source in "Test sink monitor" "Test sine source" "Default" "None"; do
  echo "$captures" | grep -qx "  $source" || fail "capture device '$source' not listed: $(cat "$work/devices")"
done
echo "$captures" | grep -q "Test speaker" && fail "a playback-only device is listed for capture"
# A listed name is accepted, in any letter case.
start_program --output-device "test sound server" --capture-device "Test sine source"
sleep 1
quit_program

# --- A square at 250 Hz from the options -------------------------------------------------
start_program --waveform square --frequency 250
sleep 1.5
record_sink 2 "$work/square.raw"
read -r peak frequency crest < <(tone_of "$work/square.raw")
[ "$peak" -gt 3000 ] || fail "nothing plays with --waveform square (peak $peak)"
[ "$frequency" -ge 247 ] && [ "$frequency" -le 253 ] || fail "the square plays at $frequency Hz, not 250"
[ "$crest" -le 132 ] || fail "not a square wave (crest factor $crest/100)"
"$grab" "$out/square.png" 0 >/dev/null
grep -q "signal-monitor:" "$work/program.log" && fail "the program reported an error"
quit_program
# The options held for that run only: the next plain start is back on sine.
settings="$XDG_CONFIG_HOME/signal-monitor/signal-monitor.conf"
[ -s "$settings" ] || fail "no settings file at $settings"
grep -Eq "^(waveform=square|frequency=250|device=Test sine source)" "$settings" &&
  fail "the options of one run were remembered for the next: $(cat "$settings")"

# --- A file that is no sound file: told in the window, and the program goes on --------
printf 'not a sound file' >"$work/junk.wav"
start_program --play "$work/junk.wav"
sleep 1
kill -0 "$program_pid" 2>/dev/null || fail "--play with a file that is no sound file ended the program"
grep -q "neither a WAV nor an AVI" "$work/program.log" ||
  fail "the file's fault was not told: $(cat "$work/program.log")"
quit_program
echo "ok: mistakes end with code 2; the devices are listed; --waveform square --frequency 250 plays $frequency Hz (crest $crest/100)"
