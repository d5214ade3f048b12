#!/usr/bin/env bash
# The sound tests must play into the test server even on a desktop where
# another sound server runs. This builds such a desktop in miniature: a
# decoy PulseAudio where a session's clients look for it
# ($XDG_RUNTIME_DIR/pulse/native, so ALSA's "load if running" hook finds it)
# and a ~/.asoundrc that makes it ALSA's default, as a PipeWire or user
# setup does. Through the tests' configuration (ALSA_CONFIG_PATH from the
# environment) every device must reach the test server and none the decoy.
#
#   sound_isolation.sh SOUND_SERVER_DIR
set -uo pipefail
server_dir=$1
ours="unix:$server_dir/native"
: "${ALSA_CONFIG_PATH:?must name the sound tests configuration}"

# In /tmp: socket paths must stay short.
work=$(mktemp -d)
decoy_pid=
cleanup() {
  [ -n "$decoy_pid" ] && kill "$decoy_pid" 2>/dev/null && wait "$decoy_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- decoy log:" >&2
  cat "$work/decoy.log" >&2
  exit 1
}

export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
decoy="$XDG_RUNTIME_DIR/pulse/native"
cat >"$HOME/.asoundrc" <<CONF
pcm.!default { type pulse server "unix:$decoy" }
ctl.!default { type pulse server "unix:$decoy" }
pcm.!pulse { type pulse server "unix:$decoy" }
CONF

env -u ALSA_CONFIG_PATH -u PULSE_SERVER pulseaudio --daemonize=no --exit-idle-time=-1 -n \
  --log-level=info --log-target=file:"$work/decoy.log" \
  --load="module-null-sink sink_name=speakers" --load=module-native-protocol-unix &
decoy_pid=$!
for _ in $(seq 100); do
  grep -q "Daemon startup complete" "$work/decoy.log" 2>/dev/null && [ -S "$decoy" ] && break
  sleep 0.05
done
[ -S "$decoy" ] || fail "the decoy server did not start"

decoy_clients() { grep -c "client.c: Created" "$work/decoy.log"; }
# Streams on the test server, less the server's own sine generator.
test_server_inputs() {
  pactl --server="$ours" list short sink-inputs 2>/dev/null | grep -vc 'module-sine'
}

# Plays a second on DEVICE; the test server must show the stream while
# it plays.
play_on_test_server() {
  local device=$1 seen=0
  head -c 22050 /dev/urandom | aplay -q -D "$device" -f S16_LE -r 11025 -c 1 -t raw 2>"$work/aplay.err" &
  local player=$!
  for _ in $(seq 50); do
    [ "$(test_server_inputs)" -gt 0 ] && { seen=1; break; }
    sleep 0.01
  done
  wait "$player" || fail "aplay -D $device: $(cat "$work/aplay.err")"
  [ "$seen" = 1 ] || fail "the test server never saw the stream played on $device"
}

for device in default pulse; do
  play_on_test_server "$device"
done
for device in sink_monitor sine_source twin_a twin_b; do
  arecord -q -D "$device" -d 1 -f S16_LE -r 11025 -c 1 -t raw /dev/null 2>"$work/arecord.err" ||
    fail "arecord -D $device: $(cat "$work/arecord.err")"
done
[ "$(decoy_clients)" = 0 ] || fail "ALSA reached the decoy server"

# Without the tests' configuration the same player does land on the decoy:
# the desktop above is real enough for the checks to mean something.
head -c 2205 /dev/zero |
  env -u ALSA_CONFIG_PATH aplay -q -D default -f S16_LE -r 11025 -c 1 -t raw 2>/dev/null
[ "$(decoy_clients)" -gt 0 ] || fail "the decoy is not the system configuration's default"
echo "every device reached the test server only"
