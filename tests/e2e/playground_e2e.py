#!/usr/bin/python3
"""End-to-end cases of the development service's playground page in the real program: its
session pill against what the helper shows, its "type text" against the window that has the
focus, a result for each call, and its log in view at the main window's size. The buttons are
pressed with the real pointer under Xvfb and openbox.

Usage: playground_e2e.py HELPER_TEST_BINARY DEV_SERVICE CASE"""

import os
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from desktop_harness import TestFailure, check, run_case, stop_process, wait_until  # noqa: E402
from playground import INDICATOR_TITLE, Playground  # noqa: E402

CONTROLLED_TEXT = " \u00b7 controlling your screen"


def stays(condition, what, seconds=1.5):
    """Watches a condition that must keep holding for a while (something must NOT happen)."""
    try:
        wait_until(lambda: not condition(), what, seconds)
    except TestFailure:
        return
    raise TestFailure(what)


class Notepad:
    """Another application's window with a text field (text_window.py)."""

    def __init__(self, display):
        self.display = display
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "text_window.py")],
            env={**os.environ, "DISPLAY": display.name, "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"},
            stdout=subprocess.PIPE, text=True, start_new_session=True)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.window = display.wait_for_window("Notepad")

    def _read(self):
        for line in self.process.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def text(self):
        with self.cond:
            typed = [line[len("text "):] for line in self.lines if line.startswith("text ")]
        return typed[-1] if typed else ""

    def stop(self):
        stop_process(self.process)


def state(playground):
    return playground.text("state")


def case_status_follows_session(session, binary, dev_service):
    """The pill says what the helper shows: the controller's name as the banner has it, even
    after a second sessionStarted with another name (which the helper ignores), sharing once
    control ends while sharing goes on, and idle after the banner's stop."""
    playground = Playground(session, binary, dev_service)
    display = playground.display
    playground.press("sharing-started")
    playground.page("chat", lambda r: r["texts"]["state"] == "sharing with Ada Lovelace",
                    what="the pill to say sharing")
    banner = playground.start_control()
    check(banner["texts"]["status"] == "Ada Lovelace" + CONTROLLED_TEXT, f"banner: {banner}")
    playground.page("chat", lambda r: r["texts"]["state"] == "controlled by Ada Lovelace",
                    what="the pill to name the controller")

    # Another name, and a second sessionStarted: the helper keeps its controller.
    playground.bring_back_main()
    playground.press("peer")
    display.run(["xdotool", "key", "ctrl+a"])
    display.run(["xdotool", "type", "Eve"])
    playground.page("chat", lambda r: r["values"]["peer"] == "Eve", what="the name Eve")
    playground.press("session-started")
    playground.page("chat", lambda r: r["texts"]["session-started-result"].count("#") == 2,
                    what="the second sessionStarted's result")
    stays(lambda: playground.page("banner.html")["texts"]["status"] ==
          "Ada Lovelace" + CONTROLLED_TEXT, "the helper changed its controller")
    check(state(playground) == "controlled by Ada Lovelace",
          f"the pill does not follow the helper: {state(playground)!r}")

    # Control ends, sharing goes on: the banner and the pill say sharing.
    playground.press("session-ended")
    playground.page("banner.html", lambda r: r["texts"]["status"].endswith("sharing your screen"),
                    what="the banner to say sharing")
    playground.page("chat", lambda r: r["texts"]["state"] == "sharing with Ada Lovelace",
                    what="the pill to say sharing again")

    # The banner's stop: everything ends, and the page is told.
    banner_window = display.wait_for_window(INDICATOR_TITLE)
    for window in display.find_windows(INDICATOR_TITLE):
        if min(display.inner_size(window)) > 20:
            banner_window = window
    playground.press("stop", "banner.html", banner_window)
    wait_until(lambda: not display.find_windows(INDICATOR_TITLE, visible_only=False),
               "the indicators to go", 30)
    playground.page("chat", lambda r: r["texts"]["state"] == "idle", what="the pill to say idle")


