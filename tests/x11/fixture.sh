# The shared fixture of the X11 window tests, sourced by the test scripts: a
# private Xvfb server, a client under test fed through a FIFO, checks that show
# expected and actual side by side, and the closing "N passed, N failed" line.
# The caller sets PROBE to the x11_probe program before it starts a server.

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: install Debian's xvfb and xdotool" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kiplo-x11.XXXXXX")
HELPER_PIDS=()
CLIENT_PID=
CLIENT_IN=
CLIENT_LOG=

cleanup() {
  [ -n "$CLIENT_IN" ] && exec {CLIENT_IN}>&-
  [ -n "$CLIENT_PID" ] && kill "$CLIENT_PID" 2>/dev/null
  for pid in "${HELPER_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

. "$(dirname "${BASH_SOURCE[0]}")/../tools/checks.sh"

# Starts an Xvfb on a display number it picks itself, with a screen of
# [size] (default 1024x768), and points DISPLAY at it. -noreset keeps the
# server's state when its last client goes.
start_server() {
  local number_file="$WORK/display.$RANDOM"
  Xvfb -displayfd 1 -screen 0 "${1:-1024x768}x24" -noreset -nolisten tcp >"$number_file" 2>"$WORK/xvfb.log" &
  SERVER_PID=$!
  HELPER_PIDS+=("$SERVER_PID")
  local tries=0
  until [ -s "$number_file" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 250 ] || ! kill -0 "$SERVER_PID" 2>/dev/null; then
      echo "Xvfb did not start:" >&2
      cat "$WORK/xvfb.log" >&2
      exit 1
    fi
    sleep 0.02
  done
  export DISPLAY=":$(head -n 1 "$number_file")"
  "$PROBE" wait-display 5000 || exit 1
  reset_focus
}

# An input focus left at None by an earlier client would drop every key that
# XTEST sends; PointerRoot sends keys to the window under the pointer.
reset_focus() { "$PROBE" focus pointer-root; }

# Starts [command...] with its standard input on a FIFO and its output in a log.
start_client() {
  CLIENT_LOG="$WORK/client.$RANDOM.log"
  local fifo="$WORK/client.$RANDOM.in"
  mkfifo "$fifo"
  "$@" <"$fifo" >"$CLIENT_LOG" 2>&1 &
  CLIENT_PID=$!
  exec {CLIENT_IN}>"$fifo"
}

send() { printf '%s\n' "$1" >&"$CLIENT_IN"; }

# Waits until the client's log holds [text] at least [count] times (default 1);
# false after [seconds] (default 5).
wait_for_output() {
  local text=$1 count=${2:-1} limit=$(( ${3:-5} * 50 )) tries=0
  until [ "$(grep -c -F -- "$text" "$CLIENT_LOG")" -ge "$count" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt "$limit" ] && return 1
    sleep 0.02
  done
}

# Ends the client by closing its input and sets CLIENT_EXIT to "exit CODE";
# a client that has not ended 5 s later is killed.
finish_client() {
  exec {CLIENT_IN}>&-
  CLIENT_IN=
  local tries=0
  while kill -0 "$CLIENT_PID" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 250 ]; then kill -9 "$CLIENT_PID"; break; fi
    sleep 0.02
  done
  wait "$CLIENT_PID"
  CLIENT_EXIT="exit $?"
  CLIENT_PID=
}

# The 18 rows of 28 cells with ink ('#') exactly at the given column,row pairs.
ink_map() {
  awk -v cells="$*" 'BEGIN {
    n = split(cells, list, " ")
    for (i = 1; i <= n; i++) { split(list[i], at, ","); ink[at[1] "," at[2]] = 1 }
    for (row = 0; row < 18; row++) {
      line = ""
      for (column = 0; column < 28; column++) line = line ((column "," row) in ink ? "#" : ".")
      print line
    }
  }'
}

# Runs [command...] until it prints [expected], for at most a second, and
# prints what it printed last. Painting and key events are asynchronous.
settle() { settle_within 1 "$@"; }

# settle with a limit of [seconds], for what waits on another program, such
# as a window manager that is slow to frame a window on a loaded machine.
settle_within() {
  local limit=$(( $1 * 50 )) expected=$2 tries=0 actual
  shift 2
  while :; do
    actual=$("$@")
    [ "$actual" == "$expected" ] || [ "$tries" -gt "$limit" ] && break
    tries=$((tries + 1))
    sleep 0.02
  done
  printf '%s\n' "$actual"
}

# The map of inked cells of [window].
cell_map() { "$PROBE" grid "$1" | tail -n 18; }

# Shows a window of the probe's own, named [title], and prints its id; fails
# the script if no id comes within 5 s.
start_other_window() {
  local id_file="$WORK/other.$RANDOM" pid tries=0
  "$PROBE" other-window "$1" >"$id_file" &
  pid=$!
  HELPER_PIDS+=("$pid")
  until [ -s "$id_file" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 250 ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "the probe's window \"$1\" did not appear" >&2
      exit 1
    fi
    sleep 0.02
  done
  cat "$id_file"
}

find_window() { "$PROBE" wait-window "KIPLO TEXT" 5000; }
