#!/usr/bin/env python3
"""The console at a terminal: line editing, history, Ctrl-C and Ctrl-D, and
the UTF-8 conversion. kiplo runs on a pseudo-terminal, as a user would run it,
with its home and state directory in a fresh temporary directory each time.

Usage: terminal_test.py KIPLO [CASE...]
Every wait for output has a limit, so a hang fails the case instead of the
run; nothing here measures how fast anything is.
"""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import traceback

KIPLO = None
WAIT_LIMIT = 10.0  # seconds to wait for any expected output

UP, DOWN, LEFT, RIGHT = "\033[A", "\033[B", "\033[D", "\033[C"
HOME, END, DELETE = "\033[H", "\033[F", "\033[3~"
CTRL_A, CTRL_C, CTRL_D, CTRL_E = "\x01", "\x03", "\x04", "\x05"
CTRL_K, CTRL_U, CTRL_W = "\x0b", "\x15", "\x17"


class Failure(Exception):
    pass


def wait_until_raw(slave_name, limit, reader):
    """Waits until [reader] has the terminal [slave_name], with echo and line
    buffering off; fails after [limit] seconds."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        fd = os.open(slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            flags = termios.tcgetattr(fd)[3]
        finally:
            os.close(fd)
        if not flags & (termios.ICANON | termios.ECHO):
            return
        time.sleep(0.01)
    raise Failure("%s never took the terminal" % reader)


class Session:
    """One run of kiplo on a pseudo-terminal of 80 by 24 cells."""

    def __init__(self, directory, locale="C.UTF-8", state=None, stdout_pipe=False):
        self.directory = directory
        env = {"PATH": "/usr/bin:/bin", "TERM": "xterm", "LANG": locale, "HOME": directory}
        if state is not None:
            env["XDG_STATE_HOME"] = state
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.master = master
        self.pipe = None
        stdout = slave
        if stdout_pipe:
            self.pipe, stdout = os.pipe()
        self.process = subprocess.Popen(
            [KIPLO], stdin=slave, stdout=stdout, stderr=slave, cwd=directory, env=env,
            start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.slave_name = os.ttyname(slave)
        os.close(slave)
        if stdout_pipe:
            os.close(stdout)
        self.output = b""  # everything the terminal received
        self.seen = 0      # how much of it earlier expectations used up
        self.expect("OK")

    def wait_ready(self):
        """Waits until the line editor has the terminal. Keys that come
        earlier meet the terminal's own line discipline, which would take
        Backspace, Ctrl-U or Ctrl-D itself."""
        wait_until_raw(self.slave_name, WAIT_LIMIT, "the line editor")

    def type(self, keys):
        os.write(self.master, keys.encode("utf-8") if isinstance(keys, str) else keys)

    def _read_some(self, deadline):
        source = self.pipe if self.pipe is not None else self.master
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([source], [], [], left)
        if not ready:
            return False
        try:
            chunk = os.read(source, 4096)
        except OSError:  # the terminal's other end has closed
            chunk = b""
        if not chunk:
            return False
        self.output += chunk
        return True

    def expect(self, text):
        """Waits until [text] has arrived after what earlier expectations
        used up; returns what arrived up to its end."""
        wanted = text.encode("utf-8") if isinstance(text, str) else text
        deadline = time.monotonic() + WAIT_LIMIT
        while True:
            at = self.output.find(wanted, self.seen)
            if at >= 0:
                chunk = self.output[self.seen:at + len(wanted)]
                self.seen = at + len(wanted)
                return chunk
            if not self._read_some(deadline):
                raise Failure("never saw %r; got after the last match:\n%r" % (wanted, self.output[self.seen:]))

    def line(self, keys, result):
        """Types [keys] and Enter; waits for [result] on a line of its own."""
        self.wait_ready()
        self.type(keys + "\r")
        return self.expect(b"\n" + (result.encode("utf-8") if isinstance(result, str) else result) + b"\r")

    def quiet(self, keys):
        """Types [keys] and Enter, then a line whose answer shows that the
        first has been dealt with; returns everything in between."""
        self.wait_ready()
        self.type(keys + "\r")
        self.expect("\n")
        return self.line("debug 1111*9", "9999")

    def finish(self):
        """Ends the run with Ctrl-D on an empty line; returns the exit code."""
        self.wait_ready()
        self.type(CTRL_D)
        return self.wait_exit()

    def wait_exit(self):
        deadline = time.monotonic() + WAIT_LIMIT
        while self._read_some(deadline):
            pass
        try:
            return self.process.wait(timeout=max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            raise Failure("kiplo did not end")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        if self.pipe is not None:
            os.close(self.pipe)


def check(condition, message):
    if not condition:
        raise Failure(message)


def history_entries(path):
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    return [line for line in lines[1:] if line]  # the first line names the format


# ---------------------------------------------------------------------------
# Line editing: each typed key sequence must leave exactly the line whose
# answer is given. The answer never appears in what was typed.

EDITING_CASES = [
    # keys, answer
    ("debug 12+9" + LEFT * 2 + "\x7f" + RIGHT + DELETE + "50", "51"),  # Left, Backspace, Right, Delete
    ("1+2" + HOME + "debug " + END + "0", "21"),                       # Home and End
    ("1+2" + "\033OH" + "debug " + "\033OF" + "1", "22"),              # the same keys in application mode
    ("2+2" + "\033[1~" + "debug " + "\033[4~" + "1", "23"),            # and as a multiplexer sends them
    ("3*3" + CTRL_A + "debug " + CTRL_E + "1", "93"),                  # Ctrl-A and Ctrl-E
    ("debug 7*11+5" + LEFT * 2 + CTRL_K, "77"),                        # Ctrl-K cuts to the end
    ("junkdebug 9*9" + CTRL_A + RIGHT * 4 + CTRL_U, "81"),             # Ctrl-U cuts to the start
    ("debug 5*5 junk" + CTRL_W, "25"),                                 # Ctrl-W cuts a word
    ("xdebug 6+6" + CTRL_A + CTRL_D, "12"),                            # Ctrl-D in a line deletes
]


def case_editing_keys(directory):
    session = Session(directory)
    try:
        for keys, answer in EDITING_CASES:
            chunk = session.line(keys, answer)
            check(b"Syntax Error" not in chunk, "%r: %r" % (keys, chunk))
        check(session.finish() == 0, "exit code")
    finally:
        session.close()


def case_history_in_session(directory):
    session = Session(directory)
    try:
        session.line("debug 300+33", "333")
        session.line("debug 400+44", "444")
        session.line(UP, "444")             # the last line again
        session.line(UP + UP, "333")        # the one before: a repeat of the last line is not kept
        session.line(UP * 3 + DOWN, "444")  # the recalled line is kept as the newest
        session.quiet("")                   # an empty line is not kept, nor the check after it
        session.line(UP * 2, "444")
        check(session.finish() == 0, "exit code")
    finally:
        session.close()


def case_history_across_runs(directory):
    state = os.path.join(directory, "state")
    first = Session(directory, state=state)
    try:
        first.line("debug 4000+444", "4444")
        check(first.finish() == 0, "exit code of the first run")
    finally:
        first.close()
    path = os.path.join(state, "kiplo", "history")
    check(os.path.isfile(path), "no history file at %s" % path)
    second = Session(directory, state=state)
    try:
        second.line(UP, "4444")
        check(second.finish() == 0, "exit code of the second run")
    finally:
        second.close()
    # Without XDG_STATE_HOME the file is in the home directory's state
    # directory, made with its parents.
    third = Session(directory)
    try:
        third.line("debug 5000+555", "5555")
        third.finish()
    finally:
        third.close()
    check(os.path.isfile(os.path.join(directory, ".local", "state", "kiplo", "history")),
          "no history file under HOME")


def case_history_limit(directory):
    state = os.path.join(directory, "state")
    os.makedirs(os.path.join(state, "kiplo"))
    path = os.path.join(state, "kiplo", "history")
    with open(path, "w") as f:
        f.write("_HiStOrY_V2_\n" + "".join("debug\\040%d\n" % i for i in range(1200)))
    session = Session(directory, state=state)
    try:
        session.line(UP, "1199")
        session.line("debug 6000+666", "6666")
        session.finish()
    finally:
        session.close()
    entries = history_entries(path)
    check(len(entries) == 1000, "%d lines kept" % len(entries))
    check(b"6000" in entries[-1], "last line %r" % entries[-1])


def case_history_file_unusable(directory):
    # The state directory is a file: no history file can be read or made.
    state = os.path.join(directory, "state")
    with open(state, "w") as f:
        f.write("not a directory\n")
    session = Session(directory, state=state)
    try:
        chunk = session.line("debug 7000+777", "7777")
        session.line(UP, "7777")  # the session still has its own history
        check(session.finish() == 0, "exit code")
        check(b"rror" not in session.output and b"istory" not in session.output,
              "a word about the history file: %r" % session.output)
    finally:
        session.close()


def case_ctrl_c_and_ctrl_d(directory):
    session = Session(directory)
    try:
        # At the prompt, Ctrl-C drops the half-typed line and takes the break
        # with it: the next line runs in full.
        session.wait_ready()
        session.type("debug 1+")
        session.expect("1+")
        session.type(CTRL_C)
        session.expect("^C\r\n")
        chunk = session.line("debug 2+2", "4")
        check(b"Break" not in chunk and b"Syntax" not in chunk, repr(chunk))
        # While a program runs, Ctrl-C is the break button.
        session.quiet("10 debug 4321")
        session.quiet("20 goto 20")
        session.line("run", "4321")
        session.type(CTRL_C)
        # The terminal echoes ^C; the message starts a line of its own.
        session.expect("^C\r\nBreak in 20")
        session.expect("OK")
        session.line("debug 3+3", "6")
        # Ctrl-D on an empty line ends the interpreter as EXIT does.
        check(session.finish() == 0, "exit code")
    finally:
        session.close()


def case_end_signals(directory):
    # SIGTERM and SIGHUP while the line editor has the terminal end the run
    # as Ctrl-D does, and the terminal is left as it was found: echo and
    # line buffering on again.
    for number in (signal.SIGTERM, signal.SIGHUP):
        session = Session(directory)
        try:
            session.wait_ready()
            session.type("debug 1+")
            session.expect("1+")
            session.process.send_signal(number)
            check(session.wait_exit() == 0, "exit code after %s" % number.name)
            fd = os.open(session.slave_name, os.O_RDWR | os.O_NOCTTY)
            try:
                flags = termios.tcgetattr(fd)[3]
            finally:
                os.close(fd)
            check(flags & termios.ICANON and flags & termios.ECHO,
                  "the terminal was left without echo after %s" % number.name)
        finally:
            session.close()


def case_output_without_line_end(directory):
    session = Session(directory)
    try:
        # Text with no line end shows while the program waits for a button
        # or runs on, and stands before the ^C that stops it, as it was typed.
        for shown, program in (("press", ['10 debug "press";wait']),
                               ("loop", ['10 debug "loop";', "20 goto 20"])):
            session.quiet("new")
            for line in program:
                session.quiet(line)
            session.wait_ready()
            session.type("run\r")
            session.expect(shown)
            session.type(CTRL_C)
            chunk = session.expect("Break in ")
            check(chunk == b"^C\r\nBreak in ", repr(chunk))
            session.expect("OK")
        check(session.finish() == 0, "exit code")
    finally:
        session.close()


def case_line_length(directory):
    session = Session(directory)
    try:
        # 255 bytes are taken, 256 refused; at a UTF-8 terminal the bytes are
        # counted after conversion, two for each of these characters.
        check(b"Syntax" not in session.quiet("1 rem" + "x" * 250), "255 bytes refused")
        session.line("2 rem" + "x" * 251, "Syntax Error in 0\a")
        check(b"Syntax" not in session.quiet("3 rem" + "あ" * 125), "255 converted bytes refused")
        session.line("4 rem" + "あ" * 126, "Syntax Error in 0\a")
        listing = session.quiet("list")
        check(("\n1 rem" + "x" * 250 + "\r").encode() in listing, "line 1 not stored")
        check(("\n3 rem" + "あ" * 125 + "\r").encode() in listing, "line 3 not stored")
        check(b"2 rem" not in listing and b"4 rem" not in listing, "a refused line stored")
    finally:
        session.close()


# ---------------------------------------------------------------------------
# Japanese text at a UTF-8 terminal

SHIFT_JIS_CHARACTERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shift_jis",
                                    "characters.txt")
UTF8_MARK = b"\xef\xbb\xbf"


def shift_jis_characters():
    """The rows of the table of characters that every build converts alike:
    (text or None, Shift_JIS bytes or None, what a console shows)."""
    def unescape(field):
        return re.sub(r"\\u([0-9A-Fa-f]{4})", lambda match: chr(int(match.group(1), 16)), field)
    rows = []
    with open(SHIFT_JIS_CHARACTERS, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            text, hex_bytes, shown = line.split("\t")
            text = None if text == "-" else unescape(text)
            data = None if hex_bytes == "-" else bytes.fromhex(hex_bytes)
            rows.append((text, data, text if shown == "=" else unescape(shown)))
    return rows


def check_shared_characters(session, directory, syntax_error):
    """Types every text of the table as DEBUG shows it, then stores each as a
    remark, typed and from a UTF-8 file: the same bytes reach the program
    both ways. [syntax_error]: how the console shows that message."""
    rows = shift_jis_characters()
    for text, data, shown in rows:
        if text is None:
            session.line("debug " + ";".join("chr %d" % byte for byte in data), shown)
        elif data is None:
            session.line('debug "%s"' % text, syntax_error)
        else:
            session.line('debug "%s"' % text, shown)
    numbered = [(10 * (i + 1), text, data) for i, (text, data, _) in
                enumerate(row for row in rows if row[0] is not None and row[1] is not None)]
    expected = b"".join(b"%d rem " % number + data + b"\r\n" for number, _, data in numbered)
    for number, text, _ in numbered:
        session.quiet("%d rem %s" % (number, text))
    session.quiet('save "typed.bas"')
    with open(os.path.join(directory, "utf8.bas"), "wb") as f:
        f.write(UTF8_MARK + "".join("%d rem %s\r\n" % (n, text) for n, text, _ in numbered).encode("utf-8"))
    session.quiet("new")
    session.quiet('load "utf8.bas"')
    session.quiet('save "loaded.bas"')
    for name in ("typed.bas", "loaded.bas"):
        with open(os.path.join(directory, name), "rb") as f:
            saved = f.read()
        check(saved == expected, "%s holds:\n%r\nnot:\n%r" % (name, saved, expected))


def case_shared_table_of_characters(directory):
    session = Session(directory)
    try:
        check_shared_characters(session, directory, "Syntax Error in 0\a")
        check(session.finish() == 0, "exit code")
    finally:
        session.close()



def case_japanese_text(directory):
    session = Session(directory)
    try:
        session.quiet('10 print "こんにちは": rem 日本語ｱｲ')
        session.quiet('save "hello.bas"')
        with open(os.path.join(directory, "hello.bas"), "rb") as f:
            saved = f.read()
        check(saved == '10 print "こんにちは": rem 日本語ｱｲ\r\n'.encode("cp932"), "saved %r" % saved)
        # The remark is listed one byte at a time: the halves of each
        # character come in separate writes and still show as one.
        session.line("list", '10 print "こんにちは": rem 日本語ｱｲ')
        session.line('debug "日本"', "日本")
        # A file name is handed over in UTF-8, and read back the same way.
        session.quiet('save "日本.bas"')
        check(os.path.isfile(os.path.join(directory, "日本.bas")), "files: %r" % os.listdir(directory))
        session.quiet("new")
        session.quiet('load "日本.bas"')
        session.line("list", '10 print "こんにちは": rem 日本語ｱｲ')
        session.quiet("new")
        session.quiet('merge "日本.bas"')
        session.line("list", '10 print "こんにちは": rem 日本語ｱｲ')
        check(b"Error" not in session.output, repr(session.output))
        check(session.finish() == 0, "exit code")
    finally:
        session.close()


def case_unconvertible_input(directory):
    session = Session(directory)
    try:
        for text in ["€", "😀", "한", "é"]:
            session.line('debug "%s"' % text, "Syntax Error in 0\a")
        session.line('debug "Ω"', "Ω")  # Greek is in code page 932
        check(session.finish() == 0, "exit code")
    finally:
        session.close()


# What DEBUG shows for bytes of code page 932 text: characters in UTF-8,
# and "?" for every byte that begins no character.
OUTPUT_CASES = [
    ("chr 128", "?"),
    ("chr 160", "?"),
    ("chr 253;chr 254;chr 255", "???"),
    ("chr 0x82", "?"),                   # a lead byte the line end cuts off
    ("chr 0x82;\"!\"", "?!"),            # a lead byte with no trail byte after it
    ("chr 0x82;\"x\"", "Ｙ"),            # "x" is a trail byte: together they are a character
    ("chr 0x82a0", "あ"),
    ("chr 0x82;chr 0xa0", "あ"),          # the halves in two writes
    ("chr 0xb1;chr 0xdf", "ｱﾟ"),          # half-width katakana
    ("chr 0x8540", "?"),                 # a pair that is no character
    ("\"a\\b~\"", "a\\b~"),              # ASCII stays as it is
]


def case_output_conversion(directory):
    session = Session(directory)
    try:
        for items, shown in OUTPUT_CASES:
            session.line("debug " + items, shown)
        # A lead byte still waiting when a line is read is shown at once.
        session.wait_ready()
        session.type("debug chr 0x82;\r")
        session.expect("debug chr 0x82;\r\n?")
        session.line("debug 1+1", "2")
        check(session.finish() == 0, "exit code")
    finally:
        session.close()


# ---------------------------------------------------------------------------
# Where nothing is converted


def case_not_utf8(directory):
    # In the C locale lines are edited but bytes pass as they are.
    session = Session(directory, locale="C")
    try:
        session.line("debug 12+9" + LEFT * 2 + "\x7f", "10")
        session.line("debug chr 128;chr 0x82a0", b"\x80\x82\xa0")
        session.quiet('save "x.bas"')
        check(os.path.isfile(os.path.join(directory, "x.bas")), "no x.bas")
        check(session.finish() == 0, "exit code")
    finally:
        session.close()


def case_output_not_a_terminal(directory):
    # With only standard input at the terminal the plain console is used:
    # the output is raw bytes.
    session = Session(directory, stdout_pipe=True)
    try:
        session.type('debug chr 128;"日本"\n')
        session.expect(b"\x80\xe6\x97\xa5\xe6\x9c\xac\r\n")
        session.type("exit\n")
        check(session.wait_exit() == 0, "exit code")
    finally:
        session.close()


CASES = [(name[len("case_"):], value) for name, value in list(globals().items()) if name.startswith("case_")]


def main():
    global KIPLO
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    KIPLO = os.path.abspath(sys.argv[1])
    wanted = sys.argv[2:]
    locales = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
    if "c.utf8" not in locales and "c.utf-8" not in locales:
        print("the C.UTF-8 locale is missing (locale -a)")
        return 1
    return run_cases(CASES, wanted)


def run_cases(cases, wanted, *arguments):
    """Runs the (name, case) pairs named in [wanted], or all when it is
    empty, each in a fresh temporary directory that it gets first and then
    [arguments]; returns the exit code."""
    failed = 0
    for name, case in cases:
        if wanted and name not in wanted:
            continue
        with tempfile.TemporaryDirectory() as directory:
            try:
                case(directory, *arguments)
                print("ok   %s" % name)
            except Exception as error:
                failed += 1
                print("FAIL %s: %s" % (name, error))
                if not isinstance(error, Failure):
                    traceback.print_exc()
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
