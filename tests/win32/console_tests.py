#!/usr/bin/env python3
"""The Windows program at a real console under Wine: kiplo.exe runs on a
pseudo-terminal, where Wine gives it a console of its own, which it reads
and writes in UTF-16, leaving the console's code page alone.

Usage: console_tests.py KIPLO_EXE WIN32_PROBE_EXE [CASE...]
(with WINEPREFIX and a running wineserver from the test fixture). Every wait
for output has a limit, so a hang fails the case instead of the run.
"""
import fcntl
import glob
import os
import pty
import re
import select
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "terminal"))
from terminal_test import Failure, check, check_shared_characters, run_cases, wait_until_raw  # noqa: E402

WAIT_LIMIT = 20.0  # seconds to wait for any expected output; Wine starts slowly
CTRL_C = "\x03"

# What Wine's console adds to the terminal's output around what the program
# wrote: cursor shows and hides, cursor moves, and a CR before each CR LF;
# it rings the bell itself rather than pass the BEL on.
# It moves the cursor forward over blanks already on the screen.
TERMINAL_CONTROLS = re.compile(rb"\x1b\[([0-9;?]*)([A-Za-z])|\r(?=\r)")


def plain_text(match):
    if match.group(2) == b"C":
        return b" " * int(match.group(1) or b"1")
    return b""


class Console:
    """One program under Wine on a pseudo-terminal of 80 by 24 cells."""

    def __init__(self, directory, command, cpus=None):
        """[cpus]: the processors its threads may run on; any by default."""
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.master = master

        def prepare():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if cpus is not None:
                os.sched_setaffinity(0, cpus)
        self.process = subprocess.Popen(
            ["wine"] + command, stdin=slave, stdout=slave, stderr=slave, cwd=directory, env=env,
            start_new_session=True, preexec_fn=prepare)
        self.slave_name = os.ttyname(slave)
        os.close(slave)
        self.raw = b""
        self.seen = 0  # how much of the cleaned output earlier expectations used up

    def output(self):
        return TERMINAL_CONTROLS.sub(plain_text, self.raw)

    def expect(self, text, limit=WAIT_LIMIT):
        """Waits until [text] has arrived after what earlier expectations used
        up, for at most [limit] seconds; returns what arrived up to its end."""
        wanted = text.encode("utf-8")
        deadline = time.monotonic() + limit
        while True:
            output = self.output()
            at = output.find(wanted, self.seen)
            if at >= 0:
                chunk = output[self.seen:at + len(wanted)]
                self.seen = at + len(wanted)
                return chunk
            left = deadline - time.monotonic()
            ready = select.select([self.master], [], [], max(0, left))[0] if left > 0 else []
            chunk = b""
            if ready:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:  # the terminal's other end has closed
                    pass
            if not chunk:
                raise Failure("never saw %r; got after the last match:\n%r" % (wanted, output[self.seen:]))
            self.raw += chunk

    def type(self, keys):
        """Types [keys] once Wine's console has the terminal: keys that come
        earlier meet the terminal's own line discipline, which echoes them
        and takes Ctrl-C itself."""
        wait_until_raw(self.slave_name, WAIT_LIMIT, "Wine's console")
        os.write(self.master, keys.encode("utf-8"))

    def skip_output(self):
        """Reads what has arrived, until a moment passes with nothing more,
        and leaves it all behind: the next expectation looks only after it."""
        while select.select([self.master], [], [], 0.2)[0]:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # the terminal's other end has closed
                break
            if not chunk:
                break
            self.raw += chunk
        self.seen = len(self.output())

    def enter(self, keys):
        """Types [keys] and Enter; waits for their echo."""
        self.type(keys + "\r")
        self.expect(keys + "\r\n")

    def line(self, keys, answer):
        """Types [keys] and Enter; waits for [answer] on a line of its own."""
        self.type(keys + "\r")
        return self.expect("\r\n%s\r\n" % answer)

    def quiet(self, keys):
        """Types [keys] and Enter, then a line whose answer shows that the
        first has been dealt with."""
        self.type(keys + "\r")
        self.line("debug 1111*9", "9999")

    def value_of(self, name):
        """Waits for a line "[name]: value" and returns the value."""
        self.expect(name + ": ")
        return self.expect("\r\n")[:-2]

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)


def break_a_running_program(console):
    """Runs a program that loops for ever and breaks it with a Ctrl-C, once
    it is under way: one typed before RUN has started breaks the RUN
    instead, as "Break in 0"."""
    console.enter('10 debug "go"')
    console.enter("20 goto 20")
    console.enter("run")
    console.expect("go\r\n")
    console.type(CTRL_C)
    console.expect("Break in 20\r\nOK\r\n")


