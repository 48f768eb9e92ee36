#!/usr/bin/python3
"""End-to-end tests of the self-update: the real program under Xvfb and openbox finds a signed
Debian package on a local HTTPS server, asks in the "Update ready" dialog, and installs it with
dpkg into a package database the test makes (never the machine's own).

Usage: update_e2e.py HELPER_TEST_BINARY CASE

The program runs from ROOT/usr/bin/tandemo-helper, a copy of the test binary inside the
throwaway dpkg root, and the package built here installs a new copy over it: so a restart shows
that the program started the newly installed file, in place of its own process."""

import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_harness import (TRUSTED_PORT, Display, Helper, PageServer, check,  # noqa: E402
                             run_case, wait_until)
import session_e2e  # noqa: E402
from update_release import NEW_VERSION, Release, UpdateServer, run  # noqa: E402

DIALOG_TEXT = (f"Tandemo {NEW_VERSION} is downloaded and ready (you have 1.4.15).\n\n"
               "Restart now to finish? If you choose Later, it installs when you close Tandemo.")
CHAT = "<!doctype html><title>chat</title><p>chat</p>"


def deb_release(folder, binary, payload=None):
    """A signed package: the program itself, as a newer release (or, with `payload`, those bytes
    signed in its place)."""
    # Without dependencies, so that the empty package database accepts it.
    tree = f"{folder}/tree"
    os.makedirs(f"{tree}/DEBIAN")
    os.makedirs(f"{tree}/usr/bin")
    shutil.copy(binary, f"{tree}/usr/bin/tandemo-helper")
    with open(f"{tree}/DEBIAN/control", "w") as f:
        f.write(f"Package: tandemo-helper\nVersion: {NEW_VERSION}\nArchitecture: amd64\n"
                "Maintainer: Tandemo tests <tests@tandemo.invalid>\n"
                "Description: update test package\n")
    package = f"{folder}/tandemo-helper_{NEW_VERSION}_amd64.deb"
    if payload is None:
        run(["dpkg-deb", "--build", "-Znone", "--root-owner-group", tree, package])
    else:
        with open(package, "wb") as f:
            f.write(payload)
    shutil.rmtree(tree)
    return Release(folder, package)


def deb_server(release, **options):
    """The update server of a Debian package release."""
    def platforms(base):
        # The packaged program prefers its own entry; the plain one would fail if it were used.
        return {
            "linux-x86_64-deb": {"url": f"{base}/tandemo-helper.deb",
                                 "signature": release.signature},
            "linux-x86_64": {"url": f"{base}/missing.deb", "signature": release.signature},
        }

    return UpdateServer(release, "tandemo-helper.deb", platforms, **options)


class DpkgRoot:
    """A package database of the test's own, with the program "installed" in it by hand."""

    def __init__(self, folder, binary):
        self.path = f"{folder}/root"
        os.makedirs(f"{self.path}/var/lib/dpkg/updates")
        os.makedirs(f"{self.path}/var/lib/dpkg/info")
        open(f"{self.path}/var/lib/dpkg/status", "w").close()
        os.makedirs(f"{self.path}/usr/bin")
        self.program = f"{self.path}/usr/bin/tandemo-helper"
        shutil.copy(binary, self.program)
        self.original_inode = os.stat(self.program).st_ino

    def installed_version(self):
        result = subprocess.run(["dpkg", f"--root={self.path}", "-s", "tandemo-helper"],
                                capture_output=True, text=True)
        if "Status: install ok installed" not in result.stdout:
            return None
        for line in result.stdout.splitlines():
            if line.startswith("Version: "):
                return line[len("Version: "):]
        return None


