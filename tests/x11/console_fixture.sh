# Helpers for the tests that talk to an interpreter through its console,
# sourced after fixture.sh: a marker that shows everything typed before it has
# run, and the console output of one typed line. MARK_SECONDS (default 5) is
# how long a marker may take to come back.

marker=0

# Sends a DEBUG of a fresh marker and waits until the console shows it, so
# that everything typed before has been carried out.
mark() {
  marker=$((marker + 1))
  send "debug -$marker"
  wait_for_output "-$marker" 1 "${MARK_SECONDS:-5}" || echo "no marker -$marker" >&2
}

# What the console showed after its first [count] lines, less prompts,
# markers and line ends.
output_since() { tail -n +"$(($1 + 1))" "$CLIENT_LOG" | tr -d '\r' | grep -v -x -e '-[0-9]*' -e OK; }

# Sends [line] and prints what it wrote to the console.
ask() {
  local before
  before=$(wc -l <"$CLIENT_LOG")
  send "$1"
  mark
  output_since "$before"
}
