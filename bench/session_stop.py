#!/usr/bin/python3
"""Remote control on a private Xvfb: how fast the stop shortcut clears the screen, how fast page
input reaches the pointer against the floor of any web-view program, and what the indicator
windows cost in memory.

In one run, with tandemo-helper-test (the helper with the test build's page hooks) against a
test chat page on the trusted development origin, and tandemo-input-floor beside it on the same
display:

  * stop: the page reports sharingStarted; once the five indicator windows are on screen, Ctrl+Alt+S
    is pressed through XTest, and the time from the S key press until the X server has unmapped
    all five windows is taken from the server's own notifications. The session state (and with it
    the refusal of remote input) is cleared before the windows are taken down, so this time bounds
    both. Median and 95th percentile over --rounds rounds (goal: median at most 5 ms, p95 at most
    20 ms).
  * memory: the proportional set size (PSS) of the helper's whole process tree, WebKit's processes
    included, idle and while sharing, and the number of processes in each case (goal: at most one
    web process more while sharing).
  * input: with a control session on (the prompt allowed by a click), the page sends pointer moves
    at 60 and at 1000 messages a second, each to its own pixel; the pointer is read back from the
    X server in a tight loop, and the time from each sendInput call until the server reports the
    pointer there is the latency of that message (median and 99th percentile over the messages
    seen; a move overtaken by the next one before a read is not seen). The pointer must end on the
    last move. The floor is the same page script, the same clock and the same reading loop on a
    minimal WebKit window whose script message handler calls XTest directly (both pages take their
    times from a microsecond clock that the bench's web process extension gives them, as WebKit
    gives pages whole milliseconds only); floor and helper take turns, --repeats times each,
    the other program stopped (SIGSTOP) during each turn so that its page's polling does not
    share the cores, and the ratios helper / floor are printed against their goals (median at
    most 1.15, p99 at most 2).

  * floods: with a control session on, the page sends one of three floods as fast as the bridge
    takes it (600 moves; 3000 texts of 64 "a"; 60 texts of 61 characters); once its input is seen
    on the display, Ctrl+Alt+S is pressed through XTest, and the time from the S key press to the
    last remote key press, button press or pointer motion the X server performs after it (XInput 2
    raw events on the root window, whichever window they go to) is the stop's latency under that
    flood (goal: at most 100 ms for every flood, worst of --flood-rounds rounds each).

    bench/session_stop.py [--build-dir build/default] [--rounds 30] [--repeats 3]
                          [--flood-rounds 3] [--quick]

--quick measures a few rounds and one turn each and never fails on a goal (for CI); the full run
exits with status 1 when a figure is outside its goal. Port 3031 must be free (the trusted
development origin is fixed); run it in a private network namespace when others use the port:
unshare -n sh -c 'ip link set lo up && bench/session_stop.py'.
"""

import argparse
import ctypes
import json
import os
import signal
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "tests" / "support"))
sys.path.insert(0, str(REPO / "bench"))
from desktop_harness import (Display, Helper, Session, TestFailure, desktop_env,  # noqa: E402
                             stop_process)
from session_e2e import (APP_PRELUDE, CHAT, FLOODS, SHARED, TRUSTED, Chat,  # noqa: E402
                         RawInput, allow_and_start_control, indicator_windows, wait_until)
from startup_memory import process_name, process_tree, pss_kib  # noqa: E402

STOP_MEDIAN_GOAL_MS = 5
STOP_P95_GOAL_MS = 20
LATENCY_MEDIAN_GOAL = 1.15  # helper / floor
LATENCY_P99_GOAL = 2.0
FLOOD_STOP_GOAL_MS = 100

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
        self.xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_int, ctypes.c_ulong]
        self.display = self.lib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise TestFailure("cannot open the display")
        self.lib.XSelectInput(self.display, self.lib.XDefaultRootWindow(self.display),
                              SUBSTRUCTURE_NOTIFY_MASK)
        self.lib.XFlush(self.display)

    def key(self, name, down):
        code = self.lib.XKeysymToKeycode(self.display, XK[name])
        self.xtest.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)

    def move(self, x, y):
        self.xtest.XTestFakeMotionEvent(self.display, 0, x, y, 0)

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


