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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_harness import Session, check, run_case  # noqa: E402
from session_e2e import (PROMPT, XK_SHIFT_L, Keymap, allow_and_start_control,  # noqa: E402
                         prompt_gone, show_helper_output, start, stays, wait_until)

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