def case_ctrl_c_drops_the_typed_line(directory, kiplo, probe):
    console = Console(directory, [kiplo])
    try:
        console.expect("OK\r\n")
        console.type("debug 5")
        console.expect("debug 5")
        console.type(CTRL_C)
        console.expect("\r\n")
        chunk = console.line("debug 7", "7")
        check(b"Syntax Error" not in chunk and b"5" not in chunk.replace(b"debug 5", b""),
              "the half-typed line was kept: %r" % chunk)
        # A running program still breaks, once.
        break_a_running_program(console)
        console.line("debug 8", "8")
    finally:
        console.close()


def ctrl_c_then_type_at_once(console):
    """A line half typed, Ctrl-C, and the next two lines typed straight
    after it, before the console can have settled: both run, whole, and
    nothing of the dropped line is left in either."""
    console.expect("OK\r\n")
    for attempt in range(5):
        console.type("debug 5")
        console.expect("debug 5")
        console.type(CTRL_C)
        time.sleep(0.05)
        console.type("debug %d\r" % (9 + 2 * attempt))
        console.type("debug %d\r" % (10 + 2 * attempt))
        chunk = console.expect("\r\n%d\r\n" % (10 + 2 * attempt))
        answers = re.findall(rb"^(\d+|.*Error.*)\r$", chunk.replace(b"\r\n", b"\r\n\n"), re.M)
        check(answers == [b"%d" % (9 + 2 * attempt), b"%d" % (10 + 2 * attempt)],
              "attempt %d: answers %r in %r" % (attempt, answers, chunk))


def case_ctrl_c_then_typing_at_once(directory, kiplo, probe):
    console = Console(directory, [kiplo])
    try:
        ctrl_c_then_type_at_once(console)
    finally:
        console.close()


def case_ctrl_c_on_a_read_only_console_handle(directory, kiplo, probe):
    # Standard input a console handle that may only be read, as a parent may
    # pass it: nothing can be written into that console's input through it.
    console = Console(directory, [probe, "read-only-console", kiplo])
    try:
        ctrl_c_then_type_at_once(console)
    finally:
        console.close()


def wakeups(pid):
    """The times the threads of process [pid] have gone to sleep and woken
    again so far, all together."""
    total = 0
    for status in glob.glob("/proc/%d/task/*/status" % pid):
        try:
            with open(status) as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches"))
        except OSError:  # a thread that has just ended
            pass
    return total


def case_idle_prompt_sleeps(directory, kiplo, probe):
    # At the prompt nothing runs that the break key could stop, so no
    # thread of the program wakes up while it waits for a line. Wine runs
    # the program's threads as threads of this process.
    console = Console(directory, [kiplo])
    try:
        console.expect("OK\r\n")
        console.line("debug 1", "1")
        time.sleep(0.5)
        before = wakeups(console.process.pid)
        time.sleep(2)
        woken = wakeups(console.process.pid) - before
        check(woken <= 4, "the threads woke %d times in 2 s at the prompt" % woken)
        # A program that runs is still stopped by Ctrl-C, and the prompt after it sleeps again.
        break_a_running_program(console)
        time.sleep(0.5)
        before = wakeups(console.process.pid)
        time.sleep(2)
        woken = wakeups(console.process.pid) - before
        check(woken <= 4, "the threads woke %d times in 2 s at the prompt after a run" % woken)
    finally:
        console.close()


