#!/usr/bin/python3
"""Remote input latency by route: how long a page's input message takes to reach a native
application through libei (the remote-desktop portal's ConnectToEIS), through the portal's D-Bus
calls, and through XTest on X11, measured in one run.

Each route runs on a desktop of its own, one after the other: for libei and for D-Bus, KWin
nested in a private Xvfb with KDE's portal, PipeWire and wireplumber on a private bus (the set-up
of the Wayland end-to-end cases, which answers KDE 6's dialog at the keyboard), the program
built with libei taking the D-Bus route when told to (TANDEMO_TEST_PORTAL_INPUT=dbus); for X11, a
private Xvfb with openbox. On each, tandemo-helper-test and a full-screen native probe window
(GTK on the desktop's own protocol) that stamps every pointer motion it receives. With a control
session on, the page sends pointer moves at 60 and at 1000 messages a second, each to its own
pixel column; the latency of a message is the time from its sendInput call until the probe
handles the motion at that column (median and 99th percentile over the messages seen: a move
overtaken by the next one is not seen). The pointer must end on the last move.

A route the desktop cannot give is reported with the reason (the D-Bus route places the pointer
on a screen-cast stream, which KWin 6 gives only with OpenGL; libei needs a build with libei and
a portal that offers ConnectToEIS). The goal: each Wayland route's median at most 1.5 times the
X11 median at the same rate.

    bench/input_wayland.py [--build-dir build/default] [--repeats 3] [--quick]
                           [--routes libei,dbus,x11]

--quick sends fewer moves, once per rate, and never fails on the goal (for CI); the full run exits
with status 1 when a measured Wayland route misses it. Port 3031 must be free (the trusted
development origin is fixed); run it in a private network namespace when others use the port:
unshare -n sh -c 'ip link set lo up && bench/input_wayland.py'.
"""

import argparse
import statistics
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "tests" / "support"))
from desktop_harness import Display, Helper, Session, TestFailure  # noqa: E402
from session_e2e import TRUSTED, Chat  # noqa: E402
from wayland_e2e import (ALLOWING_PRELUDE, SCREEN, NoXDisplay, Probe,  # noqa: E402
                         kde_portal_desktop)

# The same page-side sender as the X11 figure's, so the two compare.
from session_stop import page_clock, send_moves  # noqa: E402

RATIO_GOAL = 1.5  # a Wayland route's median / the X11 median
ROUTES = ("libei", "dbus", "x11")
DESKTOPS = {"libei": "KWin, KDE portal, libei", "dbus": "KWin, KDE portal, D-Bus calls",
            "x11": "Xvfb, XTest"}
REFUSAL = "Remote control refused"


