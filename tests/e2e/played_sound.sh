# Sourced by the end-to-end scripts that listen to what the program plays:
# the test sound server's sink monitor recorded with parec, and measures of
# the recording. Needs ALSA_CONFIG_PATH of the sound fixture (its server
# lives next to it) and parec among the needed tools.

sound_server="unix:$(dirname "$ALSA_CONFIG_PATH")/native"
record_rate=48000

# record_sink SECONDS FILE: what the sink plays, mono 16-bit at 48000 Hz.
record_sink() {
  PULSE_SERVER=$sound_server timeout "$1" parec --raw --format=s16le --channels=1 \
    --rate=$record_rate --latency-msec=20 -d test_sink.monitor >"$2" 2>/dev/null
}

# tone_of FILE: "PEAK FREQUENCY CREST" of the recording after its first
# tenth of a second: the peak level, the zero crossings a second halved (Hz)
# and the crest factor x 100 (peak over RMS: about 141 for a sine, 173 for
# a triangle, 100 for a square wave).
tone_of() {
  od -An -v -td2 -w2 "$1" | awk -v rate=$record_rate '
    NR > rate / 10 { v = $1 + 0; n++; a = v < 0 ? -v : v; if (a > peak) peak = a; sum += v * v
      if (n > 1 && (v < 0) != (last < 0)) crossings++; last = v }
    END { rms = n ? sqrt(sum / n) : 0
          printf "%d %d %d\n", peak, n ? crossings / 2 / (n / rate) : 0, rms ? 100 * peak / rms : 0 }'
}

# longest_gap_ms FILE: the longest stretch (ms) without a sample above a
# tenth of the peak, between the first and the last such sample.
longest_gap_ms() {
  od -An -v -td2 -w2 "$1" | awk -v rate=$record_rate '
    { v = $1 + 0; a[NR] = v < 0 ? -v : v; if (a[NR] > peak) peak = a[NR] }
    END { limit = peak / 10; first = 0
          for (i = 1; i <= NR; i++) if (a[i] > limit) { if (first && i - last > gap) gap = i - last
                                                         if (!first) first = i; last = i }
          printf "%d\n", 1000 * gap / rate }'
}

# wait_until_played SECONDS CONDITION: records half a second at a time until
# a recording's measures meet CONDITION (arithmetic on peak, frequency and
# crest, as tone_of gives them), for up to SECONDS; false if none does. What
# was typed or clicked reaches a loaded program late: a fixed sleep would
# measure, or quit, before it has.
wait_until_played() {
  local deadline=$((SECONDS + $1)) peak frequency crest
  while [ "$SECONDS" -lt "$deadline" ]; do
    record_sink 0.6 "$work/wait.raw"
    read -r peak frequency crest < <(tone_of "$work/wait.raw")
    (($2)) && return 0
  done
  return 1
}
