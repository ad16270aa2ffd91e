#!/usr/bin/env bash
# The example programs in the real screen window, under a private Xvfb
# server: each is run from its file by the interpreter as shipped, with the
# buttons typed or held through XTEST, and the cells of the window that hold
# ink must be those of the screen the program leaves. Where the program draws
# the same screen every run, that screen comes from the test build's screen
# dump of the same program; where it depends on the clock, fixed rows do.
# Usage: examples_tests.sh KIPLO KEYS_PROBE X11_PROBE EXAMPLES_DIR
set -u
KIPLO=$(realpath "$1")
KEYS_PROBE=$(realpath "$2")
PROBE=$(realpath "$3")
EXAMPLES=$(realpath "$4")
. "$(dirname "$0")/fixture.sh"

# The ink map of the screen that [example] leaves, from the test build's dump
# of its screen. A blank cell, and the double-byte space 0x8140, have no ink.
expected_ink() {
  (cd "$WORK" && rm -f keypad.txt && printf 'run "%s"\n' "$EXAMPLES/$1" | "$KEYS_PROBE" 2>&1 >/dev/null) |
    grep '^|' | awk '{
      line = substr($0, 2, length($0) - 2); out = ""
      while (line != "") {
        c = substr(line, 1, 1)
        if (c == "\\") {
          kind = substr(line, 2, 1)
          if (kind == "x") { code = substr(line, 3, 2); line = substr(line, 5) }
          else if (kind == "w") { code = substr(line, 3, 4); line = substr(line, 7) }
          else { code = "5c"; line = substr(line, 3) }
          out = out (code == "20" || code == "00" || code == "8140" ? "." : "#")
        } else {
          out = out (c == " " ? "." : "#"); line = substr(line, 2)
        }
      }
      print out
    }'
}

# The ink map of plain ASCII rows, given one argument a row.
text_ink() {
  local row
  for row in "$@"; do
    printf '%-28s\n' "$row" | sed 's/[^ ]/#/g; s/ /./g'
  done
}

# The window's ink map, where ink in a cell that should be blank counts as
# blank when the cell above or below should have ink: a tall glyph (a "|",
# the marks of a kana) may reach a pixel or two into its neighbour.
ink_like() {
  local expected=$1
  cell_map "$window" | awk -v expected="$expected" 'BEGIN { split(expected, want, "\n") }
    { row[NR] = $0 }
    END {
      for (r = 1; r <= 18; r++) {
        line = ""
        for (c = 1; c <= 28; c++) {
          got = substr(row[r], c, 1)
          if (got == "#" && substr(want[r], c, 1) == "." &&
              (substr(want[r - 1], c, 1) == "#" || substr(want[r + 1], c, 1) == "#")) got = "."
          line = line got
        }
        print line
      }
    }'
}

# Starts the interpreter on [example] and waits for its window.
start_example() {
  start_client "$KIPLO"
  window=$(find_window)
  send "run \"$EXAMPLES/$1\""
}

# The rows [first] to [last] (counted from 0) of the window's ink map.
window_rows() { cell_map "$window" | sed -n "$(($1 + 1)),$(($2 + 1))p"; }

# The cells [columns] (as cut counts them, from 1) of row [row].
window_cells() { window_rows "$1" "$1" | cut -c "$2"; }

start_server

# --- Programs that draw the same screen every run ---------------------------------

for example in primes.bas hanoi.bas kanji.bas; do
  start_example "$example"
  wait_for_output "OK" 2 20 || echo "$example did not end" >&2
  expected=$(expected_ink "$example")
  check "$example leaves its screen in the window" "$expected" "$(settle "$expected" ink_like "$expected")"
  send exit
  finish_client
done

start_example bounce.bas
border=$(text_ink "============================")
check "bounce.bas draws the top of its box" "$border" "$(settle "$border" window_rows 1 1)"
check "bounce.bas draws the bottom of its box" "$border" "$(settle "$border" window_rows 16 16)"
wait_for_output "bounces in 250 frames" 1 20 || echo "bounce.bas did not end" >&2
expected=$(expected_ink bounce.bas)
check "bounce.bas ends with its count" "$expected" "$(settle "$expected" ink_like "$expected")"
send exit
finish_client

# --- Programs that read buttons ---------------------------------------------------

# guess.bas picks its number from the clock, so only the rows above the
# tries are known: Space tries 50, then Esc gives up.
start_example guess.bas
# The focus can only be given to the window once the server has mapped it.
sleep 0.5
"$PROBE" focus "$window"
sleep 0.3
xdotool key space
wait_for_output "try 1: 50 is too" || echo "guess.bas did not take the try" >&2
xdotool key Escape
wait_for_output "gave up" || echo "guess.bas did not give up" >&2
expected=$(text_ink "   GUESS MY NUMBER (1-99)" "" "E/X +1/-1     D/S +10/-10" "Space: try    Esc: give up" "" \
  "You have 7 tries." "" "Your guess: 50")
check "guess.bas in the window" "$expected" "$(settle "$expected" window_rows 0 7)"
send exit
finish_client

# hunt.bas puts its stars where the clock says; the help row and the @'s
# start are fixed, and Esc held quits.
start_example hunt.bas
sleep 0.5
expected=$(text_ink "EDXS:move Spc:pick Esc:quit")
check "hunt.bas shows its help row" "$expected" "$(settle "$expected" window_rows 17 17)"
check "hunt.bas shows the @ at 14,9" "#" "$(settle "#" window_cells 9 15)"
xdotool keydown Escape
wait_for_output "score 0" || echo "hunt.bas did not quit" >&2
xdotool keyup Escape
check "hunt.bas quits on Esc" "####" "$(settle "####" window_cells 8 13-16)"
send exit
finish_client

finish
