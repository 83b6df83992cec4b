#!/usr/bin/env python3
"""Opens and closes the real editor twenty times in one host run.

Each opening makes a new editor whose browser must request and show the page
afresh and bind it to the plug-in again; the host must not crash on the way
and must end cleanly after releasing the plug-in.

Usage (under xvfb-run): EditorReopensTest.py KRYOFAL_HOST KRYOFAL_VST3
"""

import sys

from editor_session import EditorHost, Editor, OPENED, host_and_plugin, wait_for_screen, page_is_bound, move_away

OPENINGS = 20


def main():
    host_path, plugin = host_and_plugin()
    host = EditorHost(host_path, plugin, "--reopen", str(OPENINGS), log_name="reopens")
    failures = []

    try:
        for number in range(1, OPENINGS + 1):
            match = host.wait_for(OPENED, timeout=30)
            if int(match.group("n")) != number:
                failures.append("opening %s came where %d was due" % (match.group("n"), number))
                break
            editor = Editor(match)
            move_away(editor)
            wait_for_screen(lambda s: page_is_bound(s, editor),
                            "the page bound to the plug-in at opening %d" % number, timeout=30)
            host.send("close")
            host.wait_for(r"closed %d" % number)
            print("opening %d: page shown and bound" % number, flush=True)
    finally:
        code = host.finish()

    if code != 0:
        failures.append("the host ended with exit code %d" % code)
    missing = [l for l in host.stderr_text().splitlines() if "Resource not found" in l]
    if missing:
        failures.append("the page asked for resources the module does not have: %s" % missing)

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
