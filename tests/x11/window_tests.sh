#!/usr/bin/env bash
# The screen window and the key pad on their own, driven through window_driver
# and looked at through x11_probe, under a private Xvfb server.
# Usage: window_tests.sh WINDOW_DRIVER X11_PROBE
set -u
DRIVER=$1
PROBE=$2
. "$(dirname "$0")/fixture.sh"

# Sends [command] to the driver and prints what it answered before its "done".
ask() {
  local word=${1%% *} before done_count
  before=$(wc -l <"$CLIENT_LOG")
  done_count=$(grep -c -x -F "done $word" "$CLIENT_LOG")
  send "$1"
  wait_for_output "done $word" $((done_count + 1)) || { echo "no answer to: $1"; return; }
  tail -n +"$((before + 1))" "$CLIENT_LOG" | grep -v '^done '
}

# Sums of a cell's pixels, to tell glyphs apart; 0x81AC is the replacement mark.
cell_sum() { "$PROBE" cell "$window" "$1" "$2"; }

start_server
start_client "$DRIVER"
window=$(find_window)

# --- What the window shows the window manager --------------------------------

check "names, protocols and size" "title KIPLO TEXT
class kiplo_win32text kiplo_win32text
protocol WM_DELETE_WINDOW
size 512x424" "$("$PROBE" describe "$window")"

# 28 cells of 16 by 18 cells of 16, centred in 512 x 424.
check "a blank white grid centred on gray" "grid 32 68 480 356
cell 16x16
outside gray
$(ink_map)" "$(settle "grid 32 68 480 356" eval '"$PROBE" grid "$window" | head -n 1'; "$PROBE" grid "$window" | tail -n +2)"

# --- The grid follows the window's size, halves truncated ---------------------

for case in "600 500:grid 76 106 524 394" "513 425:grid 32 68 480 356" "449 289:grid 0 0 448 288"; do
  size=${case%%:*}
  "$PROBE" resize "$window" $size
  check "grid in a ${size/ /x} window" "${case#*:}
outside gray" "$(settle "${case#*:}" eval '"$PROBE" grid "$window" | head -n 1'; "$PROBE" grid "$window" | sed -n 3p)"
done
"$PROBE" resize "$window" 512 424

# --- Cells: each code in its own cell, off-grid writes ignored -----------------

# A at the top left, a comma and a g whose descenders must stay in their cells,
# a double-byte character in the bottom right corner, whose overflow would
# reach the gray, a tab and a space that draw blank, a half-width katakana
# and a kanji beside an empty cell.
for cell in "0 0 0x41" "27 0 0x2C" "0 17 0x67" "27 17 0x82A0" "5 5 0x09" "6 5 0x20" \
            "7 5 0xB1" "8 5 0x889F" "28 0 0x41" "-1 3 0x41" "3 18 0x41" "0 -1 0x41"; do
  send "cell $cell"
done
expected=$(ink_map 0,0 27,0 0,17 27,17 7,5 8,5)
check "ink in exactly the written cells" "$expected" "$(settle "$expected" cell_map "$window")"
check "nothing outside the grid" "outside gray" "$("$PROBE" grid "$window" | sed -n 3p)"

# Codes that code page 932 does not define, a lone lead byte and a code whose
# high byte leads nothing all draw the replacement mark (0x81AC, at 10,10),
# never stray bytes; a defined double-byte code (at 17,10) draws its own glyph.
send "cell 10 10 0x81AC"
column=11
for code in 0x8540 0x82 0x80 0xFD 0x4142 0xF040; do
  send "cell $column 10 $code"
  column=$((column + 1))
done
send "cell 17 10 0x82A0"
expected=$(ink_map 0,0 27,0 0,17 27,17 7,5 8,5 10,10 11,10 12,10 13,10 14,10 15,10 16,10 17,10)
settle "$expected" cell_map "$window" >/dev/null
column=11
for code in 0x8540 0x82 0x80 0xFD 0x4142 0xF040; do
  check "code $code draws the replacement mark" "$(cell_sum 10 10)" "$(cell_sum $column 10)"
  column=$((column + 1))
done
check "a defined double-byte code is no replacement mark" "different" \
  "$([ "$(cell_sum 17 10)" != "$(cell_sum 10 10)" ] && echo different || echo same)"

ask "blank" >/dev/null
check "blank clears every cell" "$(ink_map)" "$(settle "$(ink_map)" cell_map "$window")"

# --- Repaints are merged ----------------------------------------------------

