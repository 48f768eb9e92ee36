#!/usr/bin/python3
"""A working day of remote control in one program: many sessions, then long input.

With tandemo-helper-test against a test chat page on the trusted development origin, on a private
Xvfb with openbox:

  * rounds: --rounds times, the page asks for consent (the prompt is answered Allow by its own
    page, through the test build's page prelude), starts a control session and sharing, sends a
    burst of pointer moves, and Ctrl+Alt+S stops everything; the time from the S key press until
    the five indicator windows are unmapped is taken from the X server's notifications, as in
    session_stop.py (goal for every round: the stop goal there). After each round the whole
    process tree's PSS is read.
  * input: a control session with pointer moves at 60 messages a second for --input-minutes;
    the pointer must end on the last move.
  * growth: after the first --baseline rounds, after all rounds and after the input, with the
    program idle: the process tree's PSS (goal: the end within 3% of the baseline) beside its
    anonymous memory, by process. PSS shares the libraries' pages among every process that maps
    them, so it moves when other programs on the machine that use the engine start or end: their
    count is printed beside it, and where it changed the goal is held against the anonymous
    memory, which they cannot move. Then the open file descriptors, threads, X windows and web
    processes (goal: no more than at the baseline, give or take two descriptors and two threads
    that come and go by themselves; a growth is named by what the new ones are). Threads of the
    engine's and GLib's worker pools, which start and end by themselves, are counted apart,
    without a goal.

Prints every figure against its goal, and writes the per-round curve (round, PSS, stop time,
anonymous memory) as CSV and a small PNG plot to --out.

    bench/endurance.py [--build-dir build/default] [--rounds 1000] [--baseline 50]
                       [--input-minutes 60] [--out build/default/bench/endurance] [--quick]

--quick runs 12 rounds with the baseline after 4 and 10 s of input, and fails only when
something leaks or breaks (for CI); time and memory goals are printed, never enforced there. The
full run exits with status 1 when a figure is outside its goal. Port 3031 must be free: run it
in a private network namespace, unshare -n sh -c 'ip link set lo up && bench/endurance.py'.
"""

import argparse
import collections
import ctypes
import os
import re
import statistics
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "tests" / "support"))
sys.path.insert(0, str(REPO / "bench"))
from desktop_harness import Display, Helper, Session, TestFailure  # noqa: E402
from session_e2e import APP_PRELUDE, TRUSTED, Chat, indicator_windows  # noqa: E402
from session_stop import (STOP_MEDIAN_GOAL_MS, STOP_P95_GOAL_MS, X, percentile,  # noqa: E402
                          press_stop, shown_indicators, wait_until)
from startup_memory import process_name, process_tree, pss_kib  # noqa: E402
from plot_png import write_plot  # noqa: E402

PSS_GROWTH_GOAL = 0.03
# How far the anonymous memory may move while the program counts as settled.
MEMORY_SETTLE = 0.005
# The library every process that embeds the engine maps; its pages are most of the tree's PSS.
ENGINE_LIBRARY = "libwebkit2gtk-4.1.so"
# Descriptors and threads that come and go by themselves (a kept-alive connection of the network
# process, a pool worker) are not growth; a leak adds one per round, hundreds over a full run.
COUNT_SLACK = {"fds": 2, "threads": 2, "windows": 0, "web": 0}
# Threads of worker pools that start and end by themselves, seconds after their last job, by the
# names the kernel keeps (their last 15 characters for WebKit's, the first 15 for GLib's):
# JavaScriptCore's JIT and heap helpers and its collector, GLib's thread pools ("pool-" and the
# program's name, or "pool" alone in a process that has set none, as the network process). How
# many run at a moment says nothing about growth (a machine with more cores runs more of them), so
# they are counted apart and not held to a goal.
POOL_THREADS = ("JITWorker", "HeapHelper", "ollector Thread", "pool")
POOL_THREAD_PREFIX = "pool-"


# The readings that say what a count is made of, to name what a growth is.
BY_KIND = {"fds": "fds_by_kind", "threads": "threads_by_name"}


def is_pool_thread(name):
    return name in POOL_THREADS or name.startswith(POOL_THREAD_PREFIX)

# The prompt answers itself: the test build's prelude gives the Allow answer, again until the
# program takes it (a script's click is no user's, and an allow in the prompt's first second does
# not count).
AUTO_ALLOW = APP_PRELUDE + """
if (location.pathname === '/ask.html')
  setInterval(() => window.__tandemoInvoke &&
      Promise.resolve(window.__tandemoInvoke('answer_ask', {allow: true})).catch(() => {}), 200);
"""

