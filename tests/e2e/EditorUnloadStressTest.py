#!/usr/bin/env python3
"""Removing the effect after its editor was used never crashes the host.

Each run of our host does what a host does with the real bundle: loads the
module, creates the instance, opens and closes the editor again and again
(0.1 s each, so the browser is often still starting when it goes), deletes the
instance and unloads the module. Half the runs end with the editor still
showing, so that the view, the instance and the module go one straight after
the other (--release-open). Four runs go at once while one more process keeps
a core busy: the crashes this guards against showed only under such load
(threads that the browser engine starts in the host's process, left running
inside libraries unloaded under them; a message of the embedded browser window
delivered after the window was gone; the host releasing the instance from
inside its own message loop).

Every run must end with exit code 0 after closing every opening.

Usage (under xvfb-run): EditorUnloadStressTest.py KRYOFAL_HOST KRYOFAL_VST3 [ROUNDS [OPENINGS]]
(2 rounds of 10 openings by default).
"""

import subprocess
import sys
import time

PARALLEL_RUNS = 4
RUN_TIMEOUT = 180.0
VARIANTS = [("editor closed before release", []), ("editor open at release", ["--release-open"])]


def start_run(host, plugin, openings, extra):
    return subprocess.Popen([host, "editor", "--plugin", plugin, "--reopen", str(openings), "--seconds", "0.1", *extra],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish_run(process, openings, deadline):
    try:
        out, err = process.communicate(timeout=max(1.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        return "did not end within %.0f s" % RUN_TIMEOUT
    code = process.returncode
    if code < 0:
        return "ended by signal %d; stderr: %s" % (-code, err.strip()[-500:])
    if code != 0:
        return "exit code %d; stderr: %s" % (code, err.strip()[-500:])
    if ("closed %d" % openings) not in out.splitlines():
        return "exit code 0 but no \"closed %d\"; stdout ends: %s" % (openings, out.strip()[-300:])
    return None


def main():
    if len(sys.argv) not in (3, 4, 5):
        sys.exit(__doc__)
    host, plugin = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    openings = int(sys.argv[4]) if len(sys.argv) > 4 else 10

    failures = []
    runs = 0
    for round_number in range(1, rounds + 1):
        for name, extra in VARIANTS:
            busy = subprocess.Popen([sys.executable, "-c", "while True: pass"])
            try:
                started = time.monotonic()
                processes = [start_run(host, plugin, openings, extra) for _ in range(PARALLEL_RUNS)]
                deadline = started + RUN_TIMEOUT
                outcomes = [finish_run(p, openings, deadline) for p in processes]
            finally:
                busy.kill()
                busy.wait()
            runs += len(outcomes)
            bad = [o for o in outcomes if o is not None]
            failures += ["round %d, %s: %s" % (round_number, name, o) for o in bad]
            print("round %d, %s: %d of %d runs clean in %.1f s"
                  % (round_number, name, len(outcomes) - len(bad), len(outcomes), time.monotonic() - started),
                  flush=True)

    for failure in failures:
        print("FAIL: " + failure)
    print("%d of %d runs clean (%d openings each)" % (runs - len(failures), runs, openings))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
