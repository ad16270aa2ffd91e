#!/usr/bin/env python3
"""The console on pipes that a parent may hand over in an odd state: standard
output left non-blocking, or never read at all. Every line written must
arrive, in order, however late the reader is; and a reader that never reads
must not keep the interpreter alive once SIGTERM has asked it to end.

Usage: pipe_test.py KIPLO [CASE...]
Every wait has a limit, so a hang fails the case instead of the run.
"""
import fcntl
import os
import select
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "terminal"))
from terminal_test import Failure, check, run_cases  # noqa: E402

WAIT_LIMIT = 20.0  # seconds for anything to happen; the sanitizer build is slow
END_LIMIT = 10.0   # seconds from SIGTERM to the exit: the write gives up after 2

LINES = 20000
PROGRAM = b"for i=1 to %d: debug \"line \";i: next\nexit\n" % LINES
ENDLESS = b"10 debug \"line \";i: i=i+1: goto 10\nrun\n"


def start(directory, kiplo, program, non_blocking):
    """Starts [kiplo] reading [program] from a pipe that stays open, writing
    to a pipe whose read end is returned with the process."""
    reader, writer = os.pipe()
    if non_blocking:
        fcntl.fcntl(writer, fcntl.F_SETFL, fcntl.fcntl(writer, fcntl.F_GETFL) | os.O_NONBLOCK)
    process = subprocess.Popen([kiplo], stdin=subprocess.PIPE, stdout=writer, stderr=subprocess.DEVNULL,
                               cwd=directory, env={"PATH": "/usr/bin:/bin"})
    os.close(writer)
    process.stdin.write(program)
    process.stdin.flush()
    return process, reader


def read_all(reader, process):
    """Reads [reader] to its end; fails when that takes too long."""
    deadline = time.monotonic() + WAIT_LIMIT
    chunks = []
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([reader], [], [], left)[0]:
            raise Failure("the output did not end; %d bytes so far" % sum(map(len, chunks)))
        chunk = os.read(reader, 65536)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


def wait_for_exit(process, limit, what):
    try:
        return process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        raise Failure("kiplo did not end %s" % what)


def case_late_reader_gets_every_line(directory, kiplo):
    # The reader comes half a second late: by then the pipe has long been
    # full, and a non-blocking one refuses the writes meanwhile.
    for non_blocking in (True, False):
        process, reader = start(directory, kiplo, PROGRAM, non_blocking)
        try:
            time.sleep(0.5)
            output = read_all(reader, process)
            code = wait_for_exit(process, WAIT_LIMIT, "after its output")
            lines = [line.rstrip(b"\r") for line in output.split(b"\n")]
            wanted = [b"line %d" % i for i in range(1, LINES + 1)]
            check(lines[2] == b"OK", "no OK after the banner: %r" % lines[:3])
            got = lines[3:3 + LINES]
            check(got == wanted, "non-blocking %s: %d lines of %d arrived, the first wrong one %r" % (
                non_blocking, sum(1 for a, b in zip(got, wanted) if a == b), LINES,
                next((a for a, b in zip(got, wanted) if a != b), None)))
            check(code == 0, "exit code %d" % code)
        finally:
            process.kill()
            process.wait()
            os.close(reader)


def wait_until_full(reader, process):
    """Waits until the pipe at [reader] holds as much as it takes, so that
    the interpreter's next write waits for a reader."""
    deadline = time.monotonic() + WAIT_LIMIT
    held = -1
    while time.monotonic() < deadline:
        time.sleep(0.2)
        now = int.from_bytes(fcntl.ioctl(reader, 0x541B, b"\0" * 4), sys.byteorder)  # FIONREAD
        if now > 0 and now == held:
            return
        held = now
    raise Failure("the pipe never filled")


def case_sigterm_ends_a_write_nobody_reads(directory, kiplo):
    for non_blocking in (False, True):
        process, reader = start(directory, kiplo, ENDLESS, non_blocking)
        try:
            wait_until_full(reader, process)
            process.send_signal(signal.SIGTERM)
            code = wait_for_exit(process, END_LIMIT, "after SIGTERM (non-blocking %s)" % non_blocking)
            check(code == 0, "exit code %d" % code)
        finally:
            process.kill()
            process.wait()
            os.close(reader)


CASES = [(name[len("case_"):], value) for name, value in list(globals().items()) if name.startswith("case_")]


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    return run_cases(CASES, sys.argv[2:], os.path.abspath(sys.argv[1]))


if __name__ == "__main__":
    sys.exit(main())
