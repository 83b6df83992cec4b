#!/usr/bin/env python3
"""Whether Highway's three AVX-512 targets compile the engine's vector kernels
to the same machine code.

The build compiles the kernels for AVX3 alone, because AVX3_ZEN4 and AVX3_SPR
gave the very same instructions (see cmake/Plugin.cmake). This script checks
that on the present code: it compiles each kernel file again with the
build's own command but with all three targets, disassembles every function
of each target's namespace (but the one that returns its target's number),
and compares them after taking out what only says where code and data lie
(addresses, the namespace's name, a constant's label; the constants' bytes
are compared).

Usage: scripts/compare-avx512-kernels.py [build folder]   (default: build)

The build folder must have been configured (it writes compile_commands.json).
Prints one line per kernel file and the differences, if any; exits with 1 if
any function differs or is missing from a target. If they differ, build all
three again by taking them out of HWY_DISABLED_TARGETS.
"""

import difflib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

KERNEL_FILES = ["processor/GrainKernels.cpp", "processor/SpliceKernels.cpp"]
TARGETS = ["N_AVX3", "N_AVX3_ZEN4", "N_AVX3_SPR"]
NAMESPACE = re.compile(r"\bN_AVX3(?:_ZEN4|_SPR)?\b")

# Returns its own target's number, so it differs by design.
REPORTS_TARGET = re.compile(r"::DispatchedTarget\(\)$")


def compile_command(build_dir, source):
    """The build's compile command for `source`: (folder, arguments)."""
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    for entry in entries:
        if entry["file"].endswith(source):
            return entry["directory"], shlex.split(entry["command"])
    raise SystemExit(f"{source} is not in {build_dir}/compile_commands.json")


def compile_all_avx512(build_dir, source, output):
    """Compiles `source` as the build does, with every AVX-512 target."""
    directory, arguments = compile_command(build_dir, source)
    kept = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
            continue
        if argument in ("-o", "-MT", "-MF"):
            skip = True
            continue
        if argument == "-MD" or argument.startswith("-DHWY_DISABLED_TARGETS"):
            continue
        kept.append(argument)
    subprocess.run(kept + ["-o", output], cwd=directory, check=True)


def section_bytes(obj):
    """The bytes of each read-only data section, by name."""
    dump = subprocess.run(["objdump", "-s", obj], check=True, capture_output=True, text=True).stdout
    sections, current = {}, None
    for line in dump.splitlines():
        header = re.match(r"Contents of section (\S+):", line)
        if header:
            current = header.group(1)
            sections[current] = bytearray()
            continue
        row = re.match(r"\s[0-9a-f]+\s((?:[0-9a-f]{2,8}\s){1,4})", line)
        if current and row:
            sections[current] += bytes.fromhex("".join(row.group(1).split()))
    return sections


def local_symbols(obj):
    """{symbol: (section, offset)} for the local labels of constants (.LC0, ...)."""
    table = subprocess.run(["objdump", "-t", obj], check=True, capture_output=True, text=True).stdout
    symbols = {}
    for line in table.splitlines():
        entry = re.match(r"^([0-9a-f]+)\s+l\s+(?:\S+\s+)?(\.rodata\S*|\.data\S*)\s+[0-9a-f]+\s+(\.L\S+)$", line)
        if entry:
            symbols[entry.group(3)] = (entry.group(2), int(entry.group(1), 16))
    return symbols


def functions(obj):
    """{target: {normalised name: normalised instructions}} for each target's functions."""
    sections = section_bytes(obj)
    symbols = local_symbols(obj)
    dump = subprocess.run(["objdump", "-d", "-r", "-C", "--no-show-raw-insn", obj],
                          check=True, capture_output=True, text=True).stdout

    def constant(match):
        # A relocation against constant data: the bytes it points into (a
        # constant of a merged section, or 64 bytes of any other; a
        # PC-relative addend is 4 or so short of the data, alike for alike
        # instructions, so comparing from there is fair), not its label.
        symbol, sign, offset = match.group(1), match.group(2), match.group(3)
        section, base = symbols.get(symbol, (symbol, 0))
        data = sections.get(section)
        if data is None:
            return match.group(0)
        start = max(0, base + int(offset or "0", 16) * (-1 if sign == "-" else 1) + 4)
        size = re.search(r"\.cst(\d+)$", section)
        return section + "[" + data[start:start + (int(size.group(1)) if size else 64)].hex() + "]"

    by_target = {t: {} for t in TARGETS}
    name = target = None
    body = []

    def finish():
        if name is not None and target is not None:
            by_target[target][NAMESPACE.sub("N_AVX3", name)] = body

    for line in dump.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if header:
            finish()
            name = header.group(1)
            namespaces = NAMESPACE.findall(name)
            target = namespaces[0] if namespaces and not REPORTS_TARGET.search(name) else None
            body = []
            continue
        if target is None or not line.strip():
            continue
        text = re.sub(r"^\s*[0-9a-f]+:\s*", "", line)
        text = re.sub(r"\b[0-9a-f]+ <", "<", text)
        text = re.sub(r"(\.rodata[\w.]*|\.data[\w.]*|\.L\w+)(?:([+-])0x([0-9a-f]+))?", constant, text)
        body.append(NAMESPACE.sub("N_AVX3", text))
    finish()
    return by_target


def main():
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    all_same = True

    with tempfile.TemporaryDirectory() as work:
        for source in KERNEL_FILES:
            obj = os.path.join(work, os.path.basename(source) + ".o")
            compile_all_avx512(build_dir, source, obj)
            by_target = functions(obj)
            reference = by_target[TARGETS[0]]
            if not reference:
                print(f"{source}: no {TARGETS[0]} functions found")
                all_same = False
                continue

            differences = []
            for other in TARGETS[1:]:
                for function in sorted(set(reference) | set(by_target[other])):
                    a, b = reference.get(function), by_target[other].get(function)
                    if a is None or b is None:
                        differences.append(f"{function}: only in {TARGETS[0] if b is None else other}")
                    elif a != b:
                        diff = list(difflib.unified_diff(a, b, TARGETS[0], other, lineterm="", n=1))
                        differences.append(f"{function}: {TARGETS[0]} and {other} differ\n  "
                                           + "\n  ".join(diff[:40]))

            instructions = sum(len(body) for body in reference.values())
            if differences:
                all_same = False
                print(f"{source}: {len(differences)} differences")
                for difference in differences:
                    print("  " + difference)
            else:
                print(f"{source}: {len(reference)} functions, {instructions} instructions, "
                      f"identical at {', '.join(TARGETS)}")

    return 0 if all_same else 1


if __name__ == "__main__":
    sys.exit(main())
