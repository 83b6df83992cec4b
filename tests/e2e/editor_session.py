"""Drives our host's "editor" command under Xvfb and looks at the screen.

The host prints one line per event ("opened N X Y W H", "gesture-begin NAME",
"change NAME V TEXT", "gesture-end NAME", "automate NAME TEXT", "closed N")
and takes "set NAME=VALUE" and "close" on stdin. The page is found on screen
by the editor's position, and its state read from pixel colours at points of
the page's fixed 550 x 530 layout.
"""

import os
import queue
import re
import subprocess
import sys
import threading
import time

# Points of the page (x, y from the editor's top-left corner), from its layout.
FREEZE_SHAPE = (275, 200)          # inside the freeze outline, above its label
REVERSE_TOGGLE = (275, 153)
THRESHOLD_MODE_OPTION = (321, 80)
MIX_DIAL_CENTRE = (496, 350)
MIX_VALUE_TEXT = (496, 407)        # the value under the dial, which a double click edits
MIX_VINE_TOP = (496, 325)          # on the ring at 12 o'clock: inside the Mix sweep
MIX_VINE_LEFT = (471, 350)         # at 9 o'clock: in the gap of every sweep, but
                                   # drawn by the markup's full ring before the script runs
PAPER = (40, 110)                  # bare paper between the title band and the controls
HEADER = (20, 25)
AWAY = (540, 520)                  # a corner of the page with nothing that reacts


class HostFailure(Exception):
    pass


