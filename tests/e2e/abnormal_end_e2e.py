#!/usr/bin/python3
"""End-to-end tests of the program ending, or nearly ending, the wrong way: killed while the peer
holds a key and a button, a web process killed while it starts, no file descriptors left. The
real program under Xvfb and openbox, judged from outside with a client of the test's own.

Usage: abnormal_end_e2e.py HELPER_TEST_BINARY CASE"""

import ctypes
import os
import shlex
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_harness import Session, TestFailure, check, run_case  # noqa: E402
from session_e2e import (PROMPT, SCREEN, XK_SHIFT_L, Keymap,  # noqa: E402
                         allow_and_start_control, click, client_origin, five_indicators,
                         indicator_windows, open_prompt, pointer, press_prompt_button, prompt_gone,
                         show_helper_output, start, stays, wait_until, web_processes)

BUTTON1_MASK = 1 << 8


class PointerButtons:
    """Which pointer buttons the X server has down, read with XQueryPointer."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        ulong_p, int_p = ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)
        self.x11.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ulong_p, ulong_p,
                                           int_p, int_p, int_p, int_p,
                                           ctypes.POINTER(ctypes.c_uint)]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        check(self.display, "cannot open the display for the pointer")

    def mask(self):
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        coordinates = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        self.x11.XQueryPointer(self.display, self.x11.XDefaultRootWindow(self.display),
                               ctypes.byref(root), ctypes.byref(child),
                               *[ctypes.byref(c) for c in coordinates], ctypes.byref(mask))
        return mask.value

    def left_down(self):
        return bool(self.mask() & BUTTON1_MASK)

    def stop(self):
        self.x11.XCloseDisplay(self.display)


def case_killed_during_control(session, binary):
    """The program killed while the peer holds Shift and the left button: both come up."""
    chat, display, helper = start(session, binary)
    allow_and_start_control(chat, display)
    keys = session.add(Keymap(display.name))
    buttons = session.add(PointerButtons(display.name))
    chat.run("input({t: 'move', x: 0.5, y: 0.9}); input({t: 'key', code: 'ShiftLeft', down: true});"
             "input({t: 'down', b: 0})")
    wait_until(lambda: keys.is_down(XK_SHIFT_L) and buttons.left_down(),
               "the remote Shift and left button are down")

    os.kill(helper.process.pid, signal.SIGKILL)
    helper.wait(20)
    wait_until(lambda: not keys.is_down(XK_SHIFT_L), "Shift comes up after the program's end",
               timeout=30)
    wait_until(lambda: not buttons.left_down(), "the left button comes up after the program's end",
               timeout=30)


def case_gnome_portal_killed_during_control(session, binary):
    """On GNOME the program's input goes through the remote-desktop portal: killed while the peer
    holds the left button, the program leaves nothing for the keeper to do, since the portal
    closes its session and mutter lets go of what the session's devices held."""
    import wayland_e2e as wayland
    chat = wayland.Chat(session)
    # With its XWayland, which keeps the banner in reach: without it control is not offered.
    mutter, bus, helper, _ = wayland.start_on_gnome_with_xwayland(session, binary, chat)
    probe = session.add(wayland.Probe(session.home, mutter.socket))
    wayland.answer_gnome_dialog(session, session.home, bus)
    chat.run("ask('ask', 'Ada')")
    check(chat.wait("ask", timeout=90)["value"] is True, "askPermission must resolve true")
    chat.run("helper().sessionStarted('Ada')")
    chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    # The devices' first event only gives the probe the pointer (see wayland_e2e).
    chat.run("input({t: 'move', x: 0.5, y: 0.5})")
    probe.wait_for(lambda words: words[0] in ("enter", "motion"), "the pointer")
    chat.run("input({t: 'move', x: 0.25, y: 0.5}); input({t: 'down', b: 0})")
    probe.wait_for(lambda words: words[:2] == ["press", "1"], "the remote left-button press")

    os.kill(helper.process.pid, signal.SIGKILL)
    helper.wait(20)
    probe.wait_for(lambda words: words[:2] == ["release", "1"],
                   "the left button's release after the program's end", timeout=60)


