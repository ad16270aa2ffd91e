#!/bin/sh
# Replays the seed corpus, then runs a fixed number of inputs from seed 1.
#   fixed_run.sh FUZZER SOURCE_DIR WORK_DIR RUNS
# New inputs go to a corpus under WORK_DIR that starts empty each time, so the
# run is the same every time; a crash report lands in WORK_DIR as well, and
# so does the scratch directory of files, which a crash leaves behind.
set -eu
fuzzer=$1 source=$2 work=$3 runs=$4
rm -rf "$work"
mkdir -p "$work/corpus" "$work/tmp"
TMPDIR=$work/tmp exec "$fuzzer" -seed=1 -runs="$runs" -max_len=4096 -timeout=20 -print_final_stats=1 \
  -dict="$source/kiplo.dict" -artifact_prefix="$work/" "$work/corpus" "$source/corpus"
