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
    ("start-up", "start, then leave at once (KIPLO: banner, \"OK\", EXIT)", None),
]
# The program file of each bench; the far goto is built from the near one.
FILE_OF = {"near goto": "goto", "far goto": "goto", "start-up": "startup"}

INTERPRETERS = ["kiplo", "brandy", "yabasic", "python3", "lua5.4"]
# The interpreters a user of a small BASIC could pick instead. Lua is a
# register bytecode machine, shown as a yardstick of what compiling buys,
# not as a peer.
PEERS = ["brandy", "yabasic", "python3"]
EXTENSION = {"brandy": "bbc", "yabasic": "yab", "python3": "py", "lua5.4": "lua"}
COMMENT = {"kiplo": "REM", "brandy": "REM", "yabasic": "rem", "python3": "#", "lua5.4": "--"}

FAR_LINES = 400
LOAD_LINES = 1600
AREA_SIZE = 49152


def far_goto_text(interpreter, near_text):
    """400 comment lines, then the near loop, so every jump passes them by."""
    comment = COMMENT[interpreter]
    lines = []
    for n in range(1, FAR_LINES + 1):
        text = f"{comment} line {n} only makes the program longer"
        lines.append(f"{n} {text}" if interpreter in ("kiplo", "brandy") else text)
    return "\n".join(lines) + "\n" + near_text


def load_program_text():
    """1,600 lines of 30 tokenized bytes each, which leaves the area with
    fewer free bytes than two such lines take. Returns the text and the
    number of bytes the stored lines and the end marker take."""
    lines = [f'{10 * n} a=a+{n}:print "abcdefgh";a*b+c' for n in range(1, LOAD_LINES + 1)]
    # 2 (number) + " a=a+" 5 + constant 3 + ":" 1 + print 1 + " " 1
    # + string 10 + ";" 1 + "a*b+c" 5 + END_OF_LINE 1
    return "\r\n".join(lines) + "\r\n", LOAD_LINES * 30 + 3


class Case:
    """One program on one interpreter: how to start it, what it must print."""

    def __init__(self, bench, interpreter, argv, stdin_path, iterations):
        self.bench = bench
        self.interpreter = interpreter
        self.argv = argv
        self.stdin_path = stdin_path
        self.iterations = iterations
        self.times = []


def headless_environment():
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env["SDL_VIDEODRIVER"] = "dummy"  # brandy draws on an SDL surface
    return env


def timed_run(case, env):
    """Wall time of one whole run in seconds, output thrown away."""
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, case.stdin_path, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
        (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0),
    ]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(case.argv[0], case.argv, env, file_actions=actions)
    _, status, _ = os.wait4(pid, 0)
    elapsed = time.perf_counter_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{case.interpreter} failed on {case.bench}")
    return elapsed / 1e9


def run_output(case, env):
    with open(case.stdin_path, "rb") as stdin:
        done = subprocess.run(case.argv, stdin=stdin, capture_output=True, env=env, timeout=120)
    return done.stdout.decode("latin-1").replace("\r", "")


def final_value(case, env):
    """The last line the program printed: KIPLO's DEBUG on the console,
    brandy's result.txt (its PRINT goes to the SDL surface), everyone
    else's standard output."""
    if case.interpreter == "brandy":
        if os.path.exists("result.txt"):
            os.remove("result.txt")
        run_output(case, env)
        with open("result.txt") as f:
            return f.read().strip()
    lines = [line for line in run_output(case, env).split("\n") if line.strip()]
    if case.interpreter == "kiplo":
        # Leave out the banner and the prompts around the DEBUG line.
        lines = [line for line in lines[2:] if line != "OK"]
    return lines[-1] if lines else ""


def callgrind_instructions(argv, stdin_path, env, profile=os.devnull):
    with open(stdin_path, "rb") as stdin:
        done = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={profile}"] + argv,
            stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, timeout=600)
    found = re.search(r"Collected\s*:\s*(\d+)", done.stderr.decode())
    if not found:
        sys.exit("callgrind gave no instruction count:\n" + done.stderr.decode()[-2000:])
    return int(found.group(1))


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


