#!/usr/bin/env python3
"""Checks what docs/contributing.md says of the includes against the code:
the floors of the interpreter's modules, each on the floor above the highest
it includes (so there is no circle), and the walls between the device
folders: the interpreter and the platform-free halves include no platform's
folder, and a platform's folder includes no other's but device/posix, which
the platforms of POSIX systems build on.
  floors.py SOURCE_DIR"""
import os
import re
import sys

INCLUDE = re.compile(r'^#include "([^"]+)"', re.MULTILINE)


def includes(path):
    with open(path, encoding="utf-8") as f:
        return INCLUDE.findall(f.read())


def tour_floors(root):
    """The floor of each module as the tour's table gives it."""
    floors = {}
    with open(os.path.join(root, "docs", "contributing.md"), encoding="utf-8") as f:
        for line in f:
            row = re.match(r"^\| (\d+) \| ([^|]*) \|", line)
            if row:
                for module in re.findall(r"`(\w+)`", row.group(2)):
                    floors[module] = int(row.group(1))
    return floors


def code_floors(root, problems):
    """The floor of each module of interpreter/ from its includes."""
    folder = os.path.join(root, "interpreter")
    modules = sorted(name[:-2] for name in os.listdir(folder) if name.endswith(".h"))
    leans = {}
    for module in modules:
        leans[module] = set()
        for extension in (".h", ".cpp"):
            path = os.path.join(folder, module + extension)
            if not os.path.exists(path):
                continue
            for header in includes(path):
                found = re.match(r"interpreter/(\w+)\.h$", header)
                if found and found.group(1) != module:
                    leans[module].add(found.group(1))
    floors = {}

    def floor(module, path=()):
        if module in path:
            problems.append("a circle of includes: " + " -> ".join(path + (module,)))
            return 0
        if module not in floors:
            floors[module] = 1 + max((floor(under, path + (module,)) for under in leans[module]), default=-1)
        return floors[module]

    for module in modules:
        floor(module)
    return floors


def check_walls(root, problems):
    platforms = {name for name in os.listdir(os.path.join(root, "device"))
                 if os.path.isdir(os.path.join(root, "device", name))}
    for top in ("interpreter", "device"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            relative = os.path.relpath(folder, root)
            own = relative.split(os.sep)[1] if relative.startswith("device" + os.sep) else None
            for name in names:
                if not name.endswith((".h", ".cpp")):
                    continue
                for header in includes(os.path.join(folder, name)):
                    parts = header.split("/")
                    place = f"{relative}/{name} includes {header}"
                    if top == "interpreter" and header == "device/platform_support.h":
                        problems.append(place + ", which is the platforms' alone")
                    shared = parts[1] == "posix" and own is not None
                    if parts[0] == "device" and len(parts) == 3 and parts[1] in platforms and parts[1] != own \
                            and not shared:
                        problems.append(place + ", of a platform's folder")


def main():
    root = sys.argv[1]
    problems = []
    tour, code = tour_floors(root), code_floors(root, problems)
    for module in sorted(set(tour) | set(code)):
        if module not in code:
            problems.append(f"the tour names {module}, which interpreter/ does not hold")
        elif module not in tour:
            problems.append(f"interpreter/{module} is on floor {code[module]}, which the tour does not say")
        elif tour[module] != code[module]:
            problems.append(f"interpreter/{module}: the tour says floor {tour[module]}, its includes make it {code[module]}")
    check_walls(root, problems)
    for problem in problems:
        print("FAIL:", problem)
    print(f"{len(code)} modules on {len(set(code.values()))} floors, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
