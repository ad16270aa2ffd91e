#!/bin/sh
# Runs the examples of a Markdown guide: extracts its sessions into a
# transcript and hands that to the transcript runner.
#   run_guide.sh PYTHON GUIDE.md TRANSCRIPT RUNNER KIPLO PROBE
set -e
python=$1 guide=$2 transcript=$3 runner=$4 kiplo=$5 probe=$6
"$python" "$(dirname "$0")/extract.py" "$guide" >"$transcript"
exec "$runner" --kiplo "$kiplo" --probe "$probe" "$transcript"