def case_session_needs_the_allowed_name(session, binary, dev_service):
    """A sessionStarted under another name than the allowed one starts nothing in the helper,
    and the pill says so; under the allowed name it starts control."""
    playground = Playground(session, binary, dev_service)
    display = playground.display
    playground.allow(playground.open_prompt())
    playground.page("chat", lambda r: r["texts"]["state"] == "control allowed",
                    what="the pill to say control is allowed")

    def rename(name):
        playground.press("peer")
        display.run(["xdotool", "key", "ctrl+a"])
        display.run(["xdotool", "type", name])
        playground.page("chat", lambda r: r["values"]["peer"] == name, what=f"the name {name}")
    rename("Eve")
    playground.press("session-started")
    playground.page("chat", lambda r: r["texts"]["session-started-result"] != "",
                    what="sessionStarted's result")
    stays(lambda: not display.find_windows(INDICATOR_TITLE, visible_only=False) and
          playground.text("state") == "control allowed",
          f"the helper or the pill took another name: pill {playground.text('state')!r}")

    rename("Ada Lovelace")
    playground.press("session-started")
    wait_until(lambda: len(display.find_windows(INDICATOR_TITLE)) == 5,
               "the four strips and the banner", 30)
    playground.page("chat", lambda r: r["texts"]["state"] == "controlled by Ada Lovelace",
                    what="the pill to name the controller")


def case_type_text_goes_elsewhere(session, binary, dev_service):
    """With the playground focused, "type text" waits; the text goes, once, to the window the
    user clicks into next, and nothing reaches the page itself."""
    playground = Playground(session, binary, dev_service)
    notepad = session.add(Notepad(playground.display))
    playground.start_control()
    playground.bring_back_main()
    before = playground.page("chat")["values"]

    playground.press("type")
    playground.page("chat", lambda r: r["texts"].get("type-result", "") != "",
                    what="type text's result")
    stays(lambda: playground.text("input-count") == "0 sent" and notepad.text() == "",
          "the text was sent while the playground had the focus: "
          f"{playground.text('input-count')}, last {playground.text('last-input')!r}, "
          f"fields {playground.page('chat')['values']}")
    check(playground.text("type-result").startswith("#3 waiting"),
          f"type text's result: {playground.text('type-result')!r}")

    nx, ny = playground.origin(notepad.window)
    playground.click(nx + 100, ny + 20)
    wait_until(lambda: notepad.text() == "Hello from the peer", "the text in the notepad", 30,
               show=notepad.text)
    stays(lambda: playground.text("input-count") == "1 sent" and
          notepad.text() == "Hello from the peer", "the text was sent more than once")
    check(playground.page("chat")["values"] == before, "the page's fields changed")
    check(playground.text("type-result").startswith("#3 sent"),
          f"type text's result: {playground.text('type-result')!r}")


def case_each_call_its_own_result(session, binary, dev_service):
    """Each button shows its own calls under their numbers: the two close-to-tray calls apart,
    and an askPermission answered at once while the first one's prompt is open beside that
    first one, which is answered later."""
    playground = Playground(session, binary, dev_service)
    display = playground.display
    playground.press("set-tray-on")
    playground.page("chat", lambda r: r["texts"].get("set-tray-on-result") == "#1 → true",
                    what="setCloseToTray(true)'s result")
    playground.press("set-tray-off")
    report = playground.page("chat",
                             lambda r: r["texts"].get("set-tray-off-result") == "#2 → true",
                             what="setCloseToTray(false)'s result")
    check(report["texts"]["set-tray-on-result"] == "#1 → true",
          f"the first call's result changed: {report['texts']}")

    prompt = playground.open_prompt()
    playground.press("ask")
    playground.page("chat", lambda r: r["texts"]["ask-result"] == "#4 → false   #3 …",
                    what="the second ask answered beside the first")
    playground.answer(prompt, "deny")
    playground.page("chat", lambda r: r["texts"]["ask-result"] == "#4 → false   #3 → false",
                    what="the first ask's own answer")
    playground.press("session-ended")
    playground.page("chat", lambda r: r["texts"]["session-ended-result"] == "#5 sent",
                    what="sessionEnded's result")


def case_log_in_view(session, binary, dev_service):
    """At the main window's size the whole log is in view, with room for lines."""
    playground = Playground(session, binary, dev_service)
    report = playground.page("chat")
    log, view = report["boxes"]["log"], report["view"]
    check(log["top"] >= 0 and log["bottom"] <= view["height"] and log["right"] <= view["width"],
          f"the log is cut off: {log}, view {view}")
    check(log["bottom"] - log["top"] >= 300, f"the log is too low to read: {log}")


if __name__ == "__main__":
    sys.exit(run_case(globals()))
