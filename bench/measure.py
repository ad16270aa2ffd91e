#!/usr/bin/env python3
"""Times KIPLO beside the interpreters a user could pick instead, on the
programs in bench/programs/, and writes the figures as a Markdown report.

Started by bench/run, which installs the interpreters and builds KIPLO; see
there for the options. Every run is a whole process, started without a
display, its wall time taken from spawn to exit. The programs take turns
round after round, so a change in the machine's load falls on all of them
alike; the figures are medians over the rounds.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")

# name, what it runs, iterations the per-iteration figures divide by.
BENCHES = [
    ("loop", "nested FOR, `A=A+I*3 AND 255`", 1_000_000),
    ("sieve", "30 sieves of 2..8191 on @ with IF and GOTO; an iteration is one number of one sieve", 30 * 8190),
    ("gosub", "GOSUB/RETURN in a nested FOR, `S=S+J AND 4095`", 500_000),
    ("expr", "one expression of 15 operators, 4 levels deep, per iteration", 300_000),
    ("near goto", "`I=I+1: IF I<30000 THEN GOTO` at the top of the program, 10 times", 300_000),
    ("far goto", "the same loop after 400 REM lines", 300_000),
    ("print", "10,000 PRINTs of a 12-letter text (KIPLO: no display; the others: to /dev/null)", 10_000),
    ("BM1", "Rugg/Feldman 1: an empty FOR loop to 10,000, 100 times", 1_000_000),
    ("BM2", "Rugg/Feldman 2: `K=K+1` and `IF K<10000 THEN GOTO`, 30 times", 300_000),
    ("BM3", "Rugg/Feldman 3: BM2 with `A=K/K*K+K-K`", 300_000),
    ("BM4", "Rugg/Feldman 4: BM2 with `A=K/2*3+4-5`", 300_000),
    ("BM5", "Rugg/Feldman 5: BM4 with a GOSUB to a RETURN", 300_000),
    ("BM6", "Rugg/Feldman 6: BM5 with an empty `FOR L=1 TO 5` loop", 300_000),
    ("BM7", "Rugg/Feldman 7: BM6 with `M(L)=A` in the loop (KIPLO: `@(L)=A`)", 300_000),
    ("BYTE sieve", "the 1981 sieve of 8,190 flags, primes counted, 100 passes; an iteration is one pass", 100),
    ("queens", "8 queens on @, the test of a square a GOSUB, 30 times; an iteration is one count of the 92 "
     "solutions", 30),
    ("collatz", "the longest Collatz chain from 1..446 (the starts whose values fit in 16 bits), 100 times; "
     "an iteration is one start", 100 * 446),
    ("insertion sort", "insertion sort of 400 pseudo-random elements of @, 40 times; an iteration is one sort", 40),
    ("game loop", "a full redraw of the 28 x 18 screen with LOCATE and PRINT, a ball moved and the score shown, "
     "30,000 frames (KIPLO: no display; the others: escape sequences to /dev/null, brandy on its own screen "
     "with TAB); an iteration is one frame", 30_000),
    ("mandelbrot", "a fixed-point Mandelbrot set of 41 x 41 points in sixteenths, at most 50 steps a point, "
     "40 times; an iteration is one point", 40 * 41 * 41),
    ("fibonacci", "Fibonacci of 7 by GOSUB recursion through all 7 frames, locals a to z per level (the "
     "others: a recursive function), 60,000 times; an iteration is one call from the top", 60_000),
    ("state machine", "a state machine of 12 states as one IF chain of 14 tests, 1,200,000 steps; an "
     "iteration is one step", 1_200_000),
    ("start-up", "start, then leave at once (KIPLO: banner, \"OK\", EXIT)", None),
]
# The program file of each bench; the far goto is built from the near one.
FILE_OF = {"near goto": "goto", "far goto": "goto", "start-up": "startup", "BYTE sieve": "bytesieve",
           "insertion sort": "isort", "game loop": "game", "mandelbrot": "mandel", "fibonacci": "fib",
           "state machine": "states"}
# The benches bwbasic sits out: a hundred times slower than the rest, it
# would take minutes a round on them and is never the fastest.
WITHOUT_BWBASIC = {"queens", "collatz", "insertion sort", "game loop", "mandelbrot", "fibonacci", "state machine"}

INTERPRETERS = ["kiplo", "brandy", "yabasic", "bwbasic", "python3", "lua5.4"]
# The interpreters a user of a small BASIC could pick instead; python3 runs
# its loops inside a function, on local variables, as a Python programmer
# writes them. Lua is a register bytecode machine, shown as a yardstick of
# what compiling buys, not as a peer.
PEERS = ["brandy", "yabasic", "bwbasic", "python3"]
BASIC_PEERS = ["brandy", "yabasic", "bwbasic"]
EXTENSION = {"brandy": "bbc", "yabasic": "yab", "bwbasic": "bwb", "python3": "py", "lua5.4": "lua"}
COMMAND = {"brandy": ["/usr/bin/brandy", "-quit"], "yabasic": ["/usr/bin/yabasic"],
           "bwbasic": ["/usr/bin/bwbasic"], "python3": ["/usr/bin/python3"], "lua5.4": ["/usr/bin/lua5.4"]}
COMMENT = {"kiplo": "REM", "brandy": "REM", "yabasic": "rem", "bwbasic": "REM", "python3": "#", "lua5.4": "--"}
# The BASICs whose programs number their lines.
NUMBERED = ("kiplo", "brandy", "bwbasic")

# Single statements, each counted on its own: 20 lines of it in a FOR loop
# of STATEMENT_PASSES turns, after a first line that sets the variables it
# reads. The count per statement includes a twentieth of the FOR loop's own.
STATEMENTS = [
    ("A=1", "A=A"),
    ("K=1", "K=K+1"),
    ("K=1:I=5", "A=K/2*3+4-5"),
    ("X=7", "X=X*5+1 AND 4095"),
    ("A=9", "A=(A+1)*2 AND 255"),
    ("S=0", "IF S=9 THEN S=1"),
    ("S=0:C=5", "IF S=9 AND C<4 THEN S=1"),
    ("D=-3:R=1:K=5", "IF ABS D=R-K THEN S=0"),
    ("K=5", "IF K<3 OR K>8 THEN S=0"),
    ("X=6", "IF X AND 1 THEN X=X*3+1"),
    ("I=3", "IF @(I)=1 THEN S=0"),
    ("K=2", "IF K<10000 THEN S=S+1"),
    ("J=5", "@(J+1)=@(J)"),
    ("I=3", "@(I)=1"),
    ("J=5:V=9", "IF @(J)<=V THEN S=0"),
    ("X=5:Y=7", "A=X*X/16: B=Y*Y/16"),
    ("", "LOCATE 3,4"),
    ("", "PRINT \"HELLO\";"),
]
STATEMENT_LINES = 20
STATEMENT_PASSES = 1000

FAR_LINES = 400
LOAD_LINES = 1600
AREA_SIZE = 49152
# The computed GOTO: a loop at the top of a program of JUMP_LINES lines,
# numbered in tens, that jumps JUMPS times; every JUMP_SPACING-th line is one
# of the targets, and each of them jumps back.
JUMP_LINES = 1600
JUMP_SPACING = 160
JUMPS = 10_000


def far_goto_text(interpreter, near_text):
    """400 comment lines, then the near loop, so every jump passes them by."""
    comment = COMMENT[interpreter]
    lines = []
    for n in range(1, FAR_LINES + 1):
        text = f"{comment} line {n} only makes the program longer"
        lines.append(f"{n} {text}" if interpreter in NUMBERED else text)
    return "\n".join(lines) + "\n" + near_text


def computed_goto_text(spread):
    """The GOTO on line 20 goes to one of 100 targets spread evenly through
    the program, I mod 100 picking it; without [spread] the same expression,
    multiplied by 0, picks the middle one every time, so that both do the
    same arithmetic and only where they land differs."""
    targets = (f"{JUMP_SPACING}+(I-I/100*100)*{JUMP_SPACING}" if spread
               else f"{JUMP_LINES * 10 // 2}+(I-I/100*100)*0")
    lines = ["10 I=0", f"20 I=I+1: IF I<={JUMPS} THEN GOTO {targets}", "30 DEBUG I: END"]
    for number in range(40, 10 * JUMP_LINES + 1, 10):
        lines.append(f"{number} GOTO 20" if number % JUMP_SPACING == 0 else f"{number} REM no target")
    return "\n".join(lines) + "\n"


def load_program_text(descending=False):
    """1,600 lines of 30 tokenized bytes each, which leaves the area with
    fewer free bytes than two such lines take; [descending] writes them
    from the last line to the first. Returns the text and the number of
    bytes the stored lines and the end marker take."""
    lines = [f'{10 * n} a=a+{n}:print "abcdefgh";a*b+c' for n in range(1, LOAD_LINES + 1)]
    if descending:
        lines.reverse()
    # 2 (number) + " a=a+" 5 + constant 3 + ":" 1 + print 1 + " " 1
    # + string 10 + ";" 1 + "a*b+c" 5 + END_OF_LINE 1
    return "\r\n".join(lines) + "\r\n", LOAD_LINES * 30 + 3


def statement_text(setup, statement):
    lines = [f"10 {setup}" if setup else "10 REM", f"20 FOR Z=1 TO {STATEMENT_PASSES}"]
    lines += [f"{30 + 10 * n} {statement}" for n in range(STATEMENT_LINES)]
    lines.append(f"{30 + 10 * STATEMENT_LINES} NEXT")
    return "\n".join(lines) + "\n"


def statement_instructions(kiplo, env):
    """KIPLO's instructions per statement of each of STATEMENTS."""
    figures = {}
    for setup, statement in STATEMENTS:
        taken, _ = run_instructions(kiplo, statement_text(setup, statement), env)
        figures[statement] = taken / (STATEMENT_LINES * STATEMENT_PASSES)
    return figures


