#!/usr/bin/env bash
# Times 10,000 PRINTs of a short text, which scroll the screen on every line
# after the 18th, with the screen window open on a private Xvfb and without
# any display. The window has its own thread and the interpreter only flags
# repaints, so the two should be within about 10% of each other.
#
# Two measures: hyperfine over the whole run (start-up, the PRINTs, EXIT), and
# the program's own tick count around the loop, taken once the window is up.
# Usage: bench/window_print.sh [KIPLO] (default build/kiplo); needs Xvfb and hyperfine.
set -euo pipefail
KIPLO=$(realpath "${1:-build/kiplo}")
RUNS=30
work=$(mktemp -d "${TMPDIR:-/tmp}/kiplo-bench.XXXXXX")
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

printf '%s\n' '10 for I=1 to 10000' '20 print "HELLO, WORLD"' '30 next' 'run' 'exit' >"$work/whole.bas"
# Half a second first, so that the window is surely shown before the clock starts.
printf '%s\n' '10 waitvb 50' '20 T=tick' '30 for I=1 to 10000' '40 print "HELLO, WORLD"' '50 next' \
  '60 debug tick-T' 'run' 'exit' >"$work/loop.bas"

Xvfb -displayfd 1 -screen 0 1024x768x24 -noreset -nolisten tcp >"$work/display" 2>/dev/null &
server=$!
until [ -s "$work/display" ]; do sleep 0.02; done
display=":$(head -n 1 "$work/display")"

hyperfine --warmup 3 --runs "$RUNS" \
  -n "no display" "env -u DISPLAY $KIPLO < $work/whole.bas > /dev/null" \
  -n "window on Xvfb" "env DISPLAY=$display $KIPLO < $work/whole.bas > /dev/null"

# The two settings take turns, so that a change in the machine's load falls on both.
for run in $(seq "$RUNS"); do
  echo "none $(env -u DISPLAY "$KIPLO" <"$work/loop.bas" | tr -d '\r' | grep -x '[0-9]*')"
  echo "window $(env DISPLAY="$display" "$KIPLO" <"$work/loop.bas" | tr -d '\r' | grep -x '[0-9]*')"
done | awk -v runs="$RUNS" '
  { total[$1] += $2 * 10 }
  END {
    printf "loop of 10,000 PRINTs, mean of %d runs: no display %.1f ms, window %.1f ms (%+.1f%%)\n",
      runs, total["none"] / runs, total["window"] / runs, (total["window"] / total["none"] - 1) * 100
  }'
