"""The end-to-end harness ends every process a case started, even when the case fails before
its teardown knows of them: here the program to test does not exist, so the case fails while its
private desktop and the helper's bus are already up."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from desktop_harness import adopt_orphans, descendants, end_descendants, wait_until  # noqa: E402


def main():
    adopt_orphans()  # what the case leaves behind is reparented here, where it can be seen
    script, case = sys.argv[1], sys.argv[2]
    result = subprocess.run([sys.executable, script, "/nonexistent/tandemo-helper", case],
                            capture_output=True, text=True, timeout=120)
    if result.returncode == 0 or f"FAIL {case}" not in result.stdout:
        print(f"FAIL the case did not fail as expected: {result.stdout!r} {result.stderr!r}")
        return 1
    try:
        wait_until(lambda: not descendants(), timeout=10, what="the case's processes to end")
    except Exception:  # noqa: BLE001 - reported below
        left = end_descendants()
        print(f"FAIL processes outlived the failed case: {', '.join(sorted(set(left)))}")
        return 1
    print("PASS no process outlived the failed case")
    return 0


if __name__ == "__main__":
    sys.exit(main())