class Case:
    """One program on one interpreter: how to start it, what it must print."""

    def __init__(self, bench, interpreter, argv, stdin_path, iterations, program=None):
        self.bench = bench
        self.interpreter = interpreter
        self.argv = argv
        self.stdin_path = stdin_path
        self.iterations = iterations
        self.program = program  # KIPLO's program text, typed in before RUN
        self.times = []  # wall times, seconds
        self.cpu = []  # user and system time of the process, seconds


def headless_environment():
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env["SDL_VIDEODRIVER"] = "dummy"  # brandy draws on an SDL surface
    return env


def timed_run(case, env):
    """Wall time and CPU time (user and system) of one whole run in seconds,
    output thrown away."""
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, case.stdin_path, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
        (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0),
    ]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(case.argv[0], case.argv, env, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{case.interpreter} failed on {case.bench}")
    return elapsed / 1e9, usage.ru_utime + usage.ru_stime


def run_output(case, env):
    with open(case.stdin_path, "rb") as stdin:
        done = subprocess.run(case.argv, stdin=stdin, capture_output=True, env=env, timeout=300)
    return done.stdout.decode("latin-1").replace("\r", "")


def last_value(interpreter, output):
    """The last line a program printed, less the banners and prompts
    around it."""
    lines = [line.strip() for line in output.split("\n") if line.strip()]
    if interpreter == "kiplo":
        # Leave out the banner and the prompts around the DEBUG line.
        lines = [line for line in lines[2:] if line != "OK"]
    return lines[-1] if lines else ""


def final_value(case, env):
    """The last line the program printed: KIPLO's DEBUG on the console,
    brandy's result.txt (its PRINT goes to the SDL surface), everyone
    else's standard output (bwbasic's after its banner)."""
    if case.interpreter == "brandy":
        if os.path.exists("result.txt"):
            os.remove("result.txt")
        run_output(case, env)
        with open("result.txt") as f:
            return f.read().strip()
    return last_value(case.interpreter, run_output(case, env))


def callgrind_instructions(argv, stdin_path, env, profile=os.devnull):
    """Instructions of one run under callgrind, and what it printed."""
    with open(stdin_path, "rb") as stdin:
        done = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={profile}"] + argv,
            stdin=stdin, capture_output=True, env=env, timeout=900)
    found = re.search(r"Collected\s*:\s*(\d+)", done.stderr.decode())
    if not found:
        sys.exit("callgrind gave no instruction count:\n" + done.stderr.decode()[-2000:])
    return int(found.group(1)), done.stdout.decode("latin-1").replace("\r", "")


