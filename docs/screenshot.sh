#!/usr/bin/env bash
# Makes the pictures of the screen window under a private Xvfb, from anywhere
# after a build (script/test):
#   docs/screenshot.sh          docs/screenshot.png: what a short program prints
#   docs/screenshot.sh example  docs/example.png: the towers of Hanoi
#                               (examples/hanoi.bas) half way through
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
if [ "${1:-}" = example ]; then
  picture=example.png
  echo 'run "hanoi.bas"' >&4
  until grep -q "move 6:" "$work/out"; do sleep 0.05; done
  sleep 0.1
else
  picture=screenshot.png
  cat >&4 <<'BASIC'
cls
print "KIPLO Tiny BASIC"
print "28 x 18 cells",
print "‚±‚ñ‚É‚¿‚Í"
print
for i=1 to 5: print i*i,: next: print
locate 0,17: print "scan=";scan;" tick ok";
BASIC
  sleep 1
fi
"$probe" screenshot "$window" "$work/shot.ppm"
echo exit >&4
pnmtopng "$work/shot.ppm" >"$top/docs/$picture"
echo "wrote docs/$picture"
