#!/usr/bin/env bash
# Runs the loop, GOSUB, game loop, Mandelbrot and scrolling PRINT workloads
# of bench/programs/page/, each 200 ms or more natively, in the browser page
# on its threaded and its single-thread build and in the native Linux build,
# and reports how much longer the page takes (aim: the threaded build within
# 1.5x, the single-thread one within 3x), then the page's start-up on a
# second visit on either build. A benchmark, not a test: it prints timings,
# the median of RUNS runs each (10 unless told) and their spread.
#   bench/web.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target kiplo -j "$(nproc)" >/dev/null
# Builds the page and installs puppeteer-core, running no tests.
KIPLO_WEB_SETUP_ONLY=1 script/test-web
node bench/web_bench.mjs build/kiplo "$runs" bench/programs/page/{loop,gosub,game,mandel,scroll}.bas
