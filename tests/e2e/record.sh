#!/usr/bin/env bash
# "Record" writes what the program captures (on the test server, the
# monitor of the sink it plays into: its own 1000 Hz tone) into an AVI file
# that other programs open: pressed, a name typed into the save dialog, ten
# seconds, pressed again. With a small RIFF size the file spans several
# RIFFs. A program killed while recording leaves a file that opens, short
# of at most the last second.
#
#   record.sh PROGRAM GRAB_SCREEN OUT_DIR
set -uo pipefail
program=$1 grab=$2 out=$3

mkdir -p "$out"
needed_tools="xdotool ffprobe ffmpeg"
. "$(dirname "$0")/virtual_screen.sh"

# Small RIFFs, so that ten seconds span several.
export SIGNAL_MONITOR_RIFF_LIMIT=131072

# "Record", at 60,286 (81 x 25) in the side panel at 513,0; on, it asks for
# a name in the save dialog.
press_record() {
  xdotool mousemove --window "$window" $((513 + 60 + 40)) $((286 + 12)) click 1
}
name_file() {
  answer_save_dialog "$1"
  sleep 0.3
}

seconds_of() {
  ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1" 2>/dev/null
}

# --- Ten seconds, then "Record" again ---------------------------------------
start_program
sleep 1
file="$work/ten seconds.wav"
press_record
name_file "$file"
sleep 10
press_record
sleep 0.5
[ -s "$file" ] || fail "no file was written"
probe=$(ffprobe -v error -show_entries format=format_name:stream=codec_name,sample_rate,channels -of default=nw=1 "$file")
echo "$probe" | grep -q "format_name=avi" || fail "not an AVI file: $probe"
echo "$probe" | grep -q "codec_name=pcm_s16le" || fail "not 16-bit PCM: $probe"
echo "$probe" | grep -q "sample_rate=11025" || fail "not 11025 Hz: $probe"
duration=$(seconds_of "$file")
awk -v d="$duration" 'BEGIN { exit !(d > 9.3 && d < 10.9) }' || fail "lasts $duration s, not about 10"
riffs=$(grep -a -o "AVIX" "$file" | wc -l)
[ "$riffs" -ge 2 ] || fail "one RIFF only ($riffs AVIX) with a limit of 128 KiB"
# The decoded sound holds the tone: about 1000 crossings of zero upwards a second.
ffmpeg -v error -i "$file" -ac 1 -f s16le - >"$work/ten.raw" || fail "ffmpeg cannot decode the file"
crossings=$(od -An -v -t d2 -w2 "$work/ten.raw" | awk 'NR>11025 && NR<=5*11025 { if (p < -500 && $1 >= 0) c++; if ($1 < -500 || $1 >= 0) p = $1 } END { print c+0 }')
[ "$crossings" -gt 3800 ] && [ "$crossings" -lt 4200 ] || fail "$crossings crossings in 4 s, not a 1000 Hz tone"
grep -q "signal-monitor:" "$work/program.log" && fail "the program reported an error"
kill "$program_pid"; wait "$program_pid" 2>/dev/null; program_pid=

# --- Killed while recording ---------------------------------------------------
start_program
sleep 1
file="$work/killed.avi"
press_record
name_file "$file"
sleep 4
kill -9 "$program_pid"; wait "$program_pid" 2>/dev/null; program_pid=
duration=$(seconds_of "$file")
[ -n "$duration" ] || fail "ffprobe cannot open the file of a killed recording"
awk -v d="$duration" 'BEGIN { exit !(d > 2.8) }' || fail "the killed recording holds $duration s of about 4"
ffmpeg -v error -i "$file" -f null - || fail "ffmpeg cannot decode the killed recording"
echo "ok: 10 s recorded as AVI ($riffs extra RIFFs), the tone decodes; a killed recording keeps $duration s"
