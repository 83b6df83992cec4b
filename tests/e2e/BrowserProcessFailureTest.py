#!/usr/bin/env python3
"""The host survives the editor's browser process failing.

On Linux the editor's page runs in a browser process that the plug-in starts
as a child of the host. Whatever happens to that process, the host must go
on: parameter changes still reach the plug-in, closing the editor ends within
a few seconds, and the host quits cleanly with the process reaped. The first
cases open the real editor in our host, wait for the bound page, then do to
the browser process what a crash, a hang or a slow shutdown would:

  killed        SIGKILL; once WebKit's own processes have followed it (they
                hold its pipes too), 50 parameter changes, each of which the
                plug-in passes on to the gone page
  stopped       SIGSTOP, then 1000 parameter changes, more than its pipe holds
  slow to quit  SIGSTOP, close the editor, SIGCONT 2.5 s later

The last stops each browser process the moment it appears, before it has sent
its window back; the editor's constructor waits for that answer on the host's
message thread:

  stopped while starting
                each stopped browser may hold the host's message thread for
                the plug-in's wait for the answer (5 s) plus a margin; the
                editor opens showing its message instead of the page, with the
                browser processes gone; SIGCONT to them and to anything they
                started, then 50 parameter changes

Usage (under xvfb-run): BrowserProcessFailureTest.py KRYOFAL_HOST KRYOFAL_VST3
"""

import os
import signal
import sys
import threading
import time

from editor_session import (EditorHost, Editor, HostFailure, OPENED, artifact_dir, host_and_plugin, wait_for_screen,
                            page_is_bound, shows_message, move_away, screenshot, save_png)

CLOSE_TIMEOUT = 15.0

# How long the plug-in waits for a starting browser process to send its window
# back, and what the editor's opening may take on top of that.
START_WAIT = 5.0
START_MARGIN = 3.0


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

def finish_host(host, failures):
    """Lets the host quit; a non-zero exit code or a failure to end is a failure."""
    try:
        code = host.finish()
        if code != 0:
            failures.append("the host ended with exit code %d" % code)
    except Exception as e:
        failures.append("%s: %s" % (type(e).__name__, e))



def browser_processes_of(host_pid):
    """The children of the host that run a page (started with the framework's
    "--juce-gtkwebkitfork-child" argument)."""
    found = []
    for pid, parent in parents().items():
        if parent != host_pid:
            continue
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if b"--juce-gtkwebkitfork-child" in f.read().split(b"\0"):
                    found.append(pid)
        except OSError:
            pass
    return found


def browser_process_of(host_pid):
    found = browser_processes_of(host_pid)
    return found[0] if found else None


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


class BrowserStopper(threading.Thread):
    """Stops every browser process the host starts the moment its program has
    started, long before it can have started GTK and WebKit, and notes when.
    (A host may make a view and drop it again, to learn whether the plug-in has
    an editor, before it makes the one it shows: each has a browser.)"""

    def __init__(self, host_pid):
        super().__init__(daemon=True)
        self.host_pid = host_pid
        self.stops = []      # (process ID, time stopped)
        self.stopped = set()  # those and whatever they had started
        self.lock = threading.Lock()
        self.done = threading.Event()

    def run(self):
        while not self.done.is_set():
            for pid in browser_processes_of(self.host_pid):
                if any(pid == p for p, _ in self.stops):
                    continue
                try:
                    os.kill(pid, signal.SIGSTOP)
                except ProcessLookupError:
                    continue
                with self.lock:
                    self.stops.append((pid, time.monotonic()))
                    self.stopped |= {pid} | descendants_of(pid)
            time.sleep(0.001)

    def finish(self):
        self.done.set()
        self.join()

    def last_stop(self):
        with self.lock:
            return self.stops[-1][1] if self.stops else None

    def resume_all(self):
        with self.lock:
            pids = set(self.stopped)
        for pid in pids:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass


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
        finish_host(host, failures)
    return failures


def wait_for_opening_with_browsers_stopped(host, stopper, failures):
    """The editor's "opened", with every browser stopped as it appears. Each
    stopped browser may hold the host's message thread for the plug-in's wait
    plus the margin; a host held longer fails, and its browsers are let go so
    that the rest can run."""
    started = time.monotonic()
    while True:
        try:
            return host.wait_for(OPENED, timeout=0.05)
        except HostFailure:
            if host.process.poll() is not None:
                raise
        last_stop = stopper.last_stop()
        if last_stop is None:
            if time.monotonic() - started > 30:
                raise HostFailure("no browser process among the host's children within 30 s")
        elif time.monotonic() - last_stop > START_WAIT + START_MARGIN:
            failures.append("the host's message thread was still blocked %.1f s after the browser process stopped"
                            % (time.monotonic() - last_stop))
            stopper.finish()
            stopper.resume_all()
            return host.wait_for(OPENED, timeout=30)


def run_stopped_while_starting(host_path, plugin, name):
    failures = []
    host = EditorHost(host_path, plugin, log_name="browser-process-stopped-while-starting")
    stopper = BrowserStopper(host.process.pid)
    stopper.start()
    try:
        editor = Editor(wait_for_opening_with_browsers_stopped(host, stopper, failures))
        opened_at = time.monotonic()
        stopper.finish()

        # How long each stopped browser held the message thread: until the
        # host started the next one, or opened the editor.
        ends = [t for _, t in stopper.stops[1:]] + [opened_at]
        held = ", ".join("%.1f s" % (end - t) for (_, t), end in zip(stopper.stops, ends))
        print("%s: %d browser processes stopped, holding the host %s" % (name, len(stopper.stops), held), flush=True)

        left = [pid for pid, _ in stopper.stops if process_exists(pid)]
        if left:
            failures.append("browser processes still there after the editor opened: %s" % left)
        stopper.resume_all()

        move_away(editor)
        try:
            shot = wait_for_screen(lambda s: shows_message(s, editor), "the editor's message in place of the page",
                                   timeout=10)
        except AssertionError as e:
            shot = screenshot()
            failures.append(str(e))
        save_png(shot, os.path.join(artifact_dir(), "browser-process-stopped-while-starting.png"), editor)

        send_changes(host, 50)

        started = time.monotonic()
        host.send("close")
        host.wait_for(r"closed 1", timeout=CLOSE_TIMEOUT)
        print("%s: the editor closed in %.1f s" % (name, time.monotonic() - started), flush=True)
    except Exception as e:  # a hang or a crash of the host shows up here
        failures.append("%s: %s" % (type(e).__name__, e))
    finally:
        stopper.finish()
        stopper.resume_all()
        finish_host(host, failures)

    # WebKit's own processes, if a browser process had started any, end once
    # its pipes are closed.
    deadline = time.monotonic() + 10
    while any(process_exists(p) for p in stopper.stopped) and time.monotonic() < deadline:
        time.sleep(0.1)
    left = sorted(p for p in stopper.stopped if process_exists(p))
    if left:
        failures.append("processes of the browser are left behind: %s" % left)
    return failures


def report(name, failures):
    for failure in failures:
        print("FAIL (%s): %s" % (name, failure), flush=True)
    if not failures:
        print("%s: passed" % name, flush=True)
    return bool(failures)


def main():
    host_path, plugin = host_and_plugin()
    failed = 0
    for name, fault in CASES:
        failed += report(name, run_case(host_path, plugin, name, fault))
    failed += report("stopped while starting", run_stopped_while_starting(host_path, plugin, "stopped while starting"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
