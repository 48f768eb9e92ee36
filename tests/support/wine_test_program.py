#!/usr/bin/env python3
"""Runs a Windows test program under wine on an X screen of its own (no window manager: wine's own
desktop windows), in a wine prefix kept in the work folder; the program's output is the test's and
its exit status the test's verdict. Whatever the program needs beside it (the stand-in WebView2
runtime as WebView2Loader.dll) its build puts there.

usage: wine_test_program.py TEST_PROGRAM.exe WORK_FOLDER"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from desktop_harness import Display  # noqa: E402
from wine_prefix import TIMEOUT, Failure, Wine  # noqa: E402


def main():
    program, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    work.mkdir(parents=True, exist_ok=True)
    display = Display(window_manager=False)
    wine = None
    try:
        wine = Wine(work, display.name, fresh=False)
        result = wine.run(["wine", str(program)], check_rc=False, timeout=4 * TIMEOUT)
        print(result.stdout)
        print(result.stderr, file=sys.stderr)
        return result.returncode
    except Failure as failure:
        print(f"FAIL {program.name}: {failure}")
        return 1
    finally:
        if wine:
            wine.stop()
        display.stop()


if __name__ == "__main__":
    sys.exit(main())