# One round on the page: consent, control, sharing, a burst of moves, then the page reports.
ROUND = """
(async () => {
  const allowed = await helper().askPermission('Ada');
  if (!allowed) { report({tag: %(tag)s, allowed}); return; }
  helper().sessionStarted('Ada');
  helper().sharingStarted('Ada');
  for (let i = 0; i < %(burst)d; i++)
    input({t: 'move', x: (i %% 500) / 1000 + 0.25, y: 0.6});
  report({tag: %(tag)s, allowed});
})();
"""

# Moves at 60 a second, each to the next pixel of a cycle; reports the count sent. The pace comes
# from the server, as a controller's input does: timers of a page whose window is minimised (as
# the main window is during control) are slowed to once a second.
STEADY_INPUT = """
(async () => {
  const end = performance.now() + %(ms)d;
  let n = 0;
  while (performance.now() < end) {
    await fetch('/pace');
    n++;
    input({t: 'move', x: (100 + n %% 1000) / 1279, y: 0.4});
  }
  report({tag: 'steady-done', count: n, last: 100 + n %% 1000});
})();
"""

PACE = 1 / 60


def pace():
    """Answers at the next 60th of a second."""
    time.sleep(PACE - time.time() % PACE)
    return ""


class XWindows:
    """Counts every window on the X server (the root's whole tree)."""

    def __init__(self, x):
        self.x = x
        lib = x.lib
        lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        lib.XFree.argtypes = [ctypes.c_void_p]

    def count(self):
        lib, display = self.x.lib, self.x.display
        total, pending = 0, [lib.XDefaultRootWindow(display)]
        while pending:
            window = pending.pop()
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            if not lib.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent),
                                  ctypes.byref(children), ctypes.byref(count)):
                continue
            pending.extend(children[i] for i in range(count.value))
            total += count.value
            if children:
                lib.XFree(children)
        return total


