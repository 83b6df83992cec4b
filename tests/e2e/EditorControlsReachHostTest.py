#!/usr/bin/env python3
"""The real editor in our host, under Xvfb, played with real pointer events.

Proves that the page and all its assets are served (no "Resource not found",
the paper, the plate and the bound controls on screen), that a drag on the
Mix knob reaches the host as one gesture with its final value, that a value
typed into Mix's box reaches it as one gesture too, at the value the host's
own text entry gives, that a click on Reverse turns REVERSE on, that Freeze
ignores clicks in Threshold mode, and that FREEZE automated from the host
lights the freeze button. The screenshot of the editor is kept as an artefact.

Usage (under xvfb-run): EditorControlsReachHostTest.py KRYOFAL_HOST KRYOFAL_VST3
"""

import os
import sys
import time

from editor_session import (
    EditorHost, Editor, HostFailure, OPENED, artifact_dir, host_and_plugin, screenshot, save_png,
    wait_for_screen, page_is_bound, click, double_click, type_keys, drag_vertically, move_away,
    mostly, is_paper, is_dark_band, is_freeze_lit, is_freeze_unlit,
    FREEZE_SHAPE, REVERSE_TOGGLE, THRESHOLD_MODE_OPTION, MIX_DIAL_CENTRE, MIX_VALUE_TEXT, PAPER, HEADER)

# Two places where the anatomical plate lies on bare paper (no control above
# it): its muscles, multiplied over the paper, make the paper clearly redder.
PLATE_POINTS = [(160, 110), (392, 154)]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def lines_since(host, mark, name=None):
    host.drain()
    lines = host.lines[mark:]
    if name is not None:
        lines = [l for l in lines if l.split(" ")[1:2] == [name]]
    return lines


def redness(rgb):
    return rgb[0] - rgb[1]


def main():
    host_path, plugin = host_and_plugin()
    host = EditorHost(host_path, plugin, log_name="controls")

    try:
        editor = Editor(host.wait_for(OPENED, timeout=30))
        check((editor.width, editor.height) == (550, 530),
              "the editor is %dx%d, not 550x530" % (editor.width, editor.height))

        move_away(editor)
        wait_for_screen(lambda s: page_is_bound(s, editor), "the page bound to the plug-in", timeout=30)
        time.sleep(1.5)  # let the knobs' vines finish gliding to their values
        shot = screenshot()
        save_png(shot, os.path.join(artifact_dir(), "editor.png"), editor)

        # --- What was served: the paper (else the page's dark ground), the
        # plate over it, the title band and the styled freeze button.
        check(is_paper(shot.pixel(*editor.at(PAPER))), "no paper texture at %s" % (PAPER,))
        check(is_dark_band(shot.pixel(*editor.at(HEADER))), "no dark title band")
        paper_redness = redness(shot.pixel(*editor.at(PAPER)))
        for point in PLATE_POINTS:
            check(mostly(shot.around(*editor.at(point), radius=2), lambda p: redness(p) >= paper_redness + 20),
                  "no anatomical plate at %s: %s against paper %s"
                  % (point, shot.pixel(*editor.at(point)), shot.pixel(*editor.at(PAPER))))

        # --- Automation from the host lights the freeze button.
        host.send("set FREEZE=1")
        host.wait_for(r"automate FREEZE .*")
        frozen = wait_for_screen(lambda s: mostly(s.around(*editor.at(FREEZE_SHAPE), radius=2), is_freeze_lit),
                                 "the freeze button lit after FREEZE was automated")
        save_png(frozen, os.path.join(artifact_dir(), "editor-frozen.png"), editor)
        host.send("set FREEZE=0")
        wait_for_screen(lambda s: mostly(s.around(*editor.at(FREEZE_SHAPE), radius=2), is_freeze_unlit),
                        "the freeze button dark again after FREEZE was automated off")

        # --- A drag on Mix (at 100%) 100 px down: one gesture, ending at 50%.
        mark = host.mark()
        drag_vertically(editor, MIX_DIAL_CENTRE, -100)
        host.wait_for(r"gesture-end MIX")
        mix = lines_since(host, mark, "MIX")
        kinds = [l.split(" ")[0] for l in mix]
        check(kinds.count("gesture-begin") == 1 and kinds.count("gesture-end") == 1,
              "the drag was not one gesture: %s" % mix)
        check(kinds and kinds[0] == "gesture-begin" and kinds[-1] == "gesture-end",
              "the drag's changes fall outside its gesture: %s" % mix)
        changes = [l for l in mix if l.startswith("change ")]
        check(len(changes) >= 1, "the drag changed nothing: %s" % mix)
        if changes:
            value = float(changes[-1].split(" ")[2])
            check(abs(value - 0.5) < 0.002, "the drag ended at %s, not Mix 50%%" % changes[-1])
        others = [l for l in lines_since(host, mark) if " MIX" not in l]
        check(not others, "the drag reached other parameters: %s" % others)

        # --- 3.85 typed into Mix's box (at 50%): one gesture, like the drag, and
        # the value the host's own text entry makes of "3.85" (3.9 on the 0.1 % grid).
        mark = host.mark()
        double_click(editor, MIX_VALUE_TEXT)
        time.sleep(0.5)
        type_keys("3.85", "Return")
        typed = host.wait_for(r"change MIX \S+ (.*)")
        try:
            host.wait_for(r"gesture-end MIX", timeout=2)
        except HostFailure:
            pass  # the check below says what came instead
        mix = lines_since(host, mark, "MIX")
        check([l.split(" ")[0] for l in mix] == ["gesture-begin", "change", "gesture-end"],
              "the typed value was not one gesture: %s" % mix)
        host.send("set MIX=3.85")
        by_host = host.wait_for(r"automate MIX (.*)")
        check(typed.group(1) == by_host.group(1),
              "3.85 typed in the editor gave Mix %s, the host's own text entry %s"
              % (typed.group(1), by_host.group(1)))
        move_away(editor)

        # --- A click on Reverse turns REVERSE on.
        mark = host.mark()
        click(editor, REVERSE_TOGGLE)
        change = host.wait_for(r"change REVERSE (\S+) .*")
        check(float(change.group(1)) == 1.0, "Reverse was not turned on: %s" % change.group(0))

        # --- Threshold mode: the freeze button dims and ignores a click.
        click(editor, THRESHOLD_MODE_OPTION)
        change = host.wait_for(r"change MODE (\S+) .*")
        check(float(change.group(1)) == 1.0, "the mode is not Threshold: %s" % change.group(0))
        move_away(editor)
        wait_for_screen(lambda s: not mostly(s.around(*editor.at(FREEZE_SHAPE), radius=2), is_freeze_unlit),
                        "the freeze button dimmed in Threshold mode")
        mark = host.mark()
        click(editor, FREEZE_SHAPE)
        # Reverse again, as a fence: its change comes after anything the
        # freeze click could have sent.
        click(editor, REVERSE_TOGGLE)
        change = host.wait_for(r"change REVERSE (\S+) .*")
        check(float(change.group(1)) == 0.0, "Reverse was not turned off: %s" % change.group(0))
        freeze = lines_since(host, mark, "FREEZE")
        check(not freeze, "a click on Freeze in Threshold mode reached the host: %s" % freeze)

    finally:
        code = host.finish()

    check(code == 0, "the host ended with exit code %d" % code)
    missing = [l for l in host.stderr_text().splitlines() if "Resource not found" in l]
    check(not missing, "the page asked for resources the module does not have: %s" % missing)

    print("\n".join(host.lines))
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
