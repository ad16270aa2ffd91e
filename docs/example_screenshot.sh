#!/usr/bin/env bash
# Makes docs/example.png: the screen window under a private Xvfb while an
# example program runs, the towers of Hanoi (examples/hanoi.bas) half way
# through. Run from anywhere after a build (script/test).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/script/deps.sh"
kiplo_require_packages xvfb netpbm fonts-ipafont-gothic
kiplo=$top/build/kiplo
probe=$top/build/tests/x11/x11_probe
[ -x "$kiplo" ] && [ -x "$probe" ] || { echo "build first: script/test" >&2; exit 1; }

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 800x600x24 -noreset -nolisten tcp 3>"$work/display" 2>/dev/null &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
until [ -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(head -n 1 "$work/display")"

mkfifo "$work/in"
(cd "$top/examples" && exec "$kiplo" <"$work/in" >"$work/out") &
exec 4>"$work/in"
window=$("$probe" wait-window "KIPLO TEXT" 5000)
echo 'run "hanoi.bas"' >&4
until grep -q "move 6:" "$work/out"; do sleep 0.05; done
sleep 0.1
"$probe" screenshot "$window" "$work/shot.ppm"
echo exit >&4
pnmtopng "$work/shot.ppm" >"$top/docs/example.png"
echo "wrote docs/example.png"
