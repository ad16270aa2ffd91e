#!/usr/bin/env python3
"""Turns the console sessions of a Markdown guide into a transcript file
(tests/transcripts/README.md has the format), so that every example the guide
shows is run against the interpreter and the guide cannot drift from it.

    extract.py GUIDE.md > guide.txt

What the guide holds, and what becomes of it:

```kiplo            one case, run in a fresh interpreter; the "OK" of start-up
> typed line        is implied. "> " lines are typed; "^C" alone sends a
output line         Ctrl-C; every other line is what the console shows.
```

```kiplo continued  the session of the block before goes on in the same
> typed line        interpreter (a screen shown for either is the screen
```                 at the end)

```screen           right after a session: the screen rows from the top
rows                (rows not shown are blank)
```

```file NAME        right after a session: the file NAME must hold these
lines               lines, each ended by CR LF
```

<!-- keypad         before a session: the script of the test key pad
at 0 x1             (tests/tools/fake_keypad.cpp); hidden from the reader
wait a
-->

The guide is written as a person sees it at a terminal, so the extractor adds
what a terminal does not show: the bell at the end of a message, and the CR
that DEBUG puts before its line end (LIST output has none). Text outside
ASCII is written in UTF-8 in the guide and sent and expected as Shift_JIS,
which is what the interpreter holds.
"""
import re
import sys

MESSAGES = re.compile(
    r"^(Syntax Error|Divide by 0|Out of Array Subscription|Line Number \d+ not Found"
    r"|Stack Overflow|Stack Underflow|Next without For|Out of memory"
    r"|File Not Found or Load Error|Can't Continue|Save Erroor|Parameter Erroor|Break)"
    r" in \d+$")
BELL_LINES = ("files statement not implemented in Win32",)
RESERVED_STARTS = ("#", ">", "!", "@", "|")


def sjis_bytes(text):
    return text.encode("cp932")


def escape_text(text):
    """Transcript escapes for a line sent or expected, in Shift_JIS."""
    out = []
    for byte in sjis_bytes(text):
        if byte == 0x5C:
            out.append("\\\\")
        elif byte == 0x09:
            out.append("\\t")
        elif 0x20 <= byte <= 0x7E:
            out.append(chr(byte))
        else:
            out.append("\\x%02x" % byte)
    line = "".join(out)
    if line.startswith(RESERVED_STARTS) or line.startswith("==="):
        line = "\\x%02x" % ord(line[0]) + line[1:]
    return line


def escape_cells(row):
    """A screen row in the cell notation: one character, one cell."""
    out = []
    for char in row:
        code = sjis_bytes(char)
        if code == b"\\":
            out.append("\\\\")
        elif len(code) == 2:
            out.append("\\w%02x%02x" % (code[0], code[1]))
        elif 0x20 <= code[0] <= 0x7E:
            out.append(char)
        else:
            out.append("\\x%02x" % code[0])
    return "".join(out)


def is_list_command(typed):
    return re.match(r"\s*list\b", typed, re.IGNORECASE) is not None


def session_lines(body, continued):
    lines = [] if continued else ["OK"]
    listing = False
    for line in body:
        if line.startswith(">"):
            typed = line[2:] if line.startswith("> ") else line[1:]
            lines.append(("> " + escape_text(typed)).rstrip() if typed else ">")
            listing = is_list_command(typed)
        elif line == "^C":
            lines.append("!sigint")
        elif MESSAGES.match(line) or line in BELL_LINES:
            lines.append(escape_text(line) + "\\a")
        elif line == "OK" or listing:
            lines.append(escape_text(line) if line else "\\n\\c")
        else:
            lines.append(escape_text(line) + "\\r")
    return lines


def extract(path):
    with open(path, encoding="utf-8") as guide:
        source = guide.read().split("\n")
    out = ["# Made from %s by tests/docs/extract.py; edit the guide, not this." % path.split("/")[-1]]
    heading = ""
    keypad = None
    in_case = False     # a screen or file block may follow here
    in_session = False  # a continued session may follow here
    i = 0
    while i < len(source):
        line = source[i]
        if line.startswith("#"):
            heading = line.lstrip("#").strip()
        if line.strip() == "<!-- keypad":
            keypad = []
            i += 1
            while source[i].strip() != "-->":
                keypad.append(source[i].strip())
                i += 1
        fence = re.match(r"^```(kiplo|screen|file)\s*(\S*)\s*$", line)
        if fence:
            kind, name = fence.group(1), fence.group(2)
            continued = kind == "kiplo" and name == "continued"
            start = i + 1
            i = start
            while source[i] != "```":
                i += 1
            body = source[start:i]
            if kind == "kiplo" and continued:
                if not in_session:
                    sys.exit("%s:%d: a continued session needs one before it" % (path, start))
                out.extend(session_lines(body, continued))
                in_case = True
            elif kind == "kiplo":
                out.append("")
                out.append("=== line %d: %s" % (start, heading))
                if keypad is not None:
                    out.append("@file keypad.txt lf")
                    out.extend("|" + entry for entry in keypad)
                    keypad = None
                out.extend(session_lines(body, continued))
                in_case = True
                in_session = True
            elif not in_case:
                sys.exit("%s:%d: a %s block must follow a kiplo block" % (path, start, kind))
            elif kind == "screen":
                out.append("@screen")
                out.extend("|" + escape_cells(row) + "|" for row in body)
            else:
                out.append("@expect-file " + name)
                out.extend("|" + escape_text(row) for row in body)
        elif line.startswith("```"):
            # Any other code block ends the session before it and is skipped
            # whole, so that a "#" inside it is not taken for a heading.
            in_case = False
            in_session = False
            i += 1
            while not source[i].startswith("```"):
                i += 1
        i += 1
    return out


if __name__ == "__main__":
    print("\n".join(extract(sys.argv[1])))