def typed_instructions(kiplo, text, env):
    """KIPLO's instructions, and its console output, for [text] typed in."""
    with tempfile.NamedTemporaryFile("w", encoding="latin-1", prefix="kiplo-icount.", suffix=".in",
                                     newline="") as typed:
        typed.write(text)
        typed.flush()
        return callgrind_instructions([kiplo], typed.name, env)


def run_instructions(kiplo, program, env):
    """What running [program] takes: the instructions of a session that
    types it in, runs it and leaves, less those of one that types it in and
    leaves without running it. Returns them and the session's output."""
    if not program.endswith("\n"):
        program += "\n"
    total, output = typed_instructions(kiplo, program + "run\nexit\n", env)
    stored, _ = typed_instructions(kiplo, program + "exit\n", env)
    return total - stored, output


def instructions_in_main(profile):
    """What main and everything it calls took, out of a callgrind profile:
    the start-up less the dynamic loader and the C library's own start."""
    done = subprocess.run(["callgrind_annotate", "--inclusive=yes", profile],
                          capture_output=True, text=True, check=True)
    found = re.search(r"^\s*([\d,]+) .*:main \[", done.stdout, re.MULTILINE)
    return int(found.group(1).replace(",", "")) if found else None


def peak_resident_kib(argv, stdin_path, env):
    with open(stdin_path, "rb") as stdin:
        done = subprocess.run(["/usr/bin/time", "-v"] + argv, stdin=stdin,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, timeout=120)
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr.decode()).group(1))