class Unavailable(Exception):
    """The desktop of a route cannot give it here; the text says why."""


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def latencies(chat, probe, rate, count, tag):
    """Milliseconds from each sendInput call until the probe handles the motion there."""
    # Off the measured columns first, so that no earlier position counts as seen.
    chat.run("input({t: 'move', x: 0.01, y: 0.6})")
    probe.wait_for(lambda w: w[0] == "motion" and int(w[2]) > SCREEN[1] // 2, "the start move")
    first_line = len(probe.lines())
    chat.run(send_moves(count, rate, SCREEN[0], tag))
    last = 100 + count - 1
    probe.wait_for(lambda w: w[0] == "motion" and int(w[1]) == last, f"the last move at {rate}/s",
                   timeout=count / rate + 60)
    sent = chat.wait(tag, timeout=60)["sent"]
    seen = {}
    for words in probe.lines()[first_line:]:
        if words[0] == "motion" and len(words) == 4:
            seen.setdefault(int(words[1]), float(words[3]))
    return sorted(seen[100 + i] - sent[i] for i in range(count) if (100 + i) in seen)


def start_route(session, route, binary, build_dir):
    """The route's desktop, the program on it and the probe window: (chat, helper, probe)."""
    chat = Chat(session)
    folder = session.home
    env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": ALLOWING_PRELUDE} | page_clock(build_dir)
    if route == "x11":
        display = session.add(Display(*SCREEN))
        helper = session.add(Helper(binary, display, folder, TRUSTED, env))
        chat.wait("loaded", timeout=60)
        return chat, helper, session.add(Probe(folder, times=True, x_display=display.name))
    kwin, _, desktop_env = kde_portal_desktop(session, folder)
    env = desktop_env | env
    if route == "dbus":
        env["TANDEMO_TEST_PORTAL_INPUT"] = "dbus"
    helper = session.add(Helper(binary, NoXDisplay(), folder, TRUSTED, env))
    chat.wait("loaded", timeout=60)
    return chat, helper, session.add(Probe(folder, kwin.socket, times=True))


def built_with_libei(build_dir):
    """Whether the build found libei (without it the program takes the D-Bus route anyway)."""
    cache = Path(build_dir) / "CMakeCache.txt"
    return cache.exists() and "LIBEI_FOUND:INTERNAL=1" in cache.read_text(errors="replace")


def measure(route, binary, build_dir, counts, repeats):
    """{rate: latencies} of one route, on a desktop started for it and stopped after."""
    if route == "libei" and not built_with_libei(build_dir):
        raise Unavailable("the program was built without libei (Debian 12 has none)")
    session = Session()
    try:
        chat, helper, probe = start_route(session, route, binary, build_dir)
        chat.run("ask('ask', 'Ada')")
        if chat.wait("ask", timeout=90)["value"] is not True:
            refusal = [line for line in helper.stderr().splitlines() if REFUSAL in line]
            raise Unavailable(refusal[-1] if refusal else "the control session was not allowed")
        chat.run("helper().sessionStarted('Ada')")
        chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
        if REFUSAL in helper.stderr():
            raise Unavailable(helper.stderr().splitlines()[-1])
        # The new virtual pointer's first event only gives the probe the pointer.
        chat.run("input({t: 'move', x: 0.5, y: 0.5})")
        probe.wait_for(lambda w: w[0] in ("enter", "motion"), "the pointer")
        figures = {}
        for rate, count in counts.items():
            values = []
            for turn in range(repeats):
                values += latencies(chat, probe, rate, count, f"sent-{rate}-{turn}")
            figures[rate] = values
            print(f"sendInput to motion in a native client at {rate}/s ({DESKTOPS[route]}): "
                  f"median {statistics.median(values):.2f} ms, p99 "
                  f"{percentile(values, 0.99):.2f} ms ({len(values)} of {count * repeats} "
                  f"moves seen)", flush=True)
        return figures
    finally:
        session.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=str(REPO / "build" / "default"))
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--routes", default=",".join(ROUTES))
    args = parser.parse_args()
    binary = str(Path(args.build_dir) / "src" / "main" / "tandemo-helper-test")
    repeats = 1 if args.quick else args.repeats
    counts = {60: 30, 1000: 300} if args.quick else {60: 120, 1000: 1000}
    routes = [route for route in args.routes.split(",") if route]
    if any(route not in ROUTES for route in routes):
        parser.error(f"routes are {', '.join(ROUTES)}")

    results = {}
    try:
        for route in routes:
            try:
                results[route] = measure(route, binary, args.build_dir, counts, repeats)
            except Unavailable as reason:
                print(f"{route}: not measured: {reason}", flush=True)
    except TestFailure as failure:
        print(f"input_wayland: {failure}", file=sys.stderr)
        return 1

    missed = False
    for route in ("libei", "dbus"):
        if route not in results or "x11" not in results:
            continue
        for rate in counts:
            ratio = statistics.median(results[route][rate]) / statistics.median(
                results["x11"][rate])
            held = ratio <= RATIO_GOAL
            missed |= not held
            print(f"{route} / x11 median at {rate}/s: {ratio:.2f} (goal: at most {RATIO_GOAL}, "
                  f"{'met' if held else 'missed'})", flush=True)
    return 1 if missed and not args.quick else 0


if __name__ == "__main__":
    sys.exit(main())