class BusyProcessor:
    """A busy loop on one processor, which the program under test is then
    made to share: its threads are late to their turns, as under load."""

    def __enter__(self):
        self.cpu = min(os.sched_getaffinity(0))
        cpu = self.cpu
        self.loop = subprocess.Popen([sys.executable, "-c", "while True: pass"],
                                     preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
        return self

    def __exit__(self, *exception):
        self.loop.kill()
        self.loop.wait()


def case_ctrl_c_straight_after_a_line_breaks_what_it_starts(directory, kiplo, probe):
    # The line was whole before the Ctrl-C, though the program, busy sharing
    # a processor, may not have taken it yet: it is not dropped, and the
    # break stops what it starts, the RUN itself or the program it runs.
    with BusyProcessor() as busy:
        console = Console(directory, [kiplo], cpus={busy.cpu})
        try:
            console.expect("OK\r\n")
            console.enter("10 goto 10")
            for attempt in range(5):
                console.enter("run")
                console.type(CTRL_C)
                chunk = console.expect("OK\r\n")
                check(re.fullmatch(rb"Break in (10|0)\r\nOK\r\n", chunk), "attempt %d: %r" % (attempt, chunk))
            console.line("debug 8", "8")
        finally:
            console.close()


# How the sessions of the next case end: the keys typed last before EXIT,
# each a chance for an Enter that the program typed into the console to stay
# behind it.
ENDINGS = [
    # name, keys, what the console shows once they have been dealt with
    ("a Ctrl-C while a program runs", ["10 goto 10\r", "run\r", CTRL_C], "Break in 10\r\nOK\r\n"),
    ("a Ctrl-C at the prompt", ["debug 5", CTRL_C], None),
    ("a Ctrl-C just after a line's Enter", ["exit\r" + CTRL_C], None),
]


def type_exit(console):
    """Types EXIT, unless the program has ended, until the console echoes it:
    on a busy machine the terminal may lose keys typed soon after a Ctrl-C
    before they reach Wine's console, whatever program runs there."""
    for attempt in range(5):
        console.skip_output()
        if console.process.poll() is not None:
            return
        try:
            console.type("exit\r")
            console.expect("exit\r\n", limit=3)
            return
        except Failure:
            if console.process.poll() is not None:
                return


def case_no_typed_key_outlives_the_program(directory, kiplo, probe):
    # Every ending, several times over, with the program's threads sharing one
    # processor with a busy loop, so that each Ctrl-C is handled late and at
    # odd moments. The probe, the program's parent, then looks at the console
    # input it would read next.
    with BusyProcessor() as busy:
        for attempt in range(4):
            for name, keys, shown in ENDINGS:
                console = Console(directory, [probe, "leftover-input", kiplo], cpus={busy.cpu})
                try:
                    console.expect("OK\r\n")
                    for typed in keys:
                        console.type(typed)
                        time.sleep(0.3)
                    if shown:
                        console.expect(shown)
                    type_exit(console)
                    left = console.value_of("left")
                    check(left == b"0", "after %s (attempt %d): %s keys left" % (name, attempt, left))
                finally:
                    console.close()


def case_japanese_text_both_ways(directory, kiplo, probe):
    # Typed in UTF-8, it reaches the program as Shift_JIS and comes back; a
    # character that code page 932 lacks makes the line a syntax error.
    console = Console(directory, [kiplo])
    try:
        console.expect("OK\r\n")
        console.enter('10 debug "\u3042\u30ab"')
        console.line("list", '10 debug "\u3042\u30ab"')
        console.line("run", "\u3042\u30ab")
        console.line('debug "\u00e9"', "Syntax Error in 0")
    finally:
        console.close()


def case_shared_table_of_characters(directory, kiplo, probe):
    console = Console(directory, [kiplo])
    try:
        console.expect("OK\r\n")
        check_shared_characters(console, directory, "Syntax Error in 0")
    finally:
        console.close()


def case_overlong_line_refused(directory, kiplo, probe):
    # Longer than the 4096 bytes of waiting input: read to its end in ever
    # smaller reads, and refused whole.
    console = Console(directory, [kiplo])
    try:
        console.expect("OK\r\n")
        console.type("debug 1" + "0" * 5000 + "\r")
        console.expect("Syntax Error in 0\r\n")
        console.line("debug 2", "2")
    finally:
        console.close()


def case_code_pages_stay(directory, kiplo, probe):
    console = Console(directory, [probe, "code-pages", kiplo])
    try:
        before = console.value_of("before")
        console.expect("OK\r\n")
        console.line("debug 1", "1")
        console.type(CTRL_C)
        running = console.value_of("running")
        killed = console.value_of("killed")
        check(running == before, "while it runs: %r, before: %r" % (running, before))
        check(killed == before, "after a forced end: %r, before: %r" % (killed, before))
    finally:
        console.close()


def case_failed_read_ends_the_input(directory, kiplo, probe):
    # A console handle that every read fails on, as a console that has gone
    # away: the failure is the end of the input, which ends the program as
    # EXIT does, not a reason to read again at once for ever.
    console = Console(directory, [probe, "reading-screen-buffer", kiplo])
    try:
        console.expect("OK\r\n")
        try:
            code = console.process.wait(timeout=WAIT_LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure("kiplo.exe reads again and again after a failed read")
        check(code == 0, "exit code %d" % code)
    finally:
        console.close()


CASES = [
    ("ctrl_c_drops_the_typed_line", case_ctrl_c_drops_the_typed_line),
    ("ctrl_c_then_typing_at_once", case_ctrl_c_then_typing_at_once),
    ("ctrl_c_on_a_read_only_console_handle", case_ctrl_c_on_a_read_only_console_handle),
    ("ctrl_c_straight_after_a_line_breaks_what_it_starts", case_ctrl_c_straight_after_a_line_breaks_what_it_starts),
    ("idle_prompt_sleeps", case_idle_prompt_sleeps),
    ("no_typed_key_outlives_the_program", case_no_typed_key_outlives_the_program),
    ("japanese_text_both_ways", case_japanese_text_both_ways),
    ("shared_table_of_characters", case_shared_table_of_characters),
    ("overlong_line_refused", case_overlong_line_refused),
    ("code_pages_stay", case_code_pages_stay),
    ("failed_read_ends_the_input", case_failed_read_ends_the_input),
]


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    kiplo, probe = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    return run_cases(CASES, sys.argv[3:], kiplo, probe)


if __name__ == "__main__":
    sys.exit(main())