def loaded_libraries(argv, stdin_path, env):
    """The shared objects the dynamic loader initialises in one run."""
    with open(stdin_path, "rb") as stdin:
        done = subprocess.run(argv, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              env=dict(env, LD_DEBUG="libs"), timeout=120)
    found = re.findall(r"calling init: (\S+)", done.stderr.decode())
    return sorted({os.path.basename(path) for path in found})


def write(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)


def program_file(bench):
    """The path of a bench's programs, less the extension."""
    return os.path.join(PROGRAMS, FILE_OF.get(bench, bench.lower()))


def build_cases(kiplo, work):
    """Writes what each case reads and returns the cases by (bench, interpreter)."""
    cases = {}
    empty = os.path.join(work, "empty.in")
    write(empty, "")
    for bench, _, iterations in BENCHES:
        base = program_file(bench)
        slug = bench.replace(" ", "_")
        with open(base + ".bas") as f:
            text = f.read()
        if bench == "far goto":
            text = far_goto_text("kiplo", text)
        stdin_path = os.path.join(work, slug + ".in")
        write(stdin_path, text if bench == "start-up" else text + "run\nexit\n")
        cases[bench, "kiplo"] = Case(bench, "kiplo", [kiplo], stdin_path, iterations, text)
        for interpreter, extension in EXTENSION.items():
            if interpreter == "bwbasic" and bench in WITHOUT_BWBASIC:
                continue
            path = f"{base}.{extension}"
            if bench == "far goto":
                with open(path) as f:
                    far = far_goto_text(interpreter, f.read())
                path = os.path.join(work, f"{slug}.{extension}")
                write(path, far)
            cases[bench, interpreter] = Case(bench, interpreter, COMMAND[interpreter] + [path], empty,
                                             iterations)
    return cases


def build_load_case(kiplo, work):
    for name, descending in (("full.bas", False), ("descending.bas", True)):
        text, size = load_program_text(descending)
        write(os.path.join(work, name), text)
    stdin_path = os.path.join(work, "load.in")
    write(stdin_path, 'load "full.bas"\nexit\n')
    return Case("LOAD", "kiplo", [kiplo], stdin_path, None), size


