#!/usr/bin/env bash
# What is printed before the window exists is what the window first shows:
# the interpreter of the test build holds the window's creation back until
# the test lets it go, after the PRINT has run.
# Usage: first_screen_tests.sh KIPLO_HELD_WINDOW X11_PROBE
set -u
KIPLO=$1
PROBE=$2
. "$(dirname "$0")/fixture.sh"

# Runs [line] with the window held back, lets the window come up once the
# line has run, and prints the ink map of its first paint.
first_screen_after() {
  rm -f "$WORK/release-window"
  # The held window waits for its release file in the interpreter's directory.
  cd "$WORK" || exit 1
  start_client "$KIPLO"
  cd - >/dev/null || exit 1
  send "$1: debug \"printed\""
  wait_for_output printed || echo "the line did not run: $1" >&2
  if "$PROBE" wait-window "KIPLO TEXT" 300 >/dev/null 2>&1; then echo "held back: no"; else echo "held back: yes"; fi
  touch "$WORK/release-window"
  local window
  window=$(find_window)
  settle "$2" cell_map "$window"
  send "exit"
  finish_client
}

# Sends [line] and EXIT while the window is held back for good, then prints
# whether the interpreter was still running a second later, its exit and the
# end of what it wrote.
exit_during_set_up() {
  rm -f "$WORK/release-window"
  cd "$WORK" || exit 1
  start_client "$KIPLO"
  cd - >/dev/null || exit 1
  send "$1"
  send "exit"
  local tries=0
  while kill -0 "$CLIENT_PID" 2>/dev/null && [ "$tries" -lt 50 ]; do
    tries=$((tries + 1))
    sleep 0.02
  done
  if kill -0 "$CLIENT_PID" 2>/dev/null; then echo "still running"; else echo "ended"; fi
  finish_client
  echo "$CLIENT_EXIT"
  tail -n 2 "$CLIENT_LOG"
}

start_server
expected=$(ink_map 0,0 1,0 2,0 3,0 4,0)
check "text printed before the window exists is shown" "held back: yes
$expected" \
  "$(first_screen_after 'print "HELLO"' "$expected")"
expected=$(ink_map)
check "a CLS before the window exists leaves it blank" "held back: yes
$expected" \
  "$(first_screen_after 'print "HELLO": cls' "$expected")"
# The held window stands for one whose set-up takes long: EXIT does not wait
# for it, and nothing written before is lost.
check "EXIT does not wait for a window being set up" "ended
exit 0
OK
last" \
  "$(exit_during_set_up 'debug "last";')"
finish
