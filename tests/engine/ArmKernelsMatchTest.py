"""The grain kernels at ARM's instruction sets give the very samples they give
at this processor's.

KernelHashes renders the same frozen runs at each instruction set it is
given and prints one hash of all it rendered per set. This test runs it here
at every x86 set the processor has; then cross-builds it for 64-bit ARM, with
the plug-in's exact-arithmetic options, and runs it under QEMU at NEON, SVE
(with 128, 256 and 512-bit vectors) and SVE2. Every hash must be the same.

Usage: ArmKernelsMatchTest.py <KernelHashes> <aarch64 g++> <qemu-aarch64>
                              <source folder> <Highway folder> <work folder>
"""

import os
import subprocess
import sys

X86_TARGETS = ["AVX3", "AVX2", "SSE4", "SSSE3", "SSE2"]

# QEMU's -cpu options, and the sets each must offer.
ARM_RUNS = [
    ("max", ["NEON", "NEON_WITHOUT_AES", "SVE", "SVE2"]),
    ("max,sve-default-vector-length=32", ["SVE_256", "SVE"]),
    ("max,sve-default-vector-length=16", ["SVE2_128"]),
]


def hashes(command):
    """Runs KernelHashes; returns {set: hash} for the sets it could run."""
    output = subprocess.run(command, check=True, capture_output=True, text=True, timeout=600).stdout
    found = {}
    for line in output.splitlines():
        name, value = line.split(" ", 1)
        if value != "not available":
            found[name] = value
    return found


def cross_build(compiler, source_dir, highway_dir, work_dir):
    """Builds KernelHashes for aarch64; returns its path."""
    program = os.path.join(work_dir, "KernelHashes-aarch64")
    sources = [os.path.join(source_dir, "tests", "engine", "KernelHashes.cpp"),
               os.path.join(source_dir, "processor", "GrainKernels.cpp")]
    sources += [os.path.join(highway_dir, "hwy", name + ".cc")
                for name in ["targets", "abort", "per_target", "print", "timer"]]
    subprocess.run([compiler, "-O2", "-std=c++17", "-ffp-contract=off", "-static",
                    "-DHWY_STATIC_DEFINE", "-DNDEBUG", "-I" + source_dir, "-isystem", highway_dir]
                   + sources + ["-o", program], check=True, timeout=600)
    return program


def main():
    native, compiler, qemu, source_dir, highway_dir, work_dir = sys.argv[1:7]
    failures = []
    arm = cross_build(compiler, source_dir, highway_dir, work_dir)

    here = hashes([native] + X86_TARGETS)
    if not here:
        print("no x86 set could run")
        return 1
    print("here:", here)

    expected = next(iter(here.values()))
    for name, value in here.items():
        if value != expected:
            failures.append(f"{name} gave {value}, {expected} elsewhere")

    for cpu, targets in ARM_RUNS:
        found = hashes([qemu, "-cpu", cpu, arm] + targets)
        print(f"qemu -cpu {cpu}:", found)
        for name in targets:
            if name not in found:
                failures.append(f"{name} did not run under -cpu {cpu}")
            elif found[name] != expected:
                failures.append(f"{name} under -cpu {cpu} gave {found[name]}, {expected} here")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
