#!/usr/bin/env bash
# Runs the loop and GOSUB workloads in the browser page, on its threaded and
# its single-thread build, and in the native Linux build, and reports how
# much longer the page takes (aim: the threaded build within 1.5x), then the
# page's start-up on a second visit on either build. A benchmark, not a
# test: it prints timings, the fastest of RUNS runs each.
#   bench/web.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target kiplo -j "$(nproc)" >/dev/null
# Builds the page and installs puppeteer-core, running no tests.
KIPLO_WEB_SETUP_ONLY=1 script/test-web
node bench/web_bench.mjs build/kiplo "$runs" bench/programs/loop.bas bench/programs/gosub.bas
