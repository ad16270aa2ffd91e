#!/usr/bin/env bash
# Times the statement loop of the Windows program under Wine against the Linux
# program, both with no display. Two measures: hyperfine over the whole process
# for 1,000,000 passes of a FOR loop with an assignment (start-up under Wine
# included), and the program's own tick count around 10,000,000 such passes,
# which leaves start-up out. A benchmark, not a test.
#   bench/wine_loop.sh [path/to/kiplo] [path/to/kiplo.exe]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kiplo=$(realpath "${1:-$here/../build/kiplo}")
kiplo_exe=$(realpath "${2:-$here/../build-win/kiplo.exe}")
RUNS=10
. "$here/../script/deps.sh"
kiplo_require_packages hyperfine wine wine64

work=$(mktemp -d "${TMPDIR:-/tmp}/kiplo-bench.XXXXXX")
export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
"$here/../tests/win32/wine_prefix.sh" start "$WINEPREFIX"

printf '%s\n' '10 for j=1 to 100' '20 for i=1 to 10000' '30 a=i' '40 next' '50 next' 'run' 'exit' >"$work/whole.bas"
printf '%s\n' '10 t=tick' '20 for j=1 to 1000' '30 for i=1 to 10000' '40 a=i' '50 next' '60 next' \
  '70 debug tick-t' 'run' 'exit' >"$work/loop.bas"

hyperfine -N --warmup 2 --runs "$RUNS" --export-json "$work/whole.json" \
  -n linux "sh -c 'env -u DISPLAY $kiplo < $work/whole.bas > /dev/null'" \
  -n wine "sh -c 'env -u DISPLAY wine $kiplo_exe < $work/whole.bas > /dev/null'" >/dev/null
python3 - "$work/whole.json" <<'PY'
import json, sys
# The fastest run is the one least disturbed by the rest of the machine.
t = {r["command"]: min(r["times"]) for r in json.load(open(sys.argv[1]))["results"]}
print(f"1,000,000 passes, whole process: linux {t['linux'] * 1000:.1f} ms, wine {t['wine'] * 1000:.1f} ms,"
      f" wine / linux = {t['wine'] / t['linux']:.2f}")
PY

# The two take turns, so that a change in the machine's load falls on both.
for run in $(seq "$RUNS"); do
  echo "linux $(env -u DISPLAY "$kiplo" <"$work/loop.bas" | tr -d '\r' | grep -x '[0-9]*')"
  echo "wine $(env -u DISPLAY wine "$kiplo_exe" <"$work/loop.bas" | tr -d '\r' | grep -x '[0-9]*')"
done | awk -v runs="$RUNS" '
  { if (!($1 in best) || $2 < best[$1]) best[$1] = $2 }
  END {
    printf "10,000,000 passes, the loop alone (fastest of %d): linux %d ms, wine %d ms, wine / linux = %.2f\n",
      runs, best["linux"] * 10, best["wine"] * 10, best["wine"] / best["linux"]
  }'
