"""A wine prefix of a test's own, on the test's own X display, and the waits of the wine tests.
The prefix's wine server is started and ended by the test; nothing touches another prefix."""

import getpass
import os
import shutil
import subprocess
import tempfile

from desktop_harness import TestFailure as Failure  # noqa: F401 (the wine cases' name for it)
from desktop_harness import check  # noqa: F401
from desktop_harness import wait_until  # noqa: F401 (the wine cases take it from here)

TIMEOUT = 90


class Wine:
    """A wine prefix in `folder`: made anew when `fresh`, otherwise made once and reused. Its wine
    server runs until stop()."""

    def __init__(self, folder, display, fresh=True):
        self.prefix = folder / "prefix"
        if fresh:
            shutil.rmtree(self.prefix, ignore_errors=True)
        self.env = {**os.environ, "WINEPREFIX": str(self.prefix), "WINEDEBUG": "-all",
                    "DISPLAY": display,
                    # No offers to install Mono or Gecko while the prefix is made.
                    "WINEDLLOVERRIDES": "mscoree=;mshtml="}
        for name in [n for n in self.env if n.startswith("TANDEMO_")]:
            del self.env[name]
        if not (self.prefix / "system.reg").exists():
            # Making a prefix takes a while on a busy machine.
            self.run(["wineboot", "-i"], timeout=4 * TIMEOUT)
            self.run(["wineserver", "-w"], timeout=4 * TIMEOUT)
        # One server kept for the whole run: each wine call then starts at once. The server
        # outlives the call, so it must not hold on to a pipe of ours.
        subprocess.run(["wineserver", "-p"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=True)
        users = self.prefix / "drive_c" / "users" / getpass.getuser()
        self.local = users / "AppData" / "Local"
        self.roaming = users / "AppData" / "Roaming"
        check(self.local.is_dir() and self.roaming.is_dir(), f"no profile folders under {users}")

    def run(self, argv, extra_env=None, check_rc=True, timeout=TIMEOUT):
        """Runs a wine command to its end. Its output goes through files, not pipes: the processes
        wine starts beside a program (explorer, services) keep its output open long after."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            process = subprocess.Popen(argv, env={**self.env, **(extra_env or {})}, stdout=out,
                                       stderr=err, stdin=subprocess.DEVNULL)
            try:
                status = process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise Failure(f"{argv} did not end within {timeout} s")
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(argv, status, out.read().decode(errors="replace"),
                                                 err.read().decode(errors="replace"))
        if check_rc and result.returncode != 0:
            raise Failure(f"{argv} ended with {result.returncode}: {result.stderr.strip()}")
        return result

    def registry(self, key):
        """The values of a key as {name: (type, data)}, or None when the key is missing."""
        result = self.run(["wine", "reg", "query", key], check_rc=False)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.splitlines():
            if not line.startswith("    "):
                continue
            parts = line.strip().split("    ")
            name, kind, data = (parts + ["", ""])[:3]
            values["" if name == "(Default)" else name] = (kind, data)
        return values

    def windows_path(self, path):
        return self.run(["winepath", "-w", str(path)]).stdout.strip()

    def stop(self):
        self.run(["wineserver", "-k"], check_rc=False)
