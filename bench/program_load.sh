#!/usr/bin/env bash
# What the whole program costs while it runs as a user starts it: the window
# playing its tone into the test sound server, both displays running, the
# lower one fed by capture (the program captures from the default input as
# it opens). Prints the program's CPU share (one core = 100 %), the wake-ups
# a second of each of its threads, and heap allocations a second.
#
#   program_load.sh BUILD_DIR [SECONDS]
#
# Builds nothing: BUILD_DIR must hold app/signal-monitor and
# bench/liballoc_count.so. Two runs: "with capture" (as the program starts)
# and "quiet" (ALSA's default input made unusable for the program, so
# nothing is captured; the output and the displays run the same).
set -uo pipefail

build=${1:?usage: program_load.sh BUILD_DIR [SECONDS]}
seconds=${2:-20}
settle=3
root=$(cd "$(dirname "$0")/.." && pwd)
program=$build/app/signal-monitor
shim=$build/bench/liballoc_count.so
for file in "$program" "$shim"; do
  [ -e "$file" ] || { echo "program_load.sh: $file is missing (build it first)" >&2; exit 1; }
done
shim=$(cd "$(dirname "$shim")" && pwd)/$(basename "$shim")

work=$(mktemp -d)
program_pid=
cleanup() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
  fi
  "$root/scripts/sound-server" stop "$work/sound" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

CI=true "$root/scripts/sound-server" start "$work/sound" >/dev/null ||
  { echo "program_load.sh: the test sound server did not start" >&2; exit 1; }

# The quiet run: the server's configuration, with a default device that
# plays into the test sink but has no capture side.
socket=$work/sound/native
cat >"$work/quiet.conf" <<CONF
</$work/sound/asound.conf>
pcm.!default {
  type asym
  playback.pcm { type pulse server "unix:$socket" }
  capture.pcm "no_capture_here"
}
CONF

ticks=$(getconf CLK_TCK)

# utime + stime of the process, in clock ticks.
cpu_ticks() {
  # The name in field 2 may hold spaces: count fields after its ')'.
  sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# "name tid switches ticks" for every thread: voluntary and forced context
# switches (each one a wake-up of that thread) and its CPU time.
thread_switches() {
  local task ticks
  for task in /proc/"$1"/task/*; do
    ticks=$(cpu_ticks "${1}/task/${task##*/}" 2>/dev/null) || continue
    awk -v tid="${task##*/}" -v ticks="$ticks" '
      /^Name:/ { sub(/^Name:[ \t]*/, ""); gsub(/ /, "_"); name = $0 }
      /voluntary_ctxt_switches/ { n += $2 }
      END { print name, tid, n, ticks }' "$task/status" 2>/dev/null
  done
}

allocations() {
  rm -f "$work/allocs"
  kill -USR2 "$1" 2>/dev/null || return
  for _ in $(seq 50); do
    [ -s "$work/allocs" ] && break
    sleep 0.02
  done
  cat "$work/allocs" 2>/dev/null || echo 0
}

# measure LABEL ALSA_CONFIG
measure() {
  local label=$1 conf=$2
  ALSA_CONFIG_PATH=$conf QT_QPA_PLATFORM=offscreen LD_PRELOAD=$shim \
    ALLOC_COUNT_FILE=$work/allocs "$program" >"$work/program.log" 2>&1 &
  program_pid=$!
  sleep "$settle"
  if ! kill -0 "$program_pid" 2>/dev/null; then
    echo "program_load.sh: the program ended at start:" >&2
    cat "$work/program.log" >&2
    exit 1
  fi
  thread_switches "$program_pid" >"$work/before"
  local cpu0 alloc0 start end cpu1 alloc1
  alloc0=$(allocations "$program_pid")
  cpu0=$(cpu_ticks "$program_pid")
  start=$(date +%s.%N)
  sleep "$seconds"
  cpu1=$(cpu_ticks "$program_pid")
  end=$(date +%s.%N)
  alloc1=$(allocations "$program_pid")
  thread_switches "$program_pid" >"$work/after"
  kill "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
  program_pid=

  local elapsed
  elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
  echo "== $label ($seconds s)"
  awk -v c0="$cpu0" -v c1="$cpu1" -v hz="$ticks" -v t="$elapsed" \
    'BEGIN { printf "  CPU share          %6.2f %% of one core\n", (c1 - c0) / hz / t * 100 }'
  awk -v a0="$alloc0" -v a1="$alloc1" -v t="$elapsed" \
    'BEGIN { printf "  heap allocations   %8.0f a second\n", (a1 - a0) / t }'
  echo "  by thread:          wake-ups/s  CPU %"
  # Threads that lived through the whole window, summed by name.
  awk -v t="$elapsed" -v hz="$ticks" '
    NR == FNR { before[$2] = $3; cpu[$2] = $4; next }
    ($2 in before) {
      rate[$1] += ($3 - before[$2]) / t
      share[$1] += ($4 - cpu[$2]) / hz / t * 100
      count[$1]++
    }
    END {
      for (name in rate)
        printf("    %-16s %10.1f %6.2f%s\n", name, rate[name], share[name],
               (count[name] > 1 ? "  (" count[name] " threads)" : ""))
    }' "$work/before" "$work/after" | sort -k2 -n -r
  if grep -q "signal-monitor:" "$work/program.log"; then
    echo "  the program reported:"
    sed 's/^/    /' "$work/program.log"
  fi
}

measure "with capture" "$work/sound/asound.conf"
measure "quiet (no capture)" "$work/quiet.conf"