def build_cases(kiplo, work):
    """Writes what each case reads and returns the cases by (bench, interpreter),
    plus KIPLO's inputs that store each program without running it."""
    cases = {}
    stored_only = {}
    empty = os.path.join(work, "empty.in")
    write(empty, "")
    for bench, _, iterations in BENCHES:
        base = os.path.join(PROGRAMS, FILE_OF.get(bench, bench))
        slug = bench.replace(" ", "_")
        with open(base + ".bas") as f:
            text = f.read()
        if bench == "far goto":
            text = far_goto_text("kiplo", text)
        stdin_path = os.path.join(work, slug + ".in")
        if bench == "start-up":
            write(stdin_path, text)
        else:
            write(stdin_path, text + "run\nexit\n")
            stored_only[bench] = os.path.join(work, slug + ".stored.in")
            write(stored_only[bench], text + "exit\n")
        cases[bench, "kiplo"] = Case(bench, "kiplo", [kiplo], stdin_path, iterations)
        for interpreter, extension in EXTENSION.items():
            path = f"{base}.{extension}"
            if bench == "far goto":
                with open(path) as f:
                    far = far_goto_text(interpreter, f.read())
                path = os.path.join(work, f"{slug}.{extension}")
                write(path, far)
            command = {"brandy": ["/usr/bin/brandy", "-quit", path],
                       "yabasic": ["/usr/bin/yabasic", path],
                       "python3": ["/usr/bin/python3", path],
                       "lua5.4": ["/usr/bin/lua5.4", path]}[interpreter]
            cases[bench, interpreter] = Case(bench, interpreter, command, empty, iterations)
    return cases, stored_only


def build_load_case(kiplo, work):
    text, size = load_program_text()
    write(os.path.join(work, "full.bas"), text)
    stdin_path = os.path.join(work, "load.in")
    write(stdin_path, 'load "full.bas"\nexit\n')
    return Case("LOAD", "kiplo", [kiplo], stdin_path, None), text, size


def check_load(kiplo, work, env, size):
    """The whole file went in, and the area is as full as the sum says:
    the last element of @ is there and the one after it is not."""
    capacity = (AREA_SIZE - size) // 2
    probe = os.path.join(work, "load_check.in")
    write(probe, f'load "full.bas"\nlist {10 * LOAD_LINES}\ndebug @({capacity - 1})\ndebug @({capacity})\nexit\n')
    case = Case("LOAD", "kiplo", [kiplo], probe, None)
    output = run_output(case, env)
    if f'{10 * LOAD_LINES} a=a+{LOAD_LINES}:print "abcdefgh";a*b+c' not in output:
        sys.exit("LOAD did not store the whole file:\n" + output)
    if "Out of Array Subscription" not in output or output.count("Out of") != 1:
        sys.exit(f"the loaded program does not take {size} bytes:\n" + output)


def median_ms(case):
    return statistics.median(case.times) * 1000


def per_iteration_ns(case, startup):
    return (statistics.median(case.times) - statistics.median(startup.times)) / case.iterations * 1e9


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


