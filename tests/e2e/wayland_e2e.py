#!/usr/bin/python3
"""End-to-end tests of remote control on Wayland compositors: the real program on its GTK Wayland
backend, with the same chat page and page reports as the X11 session tests.

Usage: wayland_e2e.py HELPER_TEST_BINARY CASE
Each case starts its own compositor in the case's private runtime folder and stops it."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Helper, TestFailure, check, run_case, stop_process  # noqa: E402
from session_e2e import APP_PRELUDE, TRUSTED, Chat, stays  # noqa: E402

SCREEN = (1280, 1024)
HELPERS = []  # their error output is shown when a case fails
REFUSAL = "Remote control refused"


class NoXDisplay:
    """Stands for the X display the harness would give the program: there is none."""

    name = ""


class Weston:
    """weston on its headless backend, listening in `runtime_dir` (the program's runtime folder,
    where a Wayland client looks for the socket)."""

    def __init__(self, runtime_dir):
        os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
        os.chmod(runtime_dir, 0o700)
        self.socket = f"wayland-tandemo-{os.getpid()}"
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime_dir)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DISPLAY", None)
        self.log_path = os.path.join(runtime_dir, "weston.log")
        self.log = open(self.log_path, "w")
        # --idle-time=0: the desktop shell would lock the screen after five idle minutes.
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={self.socket}",
             "--idle-time=0", f"--width={SCREEN[0]}", f"--height={SCREEN[1]}"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        path = os.path.join(runtime_dir, self.socket)
        deadline = time.time() + 30
        while not os.path.exists(path):
            if self.process.poll() is not None or time.time() > deadline:
                self.stop()
                with open(self.log_path) as f:
                    raise TestFailure(f"weston did not start: {f.read()[-2000:]}")
            time.sleep(0.05)

    def stop(self):
        stop_process(self.process)
        self.log.close()


def start_on_weston(session, binary):
    """The program on a headless weston: its Wayland backend, and no X display to fall back on."""
    chat = Chat(session)
    weston = session.add(Weston(session.home))
    env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": APP_PRELUDE, "GDK_BACKEND": "wayland",
           "WAYLAND_DISPLAY": weston.socket}
    helper = session.add(Helper(binary, NoXDisplay(), session.home, TRUSTED, env))
    HELPERS.append(helper)
    chat.wait("loaded", timeout=60)
    return chat, helper


def app_pages(chat, page):
    return chat.count("app-page", lambda r: r.get("page") == page)


# --- cases ---------------------------------------------------------------------------------------

def case_refused_without_input(session, binary):
    """Where the peer's input cannot reach the desktop, the user is not asked to allow control:
    the page's askPermission resolves false with no prompt, a start is refused, the log says why,
    and sharing (which needs no input) still shows its banner."""
    chat, helper = start_on_weston(session, binary)

    chat.run("ask('ask', 'Ada')")
    check(chat.wait("ask")["value"] is False, "askPermission must resolve false")
    helper.wait_for_stderr(REFUSAL)
    check(app_pages(chat, "ask.html") == 0, "a consent prompt opened")

    chat.run("helper().sessionStarted('Ada')")
    chat.run("input({t: 'move', x: 0.5, y: 0.5})")
    chat.run("report({tag: 'after-start'})")
    chat.wait("after-start")
    stays(lambda: app_pages(chat, "banner.html") == 0, "a refused control session showed a banner")
    check(helper.stderr().count(REFUSAL) == 1, "the refused start was not logged once: "
          f"{helper.stderr()[-2000:]}")

    chat.run("helper().sharingStarted('Bob')")
    banner = chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    check(banner.get("status") == "Bob \u00b7 sharing your screen", f"banner: {banner}")
    check(helper.alive(), "the program ended")


def show_helper_output():
    for helper in HELPERS:
        print(f"helper's error output:\n{helper.stderr()[-4000:]}")


if __name__ == "__main__":
    sys.exit(run_case(globals(), on_failure=show_helper_output))
