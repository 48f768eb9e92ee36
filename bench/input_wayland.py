#!/usr/bin/python3
"""Remote input on a Wayland desktop: how long a page's input message takes to reach a native
Wayland application through the desktop portal (the figure beside the X11 one of
session_stop.py, which reads the X server's pointer).

KWin nested in a private Xvfb with KDE's portal, PipeWire and wireplumber on a private bus (the
set-up of the Wayland end-to-end cases; KDE's portal asks nothing, so no dialog has to be
answered), tandemo-helper-test on KWin, and a full-screen native probe window that stamps every
pointer motion it receives. With a control session on, the page sends pointer moves at 60 and at
1000 messages a second, each to its own pixel column; the latency of a message is the time from
its sendInput call until the probe handles the motion at that column (median and 99th percentile
over the messages seen: a move overtaken by the next one is not seen). The pointer must end on
the last move.

    bench/input_wayland.py [--build-dir build/default] [--repeats 3] [--quick]

--quick sends fewer moves, once per rate (for CI). Figures only: there is no goal to fail. Port
3031 must be free (the trusted development origin is fixed); run it in a private network
namespace when others use the port: unshare -n sh -c 'ip link set lo up && bench/input_wayland.py'.
"""

import argparse
import statistics
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "tests" / "support"))
from desktop_harness import Helper, Session, TestFailure  # noqa: E402
from session_e2e import TRUSTED, Chat  # noqa: E402
from wayland_e2e import SCREEN, NoXDisplay, Probe, kde_portal_desktop  # noqa: E402

# The same page-side sender as the X11 figure's, so the two compare.
from session_stop import page_clock, send_moves  # noqa: E402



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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=str(REPO / "build" / "default"))
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    binary = Path(args.build_dir) / "src" / "main" / "tandemo-helper-test"
    repeats = 1 if args.quick else args.repeats
    counts = {60: 30, 1000: 300} if args.quick else {60: 120, 1000: 1000}

    session = Session()
    try:
        chat = Chat(session)
        folder = session.home
        kwin, _, env = kde_portal_desktop(session, folder)
        session.add(Helper(str(binary), NoXDisplay(), folder, TRUSTED,
                           env | page_clock(args.build_dir)))
        chat.wait("loaded", timeout=60)
        probe = session.add(Probe(folder, kwin.socket, times=True))
        chat.run("ask('ask', 'Ada')")
        if chat.wait("ask", timeout=90)["value"] is not True:
            raise TestFailure("the control session was not allowed")
        chat.run("helper().sessionStarted('Ada')")
        chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
        # The new virtual pointer's first event only gives the probe the pointer.
        chat.run("input({t: 'move', x: 0.5, y: 0.5})")
        probe.wait_for(lambda w: w[0] in ("enter", "motion"), "the pointer")

        for rate, count in counts.items():
            values = []
            for turn in range(repeats):
                values += latencies(chat, probe, rate, count, f"sent-{rate}-{turn}")
            print(f"sendInput to motion in a Wayland client at {rate}/s (KWin, KDE portal): "
                  f"median {statistics.median(values):.2f} ms, p99 "
                  f"{percentile(values, 0.99):.2f} ms ({len(values)} of {count * repeats} "
                  f"moves seen)", flush=True)
    except TestFailure as failure:
        print(f"input_wayland: {failure}", file=sys.stderr)
        return 1
    finally:
        session.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
