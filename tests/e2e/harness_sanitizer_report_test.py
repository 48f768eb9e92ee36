"""In a sanitizer build the end-to-end harness fails a case on any sanitizer report of a program
the case started, though the case itself saw nothing wrong: the program here is a stand-in that
writes a report where the sanitizer runtime would (log_path, followed by its pid) and goes on."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from desktop_harness import run_case  # noqa: E402

# What a sanitizer runtime writes for a program run with ASAN_OPTIONS=...:log_path=PATH.
STAND_IN = """
import os
options = dict(o.split("=", 1) for o in os.environ["ASAN_OPTIONS"].split(":") if "=" in o)
if "log_path" in options:
    with open(f"{options['log_path']}.{os.getpid()}", "w") as f:
        f.write("ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010\\n")
"""
QUIET = "pass"


def case_reported(session):
    subprocess.run([sys.executable, "-c", STAND_IN], check=True)


def case_quiet(session):
    subprocess.run([sys.executable, "-c", QUIET], check=True)


def main():
    env = dict(os.environ, ASAN_OPTIONS="halt_on_error=1:detect_leaks=1")
    failures = []
    for case, status, seen in (("reported", 1, "heap-use-after-free"), ("quiet", 0, "PASS quiet")):
        result = subprocess.run([sys.executable, __file__, "--case", case], env=env,
                                capture_output=True, text=True, timeout=60)
        if result.returncode != status or seen not in result.stdout:
            failures.append(f"{case}: status {result.returncode}, output {result.stdout!r}")
    if failures:
        print("FAIL " + "; ".join(failures))
        return 1
    print("PASS a sanitizer report fails the case, and only then")
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--case"]:
        sys.argv = [sys.argv[0], sys.argv[2]]
        sys.exit(run_case(globals()))
    sys.exit(main())
