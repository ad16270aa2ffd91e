#!/usr/bin/env python3
"""Times KIPLO from its start to the first "OK" it prints, with its window on
a private Xvfb and without a display, the two taking turns, and reads the
peak resident memory of each. A benchmark, not a test.
  bench/startup.py [KIPLO] [RUNS]   (default build-bench/kiplo, 30 runs)
Needs Xvfb."""

import os
import re
import statistics
import subprocess
import sys
import tempfile
import time


def first_ok_ms(kiplo, env):
    """Milliseconds from spawn to the first OK line; the session then leaves."""
    start = time.perf_counter()
    child = subprocess.Popen([kiplo], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    seen = b""
    while b"OK\n" not in seen:
        chunk = os.read(child.stdout.fileno(), 4096)
        if not chunk:
            sys.exit("KIPLO ended before its first OK")
        seen += chunk
    elapsed = (time.perf_counter() - start) * 1000
    child.communicate(b"exit\n", timeout=10)
    return elapsed


def peak_kib(kiplo, env):
    done = subprocess.run(["/usr/bin/time", "-v", kiplo], input=b"exit\n", capture_output=True, env=env,
                          timeout=30)
    return int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))


def main():
    kiplo = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench/kiplo")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    with tempfile.TemporaryFile() as display_file:
        server = subprocess.Popen(["Xvfb", "-displayfd", str(display_file.fileno()), "-screen", "0",
                                   "1024x768x24", "-noreset", "-nolisten", "tcp"],
                                  pass_fds=[display_file.fileno()], stderr=subprocess.DEVNULL)
        try:
            while True:
                display_file.seek(0)
                number = display_file.read().strip()
                if number:
                    break
                time.sleep(0.02)
            headless = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            windowed = dict(headless, DISPLAY=":" + number.decode())
            times = {"no display": [], "window on Xvfb": []}
            for _ in range(runs):
                times["no display"].append(first_ok_ms(kiplo, headless))
                times["window on Xvfb"].append(first_ok_ms(kiplo, windowed))
            memory = {"no display": peak_kib(kiplo, headless), "window on Xvfb": peak_kib(kiplo, windowed)}
        finally:
            server.kill()
    for name, values in times.items():
        print(f"{name:15} first OK after {statistics.median(values):5.2f} ms "
              f"({min(values):.2f}-{max(values):.2f}), peak {memory[name]:,} KiB")
    ratio = statistics.median(times["window on Xvfb"]) / statistics.median(times["no display"])
    print(f"with a window, the first OK comes after {ratio:.2f}x the time without a display")


if __name__ == "__main__":
    main()
