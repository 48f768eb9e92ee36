#!/usr/bin/env python3
"""The program's update cycle under wine, end to end, in a wine prefix of its own on a private X
display: an older version is installed; a release of the current installer (built from the real
installer script around the stand-in program) is signed with a fresh minisign key and listed as
the manifest's "windows-x86_64" entry on a loopback HTTP server; the updater (the probe, with the
test's endpoint and key) checks, downloads, verifies and starts the installer with its update
command line. Observed from outside: the server served the manifest and the installer, the new
version is installed, and the stand-in program was started again from the installation folder
with exactly the probe's own arguments.

usage: update_cycle_wine_test.py --probe EXE --installer SETUP --version V --older SETUP
                                 --older-version V --work DIR
"""

import argparse
import base64
import datetime
import functools
import http.server
import json
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from desktop_harness import Display  # noqa: E402
from wine_prefix import TIMEOUT, Failure, Wine, check, wait_until  # noqa: E402

IDENTIFIER = "app.tandemo.helper"
EXE = "tandemo-helper.exe"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + IDENTIFIER
# The probe's own arguments, which the installer must hand back to the program unchanged: a
# deep link with an ampersand, spaces, quotes and an option-like word.
FORWARDED = ["tandemo://login?ticket=a1&next=/x", "two words", 'say "hi"', "--minimized"]


class ReleaseServer:
    """Serves a folder on 127.0.0.1 (a free port) and remembers the paths it served."""

    def __init__(self, folder):
        served = self.served = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            def do_GET(self):
                served.append(self.path)
                super().do_GET()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Handler, directory=str(folder)))
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def make_release(args, folder):
    """The signed release: installer, its .minisig and latest.json. Returns the public key as
    the program takes it (base64 of the .pub file)."""
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    keys = folder.parent / "keys"
    shutil.rmtree(keys, ignore_errors=True)
    keys.mkdir()
    subprocess.run(["minisign", "-G", "-W", "-p", keys / "test.pub", "-s", keys / "test.key"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    name = f"tandemo-helper_{args.version}_x64-setup.exe"
    shutil.copyfile(args.installer, folder / name)
    subprocess.run(["minisign", "-S", "-s", keys / "test.key", "-m", folder / name,
                    "-x", folder / f"{name}.minisig",
                    "-t", f"file:{name}\tversion:{args.version}"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    signature = base64.b64encode((folder / f"{name}.minisig").read_bytes()).decode()
    return name, signature, base64.b64encode((keys / "test.pub").read_bytes()).decode()


def write_manifest(folder, version, url, signature):
    manifest = {
        "version": version,
        "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
        "platforms": {"windows-x86_64": {"url": url, "signature": signature}},
    }
    (folder / "latest.json").write_text(json.dumps(manifest))


def run(args, wine):
    install_dir = wine.local / "Programs" / "Tandemo"
    record = args.work / "launches.jsonl"
    record.unlink(missing_ok=True)
    wine.run(["wine", str(args.older), "/S"])
    entry = wine.registry(UNINSTALL_KEY)
    check(entry and entry.get("DisplayVersion") == ("REG_SZ", args.older_version),
          f"the older version is not installed: {entry}")

    release = args.work / "release"
    name, signature, pubkey = make_release(args, release)
    server = ReleaseServer(release)
    try:
        write_manifest(release, args.version, f"{server.base}/{name}", signature)
        result = wine.run(["wine", str(args.probe)] + FORWARDED, check_rc=False,
                          timeout=4 * TIMEOUT,
                          extra_env={"TANDEMO_TEST_UPDATE_ENDPOINT": f"{server.base}/latest.json",
                                     "TANDEMO_TEST_UPDATE_PUBKEY": pubkey,
                                     "TANDEMO_TEST_CURRENT_VERSION": args.older_version,
                                     "TANDEMO_STAND_IN_RECORD": wine.windows_path(record)})
        check(result.returncode == 0,
              f"the updater ended with {result.returncode}: {result.stdout.strip()} "
              f"{result.stderr.strip()}")
        check(f"update ready: {args.version}" in result.stdout,
              f"the update was never offered: {result.stdout.strip()}")
        check(server.served[:2] == ["/latest.json", f"/{name}"],
              f"the server served {server.served}")
    finally:
        server.stop()

    wait_until(lambda: record.exists() and record.read_text().endswith("\n"),
               "the updated program to start", timeout=4 * TIMEOUT)
    launches = [json.loads(line) for line in record.read_text().splitlines()]
    check(len(launches) == 1, f"started {len(launches)} times: {launches}")
    check(launches[0]["path"] == wine.windows_path(install_dir / EXE),
          f"started from {launches[0]['path']}")
    check(launches[0]["args"] == FORWARDED,
          f"started with {launches[0]['args']}, the updater had {FORWARDED}")
    entry = wine.registry(UNINSTALL_KEY)
    check(entry and entry.get("DisplayVersion") == ("REG_SZ", args.version),
          f"the new version is not installed: {entry}")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--probe", "--installer", "--older", "--work"):
        parser.add_argument(name, type=Path, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--older-version", required=True)
    args = parser.parse_args()
    args.work.mkdir(parents=True, exist_ok=True)

    display = Display(window_manager=False)
    wine = None
    started = time.monotonic()
    try:
        wine = Wine(args.work, display.name)
        run(args, wine)
    except Failure as failure:
        print(f"FAIL update_cycle: {failure}")
        print("0 passed, 1 failed")
        return 1
    finally:
        if wine:
            wine.stop()
        display.stop()
    print(f"ok   update_cycle ({time.monotonic() - started:.1f} s)")
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