# The page takes its times from __benchClock() (the bench's web process extension, the system's
# real-time clock to the microsecond), not from performance.now(): WebKit gives pages whole
# milliseconds, with the time origin rounded too, which shifts every time a page takes by a
# different fraction of a millisecond per page load.
SEND_MOVES = """
(() => {
  const count = %d, interval = 1000 / %d, sent = [];
  const clock = window.__benchClock;
  if (typeof clock !== "function") {
    report({tag: %s, error: "no __benchClock in this page"});
    return;
  }
  const start = clock();
  for (let i = 0; i < count; i++) {
    while (clock() < start + i * interval) {}
    sent.push(clock());
    input({t: 'move', x: (100 + i) / %d, y: 0.3});
  }
  report({tag: %s, sent});
})();
"""


def send_moves(count, rate, width, tag):
    """The page script that sends `count` moves at `rate` a second across `width` pixels."""
    return SEND_MOVES % (count, rate, json.dumps(tag), width - 1, json.dumps(tag))


def page_clock(build_dir):
    """The environment that gives a program's pages __benchClock()."""
    return {"TANDEMO_TEST_WEB_EXTENSIONS": str(Path(build_dir) / "bench" / "web-extensions")}

# The floor's page: the chat page's own script and reading of orders (from its own queue), with
# the helper's input member replaced by a post to the floor program's message handler.
FLOOR_PAGE = CHAT.replace(
    "<script>",
    "<script>window.tandemoHelper = {input: (text) => "
    "window.webkit.messageHandlers.floor.postMessage(text), onStop: () => {}};", 1).replace(
    "fetch('/cmd')", "fetch('/floor-cmd')").replace(
    "body: JSON.stringify(o)", "body: JSON.stringify(Object.assign({floor: true}, o))")


class Orders:
    """A queue of scripts for one page that polls for them."""

    def __init__(self):
        self.scripts = []
        self.lock = threading.Lock()

    def next(self):
        with self.lock:
            return self.scripts.pop(0) if self.scripts else ""

    def run(self, script):
        with self.lock:
            self.scripts.append(script)


class Paused:
    """Stops a process tree for the length of a with block: the program not being measured keeps
    no page polling, timers or pointer events of its own running on the same cores."""

    def __init__(self, root):
        self.root = root
        self.pids = []

    def __enter__(self):
        self.pids = process_tree(self.root)
        for pid in self.pids:
            os.kill(pid, signal.SIGSTOP)
        return self

    def __exit__(self, *_):
        for pid in self.pids:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def input_latency(run_script, wait_report, display_name, rate, count, width, tag):
    """Milliseconds from each sendInput call until the X server has the pointer there."""
    x = X(display_name)
    # Start off the measured row, so that no stale position counts as seen.
    x.move(10, 10)
    x.lib.XFlush(x.display)
    seen = {}
    last = 100 + count - 1
    run_script(send_moves(count, rate, width, tag))
    deadline = time.time() + count / rate + 30
    while time.time() < deadline:
        px, _ = x.pointer()
        now = time.time() * 1000
        if px not in seen:
            seen[px] = now
        if px == last:
            break
    x.stop()
    report = wait_report(tag)
    if "error" in report:
        raise TestFailure(report["error"])
    sent = report["sent"]
    latencies = sorted(seen[100 + i] - sent[i] for i in range(count) if (100 + i) in seen)
    if last not in seen:
        raise TestFailure(f"the pointer did not end on the last move at {rate}/s")
    return latencies


def tree_memory(pid):
    pids = process_tree(pid)
    return sum(pss_kib(p) for p in pids), sorted(process_name(p) for p in pids)