class Rig:
    """The program with the update server, the dpkg root and a chat page. With `chat` (the
    remote-control test's chat page on the trusted port) the page can run a control session, and
    the first manifest request is held until the test releases it."""

    def __init__(self, session, binary, chat=None, stall_package=False, payload=None,
                 configure=None, extra_env=None):
        self.session = session
        self.release = deb_release(session.home, binary, payload)
        self.server = session.add(deb_server(self.release, held=chat is not None,
                                               stall_package=stall_package))
        # The test's changes to the server before the program first asks it.
        if configure:
            configure(self)
        self.root = DpkgRoot(session.home, binary)
        env = dict(extra_env or {})
        if chat is None:
            # The update flow needs no trusted page, so the chat page may use any free port.
            self.pages = session.add(PageServer({"/chat": CHAT}, port=0))
            chat_origin = f"http://127.0.0.1:{self.pages.httpd.server_address[1]}"
        else:
            self.pages = chat.server
            chat_origin = f"http://127.0.0.1:{TRUSTED_PORT}"
            env["TANDEMO_TEST_APP_PAGE_PRELUDE"] = session_e2e.APP_PRELUDE
        self.display = session.add(Display(*session_e2e.SCREEN))
        self.log_path = os.path.join(session.home, ".local", "share", "app.tandemo.helper",
                                     "logs", "updater.log")
        self.helper = session.add(Helper(self.root.program, self.display, session.home, chat_origin, {
            "TANDEMO_TEST_UPDATE_ENDPOINT": self.server.endpoint,
            "TANDEMO_TEST_UPDATE_PUBKEY": self.release.pubkey_setting,
            "TANDEMO_TEST_UPDATE_CA_FILE": f"{session.home}/ca.pem",
            "TANDEMO_TEST_INSTALLER_TYPE": "deb",
            "TANDEMO_TEST_UPDATE_FIRST_DELAY_MS": "500",
            "TANDEMO_TEST_UPDATE_INTERVAL_MS": "3000",
            "TANDEMO_TEST_DPKG_ROOT": self.root.path,
            **env,
        }))

    def log_messages(self):
        try:
            with open(self.log_path) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        messages = []
        for line in lines:
            seconds, _, message = line.partition(" ")
            check(seconds.isdigit(), f"log line without time: {line!r}")
            messages.append(message)
        return messages

    def dialogs_shown(self):
        return [json.loads(line[len("update dialog: "):])
                for line in self.helper.stderr().splitlines()
                if line.startswith("update dialog: ")]

    def wait_for_dialog(self, count, timeout=90):
        """Waits for the count-th "Update ready" box and checks what it shows."""
        wait_until(lambda: len(self.dialogs_shown()) >= count, f"dialog {count}", timeout)
        shown = self.dialogs_shown()[count - 1]
        # Screen readers announce the box by its title.
        check(shown == {"title": "Update ready", "accessible_name": "Update ready",
                        "kind": "info", "text": DIALOG_TEXT,
                        "buttons": ["Restart now", "Later"], "transient_for": None},
              f"the dialog shows {shown}")
        return self.display.wait_for_window("Update ready", timeout=30)

    def answer(self, window, keys):
        # "Restart now" has the focus when the box opens; Tab moves it to "Later".
        self.display.run(["xdotool", "windowfocus", "--sync", window])
        self.display.run(["xdotool", "key"] + keys)
        wait_until(lambda: not self.display.find_windows("Update ready"), "the dialog to close", 30)

    def helper_pid(self):
        """The program's own process, the one the harness started (its bus runs beside it)."""
        pid = self.helper.process.pid
        check(self.is_program(pid), f"process {pid} is not the program")
        return pid

    def is_program(self, pid):
        try:
            return os.readlink(f"/proc/{pid}/exe").startswith(self.root.program)
        except OSError:
            return False

    def bus_owner_pid(self, pid):
        with open(f"/proc/{pid}/environ", "rb") as f:
            env = dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
        address = env[b"DBUS_SESSION_BUS_ADDRESS"].decode()
        out = run(["dbus-send", f"--bus={address}", "--print-reply", "--dest=org.freedesktop.DBus",
                   "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                   "string:app.tandemo.helper"])
        return int(out.split()[-1])

    def chat_loads(self):
        return self.pages_requests().count("/chat")

    def pages_requests(self):
        with self.pages.cond:
            return list(self.pages.requests)


AVAILABLE = f"update available: {NEW_VERSION}; downloading"
DOWNLOADED = "downloaded; ready to install"


def case_later_then_again(session, binary):
    rig = Rig(session, binary)
    window = rig.wait_for_dialog(1)
    check(rig.log_messages() == [AVAILABLE, DOWNLOADED], f"log: {rig.log_messages()}")
    requests = rig.server.count()
    check(requests == 2, f"one manifest and one package request expected: {rig.server.requests}")
    rig.answer(window, ["Tab", "Return"])
    # The next cycle asks again about the same download, with no request and no log line.
    rig.wait_for_dialog(2)
    check(rig.server.count() == requests, f"new requests: {rig.server.requests}")
    check(rig.log_messages() == [AVAILABLE, DOWNLOADED], f"log: {rig.log_messages()}")
    check(rig.root.installed_version() is None, "installed although the user chose Later")


def case_restart_now(session, binary):
    rig = Rig(session, binary)
    wait_until(lambda: rig.chat_loads() >= 1, "the chat page", 60)
    pid = rig.helper_pid()
    check(rig.bus_owner_pid(pid) == pid, "the program does not own its bus name")
    window = rig.wait_for_dialog(1)
    rig.answer(window, ["Return"])
    wait_until(lambda: "installed" in rig.log_messages(), "the install", 120)
    check(rig.log_messages() == [AVAILABLE, DOWNLOADED, "installed"], f"log: {rig.log_messages()}")
    check(rig.root.installed_version() == NEW_VERSION, "the package is not installed in the root")
    # The restart runs the newly installed file in this same process, as the one instance.
    wait_until(lambda: rig.chat_loads() >= 2, "the chat page after the restart", 60)
    check(rig.helper.alive(), "the program ended instead of restarting")
    check(rig.helper_pid() == pid, "the restart started another process")
    exe = os.readlink(f"/proc/{pid}/exe")
    check(exe == rig.root.program, f"the restarted program runs {exe!r}")
    check(os.stat(f"/proc/{pid}/exe").st_ino != rig.root.original_inode,
          "the restarted program is not the newly installed file")
    check(rig.bus_owner_pid(pid) == pid, "the restarted program does not own its bus name")
    rig.display.wait_for_window("Tandemo", timeout=60)


def case_install_at_quit(session, binary):
    rig = Rig(session, binary)
    # Counted before the quit, so that a second load afterwards can only be a restart (on a busy
    # machine the dialog can come before the page's first request).
    wait_until(lambda: rig.chat_loads() >= 1, "the chat page", 60)
    window = rig.wait_for_dialog(1)
    rig.answer(window, ["Escape"])
    main = rig.display.wait_for_window("Tandemo", timeout=30)
    rig.display.close_window(main)
    status = rig.helper.wait(120)
    check(status == 0, f"exit status {status}")
    check(rig.log_messages() == [AVAILABLE, DOWNLOADED, "installed"], f"log: {rig.log_messages()}")
    check(rig.root.installed_version() == NEW_VERSION, "the package is not installed in the root")
    check(rig.chat_loads() == 1, f"the chat page was loaded {rig.chat_loads()} times: the program "
          "started again although the user quit")


# Stands in for pkexec: notes which of the program's windows are on screen while the
# administrator's password would be asked for, then runs dpkg.
STAND_IN_PKEXEC = """#!/bin/sh
xdotool search --onlyvisible --pid "$PPID" --name . > "$0.visible" 2>&1
exec "$@"
"""


def case_install_at_quit_hides_windows(session, binary):
    """While the package manager runs at quit (and the desktop would ask for the password), none
    of the program's windows is on screen, so none can be reported as not responding."""
    pkexec = os.path.join(session.home, "pkexec")
    with open(pkexec, "w") as f:
        f.write(STAND_IN_PKEXEC)
    os.chmod(pkexec, 0o755)
    rig = Rig(session, binary, extra_env={"TANDEMO_TEST_ELEVATE": pkexec})
    window = rig.wait_for_dialog(1)
    rig.answer(window, ["Escape"])
    main = rig.display.wait_for_window("Tandemo", timeout=30)
    rig.display.close_window(main)
    status = rig.helper.wait(120)
    check(status == 0, f"exit status {status}")
    check(os.path.exists(pkexec + ".visible"), "the install did not go through the stand-in")
    with open(pkexec + ".visible") as f:
        visible = f.read().split()
    check(visible == [], f"windows on screen during the install: {visible}")
    check(rig.log_messages() == [AVAILABLE, DOWNLOADED, "installed"], f"log: {rig.log_messages()}")
    check(rig.root.installed_version() == NEW_VERSION, "the package is not installed in the root")


def case_quit_during_download(session, binary):
    """Quitting while the package is still arriving ends the program at once, with nothing
    installed and nothing more logged."""
    rig = Rig(session, binary, stall_package=True)
    wait_until(lambda: "/downloads/tandemo-helper.deb" in rig.server.requests, "the download", 90)
    wait_until(lambda: rig.log_messages() == [AVAILABLE], "the log line before the download", 30)
    main = rig.display.wait_for_window("Tandemo", timeout=30)
    quit_at = time.time()
    rig.display.close_window(main)
    status = rig.helper.wait(30)
    check(status == 0, f"exit status {status}")
    check(time.time() - quit_at < 15, f"quitting took {time.time() - quit_at:.1f} s")
    check(rig.log_messages() == [AVAILABLE], f"log: {rig.log_messages()}")
    check(rig.root.installed_version() is None, "a package was installed")


def case_session_active_at_download(session, binary):
    """An update downloaded while a peer controls the screen is not offered until control ends;
    the offer then needs no new request."""
    chat = session_e2e.Chat(session)
    rig = Rig(session, binary, chat)
    chat.wait("loaded")
    rig.display.wait_for_window("Tandemo")
    session_e2e.allow_and_start_control(chat, rig.display)
    rig.server.released.set()
    wait_until(lambda: rig.log_messages() == [AVAILABLE, DOWNLOADED], "the download", 90)
    requests = rig.server.count()
    # Each cycle a few seconds apart now finds the update pending and the session running.
    session_e2e.stays(lambda: not rig.dialogs_shown() and
                      not rig.display.find_windows("Update ready", visible_only=False),
                      "the dialog opened during a control session", seconds=8)
    chat.run("helper().sessionEnded()")
    wait_until(lambda: not session_e2e.indicator_windows(rig.display), "control to end", 30)
    rig.wait_for_dialog(1)
    check(rig.server.count() == requests, f"new requests: {rig.server.requests}")
    check(rig.log_messages() == [AVAILABLE, DOWNLOADED], f"log: {rig.log_messages()}")


REFUSED = "updates travel over https only"


def case_plain_http_refused(session, binary):
    """Nothing of an update travels in clear text: a manifest redirected to plain http and a
    package named with a plain http address are refused, with the failure in the update log,
    and the plain server never hears from the program."""
    plain = {}

    def redirect_to_plain(rig):
        plain["server"] = session.add(deb_server(rig.release, tls=False))
        rig.server.redirect = plain["server"].endpoint

    rig = Rig(session, binary, configure=redirect_to_plain)
    plain = plain["server"]
    first = wait_until(lambda: rig.log_messages(), "the first check", 90)[0]
    check(first.startswith(f"check failed: error sending request for url ({rig.server.endpoint})")
          and first.endswith(REFUSED), f"log: {rig.log_messages()}")

    # The manifest over https again, naming the package in clear text.
    rig.server.name_package("linux-x86_64-deb", plain.package_url)
    rig.server.redirect = None
    wait_until(lambda: any(m.startswith("download failed: ") for m in rig.log_messages()),
               "the refused download", 90)
    messages = rig.log_messages()
    at = messages.index(AVAILABLE)
    check(all(m.startswith("check failed: ") and m.endswith(REFUSED) for m in messages[:at]),
          f"log: {messages}")
    check(messages[at + 1] == f"download failed: error sending request for url "
          f"({plain.package_url}): refused to fetch {plain.package_url}: {REFUSED}",
          f"log: {messages}")
    check(plain.count() == 0, f"the plain server was asked: {plain.requests}")
    check(not rig.dialogs_shown(), "an update was offered")


def case_not_an_installer(session, binary):
    """A correctly signed file that is no installer fails when it is downloaded, with the install
    step's own text; nothing is offered, and the next cycle checks and downloads again."""
    rig = Rig(session, binary, payload=b"#!/bin/sh\necho signed, but no package\n")
    failed = "download failed: invalid updater binary format"
    wait_until(lambda: rig.log_messages().count(failed) >= 2, "two cycles", 90)
    messages = rig.log_messages()
    check(messages[:4] == [AVAILABLE, failed, AVAILABLE, failed], f"log: {messages}")
    check(not rig.dialogs_shown(), f"offered: {rig.dialogs_shown()}")
    check(not rig.display.find_windows("Update ready", visible_only=False), "a dialog is open")


if __name__ == "__main__":
    sys.exit(run_case(globals()))
