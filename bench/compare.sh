#!/usr/bin/env bash
# Times KIPLO against the other interpreters a user could pick on Debian
# (brandy, yabasic, python3) on the same small programs. A benchmark, not a
# test: it prints timings and the speed-up over the fastest of the others.
#   bench/compare.sh [path/to/kiplo]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kiplo=${1:-$here/../build/kiplo}
. "$here/../script/deps.sh"
kiplo_require_packages hyperfine brandy yabasic python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for program in "$here"/programs/*.bas; do
  name=$(basename "$program" .bas)
  { cat "$program"; echo run; } >"$work/$name.in"
  echo "== $name"
  hyperfine -N --warmup 2 --runs 20 --export-json "$work/$name.json" \
    -n kiplo "sh -c '$kiplo < $work/$name.in'" \
    -n brandy "brandy -quit $here/programs/$name.bbc" \
    -n yabasic "yabasic $here/programs/$name.yab" \
    -n python3 "python3 $here/programs/$name.py" >/dev/null
  python3 - "$work/$name.json" <<'PY'
import json, sys
# The fastest run is the one least disturbed by the rest of the machine, so
# the comparison uses it; the median shows how noisy the machine was.
results = {r["command"]: (min(r["times"]), r["median"]) for r in json.load(open(sys.argv[1]))["results"]}
for name, (fastest, median) in results.items():
    print(f"  {name:8} {fastest * 1000:8.1f} ms fastest, {median * 1000:8.1f} ms median")
others = min(fastest for name, (fastest, _) in results.items() if name != "kiplo")
print(f"  kiplo is {others / results['kiplo'][0]:.2f}x the fastest other")
PY
done
