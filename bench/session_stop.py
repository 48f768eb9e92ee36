#!/usr/bin/python3
"""Remote control on a private Xvfb: how fast the stop shortcut clears the screen, and what the
indicator windows cost in memory.

In one run, with tandemo-helper-test (the helper with the test build's page hooks) against a
test chat page on the trusted development origin:

  * stop: the page reports sharingStarted; once the five indicator windows are on screen, Ctrl+Alt+S
    is pressed through XTest, and the time from the S key press until the X server has unmapped
    all five windows is taken from the server's own notifications. The session state (and with it
    the refusal of remote input) is cleared before the windows are taken down, so this time bounds
    both. Median and 95th percentile over --rounds rounds (goal: median under 50 ms).
  * memory: the proportional set size (PSS) of the helper's whole process tree, WebKit's processes
    included, idle and while sharing, and the number of processes in each case (goal: at most one
    web process more while sharing).
  * input: with a control session on (the prompt allowed by a click), the page sends pointer moves
    at 60 and at 1000 messages a second, each to its own pixel; the pointer is read back from the
    X server in a tight loop, and the time from each sendInput call until the server reports the
    pointer there is the latency of that message (median and 99th percentile over the messages
    seen; a move overtaken by the next one before a read is not seen). The pointer must end on the
    last move.

    bench/session_stop.py [--build-dir build/default] [--rounds 30]

Port 3031 must be free (the trusted development origin is fixed); run it in a private network
namespace when others use the port: unshare -n sh -c 'ip link set lo up && bench/session_stop.py'.
"""

import argparse
import ctypes
import os
import statistics
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "bench"))
from harness import Display, Helper, Session, TestFailure  # noqa: E402
from session_e2e import (APP_PRELUDE, SHARED, TRUSTED, Chat,  # noqa: E402
                         allow_and_start_control, indicator_windows, wait_until)
from startup_memory import process_name, process_tree, pss_kib  # noqa: E402

GOAL_MS = 50

MAP_NOTIFY, UNMAP_NOTIFY, DESTROY_NOTIFY = 19, 18, 17
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
XK = {"Control_L": 0xFFE3, "Alt_L": 0xFFE9, "s": 0x73}


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


class XUnmapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong),
                ("window", ctypes.c_ulong)]


class X:
    """A plain Xlib connection for XTest key presses and the root window's notifications."""

    def __init__(self, display_name):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.xtest = ctypes.CDLL("libXtst.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XFlush", "XPending", "XCloseDisplay"):
            getattr(self.lib, name).argtypes = [ctypes.c_void_p]
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        self.lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.lib.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + \
            [ctypes.c_void_p] * 7
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                 ctypes.c_ulong]
        self.display = self.lib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise TestFailure("cannot open the display")
        self.lib.XSelectInput(self.display, self.lib.XDefaultRootWindow(self.display),
                              SUBSTRUCTURE_NOTIFY_MASK)
        self.lib.XFlush(self.display)

    def key(self, name, down):
        code = self.lib.XKeysymToKeycode(self.display, XK[name])
        self.xtest.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)

    def drain(self):
        event = XEvent()
        while self.lib.XPending(self.display):
            self.lib.XNextEvent(self.display, ctypes.byref(event))

    def wait_unmapped(self, windows, timeout=10):
        """Seconds (monotonic) at which the last of `windows` was unmapped or destroyed."""
        left = set(windows)
        event = XEvent()
        deadline = time.monotonic() + timeout
        while left:
            if time.monotonic() > deadline:
                raise TestFailure(f"windows still mapped: {left}")
            if not self.lib.XPending(self.display):
                time.sleep(0.0005)
                continue
            self.lib.XNextEvent(self.display, ctypes.byref(event))
            if event.type in (UNMAP_NOTIFY, DESTROY_NOTIFY):
                unmapped = ctypes.cast(ctypes.byref(event), ctypes.POINTER(XUnmapEvent)).contents
                left.discard(unmapped.window)
        return time.monotonic()

    def pointer(self):
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        rx, ry, wx, wy = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        mask = ctypes.c_uint()
        self.lib.XQueryPointer(self.display, self.lib.XDefaultRootWindow(self.display),
                               ctypes.byref(root), ctypes.byref(child), ctypes.byref(rx),
                               ctypes.byref(ry), ctypes.byref(wx), ctypes.byref(wy),
                               ctypes.byref(mask))
        return rx.value, ry.value

    def stop(self):
        self.lib.XCloseDisplay(self.display)


