#!/usr/bin/env python3
"""Without the WebView2 runtime (wine has none) the program says so in a message box titled
"Tandemo" and, once the user closes it, ends with its status for that case (3), having started
nothing else: no other window appears beside the box.

usage: missing_runtime_wine_test.py --probe EXE --work DIR
"""

import argparse
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from desktop_harness import Display  # noqa: E402
from wine_prefix import TIMEOUT, Failure, Wine, check  # noqa: E402

MISSING_RUNTIME_STATUS = 3


def run(args, display, wine):
    probe = subprocess.Popen(["wine", str(args.probe)], env=wine.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        box = display.wait_for_window("Tandemo", timeout=TIMEOUT)
        check(probe.poll() is None, f"the program ended with {probe.returncode} before the box")
        # Return presses the box's only button.
        display.run(["xdotool", "windowactivate", "--sync", box], check_rc=False)
        display.run(["xdotool", "key", "--window", box, "Return"])
        try:
            status = probe.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after its message box was closed")
        check(status == MISSING_RUNTIME_STATUS,
              f"the program ended with {status}, expected {MISSING_RUNTIME_STATUS}")
        check(not display.find_windows("Tandemo"), "a Tandemo window is left after the end")
    finally:
        if probe.poll() is None:
            probe.kill()
            probe.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    args = parser.parse_args()
    args.work.mkdir(parents=True, exist_ok=True)

    display = Display(window_manager=False)
    wine = None
    started = time.monotonic()
    try:
        wine = Wine(args.work, display.name, fresh=False)
        run(args, display, wine)
    except Failure as failure:
        print(f"FAIL missing_runtime_message: {failure}")
        print("0 passed, 1 failed")
        return 1
    finally:
        if wine:
            wine.stop()
        display.stop()
    print(f"ok   missing_runtime_message ({time.monotonic() - started:.1f} s)")
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