def shown_indicators(display, timeout=20):
    """The top-level X windows of the five indicators, once all five are on screen. The search is
    repeated until it finds all five: xdotool prints nothing at all when a window it looks at is
    destroyed during its search, as the windows of the last session are while they are torn down,
    and a stop timed over no windows would take no time."""
    def all_five():
        found = indicator_windows(display)
        return found if len(found) == 5 else None

    return [top_level(display, w) for w in wait_until(all_five, "five indicators", timeout)]


def stop_rounds(chat, display, x, rounds, after_first=None):
    """Milliseconds from the stop key's press until the five indicator windows are unmapped."""
    times = []
    for number in range(rounds):
        chat.run("helper().sharingStarted('Bob')")
        windows = shown_indicators(display)
        if number == 0 and after_first:
            after_first()
        times.append(press_stop(x, windows))
        wait_until(lambda: not indicator_windows(display), "indicators gone")
    return times


def press_stop(x, windows):
    if not windows:
        raise TestFailure("no indicator windows to time the stop on")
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
    return (done - started) * 1000


def flood_stops(chat, display, x, rounds, quiet=1.0):
    """Per flood, the worst over `rounds` of the milliseconds from the stop key's S press to the
    last remote input the X server performed after it (the S press itself left out), read once
    the display has been `quiet` seconds without input (or at most three minutes after the
    stop: a program that leaves the backlog running can type for that long)."""
    s_code = x.lib.XKeysymToKeycode(x.display, XK["s"])
    raw = RawInput(display.name)
    worst = {}
    try:
        for name, flood in FLOODS.items():
            for number in range(rounds):
                allow_and_start_control(chat, display)
                seen = raw.count()
                tag = f"flooded-{len(worst)}-{number}"
                chat.run(flood + f"report({{tag: {json.dumps(tag)}}});")
                chat.wait(tag)
                wait_until(lambda: raw.count() > seen, f"the {name} flood on the display")
                x.key("Control_L", True)
                x.key("Alt_L", True)
                x.lib.XFlush(x.display)
                stopped_at = time.monotonic()
                x.key("s", True)
                x.lib.XFlush(x.display)
                wait_until(lambda: not indicator_windows(display), "indicators gone")
                x.key("s", False)
                x.key("Alt_L", False)
                x.key("Control_L", False)
                x.lib.XFlush(x.display)
                deadline = stopped_at + 180
                while time.monotonic() < deadline and \
                        time.monotonic() - (raw.last() or 0) < quiet:
                    time.sleep(0.05)
                last = raw.last_after(stopped_at, except_key=s_code)
                after = 0.0 if last is None else (last - stopped_at) * 1000
                worst[name] = max(worst.get(name, 0.0), after)
                print(f"  {name}, round {number + 1}: {after:.1f} ms", flush=True)
    finally:
        raw.stop()
    return worst


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=str(REPO / "build" / "default"))
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--flood-rounds", type=int, default=3)
    parser.add_argument("--idle", type=float, default=3)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.repeats, args.idle, args.flood_rounds = 8, 1, 1, 1
    binary = Path(args.build_dir) / "src" / "main" / "tandemo-helper-test"
    floor_binary = Path(args.build_dir) / "bench" / "tandemo-input-floor"
    clock = page_clock(args.build_dir)
    print(f"load average at the start: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")

    session = Session()
    try:
        floor_orders = Orders()
        chat = Chat(session, {"/floor": FLOOR_PAGE, "/floor-cmd": floor_orders.next})
        display = session.add(Display(1280, 1024))
        helper = session.add(Helper(str(binary), display, session.home, TRUSTED,
                                    {"TANDEMO_TEST_APP_PAGE_PRELUDE": APP_PRELUDE,
                                     **clock}))
        chat.wait("loaded", where=lambda r: not r.get("floor"))
        display.wait_for_window("Tandemo")
        x = X(display.name)
        session.cleanups.append(x.stop)

        time.sleep(args.idle)  # settle before measuring memory
        idle_kib, idle_names = tree_memory(helper.process.pid)
        sharing = {}

        def measure_sharing():
            time.sleep(args.idle)
            sharing["kib"], sharing["names"] = tree_memory(helper.process.pid)

        times = stop_rounds(chat, display, x, args.rounds, measure_sharing)
        floods = flood_stops(chat, display, x, args.flood_rounds)

        allow_and_start_control(chat, display)
        floor_env = desktop_env(display, helper.bus, session.home) | clock
        floor = subprocess.Popen([str(floor_binary), TRUSTED + "/floor"], env=floor_env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
        session.cleanups.append(lambda: stop_process(floor))
        chat.wait("loaded", where=lambda r: r.get("floor"))

        programs = {
            "floor": (floor_orders.run,
                      lambda tag: chat.wait(tag, where=lambda r: r.get("floor"))),
            "helper": (chat.run, lambda tag: chat.wait(tag, where=lambda r: not r.get("floor"))),
        }
        roots = {"floor": floor.pid, "helper": helper.process.pid}
        latencies = {(name, rate): [] for name in programs for rate in (60, 1000)}
        for repeat in range(args.repeats):
            for rate, count in ((60, 120), (1000, 1000)):
                # Alternate the order so that neither always runs first.
                order = list(programs) if repeat % 2 == 0 else list(reversed(programs))
                for name in order:
                    run_script, wait_report = programs[name]
                    other = "helper" if name == "floor" else "floor"
                    with Paused(roots[other]):
                        latencies[(name, rate)] += input_latency(
                            run_script, wait_report, display.name, rate, count, 1280,
                            f"sent-{name}-{rate}-{repeat}")

        median = statistics.median(times)
        p95 = percentile(times, 0.95)
        print(f"stop key to five windows unmapped, {len(times)} rounds: "
              f"median {median:.1f} ms (goal: at most {STOP_MEDIAN_GOAL_MS} ms), "
              f"p95 {p95:.1f} ms (goal: at most {STOP_P95_GOAL_MS} ms)")
        print(f"process tree PSS idle: {idle_kib / 1024:.1f} MiB in {len(idle_names)} processes "
              f"{idle_names}")
        print(f"process tree PSS sharing: {sharing['kib'] / 1024:.1f} MiB in "
              f"{len(sharing['names'])} processes {sharing['names']}")
        within = median <= STOP_MEDIAN_GOAL_MS and p95 <= STOP_P95_GOAL_MS
        for name, after in floods.items():
            print(f"stop key to the last remote input under the flood of {name}, worst of "
                  f"{args.flood_rounds}: {after:.1f} ms (goal: at most {FLOOD_STOP_GOAL_MS} ms)")
            within = within and after <= FLOOD_STOP_GOAL_MS
        for rate in (60, 1000):
            figures = {}
            for name in programs:
                values = latencies[(name, rate)]
                figures[name] = (statistics.median(values), percentile(values, 0.99))
                print(f"sendInput to pointer moved at {rate}/s, {name}: median "
                      f"{figures[name][0]:.2f} ms, p99 {figures[name][1]:.2f} ms "
                      f"({len(values)} moves seen)")
            median_ratio = figures["helper"][0] / figures["floor"][0]
            p99_ratio = figures["helper"][1] / figures["floor"][1]
            print(f"helper / floor at {rate}/s: median {median_ratio:.2f} (goal: at most "
                  f"{LATENCY_MEDIAN_GOAL:.2f}), p99 {p99_ratio:.2f} (goal: at most "
                  f"{LATENCY_P99_GOAL:.2f})")
            within = within and median_ratio <= LATENCY_MEDIAN_GOAL and \
                p99_ratio <= LATENCY_P99_GOAL
        extra_web = sharing["names"].count("WebKitWebProces") - \
            idle_names.count("WebKitWebProces")
        print(f"web processes added by the five indicator windows: {extra_web} (goal: at most 1)")
        within = within and extra_web <= 1
        print(f"load average at the end: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
        print("within goal" if within else "OUTSIDE GOAL")
        return 0 if within or args.quick else 1
    except TestFailure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