ask "text 0 2 MERGED" >/dev/null
ask "sleep 100" >/dev/null
expected=$(ink_map 0,2 1,2 2,2 3,2 4,2 5,2)
# While changes keep coming the window paints about every 16 ms, so a burst
# may cost one paint more for every 16 ms it lasts; one per change would be
# hundreds of thousands.
for count in 504 1000000; do
  before=$(ask paints)
  took=$(ask "burst $count")
  ask "sleep 100" >/dev/null
  paints=$(( $(ask paints) - before ))
  check "$count changes in $took ms cost one or two paints and one per 16 ms" "yes" \
    "$([ "$paints" -ge 1 ] && [ "$paints" -le $((2 + took / 16)) ] && echo yes || echo "$paints paints")"
  check "the paint after $count changes shows the last state" "$expected" "$(cell_map "$window")"
done

# --- Held buttons, whichever window has the focus -------------------------------

other=$(start_other_window "other") || exit 1
"$PROBE" focus "$other"
for key in "p 2" "space 4" "Escape 8" "e 16" "d 32" "x 64" "s 128" "t 256" "g 512" "v 1024" \
           "f 2048" "a 0" "Return 0"; do
  xdotool keydown ${key% *}
  check "held ${key% *}" "${key#* }" "$(settle "${key#* }" ask scan)"
  xdotool keyup ${key% *}
  check "released ${key% *}" "0" "$(settle 0 ask scan)"
done
xdotool keydown space keydown e
check "Space and E held together" "20" "$(settle 20 ask scan)"
xdotool keyup space keyup e

# --- Typed buttons, only in the screen window ------------------------------------

"$PROBE" focus "$window"
xdotool key a Return
send "wait"
ask "sleep 250" >/dev/null
check "keys that are no button leave wait waiting" "0" "$(grep -c -x 'done wait' "$CLIENT_LOG")"
xdotool key e
wait_for_output "done wait"
check "typed e answers wait" "16" "$(grep -B 1 -x 'done wait' "$CLIENT_LOG" | head -n 1)"

"$PROBE" focus "$other"
xdotool key x
"$PROBE" focus "$window"
for key in "Escape 8" "P 2" "space 4"; do
  xdotool key ${key% *}
  check "typed ${key% *} answers wait" "${key#* }" "$(ask wait)"
done

# --- The close request is ignored ---------------------------------------------

"$PROBE" close "$window"
ask "sleep 100" >/dev/null
check "the window stays after a close request" "1 $window" "$(ask exists) $(find_window)"

# --- Exit removes the window ----------------------------------------------------

send "exit"
finish_client
check "exit ends the driver with 0" "exit 0" "$CLIENT_EXIT"
check "the window is gone after exit" "gone" "$("$PROBE" wait-gone "KIPLO TEXT" 2000 && echo gone)"

# --- No display ------------------------------------------------------------------

for display in "" ":4242"; do
  saved=$DISPLAY
  DISPLAY=$display
  start_client "$DRIVER"
  check "no window with DISPLAY='$display'" "0
0" "$(ask exists; ask "cell 0 0 0x41" ; ask blank; ask scan)"
  send "exit"
  finish_client
  check "exit with DISPLAY='$display'" "exit 0" "$CLIENT_EXIT"
  DISPLAY=$saved
done

# --- The server goes away under a running client -----------------------------

start_client "$DRIVER"
window=$(find_window)
xdotool keydown p
check "P held before the server goes" "2" "$(settle 2 ask scan)"
kill "$SERVER_PID"
check "the window is gone with its server" "0" "$(settle 0 ask exists)"
check "a key held when the server went is released" "0" "$(ask scan)"
ask "cell 1 1 0x42" >/dev/null
ask "blank" >/dev/null
send "exit"
finish_client
check "exit after the server went" "exit 0" "$CLIENT_EXIT"

# --- With a window manager, the frame is part of the outer size --------------

start_server
openbox >/dev/null 2>&1 &
HELPER_PIDS+=($!)
"$PROBE" wait-wm 5000
start_client "$DRIVER"
window=$(find_window)
# The window manager runs on its own time, so these two waits allow it 10 s.
settle_within 10 yes eval '"$PROBE" describe "$window" | grep -q "^frame" && echo yes' >/dev/null
read -r _ left right top bottom < <("$PROBE" describe "$window" | grep '^frame')
check "the window manager drew a frame" "yes" "$([ "${top:-0}" -gt 0 ] && echo yes || echo no)"
expected="size $((512 - left - right))x$((424 - top - bottom))"
check "outer size 512x424 with a ${left:-?},${right:-?},${top:-?},${bottom:-?} frame" "$expected" \
  "$(settle_within 10 "$expected" eval '"$PROBE" describe "$window" | grep "^size"')"
send "exit"
finish_client

finish