def anonymous_kib(pid):
    """The process's own pages: its heaps, stacks and the engine's JavaScript heaps. Unlike PSS and
    private memory it does not move when other programs on the machine map the same libraries or
    stop mapping them (a library page mapped by one process alone counts as private to it)."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Anonymous:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def engine_mappers_outside(pids):
    """How many processes outside the tree map the engine's library: each one that starts or ends
    moves the tree's PSS by a share of the library's pages, though the tree has changed nothing."""
    inside, count = set(pids), 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in inside:
            continue
        try:
            with open(f"/proc/{entry}/maps") as f:
                if any(ENGINE_LIBRARY in line for line in f):
                    count += 1
        except OSError:
            continue  # ended, or not ours to read
    return count


def descriptor_kind(pid, fd):
    """What a descriptor is open on, without the part that differs between two of a kind (the
    inode number of a socket or a pipe, a file's deletion): "socket:", "anon_inode:[eventfd]",
    "/memfd:WebKitSharedMemory"."""
    try:
        target = os.readlink(f"/proc/{pid}/fd/{fd}")
    except OSError:
        return None  # closed while being read
    return re.sub(r"\[\d+\]$| \(deleted\)$", "", target)


def resources(pid, windows):
    """What the process tree holds: PSS and anonymous memory (KiB), descriptors and threads (by
    process, and what each is), web processes, X windows."""
    pids = process_tree(pid)
    names = [process_name(p) for p in pids]
    descriptors, threads = collections.Counter(), collections.Counter()
    pool_threads = 0
    by_process = collections.Counter()
    for p, process in zip(pids, names):
        by_process[process] += anonymous_kib(p)
        try:
            fds, tasks = os.listdir(f"/proc/{p}/fd"), os.listdir(f"/proc/{p}/task")
        except OSError:
            continue  # the process has just ended
        descriptors.update(f"{process}: {kind}" for kind in (descriptor_kind(p, fd) for fd in fds)
                           if kind is not None)
        for task in tasks:
            try:
                name = Path(f"/proc/{p}/task/{task}/comm").read_text().strip()
            except OSError:
                continue  # the thread has just ended
            if is_pool_thread(name):
                pool_threads += 1
            else:
                threads[f"{process}: {name}"] += 1
    return {"pss": sum(pss_kib(p) for p in pids), "anonymous": by_process.total(),
            "anonymous_by_process": by_process,
            "fds": descriptors.total(), "threads": threads.total(), "pool_threads": pool_threads,
            "fds_by_kind": descriptors, "threads_by_name": threads,
            "web": names.count("WebKitWebProces"), "windows": windows.count()}


def settled(pid, windows, seconds=3):
    """Resources once the program has been idle: the counts and the anonymous memory (within
    MEMORY_SETTLE of the reading that began the span) must hold still for `seconds`, and the PSS
    is the median of three readings, beside how many programs outside the tree then map the
    engine's library. A reading taken while the processes are still busy after a
    stop (the main window mapped again, its page drawn anew) is not the program's idle size."""
    deadline = time.monotonic() + 60
    last = since = resources(pid, windows)
    steady_since = time.monotonic()
    while time.monotonic() - steady_since < seconds:
        if time.monotonic() > deadline:
            print("the program did not settle within 60 s; read as it was", flush=True)
            break
        time.sleep(0.5)
        last = resources(pid, windows)
        if (any(last[k] != since[k] for k in ("fds", "threads", "web", "windows")) or
                abs(last["anonymous"] - since["anonymous"]) > since["anonymous"] * MEMORY_SETTLE):
            since = last
            steady_since = time.monotonic()
    readings = [last]
    for _ in range(2):
        time.sleep(0.5)
        readings.append(resources(pid, windows))
    return dict(last, pss=statistics.median(r["pss"] for r in readings),
                anonymous=statistics.median(r["anonymous"] for r in readings),
                engine_mappers=engine_mappers_outside(process_tree(pid)))


def pressure_monitor_started(pid, timeout=30):
    """Waits until the engine's memory pressure monitor in the UI process has made its first
    check: from then on it keeps seven files open (/proc/meminfo, the cgroup's limits), which a
    baseline read before it would count as growth. Returns whether it was seen."""
    def holds_meminfo():
        try:
            return any(os.readlink(f"/proc/{pid}/fd/{fd}") == "/proc/meminfo"
                       for fd in os.listdir(f"/proc/{pid}/fd"))
        except OSError:
            return False
    try:
        wait_until(holds_meminfo, "the memory pressure monitor's first check", timeout=timeout)
        return True
    except TestFailure:
        return False


def one_round(chat, display, x, number, burst):
    tag = f"round-{number}"
    chat.run(ROUND % {"tag": repr(tag), "burst": burst})
    if not chat.wait(tag, timeout=60)["allowed"]:
        raise TestFailure(f"round {number}: the prompt was not allowed")
    stop_ms = press_stop(x, shown_indicators(display, timeout=30))
    wait_until(lambda: not indicator_windows(display), "indicators gone", timeout=30)
    chat.wait("stop-hook", since=number)  # the page heard the stop
    return stop_ms


def steady_input(chat, display, x, seconds):
    chat.run(ROUND % {"tag": repr("steady-start"), "burst": 0})
    if not chat.wait("steady-start", timeout=60)["allowed"]:
        raise TestFailure("the prompt before the input was not allowed")
    wait_until(lambda: len(indicator_windows(display)) == 5, "five indicators", timeout=30)
    started = time.monotonic()
    chat.run(STEADY_INPUT % {"ms": int(seconds * 1000)})
    done = chat.wait("steady-done", timeout=seconds + 120)
    elapsed = time.monotonic() - started
    wait_until(lambda: x.pointer()[0] == done["last"], "the pointer on the last move", timeout=10)
    press_stop(x, shown_indicators(display, timeout=30))
    wait_until(lambda: not indicator_windows(display), "indicators gone", timeout=30)
    return done["count"], elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=str(REPO / "build" / "default"))
    parser.add_argument("--rounds", type=int, default=1000)
    parser.add_argument("--baseline", type=int, default=50)
    parser.add_argument("--burst", type=int, default=200)
    parser.add_argument("--input-minutes", type=float, default=60)
    parser.add_argument("--out", default=None)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.baseline, args.input_minutes = 12, 4, 10 / 60
    out = Path(args.out or Path(args.build_dir) / "bench" / "endurance")
    binary = Path(args.build_dir) / "src" / "main" / "tandemo-helper-test"
    print(f"load average at the start: {' '.join(f'{v:.2f}' for v in os.getloadavg())}",
          flush=True)

    session = Session()
    try:
        chat = Chat(session, {"/pace": pace})
        display = session.add(Display(1280, 1024))
        helper = session.add(Helper(str(binary), display, session.home, TRUSTED,
                                    {"TANDEMO_TEST_APP_PAGE_PRELUDE": AUTO_ALLOW}))
        chat.wait("loaded")
        display.wait_for_window("Tandemo")
        x = X(display.name)
        session.cleanups.append(x.stop)
        windows = XWindows(x)
        pid = helper.process.pid

        curve = []  # (round, PSS KiB, stop ms, anonymous KiB)
        baseline = None
        for number in range(args.rounds):
            stop_ms = one_round(chat, display, x, number, args.burst)
            pids = process_tree(pid)
            curve.append((number + 1, sum(pss_kib(p) for p in pids), stop_ms,
                          sum(anonymous_kib(p) for p in pids)))
            if number + 1 == args.baseline:
                if not pressure_monitor_started(pid):
                    print("the memory pressure monitor's files were not seen open; the baseline "
                          "is read without them", flush=True)
                baseline = settled(pid, windows)
            if (number + 1) % 50 == 0:
                print(f"round {number + 1}: PSS {curve[-1][1] / 1024:.1f} MiB, "
                      f"stop {stop_ms:.1f} ms", flush=True)
        after_rounds = settled(pid, windows)
        sent, elapsed = steady_input(chat, display, x, args.input_minutes * 60)
        after_input = settled(pid, windows)

        out.parent.mkdir(parents=True, exist_ok=True)
        with open(out.with_suffix(".csv"), "w") as f:
            f.write("round,pss_kib,stop_ms,anonymous_kib\n")
            for row in curve:
                f.write(f"{row[0]},{row[1]},{row[2]:.2f},{row[3]}\n")
        write_plot(out.with_suffix(".png"), [r[0] for r in curve],
                   [("PSS (MiB)", [r[1] / 1024 for r in curve]),
                    ("anonymous memory (MiB)", [r[3] / 1024 for r in curve]),
                    ("stop (ms)", [r[2] for r in curve])])

        stops = [r[2] for r in curve]
        over = sum(1 for t in stops if t > STOP_P95_GOAL_MS)
        median, p95 = statistics.median(stops), percentile(stops, 0.95)
        print(f"stop over {len(stops)} rounds: median {median:.1f} ms (goal: at most "
              f"{STOP_MEDIAN_GOAL_MS} ms), p95 {p95:.1f} ms (goal: at most {STOP_P95_GOAL_MS} ms), "
              f"worst {max(stops):.1f} ms, {over} rounds over {STOP_P95_GOAL_MS} ms")
        print(f"input: {sent} moves in {elapsed:.0f} s ({sent / elapsed:.1f}/s), "
              f"the pointer ended on the last move")
        leaks, memory_within = [], True
        for name, figures in (("after the rounds", after_rounds), ("after the input", after_input)):
            growth = figures["pss"] / baseline["pss"] - 1
            anonymous_growth = figures["anonymous"] / baseline["anonymous"] - 1
            print(f"{name} (baseline after {args.baseline} rounds): PSS "
                  f"{figures['pss'] / 1024:.1f} MiB against {baseline['pss'] / 1024:.1f} MiB "
                  f"({growth * 100:+.1f}%, goal: at most {PSS_GROWTH_GOAL * 100:.0f}%); anonymous "
                  f"{figures['anonymous'] / 1024:.1f} MiB against "
                  f"{baseline['anonymous'] / 1024:.1f} MiB ({anonymous_growth * 100:+.1f}%)")
            print("  anonymous memory by process: " + ", ".join(
                f"{process} {kib / 1024:.1f} MiB (baseline "
                f"{baseline['anonymous_by_process'].get(process, 0) / 1024:.1f})"
                for process, kib in sorted(figures["anonymous_by_process"].items())))
            mappers = (figures["engine_mappers"], baseline["engine_mappers"])
            print(f"  other processes that map the engine: {mappers[0]} (baseline {mappers[1]})" +
                  ("; the PSS moved with them, so the goal is held against the anonymous memory"
                   if mappers[0] != mappers[1] else ""))
            judged = growth if mappers[0] == mappers[1] else anonymous_growth
            memory_within = memory_within and judged <= PSS_GROWTH_GOAL
            print(f"  threads of worker pools: {figures['pool_threads']} (baseline "
                  f"{baseline['pool_threads']}; they come and go by themselves)")
            for key, label in (("fds", "open file descriptors"),
                               ("threads", "threads outside the worker pools"),
                               ("windows", "X windows"), ("web", "web processes")):
                print(f"  {label}: {figures[key]} (baseline {baseline[key]}, goal: at most "
                      f"{baseline[key] + COUNT_SLACK[key]})")
                if figures[key] > baseline[key] + COUNT_SLACK[key]:
                    leaks.append(f"{label} {name}: {figures[key]} > {baseline[key]}")
                    detail = BY_KIND.get(key)
                    if detail:
                        more = figures[detail] - baseline[detail]
                        print("    more than at the baseline: " + ", ".join(
                            f"{what} +{count}" for what, count in sorted(more.items())))
        within = median <= STOP_MEDIAN_GOAL_MS and p95 <= STOP_P95_GOAL_MS and memory_within
        print(f"curve: {out.with_suffix('.csv')}, {out.with_suffix('.png')}")
        print(f"load average at the end: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
        if leaks:
            print("GROWTH: " + "; ".join(leaks))
            return 1
        print("within goal" if within else "OUTSIDE GOAL")
        return 0 if within or args.quick else 1
    except TestFailure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        session.close()



if __name__ == "__main__":
    sys.exit(main())
