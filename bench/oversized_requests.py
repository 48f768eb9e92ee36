#!/usr/bin/python3
"""What a page's oversized requests cost the program: on a private Xvfb, the test chat page on the
trusted development origin calls input 30 times with a 10 MB text each, then makes one ordinary
call and waits for its answer. The program's own peak resident size (VmHWM of its main process,
not WebKit's processes) is read before and after, and its growth printed (goal: at most 16 MiB;
a request over the channel's limit is refused before it reaches the program).

    bench/oversized_requests.py [--build-dir build/default] [--calls 30] [--megabytes 10]

Port 3031 must be free (the trusted development origin is fixed); run it in a private network
namespace when others use the port:
unshare -n sh -c 'ip link set lo up && bench/oversized_requests.py'.
"""

import argparse
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "tests" / "support"))
from desktop_harness import Session, TestFailure  # noqa: E402
from session_e2e import start  # noqa: E402

GROWTH_GOAL_MIB = 16


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise TestFailure("no VmHWM")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=str(REPO / "build" / "default"))
    parser.add_argument("--calls", type=int, default=30)
    parser.add_argument("--megabytes", type=int, default=10)
    args = parser.parse_args()
    binary = str(Path(args.build_dir) / "src" / "main" / "tandemo-helper-test")

    session = Session()
    try:
        chat, _display, helper = start(session, binary)
        # One ordinary call answered first, so that the channel's first use is not counted.
        chat.run("window.__tandemoInvoke('get_close_to_tray', null)"
                 ".then(() => report({tag: 'warm'}), () => report({tag: 'warm'}))")
        chat.wait("warm")
        before = peak_kib(helper.process.pid)
        chat.run(f"""
const big = 'a'.repeat({args.megabytes} * 1024 * 1024);
for (let i = 0; i < {args.calls}; i++) helper().input(big);
window.__tandemoInvoke('get_close_to_tray', null)
    .then(() => report({{tag: 'done'}}), () => report({{tag: 'done'}}));""")
        chat.wait("done", timeout=300)
        after = peak_kib(helper.process.pid)
        growth = (after - before) / 1024
        print(f"peak resident size of the program: {before / 1024:.1f} MiB before, "
              f"{after / 1024:.1f} MiB after {args.calls} calls of {args.megabytes} MB: "
              f"+{growth:.1f} MiB (goal: at most {GROWTH_GOAL_MIB} MiB)")
        within = growth <= GROWTH_GOAL_MIB
        print("within goal" if within else "OUTSIDE GOAL")
        return 0 if within else 1
    except TestFailure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
