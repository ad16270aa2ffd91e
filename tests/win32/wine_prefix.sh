#!/usr/bin/env bash
# Makes the private Wine prefixes of a test run and keeps one wineserver up
# for each, or ends those servers. The ctest fixture runs "start" before the
# tests under Wine and "stop" after them.
#   wine_prefix.sh start|stop PREFIX...
#   wine_prefix.sh start-fallback-fonts PREFIX
# The second makes a prefix whose Wine sees only the fonts of
# tests/x11/fallback_fonts.sh, whose configuration it writes to
# PREFIX-fonts/fonts.conf; every program run in it needs FONTCONFIG_FILE set
# to that file. (WINEDEBUG and WINEDLLOVERRIDES come from the environment.)
#
# The first window of a server's session fixes the display driver of its
# desktop for as long as the server runs. The transcripts run with no display
# and the window tests on their own Xvfb, so each gets a prefix of its own,
# and wineboot's session is ended before the tests begin.
set -u
action=${1:-}
shift || true
[ $# -gt 0 ] || { echo "usage: wine_prefix.sh start|stop PREFIX..." >&2; exit 2; }

make_prefix() {
  export WINEPREFIX=$1
  # A server left by an earlier run would hold on to the old prefix.
  wineserver -k 2>/dev/null
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # The first start fills the prefix (10 to 20 s).
  wine wineboot.exe --init </dev/null >/dev/null 2>&1
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  [ -s "$WINEPREFIX/system.reg" ] || { echo "wineboot did not make the prefix $WINEPREFIX" >&2; return 1; }
  # Detached from the fixture's output, or ctest would wait for the server.
  # No program runs in the new session here: its first window must be a test's.
  wineserver -p </dev/null >/dev/null 2>&1
}

case $action in
  start)
    unset DISPLAY
    pids=()
    for prefix in "$@"; do
      make_prefix "$prefix" &
      pids+=($!)
    done
    status=0
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    exit $status
    ;;
  start-fallback-fonts)
    unset DISPLAY
    [ $# -eq 1 ] || { echo "usage: wine_prefix.sh start-fallback-fonts PREFIX" >&2; exit 2; }
    . "$(dirname "$0")/../x11/fallback_fonts.sh"
    rm -rf "$1-fonts"
    make_fallback_fonts "$1-fonts" || exit 1
    # Wine registers the fonts it finds when the prefix is made, and keeps them.
    export FONTCONFIG_FILE=$1-fonts/fonts.conf
    make_prefix "$1"
    ;;
  stop)
    for prefix in "$@"; do WINEPREFIX=$prefix wineserver -k 2>/dev/null; done
    exit 0
    ;;
  *)
    echo "usage: wine_prefix.sh start|stop PREFIX..." >&2
    exit 2
    ;;
esac
