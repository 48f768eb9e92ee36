#!/usr/bin/python3
"""Start-up time and memory of tandemo-helper against a minimal WebKit window.

In one run: starts its own Xvfb and the development service on a free loopback port, then starts
each program in turn (alternating, several times, each with a fresh home and D-Bus session bus)
and measures

  * start-up: from starting the process until the service's /chat page reports that it has
    finished loading (the page posts to /bench/loaded from its load event), and
  * memory: the proportional set size (PSS) of the whole process tree, WebKit's web and network
    processes included, after the program has been idle for a while.

It prints the medians of both programs with the run-to-run spread, the processes' share of the
memory, and the ratios helper / minimal. Goals: start-up at most 0.90 times the minimal window's,
memory at most 0.70 times (the helper knows it shows one chat page and a few small pages of its
own, and leaves out what a general browser keeps ready).

    bench/startup_memory.py [--build-dir build/default] [--runs 5] [--idle 5]
"""

import argparse
import os
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "support"))
from desktop_harness import Display, HarnessError, SessionBus, desktop_env  # noqa: E402

STARTUP_GOAL = 0.90
MEMORY_GOAL = 0.70


class Failure(Exception):
    pass


class DevService:
    """The development service on a free port; collects its page-load reports."""

    def __init__(self, binary):
        self.process = subprocess.Popen([str(binary), "--host", "127.0.0.1", "--port", "0",
                                         "--report-page-loads"],
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        line = self.process.stdout.readline().strip()
        if " on http://" not in line:
            self.process.kill()
            raise Failure("development service did not start: " + line)
        self.url = line.split(" on ", 1)[1]
        self.loads = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            if line.startswith("page loaded"):
                self.loads.put(time.monotonic())

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def drain(self):
        while not self.loads.empty():
            self.loads.get_nowait()

    def wait_for_load(self, timeout):
        try:
            return self.loads.get(timeout=timeout)
        except queue.Empty:
            return None


def children_by_parent():
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses: the fields follow the last ")".
        fields = stat[stat.rfind(")") + 2:].split()
        tree.setdefault(int(fields[1]), []).append(int(entry))
    return tree


def process_tree(root):
    tree = children_by_parent()
    found, pending = [], [root]
    while pending:
        pid = pending.pop()
        found.append(pid)
        pending.extend(tree.get(pid, []))
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def stop_tree(process, pids):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    # WebKit's helper processes end when their UI process goes; make sure, by their own ids.
    deadline = time.monotonic() + 5
    for pid in pids:
        if pid == process.pid:
            continue
        while time.monotonic() < deadline and os.path.exists(f"/proc/{pid}"):
            time.sleep(0.05)
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def measure(name, command, display, extra_env, service, idle, timeout):
    home = Path(tempfile.mkdtemp(prefix="tandemo-bench-home-"))
    # A bus per run, like a fresh login: on a shared bus, a start right after the last run's
    # could find that run's application name still owned and hand itself over to it.
    bus = SessionBus(home)
    run_env = dict(desktop_env(display, bus, home), **extra_env)
    service.drain()
    started = time.monotonic()
    # A file, not a pipe: nobody reads while the program runs, and a full pipe would stall it.
    errors = open(home / "stderr.txt", "w+")
    process = subprocess.Popen(command, env=run_env, stdout=subprocess.DEVNULL, stderr=errors)
    error_text = lambda: (errors.seek(0), errors.read()[-2000:])[1]
    pids = [process.pid]
    try:
        loaded = service.wait_for_load(timeout)
        if loaded is None:
            stop_tree(process, process_tree(process.pid))
            raise Failure(f"{name}: the page did not finish loading within {timeout} s; "
                          f"stderr: {error_text()}")
        startup = loaded - started
        time.sleep(idle)
        if process.poll() is not None:
            raise Failure(f"{name} exited early with status {process.returncode}: "
                          f"{error_text()}")
        # Three samples half a second apart; the median evens out a stray allocation burst.
        samples = []
        for _ in range(3):
            pids = process_tree(process.pid)
            samples.append({pid: pss_kib(pid) for pid in pids})
            time.sleep(0.5)
        totals = [sum(s.values()) for s in samples]
        middle = samples[totals.index(statistics.median_low(totals))]
        parts = {}
        for pid, kib in middle.items():
            parts[process_name(pid)] = parts.get(process_name(pid), 0) + kib
        return startup, sum(middle.values()), parts
    finally:
        stop_tree(process, pids)
        bus.stop()
        errors.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=str(REPO / "build/default"))
    parser.add_argument("--runs", type=int, default=5, help="measured runs of each program")
    parser.add_argument("--idle", type=float, default=5.0,
                        help="seconds to wait after the page has loaded before reading memory")
    parser.add_argument("--timeout", type=float, default=60.0)
    args = parser.parse_args()

    build = Path(args.build_dir)
    service_binary = build / "tools/dev_service/tandemo-dev-service"
    minimal_binary = build / "bench/tandemo-minimal-webview"
    helper_binary = build / "src/main/tandemo-helper"
    for binary in (service_binary, minimal_binary):
        if not binary.exists():
            sys.exit(f"startup_memory: {binary} is missing; build the default preset first")
    have_helper = helper_binary.exists()
    if not have_helper:
        print(f"startup_memory: {helper_binary} is missing; measuring the minimal window only")

    stops = []
    try:
        # No window manager: both programs map their windows the same way without one.
        display = Display(1920, 1080, window_manager=False)
        stops.append(display.stop)
        service = DevService(service_binary)
        stops.append(service.stop)

        page = service.url + "/chat"
        programs = [("minimal", [str(minimal_binary), page], {})]
        if have_helper:
            programs.append(("helper", [str(helper_binary)], {"TANDEMO_URL": service.url}))

        # One unmeasured start of each warms the file cache and WebKit's on-disk state.
        for name, command, program_env in programs:
            measure(name, command, display, program_env, service, 1.0, args.timeout)

        results = {name: {"startup": [], "pss": [], "parts": []} for name, _, _ in programs}
        for run in range(args.runs):
            # Alternate the order so that neither program always runs on a warmer machine.
            order = programs if run % 2 == 0 else list(reversed(programs))
            for name, command, program_env in order:
                startup, pss, parts = measure(name, command, display, program_env, service,
                                              args.idle, args.timeout)
                results[name]["startup"].append(startup)
                results[name]["pss"].append(pss)
                results[name]["parts"].append(parts)
                print(f"run {run + 1} {name:8s} start-up {startup * 1000:7.0f} ms   "
                      f"PSS {pss / 1024:7.1f} MiB", flush=True)
    except (Failure, HarnessError) as error:
        sys.exit(f"startup_memory: {error}")
    finally:
        for stop in reversed(stops):
            stop()

    print()
    print(f"{'program':10s} {'start-up (median, range)':>28s} {'PSS (median, range)':>28s}")
    medians = {}
    for name, result in results.items():
        startup = statistics.median(result["startup"])
        pss = statistics.median(result["pss"])
        medians[name] = (startup, pss)
        print(f"{name:10s} {startup * 1000:7.0f} ms ({min(result['startup']) * 1000:5.0f}-"
              f"{max(result['startup']) * 1000:5.0f}) {pss / 1024:9.1f} MiB "
              f"({min(result['pss']) / 1024:5.1f}-{max(result['pss']) / 1024:5.1f})")
        # The run whose total is the median, process by process.
        parts = result["parts"][result["pss"].index(statistics.median_low(result["pss"]))]
        print("           " + ", ".join(f"{part} {kib / 1024:.1f} MiB"
                                        for part, kib in sorted(parts.items(), key=lambda p: -p[1])))
    if "helper" in medians:
        startup_ratio = medians["helper"][0] / medians["minimal"][0]
        pss_ratio = medians["helper"][1] / medians["minimal"][1]
        print()
        print(f"helper / minimal: start-up {startup_ratio:.3f} (goal: at most {STARTUP_GOAL:.2f}), "
              f"PSS {pss_ratio:.3f} (goal: at most {MEMORY_GOAL:.2f})")
        within = startup_ratio <= STARTUP_GOAL and pss_ratio <= MEMORY_GOAL
        print("within goal" if within else "OUTSIDE GOAL")


if __name__ == "__main__":
    main()
