# What the buttons do through the screen window: one set of checks for the
# interpreter's window on X11 and the Windows program's under Wine. Sourced
# after console_fixture.sh. KEY_PAUSE (default 0.25 s) is how long a key
# typed into the window may take to arrive, MARK_SECONDS (console_fixture.sh)
# how long a break may take to show.

# Typed buttons answer "wait", other keys do not; [window] takes the focus.
check_typed_buttons() {
  local before
  "$PROBE" focus "$1"
  before=$(wc -l <"$CLIENT_LOG")
  send "debug wait"
  sleep "${KEY_PAUSE:-0.25}"
  xdotool key a Return
  sleep "${KEY_PAUSE:-0.25}"
  check "a and Enter leave wait waiting" "" "$(output_since "$before")"
  xdotool key e
  mark
  check "typed e answers wait with 16" "16" "$(output_since "$before")"
  xdotool key Escape
  check "Escape typed before the wait answers at once" "8" "$(ask "debug wait")"
}

# Held buttons as "scan" sees them, whichever window has the focus.
check_held_buttons() {
  xdotool keydown space keydown e
  check "Space and E held give 20" "20" "$(settle 20 ask "debug scan")"
  xdotool keyup space keyup e
  check "nothing held gives 0" "0" "$(settle 0 ask "debug scan")"
}

# Holding P stops 10 GOTO 10 with the session's first break; the key is let
# go again, and the program stays stored for CONT.
check_held_break() {
  ask "10 goto 10" >/dev/null
  send "run"
  sleep "${KEY_PAUSE:-0.25}"
  xdotool keydown p
  wait_for_output "Break in 10" 1 "${MARK_SECONDS:-5}"
  check "held P stops 10 GOTO 10" "Break in 10" "$(grep -a -o "Break in 10" "$CLIENT_LOG")"
  xdotool keyup p
  settle 0 ask "debug scan" >/dev/null
}
