#!/usr/bin/env python3
"""The host survives the editor's browser process failing.

On Linux the editor's page runs in a browser process that the plug-in starts
as a child of the host. Whatever happens to that process, the host must go
on: parameter changes still reach the plug-in, closing the editor ends within
a few seconds, and the host quits cleanly with the process reaped. Each case
opens the real editor in our host, waits for the bound page, then does to the
browser process what a crash, a hang or a slow shutdown would:

  killed        SIGKILL; once WebKit's own processes have followed it (they
                hold its pipes too), 50 parameter changes, each of which the
                plug-in passes on to the gone page
  stopped       SIGSTOP, then 1000 parameter changes, more than its pipe holds
  slow to quit  SIGSTOP, close the editor, SIGCONT 2.5 s later

Usage (under xvfb-run): BrowserProcessFailureTest.py KRYOFAL_HOST KRYOFAL_VST3
"""

import os
import signal
import sys
import threading
import time

from editor_session import EditorHost, Editor, OPENED, host_and_plugin, wait_for_screen, page_is_bound, move_away

CLOSE_TIMEOUT = 15.0


def parents():
    """Every process's parent, by process ID."""
    result = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    # The command name may hold spaces; the parent follows the last ")".
                    result[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                pass
    return result


def browser_process_of(host_pid):
    """The child of the host that runs the page (started with the framework's
    "--juce-gtkwebkitfork-child" argument)."""
    for pid, parent in parents().items():
        if parent != host_pid:
            continue
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if b"--juce-gtkwebkitfork-child" in f.read().split(b"\0"):
                    return pid
        except OSError:
            pass
    return None


def descendants_of(pid):
    table = parents()
    found, frontier = set(), {pid}
    while frontier:
        frontier = {child for child, parent in table.items() if parent in frontier} - found
        found |= frontier
    return found


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime: fields 14 and 15 of stat, counted from the state (3).
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def process_exists(pid):
    return os.path.exists("/proc/%d" % pid)


def send_changes(host, count):
    for i in range(count):
        host.send("set MIX=%d" % (10 + i % 2 * 10))
    for i in range(count):
        host.wait_for(r"automate MIX .*", timeout=20)


def killed(host, browser, failures):
    webkit = descendants_of(browser)
    os.kill(browser, signal.SIGKILL)
    deadline = time.monotonic() + 10
    while any(process_exists(p) for p in webkit) and time.monotonic() < deadline:
        time.sleep(0.1)
    send_changes(host, 50)
    # Nothing of the host may be left spinning on the dead process's pipe.
    before, started = cpu_seconds(host.process.pid), time.monotonic()
    time.sleep(1.0)
    used = cpu_seconds(host.process.pid) - before
    if used > 0.5 * (time.monotonic() - started):
        failures.append("the host used %.2f s of processor time in 1 s after the browser process died" % used)


def stopped(host, browser, failures):
    os.kill(browser, signal.SIGSTOP)
    send_changes(host, 1000)


def slow_to_quit(host, browser, failures):
    os.kill(browser, signal.SIGSTOP)

    def resume():
        try:
            os.kill(browser, signal.SIGCONT)
        except ProcessLookupError:
            pass

    threading.Timer(2.5, resume).start()


CASES = [("killed", killed), ("stopped", stopped), ("slow to quit", slow_to_quit)]


def run_case(host_path, plugin, name, fault):
    failures = []
    host = EditorHost(host_path, plugin, log_name="browser-process-" + name.replace(" ", "-"))
    try:
        editor = Editor(host.wait_for(OPENED, timeout=30))
        move_away(editor)
        wait_for_screen(lambda s: page_is_bound(s, editor), "the page bound to the plug-in", timeout=30)

        browser = browser_process_of(host.process.pid)
        if browser is None:
            return ["no browser process found among the host's children"]

        fault(host, browser, failures)

        started = time.monotonic()
        host.send("close")
        host.wait_for(r"closed 1", timeout=CLOSE_TIMEOUT)
        print("%s: the editor closed in %.1f s" % (name, time.monotonic() - started), flush=True)
        if process_exists(browser):
            failures.append("the browser process %d is still there after the editor closed" % browser)
    except Exception as e:  # a hang or a crash of the host shows up here
        failures.append("%s: %s" % (type(e).__name__, e))
    finally:
        try:
            code = host.finish()
            if code != 0:
                failures.append("the host ended with exit code %d" % code)
        except Exception as e:
            failures.append("%s: %s" % (type(e).__name__, e))
    return failures


def main():
    host_path, plugin = host_and_plugin()
    failed = 0
    for name, fault in CASES:
        failures = run_case(host_path, plugin, name, fault)
        for failure in failures:
            print("FAIL (%s): %s" % (name, failure), flush=True)
        if not failures:
            print("%s: passed" % name, flush=True)
        failed += bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
