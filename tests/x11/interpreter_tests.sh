#!/usr/bin/env bash
# The interpreter with its screen window, under a private Xvfb server: what
# PRINT, LOCATE and CLS leave in the grid, the buttons seen by "wait" and
# "scan", the break key, and life without a display or after losing it.
# Usage: interpreter_tests.sh KIPLO X11_PROBE
set -u
KIPLO=$1
PROBE=$2
. "$(dirname "$0")/fixture.sh"
. "$(dirname "$0")/console_fixture.sh"
. "$(dirname "$0")/grid_cases.sh"
. "$(dirname "$0")/button_cases.sh"
. "$(dirname "$0")/fallback_fonts.sh"

start_kiplo() {
  start_client "$KIPLO"
  mark
}

start_server
start_kiplo
window=$(find_window)

check "the interpreter's window" "title KIPLO TEXT
class kiplo_win32text kiplo_win32text" "$("$PROBE" describe "$window" | head -n 2)"
check "a blank grid at start" "grid 32 68 480 356
$(ink_map)" "$(settle "$(ink_map)" cell_map "$window" >/dev/null; "$PROBE" grid "$window" | sed -n '1p; 4,$p')"

# --- What PRINT, LOCATE and CLS leave in the grid, each after a CLS ------------

check_grid_cases "$window"
check_glyph_cells "$window" "the machine's fonts"

# A program that prints and runs on, waiting for nothing, has the window show
# what it printed: each statement that writes asks for the repaint itself.
ask "cls" >/dev/null
ask '10 print "RUN"' >/dev/null
ask "20 goto 20" >/dev/null
send "run"
expected=$(ink_map 0,0 1,0 2,0)
check "PRINT shows while the program runs on" "$expected" "$(settle "$expected" cell_map "$window")"
kill -INT "$CLIENT_PID"
wait_for_output "Break in 20"
ask "new" >/dev/null

# --- Typed buttons answer "wait", other keys do not ------------------------------

check_typed_buttons "$window"

# --- With a window too, Ctrl-C at the console ends a wait as a break ---------------

before=$(wc -l <"$CLIENT_LOG")
send 'debug "waiting": debug wait: debug "not reached"'
wait_for_output "waiting"
sleep 0.1
kill -INT "$CLIENT_PID"
wait_for_output "Break in 0"
check "Ctrl-C ends the wait while a window exists" "waiting
Break in 0"$'\a' "$(output_since "$before")"
check "the break was taken once" "5" "$(ask "debug 5")"
ask "30 debug \"in 30\": a=wait: debug \"got \";a" >/dev/null
before=$(wc -l <"$CLIENT_LOG")
send "run"
wait_for_output "in 30"
sleep 0.1
kill -INT "$CLIENT_PID"
wait_for_output "Break in 30"
send "cont"
sleep 0.2
xdotool key e
wait_for_output "got 16"
check "CONT runs the broken wait again, and a button ends it" "in 30
Break in 30"$'\a'"
got 16" "$(output_since "$before")"
ask "30" >/dev/null

# --- Held buttons, while another window has the focus ------------------------------

other=$(start_other_window "other") || exit 1
"$PROBE" focus "$other"
check_held_buttons

# --- Holding P stops a program, CONT resumes it ---------------------------------

check_held_break
send "cont"
sleep 0.3
check "CONT runs on until P comes again" "1" "$(grep -a -c "Break in 10" "$CLIENT_LOG")"
xdotool keydown p
wait_for_output "Break in 10" 2
check "P stops the resumed program" "2" "$(grep -a -c "Break in 10" "$CLIENT_LOG")"
xdotool keyup p
settle 0 ask "debug scan" >/dev/null

# A delay loop goes round inside its NEXT while no key is down; P still stops it.
ask "10 debug \"looping\": for k=5 to 1 step 0: next" >/dev/null
send "run"
wait_for_output "looping"
xdotool keydown p
wait_for_output "Break in 10" 3
check "P stops an empty FOR loop" "3" "$(grep -a -c "Break in 10" "$CLIENT_LOG")"
xdotool keyup p
settle 0 ask "debug scan" >/dev/null

# --- The close request is ignored; EXIT removes the window -------------------------

"$PROBE" close "$window"
ask "" >/dev/null
check "the window stays after a close request" "$window" "$(find_window)"
send "exit"
finish_client
check "EXIT ends the interpreter with 0" "exit 0" "$CLIENT_EXIT"
check "the window is gone after EXIT" "gone" "$("$PROBE" wait-gone "KIPLO TEXT" 2000 && echo gone)"

# --- A Japanese font without letters ----------------------------------------------

# The letters come from another font, and every glyph is drawn in a cell of
# 16 by 16 pixels, whatever the fonts' sizes.
make_fallback_fonts "$WORK/fallback" || exit 1
start_client env FONTCONFIG_FILE="$WORK/fallback/fonts.conf" "$KIPLO"
mark
window=$(find_window)
expected="grid 32 68 480 356
cell 16x16
outside gray"
check "fallback fonts: the grid of 16 x 16 cells" "$expected" \
  "$(settle "$expected" eval '"$PROBE" grid "$window" | head -n 3')"
check_glyph_cells "$window" "fallback fonts"
send "exit"
finish_client

# --- Without a display ----------------------------------------------------------

saved=$DISPLAY
unset DISPLAY
start_kiplo
check "PRINT and DEBUG without a display" "5" "$(ask 'print "A":debug 5')"
send "exit"
finish_client
check "EXIT without a display" "exit 0" "$CLIENT_EXIT"
export DISPLAY=$saved

# --- The server goes away under a running interpreter ---------------------------

start_kiplo
window=$(find_window)
ask 'print "BEFORE"' >/dev/null
kill "$SERVER_PID"
wait "$SERVER_PID" 2>/dev/null
check "the console goes on after the server went" "77" "$(ask 'print "AFTER":debug 77')"
check "a program still runs" "3" "$(ask 'for I=1 to 3:print I:next:debug I')"
send "exit"
finish_client
check "EXIT after the server went" "exit 0" "$CLIENT_EXIT"

finish