def check_load(kiplo, work, env, size, name):
    """The whole file went in, and the area is as full as the sum says:
    the last element of @ is there and the one after it is not."""
    capacity = (AREA_SIZE - size) // 2
    probe = os.path.join(work, "load_check.in")
    write(probe, f'load "{name}"\nlist {10 * LOAD_LINES}\ndebug @({capacity - 1})\ndebug @({capacity})\nexit\n')
    case = Case("LOAD", "kiplo", [kiplo], probe, None)
    output = run_output(case, env)
    if f'{10 * LOAD_LINES} a=a+{LOAD_LINES}:print "abcdefgh";a*b+c' not in output:
        sys.exit(f"LOAD of {name} did not store the whole file:\n" + output)
    if "Out of Array Subscription" not in output or output.count("Out of") != 1:
        sys.exit(f"the program loaded from {name} does not take {size} bytes:\n" + output)


def growth_instructions(kiplo, env):
    """KIPLO's instructions per jump of the computed GOTO, over 100 targets
    and over one, and per line of LOAD, in descending and ascending order."""
    figures = {}
    for spread in (True, False):
        text = computed_goto_text(spread)
        taken, output = run_instructions(kiplo, text, env)
        if last_value("kiplo", output) != str(JUMPS + 1):
            sys.exit("the computed GOTO did not run through:\n" + output[-2000:])
        figures["goto", spread] = taken / JUMPS
    startup, _ = typed_instructions(kiplo, "exit\n", env)
    for name, descending in (("full.bas", False), ("descending.bas", True)):
        taken, _ = typed_instructions(kiplo, f'load "{name}"\nexit\n', env)
        figures["load", descending] = (taken - startup) / LOAD_LINES
    return figures


def median_ms(case):
    return statistics.median(case.times) * 1000


def median_cpu_ms(case):
    return statistics.median(case.cpu) * 1000


def per_iteration_ns(case, startup):
    """CPU time per iteration, less the interpreter's own start-up."""
    return (statistics.median(case.cpu) - statistics.median(startup.cpu)) / case.iterations * 1e9


def interpreters_of(bench):
    return [i for i in INTERPRETERS if i != "bwbasic" or bench not in WITHOUT_BWBASIC]


