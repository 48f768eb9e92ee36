#!/usr/bin/python3
"""Takes the pictures the guide shows, from the real program on a private desktop: an Xvfb screen
with openbox and a light background, the helper's session bus with a small tray
(tray_panel.py), and the development service on 127.0.0.1:3031 with the helper's test build
against it (tests/support/playground.py). The test build's hooks only add a script that says
where the pages' buttons are; every button is pressed with a real pointer click, and the stop
is the local user's Ctrl+Alt+S.

Usage: take_screenshots.py HELPER_TEST_BINARY DEV_SERVICE OUTPUT_FOLDER
Run it through scripts/screenshots.sh, which builds both programs and gives it a network of its
own (the development origin's port is fixed)."""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from desktop_harness import Session, stop_process, wait_until  # noqa: E402
from playground import INDICATOR_TITLE, MAIN_TITLE, Playground  # noqa: E402

SCREEN = (1280, 800)
DESKTOP_COLOUR = "#c9d3dd"


class Tray:
    """tray_panel.py on the helper's bus, and what it says."""

    def __init__(self, session, display, bus_address):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "tray_panel.py")],
            env={**os.environ, "DISPLAY": display.name, "DBUS_SESSION_BUS_ADDRESS": bus_address,
                 "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"},
            stdout=subprocess.PIPE, text=True, start_new_session=True)
        session.cleanups.append(lambda: stop_process(self.process))
        self.lines = []

    def says(self, prefix):
        """Reads the tray's lines until one starts with `prefix` (the tray ends if the caller
        does not get it: its bus goes with the helper)."""
        for line in self.process.stdout:
            self.lines.append(line.strip())
            if line.startswith(prefix):
                return line.strip()
        raise RuntimeError(f"the tray ended without saying {prefix!r}; it said {self.lines}")


def settle(display, folder):
    """Waits until the screen is at rest: pages finish drawing after their last report. Two grabs
    in a row that differ in no more than a few hundred pixels count as at rest, as the banner's
    dot pulses and the prompt counts its seconds down."""
    grabs = [os.path.join(folder, f".grab-{i}.ppm") for i in range(2)]
    count = [0]

    def still():
        count[0] += 1
        display.run(["import", "-window", "root", grabs[count[0] % 2]])
        if count[0] < 2:
            return False
        result = subprocess.run(["compare", "-metric", "AE", *grabs, "null:"],
                                capture_output=True, text=True, timeout=60)
        differing = result.stderr.strip().split()[0] if result.stderr.strip() else "inf"
        return float(differing) <= 400
    try:
        wait_until(still, "the screen to be at rest", 30)
    finally:
        for grab in grabs:
            if os.path.exists(grab):
                os.remove(grab)


def shoot(display, path, box=None):
    """The screen, or the part of it in `box` (x, y, width, height), as a PNG at `path`."""
    argv = ["import", "-window", "root"]
    if box is not None:
        x, y, w, h = box
        argv += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
    settle(display, os.path.dirname(path))
    display.run(argv + ["-strip", path])
    print(f"wrote {path}")


def take(session, binary, dev_service, folder):
    os.makedirs(folder, exist_ok=True)
    playground = Playground(session, binary, dev_service, SCREEN, DESKTOP_COLOUR)
    display = playground.display
    tray = Tray(session, display, playground.helper.bus.address)
    tray.says("item ")

    # The consent prompt, over the main window.
    prompt = playground.open_prompt()
    # Its buttons are shown faded until the prompt takes clicks.
    playground.page("ask.html", lambda r: not r["disabled"].get("allow", False),
                    what="the prompt to take clicks")
    x, y = playground.origin(prompt)
    w, h = display.inner_size(prompt)
    margin = 60
    shoot(display, os.path.join(folder, "consent-prompt.png"),
          (x - margin, y - margin, w + 2 * margin, h + 2 * margin))

    # Allow, sessionStarted: the strips and the banner, the main window minimised.
    playground.start_control(prompt)
    shoot(display, os.path.join(folder, "indicators.png"))

    # The tray's menu while the screen is controlled.
    panel = display.wait_for_window("Tray")
    tx, ty = playground.origin(panel)
    playground.click(tx + 12, ty + 12)
    _, mx, my, mw, mh = tray.says("menu ").split()
    left = max(0, int(mx) - 60)
    shoot(display, os.path.join(folder, "tray-menu.png"),
          (left, 0, SCREEN[0] - left, int(my) + int(mh) + 40))

    # The menu closed, the local user's stop key: the main window comes back and the page says
    # what happened.
    display.run(["xdotool", "key", "Escape"])
    display.run(["xdotool", "key", "ctrl+alt+s"])
    wait_until(lambda: not display.find_windows(INDICATOR_TITLE, visible_only=False),
               "the indicators to go", 30)
    playground.page("chat", lambda r: r["texts"].get("stopped", "") != "",
                    what="the playground to say it was stopped")
    display.wait_for_window(MAIN_TITLE)
    playground.wait_at_rest()
    shoot(display, os.path.join(folder, "main-window.png"), display.outer_geometry(playground.main))


def main():
    binary, dev_service, folder = sys.argv[1:]
    session = Session()
    started = time.monotonic()
    try:
        take(session, binary, dev_service, os.path.abspath(folder))
    finally:
        session.close()
    print(f"done in {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