def report(cases, instructions, load_case, load_instructions, load_size, memory, libraries, rounds,
           load_before):
    lines = []
    out = lines.append
    uname = os.uname()
    out("# Benchmark results")
    out("")
    out(f"Written by `bench/run` on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} for "
        f"{source_version()}: {uname.machine}, {os.cpu_count()} cores, load average "
        f"{load_before:.1f} before the timed rounds and {os.getloadavg()[0]:.1f} after them; "
        f"median of {rounds} rounds, the programs taking turns within each round; no display.")
    out("Wall times are whole runs; ns/iter subtracts each interpreter's own start-up median. "
        "The ratio is the fastest peer's ns/iter over KIPLO's (above 1: KIPLO is faster); "
        "peers are brandy, yabasic and python3; lua5.4 is shown as the yardstick of a bytecode machine. "
        "Instructions per iteration (callgrind) subtract a run that stores the same program "
        "and exits without running it; they are the steady figure on a shared machine.")
    out("")
    out("| bench | iterations | " + " | ".join(INTERPRETERS) + " | fastest peer / KIPLO | lua5.4 / KIPLO | KIPLO instructions/iter |")
    out("|---|---|" + "---|" * (len(INTERPRETERS) + 3))
    for bench, _, iterations in BENCHES:
        startup = {i: cases["start-up", i] for i in INTERPRETERS}
        if iterations is None:
            cells = [f"{median_ms(cases[bench, i]):.2f} ms" for i in INTERPRETERS]
            ours = median_ms(cases[bench, "kiplo"])
            best = min(PEERS, key=lambda i: median_ms(cases[bench, i]))
            ratio = f"{median_ms(cases[bench, best]) / ours:.2f}x ({best})"
            lua = f"{median_ms(cases[bench, 'lua5.4']) / ours:.2f}x"
            in_main = instructions["main"]
            ir = f"{instructions[bench]:,} in all" + (f", {in_main:,} in main" if in_main is not None else "")
        else:
            ns = {i: per_iteration_ns(cases[bench, i], startup[i]) for i in INTERPRETERS}
            cells = [f"{median_ms(cases[bench, i]):.1f} ms, {ns[i]:.0f} ns" for i in INTERPRETERS]
            best = min(PEERS, key=lambda i: ns[i])
            ratio = f"{ns[best] / ns['kiplo']:.2f}x ({best})"
            lua = f"{ns['lua5.4'] / ns['kiplo']:.2f}x"
            ir = f"{instructions[bench]:,.0f}"
        count = f"{iterations:,}" if iterations else "-"
        out(f"| {bench} | {count} | " + " | ".join(cells) + f" | {ratio} | {lua} | {ir} |")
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
    print_case = cases["print", "kiplo"]
    out(f"- print: {median_ms(print_case):.1f} ms the whole run, "
        f"{median_ms(print_case) - median_ms(cases['start-up', 'kiplo']):.1f} ms without start-up")
    load_ms = median_ms(load_case) - median_ms(cases["start-up", "kiplo"])
    out(f"- LOAD of a program that fills the area ({LOAD_LINES:,} lines, {load_size:,} of {AREA_SIZE:,} bytes): "
        f"{load_ms:.1f} ms beyond start-up ({median_ms(load_case):.1f} ms the whole run), "
        f"{load_instructions:,} instructions")
    out(f"- peak resident memory without a display (`/usr/bin/time -v`): start-up {memory['start-up']:,} KiB, "
        f"after the LOAD {memory['LOAD']:,} KiB, print {memory['print']:,} KiB")
    out(f"- shared objects a run without a display loads (`LD_DEBUG=libs`): {', '.join(libraries)}")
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
        # brandy writes its result file and KIPLO reads full.bas here.
        os.chdir(work)
        cases, stored_only = build_cases(kiplo, work)
        load_case, _, load_size = build_load_case(kiplo, work)

        print("checking that every interpreter prints the same final value")
        for bench, _, iterations in BENCHES:
            if iterations is None:
                continue
            values = {i: final_value(cases[bench, i], env) for i in INTERPRETERS}
            if len(set(values.values())) != 1:
                sys.exit(f"{bench}: the interpreters disagree: {values}")
            print(f"  {bench:10} {values['kiplo']}")
        check_load(kiplo, work, env, load_size)

        print("counting KIPLO's instructions (callgrind)")
        instructions = {}
        for bench, _, iterations in BENCHES:
            case = cases[bench, "kiplo"]
            if iterations is None:
                profile = os.path.join(work, "startup.callgrind")
                instructions[bench] = callgrind_instructions(case.argv, case.stdin_path, env, profile)
                instructions["main"] = instructions_in_main(profile)
                print(f"  {bench:10} {instructions[bench]:,} in all, {instructions['main'] or 0:,} in main")
                continue
            total = callgrind_instructions(case.argv, case.stdin_path, env)
            baseline = callgrind_instructions(case.argv, stored_only[bench], env)
            instructions[bench] = (total - baseline) / iterations
            print(f"  {bench:10} {instructions[bench]:,.0f}")
        load_instructions = (callgrind_instructions(load_case.argv, load_case.stdin_path, env)
                             - instructions["start-up"])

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
                case.times.append(timed_run(case, env))

        text = report(cases, instructions, load_case, load_instructions, load_size, memory, libraries,
                      args.rounds, load_before)
    print()
    print(text)
    if output:
        write(output, text)
        print(f"written to {args.output}")


if __name__ == "__main__":
    main()