def source_version():
    """The commit the measured binary was built from, marked when the
    sources that go into it differ from that commit."""
    repo = os.path.dirname(HERE)
    git = ["git", "-C", repo]
    try:
        commit = subprocess.run(git + ["rev-parse", "--short", "HEAD"], capture_output=True,
                                text=True, check=True).stdout.strip()
        changed = subprocess.run(git + ["status", "--porcelain", "--", "interpreter", "device",
                                        "main.cpp", "CMakeLists.txt"],
                                 capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "sources outside git"
    return f"commit {commit}" + (" with uncommitted changes" if changed else "")


def report(cases, instructions, growth, statements, load_case, load_instructions, load_size, memory,
           libraries, rounds, load_before):
    lines = []
    out = lines.append
    uname = os.uname()
    out("# Benchmark results")
    out("")
    out(f"Written by `bench/run` on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} for "
        f"{source_version()}: {uname.machine}, {os.cpu_count()} cores, load average "
        f"{load_before:.1f} before the timed rounds and {os.getloadavg()[0]:.1f} after them; "
        f"median of {rounds} rounds, the programs taking turns within each round; no display.")
    out("Times are CPU times (user and system) of whole runs, which a shared machine's other work "
        "disturbs less than wall times; ns/iter subtracts each interpreter's own start-up median. "
        "The ratios are another interpreter's ns/iter over KIPLO's (above 1: KIPLO is faster): "
        "the fastest peer of brandy, yabasic, bwbasic and python3; the fastest BASIC of the three; "
        "python3, whose programs run in a function on local variables; and lua5.4, the yardstick of "
        "a bytecode machine. Instructions per iteration (callgrind) subtract a run that stores the "
        "same program and exits without running it; they are the steady figure on a shared machine.")
    out("")
    ratio_columns = ["fastest peer / KIPLO", "fastest BASIC / KIPLO", "python3 / KIPLO", "lua5.4 / KIPLO"]
    out("| bench | iterations | " + " | ".join(INTERPRETERS + ratio_columns) + " | KIPLO instructions/iter |")
    out("|---|---|" + "---|" * (len(INTERPRETERS) + len(ratio_columns) + 1))
    for bench, _, iterations in BENCHES:
        present = interpreters_of(bench)
        if iterations is None:
            figure = {i: median_cpu_ms(cases[bench, i]) for i in present}
            cells = [f"{figure[i]:.2f} ms" if i in figure else "-" for i in INTERPRETERS]
            in_main = instructions["main"]
            ir = f"{instructions[bench]:,} in all" + (f", {in_main:,} in main" if in_main is not None else "")
        else:
            figure = {i: per_iteration_ns(cases[bench, i], cases["start-up", i]) for i in present}
            cells = [f"{median_cpu_ms(cases[bench, i]):.1f} ms, {figure[i]:.0f} ns" if i in figure else "-"
                     for i in INTERPRETERS]
            ir = f"{instructions[bench]:,.0f}"
        best = min((i for i in PEERS if i in figure), key=figure.get)
        best_basic = min((i for i in BASIC_PEERS if i in figure), key=figure.get)
        ours = figure["kiplo"]
        cells += [f"{figure[best] / ours:.2f}x ({best})", f"{figure[best_basic] / ours:.2f}x ({best_basic})",
                  f"{figure['python3'] / ours:.2f}x", f"{figure['lua5.4'] / ours:.2f}x"]
        count = f"{iterations:,}" if iterations else "-"
        out(f"| {bench} | {count} | " + " | ".join(cells) + f" | {ir} |")
    out("")
    near = per_iteration_ns(cases["near goto", "kiplo"], cases["start-up", "kiplo"])
    far = per_iteration_ns(cases["far goto", "kiplo"], cases["start-up", "kiplo"])
    out("What the programs run:")
    out("")
    for bench, what, _ in BENCHES:
        out(f"- {bench}: {what}")
    out("")
    out("KIPLO alone:")
    out("")
    out(f"- far goto / near goto: {far / near:.2f}x in time, "
        f"{instructions['far goto'] / instructions['near goto']:.2f}x in instructions; "
        "the time includes typing the 400 REM lines in, the instructions do not")
    spread, single = growth["goto", True], growth["goto", False]
    out(f"- computed GOTO over 100 targets / over one: {spread / single:.2f}x in instructions "
        f"({spread:,.0f} against {single:,.0f} per jump): a loop at the top of a {JUMP_LINES:,}-line program "
        f"jumps {JUMPS:,} times to `{JUMP_SPACING}+(I-I/100*100)*{JUMP_SPACING}`, every "
        f"{JUMP_SPACING // 10}th line a target that jumps back, against the same expression times 0 "
        "landing on the middle target")
    print_case = cases["print", "kiplo"]
    out(f"- print: {median_ms(print_case):.1f} ms the whole run in wall time, "
        f"{median_ms(print_case) - median_ms(cases['start-up', 'kiplo']):.1f} ms without start-up")
    load_ms = median_ms(load_case) - median_ms(cases["start-up", "kiplo"])
    out(f"- LOAD of a program that fills the area ({LOAD_LINES:,} lines, {load_size:,} of {AREA_SIZE:,} bytes): "
        f"{load_ms:.1f} ms beyond start-up ({median_ms(load_case):.1f} ms the whole run, wall time), "
        f"{load_instructions:,} instructions")
    descending, ascending = growth["load", True], growth["load", False]
    out(f"- LOAD of the same lines written in descending order / in ascending order: "
        f"{descending / ascending:.2f}x in instructions ({descending:,.0f} against {ascending:,.0f} per line)")
    out(f"- peak resident memory without a display (`/usr/bin/time -v`): start-up {memory['start-up']:,} KiB, "
        f"after the LOAD {memory['LOAD']:,} KiB, print {memory['print']:,} KiB")
    out(f"- shared objects a run without a display loads (`LD_DEBUG=libs`): {', '.join(libraries)}")
    out("")
    out(f"KIPLO's instructions per statement: {STATEMENT_LINES} lines of the statement in a loop of "
        f"{STATEMENT_PASSES:,} turns, after a line that sets the variables it reads (the count includes a "
        f"{STATEMENT_LINES}th of the FOR loop's own):")
    out("")
    out("| statement | variables | instructions |")
    out("|---|---|---|")
    for setup, statement in STATEMENTS:
        out(f"| `{statement}` | {'`' + setup + '`' if setup else '-'} | {statements[statement]:,.1f} |")
    out("")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("kiplo", help="the KIPLO binary to time")
    parser.add_argument("--rounds", type=int, default=9, help="timed runs of every case (default 9)")
    parser.add_argument("--output", help="where to write the Markdown report")
    args = parser.parse_args()
    kiplo = os.path.abspath(args.kiplo)
    output = os.path.abspath(args.output) if args.output else None
    env = headless_environment()

    with tempfile.TemporaryDirectory(prefix="kiplo-bench.") as work:
        # brandy writes its result file and KIPLO reads the LOAD files here.
        os.chdir(work)
        cases = build_cases(kiplo, work)
        load_case, load_size = build_load_case(kiplo, work)

        print("checking that every interpreter prints the same final value")
        for bench, _, iterations in BENCHES:
            if iterations is None:
                continue
            values = {i: final_value(cases[bench, i], env) for i in interpreters_of(bench)}
            if len(set(values.values())) != 1:
                sys.exit(f"{bench}: the interpreters disagree: {values}")
            print(f"  {bench:10} {values['kiplo']}")
        for name in ("full.bas", "descending.bas"):
            check_load(kiplo, work, env, load_size, name)

        print("counting KIPLO's instructions (callgrind)")
        instructions = {}
        for bench, _, iterations in BENCHES:
            case = cases[bench, "kiplo"]
            if iterations is None:
                profile = os.path.join(work, "startup.callgrind")
                instructions[bench], _ = callgrind_instructions(case.argv, case.stdin_path, env, profile)
                instructions["main"] = instructions_in_main(profile)
                print(f"  {bench:10} {instructions[bench]:,} in all, {instructions['main'] or 0:,} in main")
                continue
            taken, _ = run_instructions(kiplo, case.program, env)
            instructions[bench] = taken / iterations
            print(f"  {bench:10} {instructions[bench]:,.0f}")
        load_total, _ = callgrind_instructions(load_case.argv, load_case.stdin_path, env)
        load_instructions = load_total - instructions["start-up"]
        growth = growth_instructions(kiplo, env)
        statements = statement_instructions(kiplo, env)
        for statement, figure in statements.items():
            print(f"  {statement:28} {figure:,.1f} per statement")
        print(f"  computed GOTO {growth['goto', True]:,.0f} per jump over 100 targets, "
              f"{growth['goto', False]:,.0f} over one")
        print(f"  LOAD {growth['load', True]:,.0f} per line descending, {growth['load', False]:,.0f} ascending")

        memory = {
            "start-up": peak_resident_kib([kiplo], cases["start-up", "kiplo"].stdin_path, env),
            "LOAD": peak_resident_kib([kiplo], load_case.stdin_path, env),
            "print": peak_resident_kib([kiplo], cases["print", "kiplo"].stdin_path, env),
        }

        libraries = loaded_libraries([kiplo], cases["start-up", "kiplo"].stdin_path, env)

        load_before = os.getloadavg()[0]
        order = list(cases.values()) + [load_case]
        for round_number in range(1, args.rounds + 1):
            print(f"round {round_number} of {args.rounds}", flush=True)
            for case in order:
                wall, cpu = timed_run(case, env)
                case.times.append(wall)
                case.cpu.append(cpu)

        text = report(cases, instructions, growth, statements, load_case, load_instructions, load_size, memory,
                      libraries, args.rounds, load_before)
    print()
    print(text)
    if output:
        write(output, text)
        print(f"written to {args.output}")


if __name__ == "__main__":
    main()
