#!/usr/bin/env python3
"""The Windows program under wine against the stand-in WebView2 runtime (a WebView2Loader.dll
beside a copy of the program): the test is the stand-in's page and sees what the shell does to
its web views; windows are read from another wine process.

usage: stand_in_wine_test.py --program EXE --stand-in DLL --probe WIN32_PROBE --work DIR CASE
"""

import argparse
import json
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from desktop_harness import Display  # noqa: E402
from update_release import NEW_VERSION, Release, UpdateServer  # noqa: E402
from wine_prefix import TIMEOUT, Failure, Wine, check, wait_until  # noqa: E402

SCREEN = (1280, 800)
BROWSER_PROCESS_EXITED = 0
# The service's local-development origin, whose pages may call the program; nothing is served
# there: the test is the page.
BASE_URL = "http://127.0.0.1:3031/"


class StandIn:
    """The stand-in's connection: its events as they come, and commands to it."""

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.port = self.server.getsockname()[1]
        self.events = []
        self.lock = threading.Lock()
        self.connection = None
        self.listeners = []
        self.connected = threading.Event()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        self.connection, _ = self.server.accept()
        self.connected.set()
        buffer = b""
        while True:
            chunk = self.connection.recv(65536)
            if not chunk:
                return
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                event = json.loads(line)
                with self.lock:
                    self.events.append(event)
                    listeners = list(self.listeners)
                for listener in listeners:
                    listener(event)

    def seen(self, kind=None):
        with self.lock:
            return [e for e in self.events if kind is None or e["event"] == kind]

    def wait_for(self, kind, what=None, predicate=lambda e: True, timeout=TIMEOUT):
        found = []

        def match():
            found[:] = [e for e in self.seen(kind) if predicate(e)]
            return bool(found)

        try:
            wait_until(match, what or f"a {kind!r} event", timeout)
        except Failure as failure:
            raise Failure(f"{failure}; events: {summary(self.seen())}")
        return found[0]

    def send(self, **command):
        with self.lock:
            self.connection.sendall((json.dumps(command) + "\n").encode())

    def close(self):
        for s in (self.connection, self.server):
            if s:
                s.close()


