# Sourced by the end-to-end scripts: a virtual X server for the program,
# a scratch folder, and the clean-up of both (and of the program) at exit.
# Sets `work`, `program_pid` (for the caller to fill) and DISPLAY; a caller
# that needs more at exit defines `extra_cleanup`, and one that needs more
# tools lists them in `needed_tools`.

for tool in Xvfb ${needed_tools:-}; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (run scripts/install-deps)" >&2; exit 1; }
done
work=$(mktemp -d)
# The program remembers its settings in the user's configuration folder:
# each run of a script starts from none, and leaves the user's alone.
export XDG_CONFIG_HOME="$work/config"
xvfb_pid= program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  declare -F extra_cleanup >/dev/null && extra_cleanup
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")" QT_QPA_PLATFORM=xcb

# Says what failed, with a picture of the screen when the caller has `grab`
# and `out`, and the program's output; ends the script.
fail() {
  if [ -n "${grab:-}" ] && [ -n "${out:-}" ]; then
    "$grab" "$out/failed.png" 0 >/dev/null 2>&1
    echo "FAIL: $* (screen: $out/failed.png)" >&2
  else
    echo "FAIL: $*" >&2
  fi
  echo "--- program output:" >&2
  cat "$work/program.log" >&2
  exit 1
}

# Starts `program` (with the arguments given) with its output in
# $work/program.log and waits up to five seconds for its window (xdotool);
# sets program_pid, window, and X and Y, where the window's client area is
# on the screen.
start_program() {
  "$program" "$@" >"$work/program.log" 2>&1 &
  program_pid=$!
  window=
  for _ in $(seq 50); do
    window=$(xdotool search --name 'Signal Generator/Monitor' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window"
  eval "$(xdotool getwindowgeometry --shell "$window")"
}

# Ends the program as a logout does (SIGTERM closes its window) and waits up
# to ten seconds for it to exit; its exit code must be 0.
quit_program() {
  kill -TERM "$program_pid" 2>/dev/null || fail "the program was not running"
  local _
  for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$program_pid" 2>/dev/null && fail "the program did not end within 10 s of SIGTERM"
  wait "$program_pid"
  local code=$?
  program_pid=
  [ "$code" = 0 ] || fail "the program ended with exit code $code"
}

# Answers the program's save dialog (it has the keyboard, the last name
# selected) with a file name, once the dialog is there.
answer_save_dialog() {
  local dialog=
  for _ in $(seq 30); do
    dialog=$(xdotool search --onlyvisible --name '^Save' 2>/dev/null | head -1)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "no save dialog"
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  xdotool key Return
}