def top_level(display, window):
    """The root's child that holds `window` (the window manager's frame for managed windows)."""
    out = display.run(["xwininfo", "-id", window, "-tree"])
    root = parent = None
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Root window id:"):
            root = int(line.split()[3], 16)
        if line.startswith("Parent window id:"):
            parent = int(line.split()[3], 16)
    if parent is None or parent == root:
        return int(window, 0)
    return top_level(display, hex(parent))


SEND_MOVES = """
(() => {
  const count = %d, interval = 1000 / %d, sent = [];
  const start = performance.now();
  for (let i = 0; i < count; i++) {
    while (performance.now() < start + i * interval) {}
    sent.push(performance.timeOrigin + performance.now());
    input({t: 'move', x: (100 + i) / %d, y: 0.3});
  }
  report({tag: 'sent-%d', sent});
})();
"""


def input_latency(chat, display_name, rate, count, width):
    """Milliseconds from each sendInput call until the X server has the pointer there."""
    x = X(display_name)
    seen = {}
    last = 100 + count - 1
    chat.run(SEND_MOVES % (count, rate, width - 1, rate))
    deadline = time.time() + count / rate + 30
    while time.time() < deadline:
        px, _ = x.pointer()
        now = time.time() * 1000
        if px not in seen:
            seen[px] = now
        if px == last:
            break
    x.stop()
    sent = chat.wait(f"sent-{rate}")["sent"]
    latencies = sorted(seen[100 + i] - sent[i] for i in range(count) if (100 + i) in seen)
    if last not in seen:
        raise TestFailure(f"the pointer did not end on the last move at {rate}/s")
    return latencies


def tree_memory(pid):
    pids = process_tree(pid)
    return sum(pss_kib(p) for p in pids), sorted(process_name(p) for p in pids)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=str(REPO / "build" / "default"))
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--idle", type=float, default=3)
    args = parser.parse_args()
    binary = Path(args.build_dir) / "src" / "main" / "tandemo-helper-test"

    session = Session()
    try:
        chat = Chat(session)
        display = session.add(Display(1280, 1024))
        helper = session.add(Helper(str(binary), display, session.home, TRUSTED,
                                    {"TANDEMO_TEST_APP_PAGE_PRELUDE": APP_PRELUDE}))
        chat.wait("loaded")
        display.wait_for_window("Tandemo")
        x = X(display.name)
        session.cleanups.append(x.stop)

        time.sleep(args.idle)  # settle before measuring memory
        idle_kib, idle_names = tree_memory(helper.process.pid)

        times = []
        for number in range(args.rounds):
            chat.run("helper().sharingStarted('Bob')")
            wait_until(lambda: len(indicator_windows(display)) == 5, "five indicators")
            if number == 0:
                time.sleep(args.idle)
                sharing_kib, sharing_names = tree_memory(helper.process.pid)
            windows = [top_level(display, w) for w in display.find_windows(SHARED)]
            x.drain()
            x.key("Control_L", True)
            x.key("Alt_L", True)
            x.lib.XFlush(x.display)
            started = time.monotonic()
            x.key("s", True)
            x.lib.XFlush(x.display)
            done = x.wait_unmapped(windows)
            x.key("s", False)
            x.key("Alt_L", False)
            x.key("Control_L", False)
            x.lib.XFlush(x.display)
            times.append((done - started) * 1000)
            wait_until(lambda: not indicator_windows(display), "indicators gone")

        allow_and_start_control(chat, display)
        rates = {}
        for rate, count in ((60, 120), (1000, 1000)):
            rates[rate] = input_latency(chat, display.name, rate, count, 1280)

        times.sort()
        median = statistics.median(times)
        p95 = times[min(len(times) - 1, int(round(0.95 * (len(times) - 1))))]
        print(f"stop key to five windows unmapped, {len(times)} rounds: "
              f"median {median:.1f} ms, p95 {p95:.1f} ms (goal: median under {GOAL_MS} ms)")
        print(f"process tree PSS idle: {idle_kib / 1024:.1f} MiB in {len(idle_names)} processes "
              f"{idle_names}")
        print(f"process tree PSS sharing: {sharing_kib / 1024:.1f} MiB in "
              f"{len(sharing_names)} processes {sharing_names}")
        for rate, latencies in rates.items():
            p99 = latencies[min(len(latencies) - 1, int(round(0.99 * (len(latencies) - 1))))]
            print(f"sendInput to pointer moved at {rate}/s: median "
                  f"{statistics.median(latencies):.2f} ms, p99 {p99:.2f} ms "
                  f"({len(latencies)} moves seen)")
        extra_web = sharing_names.count("WebKitWebProces") - idle_names.count("WebKitWebProces")
        print(f"web processes added by the five indicator windows: {extra_web} (goal: at most 1)")
        return 0 if median < GOAL_MS and extra_web <= 1 else 1
    except TestFailure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
