#!/usr/bin/env python3
"""The Windows installer under wine, in a fresh wine prefix of its own on a private X display.

The installers under test are built from the real installer script around a stand-in program that
records its path and arguments, so a relaunch can be seen from outside. Cases, in order, each
starting from what the one before left:
  1. quiet install (/S): program files, Start-menu shortcut, the "tandemo" scheme exactly as the
     program writes it, the uninstall entry with the version;
  2. quiet uninstall: nothing of the program is left;
  3. the updater's own command line (/P /UPDATE /R /ARGS ...) over an older install that has user
     settings: the new version is in place, the settings are kept, and the program is started
     again with exactly the forwarded arguments;
  4. uninstall after that: program, shortcut, scheme, uninstall entry and settings are all gone;
  5. an install into a folder the user chose (/D=) that already holds a file of theirs: the
     uninstaller removes what it installed and leaves their file and folder alone.

usage: installer_wine_test.py --current SETUP --current-version V --older SETUP
                              --older-version V --launcher EXE --work DIR
"""

import argparse
import json
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from desktop_harness import Display  # noqa: E402
from wine_prefix import TIMEOUT, Failure, Wine, check, wait_until  # noqa: E402

IDENTIFIER = "app.tandemo.helper"
EXE = "tandemo-helper.exe"
SCHEME_KEY = r"HKCU\Software\Classes\tandemo"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + IDENTIFIER
# What the program itself is started with after an update: option-like words, spaces, quotes,
# backslashes before a quote, a link and non-ASCII text must all arrive unchanged.
FORWARDED = ["--minimized", "/S", "C:\\Users\\some one\\notes.txt", 'say "hi"', "trailing\\",
             "tandemo://login?ticket=a1&next=/x", "hé€中", ""]


def quote_windows_argument(argument):
    """The quoting of the program's updater for the installer's command line: an argument with a
    space or a quote (or an empty one) goes in double quotes, with the backslashes before a quote
    and at the end doubled and the quote escaped."""
    if argument and not any(c in argument for c in ' \t\n\v"'):
        return argument
    quoted, backslashes = '"', 0
    for c in argument:
        if c == "\\":
            backslashes += 1
            continue
        if c == '"':
            quoted += "\\" * (backslashes * 2 + 1)
        else:
            quoted += "\\" * backslashes
        backslashes = 0
        quoted += c
    return quoted + "\\" * (backslashes * 2) + '"'


