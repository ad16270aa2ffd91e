#!/usr/bin/env bash
# The example programs that read `tick`, started at clock readings on both
# sides of zero and across the wrap from 32767 to -32768, with the test key
# pad's clock (tests/tools/fake_keypad.cpp, whose "start" sets the first
# reading and whose "at" counts from it): each must play the same at every
# reading. A program that compares a reading with a fixed number, rather
# than with another reading, stops working for half of the clock's round.
#   clock_readings.sh KEYS_PROBE EXAMPLES_DIR
probe=$(realpath "$1")
examples=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/kiplo-clock.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../tools/checks.sh"

# Positive; negative throughout; crossing 0 half way through a game of hunt
# (3000 ticks); crossing the wrap half way through, and at once.
readings="611 -12760 -1500 31000 32760"

# Runs [example] with the key pad script on standard input; the console's
# output goes to out, the screen's rows to screen.
play() {
  cat >"$work/keypad.txt"
  (cd "$work" && printf 'run "%s/%s"\n' "$examples" "$1" | "$probe" >out 2>screen.dump)
  tr -d '\r' <"$work/out" | tail -n +3 >"$work/console"
  grep '^|' "$work/screen.dump" | sed 's/^|//; s/|$//' >"$work/screen"
}

# Row [row] of the screen, counted from 0, less its trailing blanks. The
# stars are wherever the clock's reading seeded them, on rows 1 to 16.
row() { sed -n "$(($1 + 1))p" "$work/screen" | sed 's/ *$//'; }

for reading in $readings; do
  # Held D walks the @ right, one step every 8 ticks: five steps in 40 ticks.
  play hunt.bas <<SCRIPT
start $reading
at 20 x2
at 60 none
at 100 b
SCRIPT
  check "hunt.bas at $reading: held D walks the @ to 19,9" "                   @" "$(row 9 | tr '*' ' ' | sed 's/ *$//')"
  check "hunt.bas at $reading: one @" 1 "$(grep -o @ "$work/screen" | wc -l | tr -d ' ')"
  check "hunt.bas at $reading: Esc quits" "QUIT" "$(row 8 | grep -o QUIT)"

  # With no button the 30 seconds run out, counted down to 0.
  play hunt.bas <<SCRIPT
start $reading
SCRIPT
  check "hunt.bas at $reading: the time counts down to 0" "SCORE 0             TIME 0" "$(row 0)"
  check "hunt.bas at $reading: the end of the game" "score 0" "$(grep -x 'score 0' "$work/console")"
  check "hunt.bas at $reading: then the time is up" "TIME UP!" "$(row 8 | grep -o 'TIME UP!')"

  # A try of 50 is answered against the number thought of, then Esc gives up.
  play guess.bas <<SCRIPT
start $reading
wait a
wait b
SCRIPT
  check "guess.bas at $reading: the try and the number agree" "agree" "$(awk '
    /^try 1: 50 is too high/ { answer = "high" }
    /^try 1: 50 is too low/ { answer = "low" }
    /^found 50 in 1 tries/ { answer = "found"; number = 50 }
    /^gave up, it was / { number = $5 }
    END {
      ok = number >= 1 && number <= 99 && \
           (answer == "high" && number < 50 || answer == "low" && number > 50 || answer == "found")
      print ok ? "agree" : "disagree: " answer " " number
    }' "$work/console")"
done

finish
