#!/usr/bin/env python3
"""Runs the window contract's Windows test program under wine on an X screen of its own (no
window manager: wine's own desktop windows), with the stand-in WebView2 runtime beside it.

usage: wine_window_contract.py TEST_PROGRAM.exe WORK_FOLDER"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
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
        print(f"FAIL window contract: {failure}")
        return 1
    finally:
        if wine:
            wine.stop()
        display.stop()


if __name__ == "__main__":
    sys.exit(main())