class InstallerTest:
    def __init__(self, args, wine):
        self.args = args
        self.wine = wine
        self.install_dir = wine.local / "Programs" / "Tandemo"
        self.shortcut = wine.roaming / "Microsoft" / "Windows" / "Start Menu" / "Programs" / \
            "Tandemo.lnk"
        self.settings = wine.roaming / IDENTIFIER / "close-to-tray"
        self.update_log = wine.local / IDENTIFIER / "logs" / "updater.log"
        self.record = args.work / "launches.jsonl"

    def install_quietly(self, setup):
        self.wine.run(["wine", str(setup), "/S"])

    def uninstall_quietly(self):
        uninstaller = self.install_dir / "uninstall.exe"
        check(uninstaller.is_file(), "no uninstall.exe was installed")
        # The uninstaller runs on from a copy of itself and returns at once: wait for the end of
        # its work, the removal of the uninstall entry.
        self.wine.run(["wine", str(uninstaller), "/S"])
        wait_until(lambda: self.wine.registry(UNINSTALL_KEY) is None,
                   "the uninstall entry to go", timeout=TIMEOUT)

    def check_installed(self, version):
        for name in (EXE, "WebView2Loader.dll", "uninstall.exe"):
            check((self.install_dir / name).is_file(), f"{name} is not installed")
        check(self.shortcut.is_file(), "no Start-menu shortcut")
        target = self.wine.windows_path(self.install_dir / EXE)
        check(target.encode("utf-16-le") in self.shortcut.read_bytes() or
              target.encode() in self.shortcut.read_bytes(),
              f"the shortcut does not point at {target}")

        scheme = self.wine.registry(SCHEME_KEY)
        check(scheme is not None, "the tandemo scheme is not registered")
        check(scheme.get("") == ("REG_SZ", f"URL:{IDENTIFIER} protocol"), f"scheme key: {scheme}")
        check(scheme.get("URL Protocol") == ("REG_SZ", ""), f"URL Protocol value: {scheme}")
        icon = self.wine.registry(SCHEME_KEY + r"\DefaultIcon")
        check(icon == {"": ("REG_SZ", f"{target},0")}, f"DefaultIcon: {icon}")
        command = self.wine.registry(SCHEME_KEY + r"\shell\open\command")
        check(command == {"": ("REG_SZ", f'"{target}" "%1"')}, f"open command: {command}")

        entry = self.wine.registry(UNINSTALL_KEY)
        check(entry is not None, "no uninstall entry")
        check(entry.get("DisplayVersion") == ("REG_SZ", version), f"uninstall entry: {entry}")
        check(entry.get("InstallLocation") == ("REG_SZ", self.wine.windows_path(self.install_dir)),
              f"uninstall entry: {entry}")
        check(entry.get("UninstallString", ("", ""))[1].endswith('uninstall.exe"'),
              f"uninstall entry: {entry}")

    def check_nothing_left(self):
        check(not self.install_dir.exists(), f"{self.install_dir} is left")
        check(not self.shortcut.exists(), "the Start-menu shortcut is left")
        check(self.wine.registry(SCHEME_KEY) is None, "the tandemo scheme is left")
        check(self.wine.registry(UNINSTALL_KEY) is None, "the uninstall entry is left")
        for folder in (self.wine.roaming / IDENTIFIER, self.wine.local / IDENTIFIER):
            check(not folder.exists(), f"{folder} is left")

    def case_quiet_install(self):
        self.install_quietly(self.args.current)
        self.check_installed(self.args.current_version)
        check(not self.record.exists(), "a quiet install without /R started the program")

    def case_quiet_uninstall(self):
        self.uninstall_quietly()
        self.check_nothing_left()

    def case_update_with_relaunch(self):
        self.install_quietly(self.args.older)
        self.check_installed(self.args.older_version)
        self.settings.parent.mkdir(parents=True)
        self.settings.write_text("")
        self.update_log.parent.mkdir(parents=True)
        self.update_log.write_text("1700000000 downloaded; ready to install\n")

        tail = " ".join(["/P", "/UPDATE", "/R", "/ARGS"] +
                        [quote_windows_argument(a) for a in FORWARDED])
        self.wine.run(["wine", str(self.args.launcher), str(self.args.current)],
                      extra_env={"TANDEMO_LAUNCH_TAIL": tail,
                                 "TANDEMO_STAND_IN_RECORD": self.wine.windows_path(self.record)})
        wait_until(lambda: self.record.exists() and self.record.read_text().endswith("\n"),
                   "the updated program to start", timeout=TIMEOUT)
        launches = [json.loads(line) for line in self.record.read_text().splitlines()]
        check(len(launches) == 1, f"started {len(launches)} times: {launches}")
        check(launches[0]["path"] == self.wine.windows_path(self.install_dir / EXE),
              f"started from {launches[0]['path']}")
        check(launches[0]["args"] == FORWARDED,
              f"started with {launches[0]['args']}, forwarded {FORWARDED}")

        self.check_installed(self.args.current_version)
        check(self.settings.is_file(), "the update removed the close-to-tray setting")
        check(self.update_log.read_text() == "1700000000 downloaded; ready to install\n",
              "the update changed the update log")

    def case_uninstall_after_update(self):
        self.uninstall_quietly()
        self.check_nothing_left()

    def case_chosen_folder_keeps_the_users_files(self):
        chosen = self.wine.local / "Chosen"
        chosen.mkdir()
        (chosen / "mine.txt").write_text("mine")
        # NSIS takes /D= last and unquoted; this path has no space for wine to quote.
        self.wine.run(["wine", str(self.args.current), "/S",
                       "/D=" + self.wine.windows_path(chosen)])
        self.install_dir = chosen
        self.check_installed(self.args.current_version)
        self.uninstall_quietly()
        remaining = sorted(p.name for p in chosen.iterdir())
        check(remaining == ["mine.txt"], f"the chosen folder holds {remaining} after uninstalling")
        check(not self.shortcut.exists(), "the Start-menu shortcut is left")
        check(self.wine.registry(SCHEME_KEY) is None, "the tandemo scheme is left")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--current", "--older", "--launcher", "--work"):
        parser.add_argument(name, type=Path, required=True)
    parser.add_argument("--current-version", required=True)
    parser.add_argument("--older-version", required=True)
    args = parser.parse_args()
    args.work.mkdir(parents=True, exist_ok=True)
    (args.work / "launches.jsonl").unlink(missing_ok=True)

    display = Display(window_manager=False)
    wine = None
    passed = failed = 0
    try:
        wine = Wine(args.work, display.name)
        test = InstallerTest(args, wine)
        for case in (test.case_quiet_install, test.case_quiet_uninstall,
                     test.case_update_with_relaunch, test.case_uninstall_after_update,
                     test.case_chosen_folder_keeps_the_users_files):
            started = time.monotonic()
            try:
                case()
            except Failure as failure:
                print(f"FAIL {case.__name__}: {failure}")
                failed += 1
                # Later cases build on this one's result.
                break
            print(f"ok   {case.__name__} ({time.monotonic() - started:.1f} s)")
            passed += 1
    finally:
        if wine:
            wine.stop()
        display.stop()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or passed != 5 else 0


if __name__ == "__main__":
    sys.exit(main())