class EditorHost:
    """One run of `kryofal-host editor --stdin`, read line by line."""

    def __init__(self, host, plugin, *extra_args, log_name="host"):
        self.lines = []
        self._queue = queue.Queue()
        self._cursor = 0
        self.stderr_path = os.path.join(artifact_dir(), log_name + ".stderr.txt")
        self._stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(
            [host, "editor", "--plugin", plugin, "--stdin", *extra_args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._stderr,
            text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self._queue.put(line.rstrip("\n"))
        self._queue.put(None)

    def _pull(self, timeout):
        item = self._queue.get(timeout=timeout)
        if item is None:
            raise HostFailure("the host ended (exit code %s); lines so far:\n%s"
                              % (self.process.wait(), "\n".join(self.lines)))
        self.lines.append(item)

    def wait_for(self, pattern, timeout=20.0):
        """The first line from the cursor on that matches; moves the cursor past it."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        while True:
            while self._cursor < len(self.lines):
                line = self.lines[self._cursor]
                self._cursor += 1
                match = regex.fullmatch(line)
                if match:
                    return match
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise HostFailure("no line matching %r within %.0f s; lines so far:\n%s"
                                  % (pattern, timeout, "\n".join(self.lines)))
            try:
                self._pull(remaining)
            except queue.Empty:
                pass

    def mark(self):
        """The index of the next line, to look at what came after it."""
        self.drain()
        return len(self.lines)

    def drain(self):
        while True:
            try:
                item = self._queue.get_nowait()
            except queue.Empty:
                return
            if item is None:
                self._queue.put(None)
                return
            self.lines.append(item)

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def finish(self, timeout=30.0):
        """Closes stdin, which closes the editor; returns the exit code."""
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise HostFailure("the host did not quit within %.0f s" % timeout)
        self.drain()
        self._stderr.close()
        return code

    def stderr_text(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")


class Editor:
    """The page on screen, at the position the host reported."""

    def __init__(self, match):
        self.x, self.y = int(match.group("x")), int(match.group("y"))
        self.width, self.height = int(match.group("w")), int(match.group("h"))

    def at(self, point):
        return self.x + point[0], self.y + point[1]


OPENED = r"opened (?P<n>\d+) (?P<x>-?\d+) (?P<y>-?\d+) (?P<w>\d+) (?P<h>\d+)"


# ---------------------------------------------------------------------------
# The screen

class Screenshot:
    def __init__(self, data):
        # import writes a binary PPM: "P6", width, height, maximum, then RGB bytes.
        tokens, pos = [], 0
        while len(tokens) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            tokens.append(data[pos:end])
            pos = end
        if tokens[0] != b"P6" or tokens[3] != b"255":
            raise ValueError("not an 8-bit binary PPM")
        self.width, self.height = int(tokens[1]), int(tokens[2])
        self.pixels = data[pos + 1:]
        self.data = data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def around(self, x, y, radius=1):
        return [self.pixel(x + dx, y + dy)
                for dy in range(-radius, radius + 1)
                for dx in range(-radius, radius + 1)]


def screenshot():
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                          check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return Screenshot(data)


def save_png(shot, path, editor=None):
    """Writes the screenshot (or the editor's part of it) as a PNG."""
    args = ["convert", "ppm:-"]
    if editor is not None:
        args += ["-crop", "%dx%d+%d+%d" % (editor.width, editor.height, editor.x, editor.y), "+repage"]
    args += ["-strip", "png:" + path]
    subprocess.run(args, input=shot.data, check=True)


def wait_for_screen(condition, what, timeout=20.0):
    deadline = time.monotonic() + timeout
    while True:
        shot = screenshot()
        if condition(shot):
            return shot
        if time.monotonic() > deadline:
            raise AssertionError("the screen never showed %s within %.0f s" % (what, timeout))
        time.sleep(0.1)


# Colours of the page's style sheet, as they come out over the paper.

def is_paper(rgb):
    r, g, b = rgb
    return r > 150 and r >= g >= b and r - b > 20


def is_dark_band(rgb):
    return sum(rgb) < 200


def is_green(rgb):
    """The vine (#5a7a6a) or the freeze outline (#3a5a4a, #4a6a5a, #5a8a6a)."""
    r, g, b = rgb
    return g - r >= 20 and g - b >= 8 and r < 140


def is_freeze_unlit(rgb):
    r, g, _ = rgb
    return is_green(rgb) and g < 115 and r < 90


def is_freeze_lit(rgb):
    r, g, _ = rgb
    return is_green(rgb) and g >= 125


def any_of(pixels, test):
    return any(test(p) for p in pixels)


def mostly(pixels, test):
    return sum(1 for p in pixels if test(p)) * 2 > len(pixels)


def page_is_bound(shot, editor):
    """The page is drawn and its script has its values from the plug-in: the
    markup's full Mix ring has given way to the 270-degree sweep (the script
    ran) and the sweep is back at the top of the dial (Mix 100% arrived)."""
    return (mostly(shot.around(*editor.at(FREEZE_SHAPE), radius=2), is_freeze_unlit)
            and is_paper(shot.pixel(*editor.at(PAPER)))
            and not any_of(shot.around(*editor.at(MIX_VINE_LEFT), radius=2), is_green)
            and any_of(shot.around(*editor.at(MIX_VINE_TOP), radius=2), is_green))


# What the editor shows in place of the page when its browser could not be
# started: a short message in the page's label colour (#b0a590) on the page's
# dark ground (#1a1410).
MESSAGE_GROUND = (0x1a, 0x14, 0x10)
MESSAGE_LINES = (40, 235, 510, 295)  # left, top, right, bottom of the text's band
CORNERS = ((3, 3), (546, 3), (3, 526), (546, 526))


def is_message_ground(rgb):
    return all(abs(a - b) <= 2 for a, b in zip(rgb, MESSAGE_GROUND))


def is_message_text(rgb):
    r, g, b = rgb
    return r > 100 and r >= g >= b


def shows_message(shot, editor):
    """The editor's ground fills the window where the page's paper, header and
    controls would be, and light text runs across its middle."""
    ground = CORNERS + (HEADER, PAPER, FREEZE_SHAPE, MIX_DIAL_CENTRE, AWAY)
    if not all(is_message_ground(shot.pixel(*editor.at(p))) for p in ground):
        return False
    left, top, right, bottom = MESSAGE_LINES
    text = sum(1 for y in range(top, bottom) for x in range(left, right)
               if is_message_text(shot.pixel(*editor.at((x, y)))))
    return text >= 200


# ---------------------------------------------------------------------------
# The pointer

def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True)


def click(editor, point):
    x, y = editor.at(point)
    xdotool("mousemove", x, y, "click", 1)


def drag_vertically(editor, point, distance, steps=10):
    """Press at the point, move up by distance pixels (down if negative) in
    steps, release."""
    x, y = editor.at(point)
    xdotool("mousemove", x, y)
    time.sleep(0.05)
    xdotool("mousedown", 1)
    for i in range(1, steps + 1):
        time.sleep(0.03)
        xdotool("mousemove", x, y - round(distance * i / steps))
    time.sleep(0.05)
    xdotool("mouseup", 1)


def double_click(editor, point):
    x, y = editor.at(point)
    xdotool("mousemove", x, y, "click", "--repeat", 2, "--delay", 80, 1)


def type_keys(text, *keys):
    """Types the text into whatever has the keyboard focus, then presses the keys."""
    xdotool("type", "--delay", 50, text)
    for key in keys:
        time.sleep(0.05)
        xdotool("key", key)


def move_away(editor):
    x, y = editor.at(AWAY)
    xdotool("mousemove", x, y)


# ---------------------------------------------------------------------------

def artifact_dir():
    path = os.environ.get("KRYOFAL_E2E_ARTIFACTS") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "artifacts")
    os.makedirs(path, exist_ok=True)
    return path


def host_and_plugin():
    if len(sys.argv) != 3:
        sys.exit("usage: %s KRYOFAL_HOST KRYOFAL_VST3" % sys.argv[0])
    return sys.argv[1], sys.argv[2]