def kill_next_web_process(helper, start_it, timeout=30):
    """Runs `start_it`, then kills the first web process that the program starts after it, as soon
    as it is seen: before it has told WebKit who it is."""
    before = web_processes(helper)
    start_it()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        started = web_processes(helper) - before
        if started:
            os.kill(min(started), signal.SIGKILL)
            return
        time.sleep(0.001)
    raise TestFailure("the program started no web process")


def case_web_process_killed_while_starting(session, binary):
    """The consent prompt's web process, then the indicators', killed as it starts: the program
    lives on, the windows come back with their pages, and the prompt still answers."""
    chat, display, helper = start(session, binary, consent_seconds=8)
    prompt_loads = chat.count("app-page", lambda r: r.get("page") == "ask.html")
    kill_next_web_process(helper, lambda: chat.run("ask('killed', 'Ada')"))
    chat.wait("app-page", since=prompt_loads, where=lambda r: r.get("page") == "ask.html")
    check(helper.alive(), "the program ended with the prompt's web process")
    check(display.find_windows(PROMPT), "the prompt is not on screen")
    check(chat.wait("killed", timeout=40)["value"] is False,
          "the unanswered prompt must resolve false")
    wait_until(lambda: prompt_gone(display), "the prompt goes")

    banner_loads = chat.count("app-page", lambda r: r.get("page") == "banner.html")
    kill_next_web_process(helper, lambda: chat.run("helper().sharingStarted('Bob')"))
    chat.wait("app-page", since=banner_loads, where=lambda r: r.get("page") == "banner.html")
    wait_until(lambda: five_indicators(display), "the five indicator windows are up")
    stays(helper.alive, "the program ended with the indicators' web process")

    # And as control starts: the session goes on with its windows back.
    chat.run("helper().sharingEnded()")
    wait_until(lambda: not indicator_windows(display), "the indicators go")
    window, page = open_prompt(chat, display, "allow")
    press_prompt_button(chat, display, window, page, "allow")
    check(chat.wait("allow")["value"] is True, "Allow must resolve true")
    wait_until(lambda: prompt_gone(display), "the prompt goes")
    banner_loads = chat.count("app-page", lambda r: r.get("page") == "banner.html")
    kill_next_web_process(helper, lambda: chat.run("helper().sessionStarted('Ada')"))
    banner = chat.wait("app-page", since=banner_loads,
                       where=lambda r: r.get("page") == "banner.html")
    check(banner["status"] == "Ada \u00b7 controlling your screen", f"banner: {banner}")
    wait_until(lambda: five_indicators(display), "the five indicator windows are up")
    chat.run("input({t: 'move', x: 0.25, y: 0.5})")
    target = (round(0.25 * (SCREEN[0] - 1)), round(0.5 * (SCREEN[1] - 1)))
    wait_until(lambda: pointer(display) == target, f"remote input moves the pointer to {target}")
    check(helper.alive(), "the program ended with the indicators' web process")


def case_descriptors_exhausted(session, binary):
    """Started with 25 or 26 descriptors allowed (soft and hard), the program cannot spare enough
    for the consent prompt's web view and process: askPermission resolves false, and the program
    lives on."""
    for limit in (25, 26):
        run = Session()
        try:
            wrapper = os.path.join(run.home, "limited-helper")
            with open(wrapper, "w") as script:
                script.write(f"#!/bin/sh\nulimit -n {limit}\nexec {shlex.quote(binary)}\n")
            os.chmod(wrapper, 0o755)
            chat, display, helper = start(run, wrapper)
            chat.run("ask('short', 'Ada')")
            check(chat.wait("short")["value"] is False,
                  f"askPermission with {limit} descriptors must resolve false")
            stays(lambda: helper.alive() and prompt_gone(display),
                  f"with {limit} descriptors the program ended or a prompt appeared")
            check(not display.find_windows(PROMPT, visible_only=False), "a prompt was left behind")
        finally:
            run.close()


if __name__ == "__main__":
    status = run_case(globals(), on_failure=show_helper_output)
    sys.exit(status)