class Pages:
    """The web views' documents, run in Node by page_host.js: the stand-in's scripts and
    navigations make their documents, what the program posts reaches them, and what they post
    reaches the program as the page's web messages."""

    def __init__(self, stand_in):
        self.stand_in = stand_in
        self.node = subprocess.Popen(["node", str(Path(__file__).with_name("page_host.js"))],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.results = {}
        self.errors = []
        self.next_id = 1
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        stand_in.listeners.append(self._on_event)

    def _write(self, **command):
        with self.lock:
            self.node.stdin.write(json.dumps(command) + "\n")
            self.node.stdin.flush()

    def _on_event(self, event):
        kind = event["event"]
        if kind == "script":
            self._write(op="script", view=event["view"], text=event["text"])
        elif kind == "navigation_started":
            self._write(op="document", view=event["view"], url=event["url"])
        elif kind == "post":
            self._write(op="reply", view=event["view"], text=event["text"])

    def _read(self):
        for line in self.node.stdout:
            message = json.loads(line)
            if message["op"] == "post":
                self.stand_in.send(**{"do": "message", "view": message["view"],
                                      "text": message["text"]})
            elif message["op"] == "result":
                with self.lock:
                    self.results[message["id"]] = message
            elif message["op"] == "error":
                with self.lock:
                    self.errors.append(message)

    def start(self, view, code):
        """Runs `code` in the view's document; the id of its result."""
        with self.lock:
            number = self.next_id
            self.next_id += 1
        self._write(op="eval", view=view, id=number, code=code)
        return number

    def result(self, number, timeout=TIMEOUT):
        found = {}

        def ready():
            with self.lock:
                found.update(self.results.get(number, {}))
            return bool(found)

        wait_until(ready, f"the page's result {number}", timeout)
        check("error" not in found, f"the page's call failed: {found.get('error')}")
        return found["value"]

    def run(self, view, code, timeout=TIMEOUT):
        return self.result(self.start(view, code), timeout)

    def close(self):
        if self.node.poll() is None:
            self.node.kill()
            self.node.wait()


def summary(events):
    return [{k: (v[:60] + "…" if isinstance(v, str) and len(v) > 60 else v)
             for k, v in e.items()} for e in events]


class Run:
    """One start of the program on the case's desktop."""

    def __init__(self, args, display, wine, env=None):
        self.args, self.display, self.wine = args, display, wine
        folder = args.work / "app"
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        shutil.copy(args.program, folder / "tandemo-helper.exe")
        shutil.copy(args.stand_in, folder / "WebView2Loader.dll")
        # Wine hands web addresses to xdg-open: a fake one records what it got.
        fake = args.work / "bin"
        fake.mkdir(exist_ok=True)
        record = args.work / "opened.txt"
        record.unlink(missing_ok=True)
        (fake / "xdg-open").write_text(
            f'#!/bin/sh\nprintf "%s\\n" "$1" > "{record}.part" && mv "{record}.part" "{record}"\n')
        (fake / "xdg-open").chmod(0o755)
        self.started = time.time()
        self.stand_in = StandIn()
        self.pages = Pages(self.stand_in)
        self.stderr = (args.work / "stderr.txt").open("w+")
        self.process = subprocess.Popen(
            ["wine", str(folder / "tandemo-helper.exe")],
            env={**wine.env, "TANDEMO_STAND_IN": f"127.0.0.1:{self.stand_in.port}",
                 "TANDEMO_URL": BASE_URL, "PATH": f"{fake}:{wine.env['PATH']}", **(env or {})},
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr)

    def windows(self, parent=None):
        """The visible top-level windows (or the children of the one titled `parent`), as
        another wine process lists them."""
        result = self.wine.run(["wine", str(self.args.probe), "windows"] +
                               ([parent] if parent else []), check_rc=False)
        found = []
        for line in result.stdout.splitlines():
            match = re.match(r"window class=(.*?) rect=(-?\d+),(-?\d+),(-?\d+),(-?\d+) text=(.*)$",
                             line.strip())
            if match:
                found.append({"class": match.group(1), "text": match.group(6),
                              "rect": tuple(int(match.group(i)) for i in range(2, 6))})
        return found

    def window(self, text, kind=None):
        found = []

        def shown():
            found[:] = [w for w in self.windows() if w["text"] == text and
                        (kind is None or w["class"] == kind)]
            return bool(found)

        wait_until(shown, f"a window {text!r}", timeout=TIMEOUT)
        return found[0]

    def status(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end; events: {summary(self.stand_in.seen())}")

    def error_output(self):
        self.stderr.seek(0)
        return self.stderr.read()

    def no_violations(self):
        violations = self.stand_in.seen("violation")
        check(not violations, f"the program broke WebView2's rules: {violations}")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.stand_in.close()
        self.pages.close()
        for probe in getattr(self, "probes", []):
            if probe.poll() is None:
                probe.kill()
                probe.wait()
        self.stderr.close()

    def probe(self, *args):
        """A win32 probe running beside the program; its output lines are collected."""
        process = subprocess.Popen(["wine", str(self.args.probe)] + list(args), env=self.wine.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, errors="replace")
        process.lines = []
        threading.Thread(target=lambda: process.lines.extend(
            line.strip() for line in process.stdout), daemon=True).start()
        if not hasattr(self, "probes"):
            self.probes = []
        self.probes.append(process)
        return process


def close_message(run):
    """Return presses the only button of the program's message box."""
    for window in run.display.find_windows("Tandemo"):
        run.display.run(["xdotool", "key", "--window", window, "Return"], check_rc=False)


def main_view(run):
    return run.stand_in.wait_for("controller", "the main window's web view",
                                 lambda e: e["title"] == "Tandemo")["view"]


def case_start(run):
    # The UI thread is a single-threaded apartment, or the runtime refuses to start.
    environment = run.stand_in.wait_for("environment")
    check(environment["apartment"] == "single-threaded",
          f"WebView2 started from a {environment['apartment']} apartment")
    view = main_view(run)
    # The first page loads once every initialisation script has been taken, the bridge's too.
    navigate = run.stand_in.wait_for("navigate", "the main window's first page",
                                     lambda e: e["view"] == view)
    check(navigate["url"] == BASE_URL + "chat", f"first page {navigate['url']}")
    check(navigate["scripts_added"] >= 3 and
          navigate["scripts_completed"] == navigate["scripts_added"],
          f"the first page started with {navigate['scripts_completed']} of "
          f"{navigate['scripts_added']} scripts in place")
    scripts = [e["text"] for e in run.stand_in.seen("script") if e["view"] == view]
    check(any("chrome.webview" in text for text in scripts), "no relay script for the page")
    # Fitted and centred on the screen, and shown only once it is: a window shown when its web
    # view is asked for (while it is being built) was shown before it had its place.
    def centred(rect):
        left, top, right, bottom = rect
        return abs((left + right) - SCREEN[0]) <= 1 and abs((top + bottom) - SCREEN[1]) <= 1

    main = run.window("Tandemo", "TandemoWebWindow")
    check(centred(main["rect"]), f"the main window is at {main['rect']}, not centred on {SCREEN}")
    requested = run.stand_in.wait_for("controller_requested", predicate=lambda e: e["title"] ==
                                      "Tandemo")
    check(not requested["visible"] or centred(requested["rect"]),
          f"the main window was shown at {requested['rect']} before it was centred")
    run.no_violations()


def case_controller_retry(run):
    # Two refusals, as a runtime being updated gives them: the third request gets the view.
    view = main_view(run)
    check(len(run.stand_in.seen("controller_refused")) == 2,
          f"refusals: {run.stand_in.seen('controller_refused')}")
    run.stand_in.wait_for("navigate", "the main window's first page", lambda e: e["view"] == view)
    run.no_violations()


def case_controller_refused(run):
    # A view that never comes is the setup error: the program says why and ends.
    run.window("Tandemo", "#32770")
    close_message(run)
    status = run.status()
    check(status == 101, f"the program ended with {status}, expected 101")
    check("error while running Tandemo: cannot create the web view" in run.error_output(),
          f"stderr: {run.error_output()!r}")
    check(len(run.stand_in.seen("controller_refused")) == 3,
          f"refusals: {run.stand_in.seen('controller_refused')}")
    run.no_violations()


def case_browser_exit(run):
    # The browser process ends: every web view is gone, and the program says so and ends.
    view = main_view(run)
    run.stand_in.wait_for("navigate", "the main window's first page", lambda e: e["view"] == view)
    run.stand_in.send(**{"do": "process_failed", "view": view, "kind": BROWSER_PROCESS_EXITED})
    box = run.window("Tandemo", "#32770")
    check(not [w for w in run.windows() if w["class"] == "TandemoWebWindow"],
          "the dead main window is still shown")
    check(box, "no message")
    close_message(run)
    status = run.status()
    check(status == 1, f"the program ended with {status}, expected 1")
    run.no_violations()


def document_of(run, title):
    """The web view of the window titled `title`, once its first document exists."""
    view = run.stand_in.wait_for("controller", f"the web view of {title!r}",
                                 lambda e: e["title"] == title)["view"]
    run.stand_in.wait_for("navigation_started", f"the document of {title!r}",
                          lambda e: e["view"] == view)
    return view


def indicators(run):
    return [w for w in run.windows() if w["text"] == "Screen shared"]


def start_control(run):
    """The chat page asks, the prompt's Allow answers, control starts with its indicators, and a
    logging window of another program is ready for the input: (main view, logger)."""
    main = document_of(run, "Tandemo")
    check(run.pages.run(main, "typeof window.tandemoHelper.askPermission") == "function",
          "the bridge is not in the page")
    asked = run.pages.start(main, 'tandemoHelper.askPermission("Alice")')
    ask = document_of(run, "Screen control")
    run.window("Screen control", "TandemoWebWindow")
    # The prompt takes no answer for a moment after it appears: the page answers until it goes.
    deadline = time.monotonic() + TIMEOUT
    while True:
        run.pages.start(ask, 'window.__tandemoInvoke("answer_ask", { allow: true })')
        with run.pages.lock:
            if asked in run.pages.results:
                break
        check(time.monotonic() < deadline, "the prompt never took the answer")
        time.sleep(0.5)
    check(run.pages.result(asked) is True, f"askPermission gave {run.pages.result(asked)}")
    run.pages.run(main, 'tandemoHelper.sessionStarted("Alice")')
    wait_until(lambda: len(indicators(run)) == 5, "the four strips and the banner", timeout=TIMEOUT)
    logger = run.probe("logger", "100", "100", "600", "400", "300")
    wait_until(lambda: "ready" in logger.lines, "the logging window", timeout=TIMEOUT)
    return main, logger


def case_session(run):
    # A whole session: input reaches another program marked 100; Ctrl+Alt+S ends it all.
    main, logger = start_control(run)
    run.pages.run(main, "tandemoHelper.input(JSON.stringify({t: 'move', x: 0.25, y: 0.5}))")
    wait_until(lambda: "move 320 400 extra 100" in logger.lines,
               f"the remote move in the other program, marked 100: {logger.lines[-5:]}",
               timeout=TIMEOUT)

    # A window of another program made topmost over the whole screen: the banner and the strips
    # come back above it.
    cover = run.probe("cover", "0", "0", "1280", "800", "300")
    wait_until(lambda: "ready" in cover.lines, "the covering window", timeout=TIMEOUT)

    def banner_above_cover():
        order = [w["text"] for w in run.windows() if w["text"] in ("Screen shared", "Tandemo cover")]
        if "Tandemo cover" not in order:
            return False
        above = order[:order.index("Tandemo cover")]
        return above.count("Screen shared") == 5

    wait_until(banner_above_cover, "the banner and the strips back above the covering window",
               timeout=30)
    # The peer holds Shift: the local Ctrl+Alt+S still stops.
    run.pages.run(main, "tandemoHelper.input(JSON.stringify({t: 'key', code: 'ShiftLeft', "
                        "down: true}))")
    wait_until(lambda: any(line.startswith("keydown 16") for line in cover.lines),
               "the remote Shift", timeout=TIMEOUT)
    run.display.run(["xdotool", "key", "ctrl+alt+s"])
    wait_until(lambda: not indicators(run),
               "the indicators to go after Ctrl+Alt+S", timeout=TIMEOUT)
    run.stand_in.wait_for("execute", "the stop told to the chat page",
                          lambda e: e["view"] == main and "__tandemoStop" in e["text"])
    check(not run.pages.errors, f"a page script failed: {run.pages.errors}")
    # The closed windows gave back every reference they held: only the main window's controller
    # and web view are left, and no event arguments.
    def balanced():
        run.stand_in.send(**{"do": "census"})
        time.sleep(0.2)
        censuses = run.stand_in.seen("census")
        live = censuses[-1]["live"] if censuses else {}
        return (live.get("controller") == 1 and live.get("web view") == 1 and
                live.get("event arguments", 0) == 0)

    try:
        wait_until(balanced, "the closed windows' references to be given back", timeout=30)
    except Failure:
        raise Failure(f"live objects: {run.stand_in.seen('census')[-1:]}")
    run.no_violations()


def case_browser_exit_in_control(run):
    # The browser process ends while the peer holds Shift: control ends at once, Shift released,
    # before the program says why and ends.
    main, logger = start_control(run)
    run.pages.run(main, "tandemoHelper.input(JSON.stringify({t: 'key', code: 'ShiftLeft', "
                        "down: true}))")
    wait_until(lambda: "keydown 16 extra 100" in logger.lines, "the remote Shift", timeout=TIMEOUT)
    run.stand_in.send(**{"do": "process_failed", "view": main, "kind": BROWSER_PROCESS_EXITED})
    run.window("Tandemo", "#32770")
    # The page keeps moving the pointer, as a peer does to keep a held key from being released
    # for want of input: only the program's own end of control lets go of Shift.
    def released():
        run.pages.start(main, "tandemoHelper.input(JSON.stringify({t: 'move', x: 0.3, y: 0.4}))")
        time.sleep(1)
        return "keyup 16 extra 100" in logger.lines

    wait_until(released, "Shift released while the message is shown", timeout=30)
    check(not indicators(run), "indicators left after the browser process ended")
    close_message(run)
    check(run.status() == 1, "the program did not end with 1")
    run.no_violations()


def case_sign_in(run):
    # The page starts the sign-in: the system browser gets the service's page (wine hands it to
    # xdg-open, a fake one here); the link it returns with comes as a second launch, and the
    # running program loads the completion page in its main window.
    main = document_of(run, "Tandemo")
    run.pages.run(main, "tandemoHelper.googleSignIn()")
    record = run.args.work / "opened.txt"
    wait_until(record.exists, "the browser to be started", timeout=TIMEOUT)
    opened = record.read_text().strip()
    check(opened.startswith(BASE_URL), f"the browser got {opened}")
    second = subprocess.run(
        ["wine", str(run.args.work / "app" / "tandemo-helper.exe"), "tandemo://login?ticket=T1"],
        env={**run.wine.env, "TANDEMO_URL": BASE_URL}, stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    check(second.returncode == 0, f"the second launch ended with {second.returncode}")
    completion = run.stand_in.wait_for(
        "navigate", "the completion page", lambda e: e["view"] == main and "/auth/desktop" in e["url"])
    check(completion["url"].startswith(BASE_URL + "auth/desktop?ticket=T1&verifier="),
          f"completion page {completion['url']}")
    run.no_violations()


def case_render_crash(run):
    # A crashed page is loaded again, three times within the minute; then the program's own page
    # says it stopped working.
    main = document_of(run, "Tandemo")
    for crash in range(1, 4):
        run.stand_in.send(**{"do": "process_failed", "view": main, "kind": 1})
        wait_until(lambda: len([e for e in run.stand_in.seen("navigate")
                                if e["view"] == main]) == crash + 1, f"reload {crash}",
                   timeout=TIMEOUT)
    run.stand_in.send(**{"do": "process_failed", "view": main, "kind": 1})
    plain = run.stand_in.wait_for("navigate_to_string", "the plain page",
                                  lambda e: e["view"] == main)
    check("stopped working" in plain["html"], f"the plain page: {plain['html'][:200]}")
    check(run.process.poll() is None, "the program ended")
    run.no_violations()


def case_notification(run):
    # A notification from the page is a balloon of the tray's icon.
    main = document_of(run, "Tandemo")
    wait_until(lambda: run.display.find_windows("Wine System Tray"),
               "the tray icon", timeout=TIMEOUT)
    check(run.pages.run(main, 'tandemoHelper.notify("Hello", "From the page")') is True,
          "notify did not succeed")
    wait_until(lambda: [w for w in run.windows() if w["class"] == "tooltips_class32"],
               "the balloon", timeout=TIMEOUT)
    run.no_violations()


def tray_point(run):
    window = run.display.wait_for_window("Wine System Tray", timeout=TIMEOUT)
    out = run.display.run(["xwininfo", "-id", window])
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", out).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", out).group(1))
    return str(x + 10), str(y + 10)  # the first icon fills the first 20 pixels


def case_tray_and_quit(run):
    # Close-to-tray hides the main window; the tray's left click brings it back; its menu's
    # "Quit" ends the program through the exit timer, and the icon goes with it.
    main = document_of(run, "Tandemo")
    check(run.pages.run(main, "tandemoHelper.setCloseToTray(true)") is True, "setCloseToTray")
    run.window("Tandemo", "TandemoWebWindow")
    x, y = tray_point(run)

    def main_shown():
        return [w for w in run.windows() if w["text"] == "Tandemo" and
                w["class"] == "TandemoWebWindow"]

    run.wine.run(["wine", str(run.args.probe), "close", "Tandemo"])
    wait_until(lambda: not main_shown(), "the main window to go to the tray", timeout=TIMEOUT)
    check(run.process.poll() is None, "the program ended on close-to-tray")
    run.display.run(["xdotool", "mousemove", x, y, "click", "1"])
    wait_until(main_shown, "the main window back from the tray", timeout=TIMEOUT)
    run.display.run(["xdotool", "mousemove", x, y, "click", "3"])
    wait_until(lambda: [w for w in run.windows() if w["class"] == "#32768"],
               "the tray menu", timeout=TIMEOUT)
    run.display.run(["xdotool", "key", "Up", "Return"])
    status = run.status()
    check(status == 0, f"the program ended with {status} after Quit")
    wait_until(lambda: not run.display.find_windows("Wine System Tray"),
               "the icon to go", timeout=TIMEOUT)
    run.no_violations()


def update_env(args):
    """The test's update server: an installer (the probe under an installer's name records the
    command line it was started with) signed for this run, and the program's trust in it."""
    folder = args.work / "update"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    installer = folder / "Tandemo-setup.exe"
    shutil.copy(args.probe, installer)
    release = Release(str(folder), str(installer))
    server = UpdateServer(release, installer.name, lambda base: {
        "windows-x86_64": {"url": f"{base}/{installer.name}", "signature": release.signature}})
    args.update_server = server
    return {"TANDEMO_TEST_UPDATE_ENDPOINT": server.endpoint,
            "TANDEMO_TEST_UPDATE_PUBKEY": release.pubkey_setting,
            "TANDEMO_TEST_UPDATE_CA_FILE": "Z:" + str(folder / "ca.pem").replace("/", "\\"),
            "TANDEMO_TEST_UPDATE_FIRST_DELAY_MS": "500",
            "TANDEMO_TEST_UPDATE_INTERVAL_MS": "3000"}


def case_update_at_quit(run):
    # A signed update is downloaded; "Later" keeps the program running; the tray's "Quit" then
    # starts the installer (passive, with the program's path) and the program ends with 0.
    document_of(run, "Tandemo")
    run.window("Update ready", "#32770")
    later = []
    wait_until(lambda: later.extend(w for w in run.windows("Update ready")
                                    if w["text"] == "Later") or later, "the dialog's buttons",
               timeout=TIMEOUT)
    left, top, right, bottom = later[0]["rect"]
    run.display.run(["xdotool", "mousemove", str((left + right) // 2), str((top + bottom) // 2),
                     "click", "1"])
    wait_until(lambda: not [w for w in run.windows() if w["text"] == "Update ready"],
               "the dialog to close", timeout=TIMEOUT)
    check(run.process.poll() is None, "the program ended on Later")
    # The prefix outlives a case: installers that earlier runs started are left out.
    def started_installers():
        return [path for path in run.wine.prefix.glob("drive_c/**/recorded-arguments.txt")
                if path.stat().st_mtime >= run.started]

    check(not started_installers(), "the installer ran before the program was closed")
    x, y = tray_point(run)
    run.display.run(["xdotool", "mousemove", x, y, "click", "3"])
    wait_until(lambda: [w for w in run.windows() if w["class"] == "#32768"],
               "the tray menu", timeout=TIMEOUT)
    run.display.run(["xdotool", "key", "Up", "Return"])
    status = run.status()
    check(status == 0, f"the program ended with {status} after Quit")

    recorded = []

    def installer_ran():
        recorded[:] = started_installers()
        return bool(recorded)

    wait_until(installer_ran, "the installer to be started", timeout=TIMEOUT)
    lines = recorded[0].read_text().splitlines()
    arguments = [line[1:-1] for line in lines[1:]]
    check(Path(arguments[0].replace("\\", "/")).name == f"Tandemo-{NEW_VERSION}-installer.exe",
          f"the installer started was {arguments[0]}")
    # Passive, as an update, started again afterwards with the program's own arguments (none).
    check(arguments[1:] == ["/P", "/UPDATE", "/R", "/ARGS"],
          f"the installer's arguments: {arguments}")
    run.no_violations()


CASES = {
    "update_at_quit": (case_update_at_quit, update_env),
    "session": (case_session, {}),
    "tray_and_quit": (case_tray_and_quit, {}),
    "sign_in": (case_sign_in, {}),
    "browser_exit_in_control": (case_browser_exit_in_control, {}),
    "render_crash": (case_render_crash, {}),
    "notification": (case_notification, {}),
    "start": (case_start, {}),
    "controller_retry": (case_controller_retry, {"TANDEMO_STAND_IN_REFUSE_CONTROLLERS": "2"}),
    "controller_refused": (case_controller_refused, {"TANDEMO_STAND_IN_REFUSE_CONTROLLERS": "3"}),
    "browser_exit": (case_browser_exit, {}),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--stand-in", type=Path, required=True)
    parser.add_argument("--probe", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    args.work.mkdir(parents=True, exist_ok=True)
    case, env = CASES[args.case]
    if callable(env):
        env = env(args)

    display = Display(width=SCREEN[0], height=SCREEN[1], window_manager=False)
    wine = None
    run = None
    started = time.monotonic()
    try:
        wine = Wine(args.work, display.name, fresh=False)
        run = Run(args, display, wine, env)
        case(run)
    except Failure as failure:
        print(f"FAIL {args.case}: {failure}")
        return 1
    finally:
        if run:
            run.stop()
        if getattr(args, "update_server", None):
            args.update_server.stop()
        if wine:
            wine.stop()
        display.stop()
    print(f"ok   {args.case} ({time.monotonic() - started:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
