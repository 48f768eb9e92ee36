"""The helper against the development service's playground page on a private desktop, driven
with the real pointer: the end-to-end cases of the playground and the screenshots of the guide
both use it. The development service listens on the trusted development origin, so the caller
runs in a network of its own (tests/support/private_network.sh). The helper is its test build,
whose hooks add page_lookout.js to the playground and to the program's own pages: that script
says where their buttons are and what they show."""

import os
import subprocess
import time

from desktop_harness import (TRUSTED_PORT, Display, Helper, PageServer, TestFailure, check,
                             stop_process, wait_until)

HERE = os.path.dirname(os.path.abspath(__file__))
TRUSTED = f"http://127.0.0.1:{TRUSTED_PORT}"
MAIN_TITLE = "Tandemo"
PROMPT_TITLE = "Screen control"
INDICATOR_TITLE = "Screen shared"


def lookout_script(port):
    with open(os.path.join(HERE, "page_lookout.js")) as f:
        return f.read().replace("REPORT_PORT", str(port))


class Playground:
    """Display, the development service, the helper and the collector of the pages' reports,
    each stopped by `session` (desktop_harness.Session) in reverse order."""

    def __init__(self, session, binary, dev_service, screen=(1280, 1024), background=None):
        self.display = session.add(Display(*screen))
        if background:
            self.display.run(["xsetroot", "-solid", background])
        self.reports = session.add(PageServer({}, port=0))
        lookout = lookout_script(self.reports.httpd.server_address[1])
        self.service = subprocess.Popen([dev_service, "--port", str(TRUSTED_PORT)],
                                        stdout=subprocess.DEVNULL, start_new_session=True)
        session.cleanups.append(lambda: stop_process(self.service))
        self.helper = session.add(Helper(binary, self.display, session.home, TRUSTED, {
            "TANDEMO_TEST_MAIN_PRELUDE": lookout, "TANDEMO_TEST_APP_PAGE_PRELUDE": lookout}))
        self.main = self.display.wait_for_window(MAIN_TITLE, timeout=60)
        self.page("chat", lambda r: r["texts"].get("bridge") == "bridge ready", timeout=60,
                  what="the playground with its bridge")

    def page(self, name, where=lambda report: True, timeout=30, what=None):
        """The latest report of the page `name` ("chat", "ask.html", "banner.html") once it
        satisfies `where`."""
        def latest():
            found = self.reports.matching(lambda r: r.get("tag") == "page" and r["page"] == name)
            return found[-1] if found and where(found[-1]) else None

        def seen():
            found = self.reports.matching(lambda r: r.get("page") == name)
            return found[-1] if found else "no report"
        return wait_until(latest, what or f"the page {name}", timeout, show=seen)

    def text(self, element, page="chat"):
        return self.page(page)["texts"].get(element)

    def origin(self, window):
        """The top left corner of a window's content on the screen."""
        info = self.display.run(["xwininfo", "-id", window])
        values = dict(line.strip().split(":", 1) for line in info.splitlines()
                      if line.strip().startswith("Absolute upper-left"))
        return int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])

    def click(self, x, y):
        self.display.run(["xdotool", "mousemove", "--sync", str(int(x)), str(int(y))])
        self.display.run(["xdotool", "click", "1"])

    def press(self, element, page="chat", window=None):
        """Clicks the middle of `element` of `page` in `window` (the main window by default)
        with the pointer."""
        box = self.page(page)["boxes"][element]
        view = self.page(page)["view"]
        check(0 <= box["y"] < view["height"] and 0 <= box["x"] < view["width"],
              f"{element} lies outside the view of {page}: {box}, view {view}")
        x, y = self.origin(window or self.main)
        self.click(x + box["x"], y + box["y"])

    def bring_back_main(self):
        """Shows the main window and gives it the focus, as a click on its taskbar entry does."""
        self.display.run(["xdotool", "windowactivate", "--sync", self.main])
        self.page("chat", lambda r: r["focused"], what="the playground to have the focus")
        self.wait_at_rest()

    def wait_at_rest(self):
        """Waits until the main window stops moving: openbox slides a window back from where it
        was minimised to."""
        seen = []

        def still():
            seen.append((time.monotonic(), self.origin(self.main)))
            recent = [place for at, place in seen if at > seen[-1][0] - 0.3]
            return seen[0][0] < seen[-1][0] - 0.3 and len(set(recent)) == 1
        wait_until(still, "the main window to come to rest", 30)

    def open_prompt(self):
        self.press("ask")
        prompt = self.display.wait_for_window(PROMPT_TITLE)
        self.page("ask.html")
        return prompt

    def answer(self, prompt, button):
        """Clicks `button` ("allow", "deny") of the prompt until it takes the click (it takes
        none for a moment after it appears). Each click waits for the prompt to go before the
        next, so none lands on the window under it."""
        for _ in range(60):
            self.press(button, "ask.html", prompt)
            try:
                wait_until(lambda: not self.display.find_windows(PROMPT_TITLE),
                           "the prompt to close", 0.5)
                break
            except TestFailure:
                continue
        else:
            raise TestFailure(f"the prompt took no click on {button}")

    def allow(self, prompt):
        self.answer(prompt, "allow")
        self.page("chat", lambda r: "true" in r["texts"].get("ask-result", ""),
                  what="askPermission to resolve true")

    def start_control(self, prompt=None):
        """Allow (in `prompt` if one is open already), then sessionStarted: the strips and the
        banner are up, the main window is minimised. Gives the banner's report."""
        self.allow(prompt or self.open_prompt())
        self.press("session-started")
        wait_until(lambda: len(self.display.find_windows(INDICATOR_TITLE)) == 5,
                   "the four strips and the banner", 30)
        wait_until(self.main_minimised, "the main window to be minimised", 30)
        self.page("chat", lambda r: not r["focused"], what="the playground to lose the focus")
        return self.page("banner.html")

    def main_minimised(self):
        state = self.display.run(["xprop", "-id", self.main, "_NET_WM_STATE"], check_rc=False)
        return "_NET_WM_STATE_HIDDEN" in state
