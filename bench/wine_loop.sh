#!/usr/bin/env bash
# Times the statement loop of the Windows program under Wine against the Linux
# program: 1,000,000 passes of a FOR loop with an assignment, whole process,
# with no display, and an empty run of each to show what start-up costs.
# A benchmark, not a test: it prints timings and the ratio of the two.
#   bench/wine_loop.sh [path/to/kiplo] [path/to/kiplo.exe]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kiplo=$(realpath "${1:-$here/../build/kiplo}")
kiplo_exe=$(realpath "${2:-$here/../build-win/kiplo.exe}")
. "$here/../script/deps.sh"
kiplo_require_packages hyperfine wine wine64

work=$(mktemp -d "${TMPDIR:-/tmp}/kiplo-bench.XXXXXX")
export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot.exe --init </dev/null >/dev/null 2>&1

printf '%s\n' '10 for j=1 to 100' '20 for i=1 to 10000' '30 a=i' '40 next' '50 next' 'run' 'exit' >"$work/loop.bas"
printf '%s\n' 'exit' >"$work/empty.bas"

hyperfine -N --warmup 2 --runs 10 --export-json "$work/times.json" \
  -n linux "sh -c 'env -u DISPLAY $kiplo < $work/loop.bas > /dev/null'" \
  -n wine "sh -c 'env -u DISPLAY wine $kiplo_exe < $work/loop.bas > /dev/null'" \
  -n "linux start-up" "sh -c 'env -u DISPLAY $kiplo < $work/empty.bas > /dev/null'" \
  -n "wine start-up" "sh -c 'env -u DISPLAY wine $kiplo_exe < $work/empty.bas > /dev/null'" >/dev/null
python3 - "$work/times.json" <<'PY'
import json, sys
# The fastest run is the one least disturbed by the rest of the machine.
t = {r["command"]: min(r["times"]) for r in json.load(open(sys.argv[1]))["results"]}
for name, seconds in t.items():
    print(f"  {name:15} {seconds * 1000:8.1f} ms")
print(f"  whole process: wine / linux = {t['wine'] / t['linux']:.2f}")
loop_linux = t["linux"] - t["linux start-up"]
loop_wine = t["wine"] - t["wine start-up"]
print(f"  loop alone (start-up taken off): wine / linux = {loop_wine / loop_linux:.2f}")
PY
