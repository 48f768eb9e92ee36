#!/usr/bin/python3
"""End-to-end tests of the desktop integration: the tray item on a private D-Bus bus, chat
notifications, second launches with deep links, and the browser sign-in round trip.

Usage: desktop_e2e.py HELPER_TEST_BINARY DEV_SERVICE_BINARY CASE
Each case starts its own X server with openbox, its own D-Bus bus (so that the test can own the
tray host's and the notification server's names beside the program) and a temporary home."""

import base64
import hashlib
import json
import os
import re
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_harness import (REPORTER, TRUSTED_PORT, Display, PageServer, TestFailure,  # noqa: E402
                             check, run_case, stop_process, wait_for_item, wait_until)

from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
APP_ID = "app.tandemo.helper"
TRUSTED = f"http://127.0.0.1:{TRUSTED_PORT}"


# A page the test drives: it fetches /step and runs each new step's script once.
DRIVEN = REPORTER + """
<script>
let lastStep = 0;
async function poll() {
  try {
    const step = await (await fetch('/step', {cache: 'no-store'})).json();
    if (step.id > lastStep) { lastStep = step.id; (0, eval)(step.script); }
  } catch (e) {}
  setTimeout(poll, 100);
}
report({tag: 'page'});
poll();
</script>
"""


def trusted_server(session, pages):
    """The page server on the trusted development port. Other programs on this machine may hold
    the port for a while (end-to-end runs of other checkouts), so binding is retried."""
    deadline = time.time() + 300
    while True:
        try:
            return session.add(PageServer(pages))
        except TestFailure:
            if time.time() > deadline:
                raise
            time.sleep(0.5)


def start_dev_service(session, binary):
    """The development service on the trusted port, retried while another program holds it."""
    deadline = time.time() + 300
    while True:
        service = subprocess.Popen([binary, "--port", str(TRUSTED_PORT)], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        line = service.stdout.readline()
        if "listening" in line:
            session.cleanups.append(lambda: stop_process(service))
            return service
        service.wait()
        if time.time() > deadline:
            raise TestFailure("the development service could not listen on the trusted port")
        time.sleep(0.5)


class Steps:
    """Scripts for the driven page, one at a time."""

    def __init__(self, server):
        self.server = server
        self.count = 0
        server.pages["/step"] = json.dumps({"id": 0, "script": ""})

    def run(self, script):
        self.count += 1
        self.server.pages["/step"] = json.dumps({"id": self.count, "script": script})


class Bus:
    """A private session bus with no activatable services."""

    def __init__(self, home):
        services = os.path.join(home, "dbus-services")
        os.makedirs(services, exist_ok=True)
        config = os.path.join(home, "dbus-test-bus.conf")
        with open(config, "w") as f:
            f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir={home}</listen>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        self.process = subprocess.Popen(
            ["dbus-daemon", "--config-file", config, "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.address = self.process.stdout.readline().decode().strip()
        check(self.address, "dbus-daemon did not report its address")
        self.connection = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def call(self, name, path, interface, method, args=None, reply=None, timeout_ms=20000):
        result = self.connection.call_sync(name, path, interface, method, args,
                                           GLib.VariantType(reply) if reply else None,
                                           Gio.DBusCallFlags.NONE, timeout_ms, None)
        return result.unpack() if result is not None else None

    def has_owner(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")[0]

    def stop(self):
        self.connection.close_sync(None)
        stop_process(self.process)


def helper_env(display, home, bus, url=TRUSTED, extra=None):
    env = {key: value for key, value in os.environ.items()
           if key not in ("TANDEMO_URL", "DBUS_SESSION_BUS_ADDRESS")}
    env.update({
        "DISPLAY": display.name,
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": home,
        "XDG_DATA_DIRS": "/usr/share",
        "NO_AT_BRIDGE": "1",
        "GTK_A11Y": "none",
        "DBUS_SESSION_BUS_ADDRESS": bus.address,
        "TANDEMO_URL": url,
    })
    env.update(extra or {})
    return env


class Program:
    """One launch of the program (its process group is the test's to end)."""

    def __init__(self, binary, env, args=(), home=None):
        self.stderr_path = os.path.join(home or env["HOME"], f"launch-{time.time_ns()}.stderr")
        self.stderr_file = open(self.stderr_path, "w")
        self.process = subprocess.Popen([binary, *args], env=env, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr_file, start_new_session=True)

    @property
    def pid(self):
        return self.process.pid

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TestFailure(f"the program did not exit within {timeout} s: {self.stderr()}")

    def alive(self):
        return self.process.poll() is None

    def stderr(self):
        self.stderr_file.flush()
        with open(self.stderr_path) as f:
            return f.read()

    def stop(self):
        stop_process(self.process)
        self.stderr_file.close()


class Watcher:
    """The stand-in tray host: owns org.kde.StatusNotifierWatcher and reports registrations.
    Without `host`, it has no host showing the items until register_host()."""

    def __init__(self, bus, host=True, refuse_items=False):
        env = {**os.environ, "DBUS_SESSION_BUS_ADDRESS": bus.address}
        self.bus = bus
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "sni_watcher.py"),
                                         *([] if host else ["--no-host"]),
                                         *(["--refuse-items"] if refuse_items else [])],
                                        env=env, stdout=subprocess.PIPE, text=True,
                                        start_new_session=True)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.wait_for(lambda line: line == "ready", "the watcher to own its name")

    def _read(self):
        for line in self.process.stdout:
            with self.cond:
                self.lines.append(line.strip())
                self.cond.notify_all()

    def wait_for(self, predicate, what, timeout=30):
        return wait_for_item(self.cond, self.lines, predicate, timeout, what)

    def register_host(self):
        self.bus.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                      "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierHost",
                      GLib.Variant("(s)", ("org.kde.StatusNotifierHost-test",)))
        self.wait_for(lambda line: line == "host registered", "the host's registration")

    def stop(self):
        stop_process(self.process)


def write_stand_in_browser(home, script):
    """Makes `script` (run with the URL as its argument) the default web browser of `home`."""
    apps = os.path.join(home, ".local", "share", "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "stand-in-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Stand-in browser\n"
                f"Exec=/usr/bin/python3 {script} %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    config = os.path.join(home, ".config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n"
                "x-scheme-handler/http=stand-in-browser.desktop\n"
                "x-scheme-handler/https=stand-in-browser.desktop\n")


def urgency_hint(display, window):
    """True when the window's WM_HINTS carry the urgency flag."""
    out = display.run(["xprop", "-id", window, "WM_HINTS"], check_rc=False)
    return "urgency hint bit is set" in out


def main_window(display, visible_only=True):
    return display.wait_for_window("Tandemo", visible_only=visible_only)


def is_shown(display):
    return bool(display.find_windows("Tandemo"))


def minimise(display, window, what):
    """Minimises the window; the request is repeated, since the window manager drops one that
    arrives while it is still mapping or focusing the window."""
    deadline = time.time() + 30
    while is_shown(display):
        if time.time() > deadline:
            raise TestFailure(f"timed out waiting for the window to minimise {what}")
        display.run(["xdotool", "windowminimize", window], check_rc=False)
        wait_until_or_none(lambda: not is_shown(display), 1)


def wait_until_or_none(predicate, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return None


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).decode().rstrip("=")


# --- the tray ---------------------------------------------------------------------------------

def menu_layout(bus, service):
    _, layout = bus.call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                         GLib.Variant("(iias)", (0, -1, ["label", "enabled", "type", "visible"])),
                         "(u(ia{sv}av))")
    entries = []
    for child in layout[2]:
        item_id, props, _ = child
        entries.append({"id": item_id, "label": props.get("label"),
                        "enabled": props.get("enabled", True),
                        "type": props.get("type", "standard")})
    return entries


def click(bus, service, item_id):
    bus.call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)))


def case_tray(session, binary, dev_service):
    chat = DRIVEN + """
<script>
window.__tandemoStop = () => report({tag: 'stop-hook'});
window.tandemoHelper.setCloseToTray(true).then((v) => report({tag: 'close-to-tray', value: v}));
</script>
"""
    server = trusted_server(session, {"/chat": chat})
    steps = Steps(server)
    display = session.add(Display())
    bus = session.add(Bus(session.home))

    # No tray host on the bus: the program starts all the same.
    helper = session.add(Program(binary, helper_env(display, session.home, bus)))
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    check(server.wait_for(lambda r: r.get("tag") == "close-to-tray")["value"] is True,
          "close-to-tray could not be turned on")
    service = f"org.kde.StatusNotifierItem-{helper.pid}-1"

    # A host that appears later gets the item, and again after it restarts.
    watcher = session.add(Watcher(bus))
    watcher.wait_for(lambda line: line.startswith(f"registered {service} "), "the registration")
    watcher.stop()
    watcher = session.add(Watcher(bus))
    watcher.wait_for(lambda line: line.startswith(f"registered {service} "),
                     "the registration with the restarted host")

    props = bus.call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                     GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")[0]
    check(props["Id"] == "tray", f"Id: {props['Id']}")
    check(props["Title"] == "Tandemo", f"Title: {props['Title']}")
    check(props["ToolTip"][2] == "Tandemo", f"ToolTip: {props['ToolTip']}")
    check(props["ItemIsMenu"] is False, "ItemIsMenu must be false")
    check(props["Menu"] == "/MenuBar", f"Menu: {props['Menu']}")
    sizes = sorted((w, h) for w, h, pixels in props["IconPixmap"] if len(pixels) == w * h * 4)
    check(sizes == [(32, 32), (128, 128), (256, 256)], f"icon sizes: {sizes}")

    entries = menu_layout(bus, service)
    shape = [(e["label"], e["enabled"], e["type"]) for e in entries]
    check(shape == [("Open Tandemo", True, "standard"), ("Stop screen control", False, "standard"),
                    (None, True, "separator"), ("Quit", True, "standard")],
          f"menu layout: {shape}")
    ids = {e["label"]: e["id"] for e in entries}

    # The windows carry the program's class and icon, as the desktop file names them.
    window = main_window(display)
    wm_class = display.run(["xprop", "-id", window, "WM_CLASS"])
    check(f'"{APP_ID}"' in wm_class, f"window class: {wm_class}")
    icons = display.run(["xprop", "-id", window, "_NET_WM_ICON"])
    sizes = re.findall(r"Icon \((\d+) x \1\)", icons)
    check("32" in sizes and "128" in sizes, f"window icon sizes: {sizes}")

    # Close-to-tray hides the window; a left click on the icon brings it back.
    display.close_window(window)
    wait_until(lambda: not is_shown(display), "the window to hide", 20)
    bus.call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
             GLib.Variant("(ii)", (0, 0)))
    main_window(display)

    # A click on the greyed-out stop item does nothing; "Open Tandemo" after it shows the window,
    # so once the window is back the stop click has long been handled.
    minimise(display, window, "before the stop click")
    click(bus, service, ids["Stop screen control"])
    click(bus, service, ids["Open Tandemo"])
    main_window(display)
    check(not server.matching(lambda r: r.get("tag") == "stop-hook"),
          "the disabled stop item ran the stop procedure")

    # While sharing, the stop item is enabled and runs the stop procedure.
    steps.run("call('sharing', 'sharing_started', {name: 'Ada'});")
    sharing = server.wait_for(lambda r: r.get("tag") == "sharing", what="sharing_started")
    check(sharing["ok"], f"sharing_started failed: {sharing}")
    wait_until(lambda: menu_layout(bus, service)[1]["enabled"], "the stop item to be enabled", 20)
    # The indicators (four strips and the banner, all titled "Screen shared") are up.
    wait_until(lambda: len(display.find_windows("Screen shared", visible_only=False)) == 5,
               "the five indicator windows", 20)
    click(bus, service, ids["Stop screen control"])
    server.wait_for(lambda r: r.get("tag") == "stop-hook", what="the page's stop hook")
    wait_until(lambda: not menu_layout(bus, service)[1]["enabled"],
               "the stop item to be disabled again", 20)
    wait_until(lambda: not display.find_windows("Screen shared", visible_only=False),
               "the indicator windows to go", 20)

    # "Quit" ends the program through the quit procedure.
    click(bus, service, ids["Quit"])
    status = helper.wait(20)
    check(status == 0, f"exit status after Quit: {status}: {helper.stderr()}")


def window_state(display, window):
    """The ICCCM state the window manager gives the window ("Normal", "Iconic"), or None when
    it has none (a withdrawn, hidden window)."""
    out = display.run(["xprop", "-id", window, "WM_STATE"], check_rc=False)
    found = re.search(r"window state: (\w+)", out)
    return found.group(1) if found else None


def case_tray_without_host(session, binary, dev_service):
    """With close-to-tray kept from an earlier run, a desktop without a tray host, or whose
    watcher refuses the icon, gets no hidden or minimised window (nothing on screen could bring
    it back; openbox has no task bar): closing quits and the preference stays. Once a host shows
    the icon, closing hides the window to it."""
    marker = os.path.join(session.home, ".config", APP_ID, "close-to-tray")
    os.makedirs(os.path.dirname(marker), exist_ok=True)
    with open(marker, "w") as f:
        f.write("1")
    server = trusted_server(session, {"/chat": DRIVEN})
    display = session.add(Display())

    for what, watcher_options, expected in (
            ("no tray host", {"host": False}, "registered"),
            ("a watcher that refuses the icon", {"refuse_items": True}, "refused")):
        bus = session.add(Bus(session.home))
        watcher = session.add(Watcher(bus, **watcher_options))
        helper = session.add(Program(binary, helper_env(display, session.home, bus)))
        service = f"org.kde.StatusNotifierItem-{helper.pid}-1"
        watcher.wait_for(lambda line: line.startswith(f"{expected} {service} "),
                         f"the registration with {what}")
        window = main_window(display)
        display.close_window(window)
        wait_until(lambda: not helper.alive(), f"the close to quit the program with {what}", 20)
        status = helper.wait(5)
        check(status == 0, f"with {what}, exit status {status}: {helper.stderr()}")
        check(os.path.exists(marker), f"with {what}, the preference was dropped")
        watcher.stop()
        bus.stop()

    # A host appears: the icon now shows, and a close hides the window to it.
    bus = session.add(Bus(session.home))
    watcher = session.add(Watcher(bus, host=False))
    helper = session.add(Program(binary, helper_env(display, session.home, bus)))
    service = f"org.kde.StatusNotifierItem-{helper.pid}-1"
    watcher.wait_for(lambda line: line.startswith(f"registered {service} "), "the registration")
    watcher.register_host()
    # Once the watcher has told the program of the host, the tray's Activate (which reaches the
    # program after that answer) shows the window, and a close after it sees the host.
    watcher.wait_for(lambda line: line == "answered host True", "the program's question")
    bus.call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
             GLib.Variant("(ii)", (0, 0)))
    shown = main_window(display)
    display.close_window(shown)
    wait_until(lambda: not is_shown(display), "the window to leave the screen", 20)
    check(helper.alive(), "with a tray host, the close quit the program")
    check(window_state(display, shown) != "Iconic", "the window was minimised, not hidden")


def case_tray_without_bus(session, binary, dev_service):
    """Without any session bus the program still starts (no icon anywhere to show)."""
    chat = REPORTER + "<script>report({tag: 'page'});</script>"
    server = trusted_server(session, {"/chat": chat})
    display = session.add(Display())
    bus = session.add(Bus(session.home))
    env = helper_env(display, session.home, bus,
                     extra={"DBUS_SESSION_BUS_ADDRESS": f"unix:path={session.home}/no-bus"})
    helper = session.add(Program(binary, env))
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    main_window(display)
    check(helper.alive(), f"the program ended: {helper.stderr()}")


# --- notifications ----------------------------------------------------------------------------

class NotificationDaemon:
    """The stand-in notification server; `capabilities` replaces its default list (which
    includes "body-markup")."""

    def __init__(self, bus, capabilities=None):
        env = {**os.environ, "DBUS_SESSION_BUS_ADDRESS": bus.address}
        parameters = []
        if capabilities is not None:
            parameters = ["--parameters", json.dumps({"capabilities": " ".join(capabilities)})]
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon",
             *parameters],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.bus = bus
        wait_until(lambda: bus.has_owner("org.freedesktop.Notifications"),
                   "the notification daemon", 30)

    def notifications(self):
        calls = self.bus.call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                              "org.freedesktop.DBus.Mock", "GetCalls", None, "(a(tsav))")[0]
        return [args for _, method, args in calls if method == "Notify"]

    def stop(self):
        stop_process(self.process)


def case_notifications(session, binary, dev_service):
    server = trusted_server(session, {"/chat": DRIVEN})
    steps = Steps(server)
    display = session.add(Display())
    bus = session.add(Bus(session.home))
    daemon = session.add(NotificationDaemon(bus))
    other = [{"label": "other", "page": "/index.html"}]
    session.add(Program(binary, helper_env(display, session.home, bus,
                                           extra={"TANDEMO_TEST_WINDOWS": json.dumps(other)})))
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    window = main_window(display)
    other_window = display.wait_for_window("other")

    # Focused: shown, attributed to the program, no attention request.
    display.run(["xdotool", "windowactivate", "--sync", window], check_rc=False)
    steps.run("window.tandemoHelper.notify('New\\nmessage\\t' + 'T'.repeat(100), "
              "'line one\\nline two ' + 'b'.repeat(250))"
              ".then((v) => report({tag: 'focused', value: v}));")
    check(server.wait_for(lambda r: r.get("tag") == "focused")["value"] is True,
          "notify must resolve true")
    shown = wait_until(daemon.notifications, "the notification", 20)
    app_name, _, app_icon, summary, body, _, hints, _ = shown[0]
    check(app_name == "Tandemo", f"application name: {app_name!r}")
    check(app_icon == APP_ID, f"icon: {app_icon!r}")
    check(summary == "Newmessage" + "T" * 70, f"title: {summary!r}")
    check(body == "line oneline two " + "b" * 183, f"body: {body!r}")
    check(hints.get("desktop-entry") == APP_ID, f"hints: {hints}")
    check(not urgency_hint(display, window), "the focused window asked for attention")

    # Unfocused: shown, and the window asks for attention.
    display.run(["xdotool", "windowactivate", "--sync", other_window], check_rc=False)
    steps.run("window.tandemoHelper.notify('', '').then((v) => report({tag: 'unfocused', "
              "value: v}));")
    check(server.wait_for(lambda r: r.get("tag") == "unfocused")["value"] is True,
          "notify must resolve true while unfocused")
    wait_until(lambda: len(daemon.notifications()) == 2, "the second notification", 20)
    check(list(daemon.notifications()[1][3:5]) == ["", ""], "empty texts are shown as they are")
    wait_until(lambda: urgency_hint(display, window), "the urgency hint", 20)

    # Long texts of any content, as long as a request may be: cut to their limits in characters.
    steps.run("window.tandemoHelper.notify('\\u00e9\\n'.repeat(10000), "
              "'\\u0000\\u0085\\ud83d\\ude00'.repeat(2000))"
              ".then((v) => report({tag: 'huge', value: v}));")
    check(server.wait_for(lambda r: r.get("tag") == "huge", timeout=60)["value"] is True,
          "notify with huge texts must resolve true")
    wait_until(lambda: len(daemon.notifications()) == 3, "the third notification", 20)
    huge = daemon.notifications()[2]
    check(huge[3] == "\u00e9" * 80 and huge[4] == "\U0001F600" * 200, f"huge texts: {huge[3:5]}")

    # No notification server: the page gets the facility's error text.
    daemon.stop()
    wait_until(lambda: not bus.has_owner("org.freedesktop.Notifications"),
               "the daemon to leave", 20)
    steps.run("call('no-daemon', 'show_notification', {title: 't', body: 'b'});")
    got = server.wait_for(lambda r: r.get("tag") == "no-daemon")
    check(got["ok"] is False and "org.freedesktop.Notifications" in got["value"],
          f"without a daemon: {got}")


def case_notification_markup(session, binary, dev_service):
    """A peer's text reaches the user exactly as written: a server that reads the body as markup
    gets it escaped, one that does not gets it unchanged; the title is plain text either way."""
    from gi.repository import Pango
    server = trusted_server(session, {"/chat": DRIVEN})
    steps = Steps(server)
    display = session.add(Display())
    bus = session.add(Bus(session.home))
    session.add(Program(binary, helper_env(display, session.home, bus)))
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    title = "a<b & <i>c</i>"
    body = 'x<y && \'q\' "z" <i>i</i> <b>b <a href="https://evil.example/">link</a>'
    servers = [("markup", None), ("plain", ["body", "icon-static"])]
    for tag, capabilities in servers:
        daemon = NotificationDaemon(bus, capabilities)
        try:
            steps.run(f"window.tandemoHelper.notify({json.dumps(title)}, {json.dumps(body)})"
                      f".then((v) => report({{tag: '{tag}', value: v}}));")
            check(server.wait_for(lambda r: r.get("tag") == tag)["value"] is True,
                  f"notify must resolve true ({tag})")
            shown = wait_until(daemon.notifications, f"the notification ({tag})", 20)
            summary, sent = shown[0][3], shown[0][4]
            check(summary == title, f"title ({tag}): {summary!r}")
            if capabilities is None:
                # What the server shows: the body read as markup, as it reads it.
                try:
                    ok, attributes, text, _ = Pango.parse_markup(sent, -1, "\0")
                except GLib.Error as error:
                    raise TestFailure(f"the server cannot read {sent!r}: {error.message}")
                check(ok and text == body, f"the server shows {text!r} for {sent!r}")
                check(not attributes.get_attributes(), f"the body carries markup: {sent!r}")
            else:
                check(sent == body, f"body for a plain-text server: {sent!r}")
        finally:
            daemon.stop()
        wait_until(lambda: not bus.has_owner("org.freedesktop.Notifications"),
                   "the daemon to leave", 20)


# --- second launches and deep links -----------------------------------------------------------

RECORDING_BROWSER = """
import os, sys
with open(sys.argv[0] + '.environment', 'w') as f:
    f.write('\\n'.join(f'{name}={value}' for name, value in os.environ.items()))
with open(sys.argv[0] + '.opened', 'a') as f:
    f.write(sys.argv[1] + '\\n')
"""


def case_second_launch(session, binary, dev_service):
    chat = DRIVEN + """
<script>
if (!sessionStorage.getItem('signed')) {
  sessionStorage.setItem('signed', '1');
  call('sign-in', 'google_sign_in');
}
</script>
"""
    browser = os.path.join(session.home, "browser.py")
    with open(browser, "w") as f:
        f.write(RECORDING_BROWSER)
    write_stand_in_browser(session.home, browser)

    server = trusted_server(session, {"/chat": chat, "/auth/desktop": REPORTER +
                                     "<script>report({tag: 'completed', href: location.href})"
                                     "</script>"})
    display = session.add(Display())
    bus = session.add(Bus(session.home))
    env = helper_env(display, session.home, bus)
    first = session.add(Program(binary, env, ["tandemo://login?ticket=on-the-first-launch"]))
    got = server.wait_for(lambda r: r.get("tag") == "sign-in")
    check(got["ok"] is True, f"google_sign_in: {got}")
    opened = wait_until(lambda: os.path.exists(browser + ".opened") and
                        open(browser + ".opened").read(), "the browser to open", 20)
    url = urllib.parse.urlsplit(opened.strip())
    query = urllib.parse.parse_qs(url.query)
    check(url.path == "/auth/google" and list(query) == ["desktop"], f"browser URL: {opened}")
    challenge = query["desktop"][0]
    check(re.fullmatch(r"[A-Za-z0-9_-]{43}", challenge), f"challenge: {challenge}")
    # The settings the program makes for its own web views stay its own.
    with open(browser + ".environment") as f:
        browser_environment = f.read().splitlines()
    check(not any(line.startswith("WEBKIT_") for line in browser_environment),
          f"the browser inherited the program's settings: {browser_environment}")

    # The program registered itself as the handler of the scheme, in a valid desktop file.
    desktop = os.path.join(session.home, ".local", "share", "applications", f"{APP_ID}.desktop")
    with open(desktop) as f:
        entry = f.read()
    check(f'Exec="{os.path.realpath(binary)}" %u' in entry, entry)
    check("MimeType=x-scheme-handler/tandemo;" in entry and "Name=Tandemo" in entry, entry)
    validate = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
    check(validate.returncode == 0 and "error" not in validate.stdout.lower(),
          f"desktop-file-validate: {validate.stdout}{validate.stderr}")
    query_default = subprocess.run(["gio", "mime", "x-scheme-handler/tandemo"], env=env,
                                   capture_output=True, text=True)
    check(f"Default application for “x-scheme-handler/tandemo”: {APP_ID}.desktop"
          in query_default.stdout, f"gio mime: {query_default.stdout}{query_default.stderr}")
    with open(os.path.join(session.home, ".config", "mimeapps.list")) as f:
        check("x-scheme-handler/https=stand-in-browser.desktop" in f.read(),
              "the user's other defaults were lost")

    def second_launch(*args):
        window = main_window(display)
        minimise(display, window, f"before the launch with {args[:3]}")
        launch = session.add(Program(binary, env, list(args)))
        status = launch.wait(30)
        check(status == 0, f"second launch {args[:3]}: exit status {status}: {launch.stderr()}")
        main_window(display)
        check(len(display.find_windows("Tandemo", visible_only=False)) == 1,
              "a second window opened")

    ignored = [
        (),
        ("tandemo://login?ticket=first-arg", "extra"),
        ("https://example.org/?ticket=abc",),
        ("tandemo://elsewhere?ticket=abc",),
        ("tandemo://login?ticket=has.dot",),
        ("tandemo://login?ticket=" + "a" * 65,),
        ("tandemo://login?ticket=%ZZ%ff&x=" + "q" * 20000,),
        tuple(["tandemo://login?ticket=many"] * 300),
        ("--help",),
        ("-x", "tandemo://login?ticket=after-an-option"),
    ]
    for args in ignored:
        second_launch(*args)
    check(not server.matching(lambda r: r.get("tag") == "completed"),
          "an ignored link completed the sign-in")

    # The lone link, scheme in capitals: the completion page with the pending verifier.
    second_launch("TANDEMO://login?ticket=Tick-et_1&ticket=second")
    done = server.wait_for(lambda r: r.get("tag") == "completed", what="the completion page")
    params = urllib.parse.parse_qs(urllib.parse.urlsplit(done["href"]).query)
    check(params["ticket"] == ["Tick-et_1"], f"completion page: {done}")
    check(s256(params["verifier"][0]) == challenge, "the verifier does not match the challenge")
    check(first.alive(), "the first instance ended")


def case_packaged_entry(session, binary, dev_service):
    """Run from its package, the program leaves the user's applications folder to the packaged
    entry: a user-level entry it wrote from a build tree goes, and the scheme's default handler
    is set only where the user has chosen none."""
    server = trusted_server(session, {"/chat": REPORTER + "<script>report({tag: 'page'});</script>"})
    display = session.add(Display())
    bus = session.add(Bus(session.home))
    user_entry = os.path.join(session.home, ".local", "share", "applications", f"{APP_ID}.desktop")
    mimeapps = os.path.join(session.home, ".config", "mimeapps.list")
    mime = "x-scheme-handler/tandemo"

    def default_handler():
        try:
            with open(mimeapps) as f:
                text = f.read()
        except FileNotFoundError:
            return None
        section = text.split("[Default Applications]", 1)
        if len(section) < 2:
            return None
        for line in section[1].split("[", 1)[0].splitlines():
            if line.startswith(mime + "="):
                return line[len(mime) + 1:]
        return None

    def run(env, what):
        program = Program(binary, env)
        try:
            wait_until(lambda: "main window: " in program.stderr(), what, 60)
        finally:
            program.stop()

    # From a build tree: the program writes its own entry (as earlier versions always did).
    run(helper_env(display, session.home, bus), "the start from the build tree")
    check(os.path.exists(user_entry), "the build tree's start wrote no user entry")
    # The user then picks another handler for the scheme.
    with open(mimeapps, "w") as f:
        f.write(f"[Default Applications]\n{mime}=other.desktop\n")

    # Installed: a system data folder holds the packaged entry, which starts this executable.
    system = os.path.join(session.home, "system")
    os.makedirs(os.path.join(system, "applications"))
    with open(os.path.join(system, "applications", f"{APP_ID}.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Tandemo\n"
                f"Exec={os.path.realpath(binary)} %u\nMimeType={mime};\n")
    installed = helper_env(display, session.home, bus,
                           extra={"XDG_DATA_DIRS": f"{system}:/usr/share"})
    run(installed, "the installed start")
    check(not os.path.exists(user_entry), "the stale user entry is still there")
    check(default_handler() == "other.desktop",
          f"the user's choice was replaced: {default_handler()}")

    # Where nobody has chosen a handler, the installed program becomes it.
    os.remove(mimeapps)
    run(installed, "the installed start without a handler")
    check(default_handler() == f"{APP_ID}.desktop", f"default handler: {default_handler()}")
    check(not os.path.exists(user_entry), "the installed program wrote a user entry")


def case_sign_in_round_trip(session, binary, dev_service):
    """googleSignIn through a stand-in browser, the tandemo:// link through `gio open` and the
    registered desktop file, and the development service's PKCE check at the end."""
    report_server = session.add(PageServer({}, port=0))
    report_server.port = report_server.httpd.server_address[1]
    reporter_url = f"http://127.0.0.1:{report_server.port}/report"
    prelude = """
document.addEventListener('DOMContentLoaded', () => {
  const name = document.getElementById('name');
  fetch('%s', {method: 'POST', mode: 'no-cors', body: JSON.stringify(
    {tag: 'page', path: location.pathname, title: document.title,
     name: name ? name.textContent : null})});
  if (location.pathname === '/chat' && !sessionStorage.getItem('signed')) {
    sessionStorage.setItem('signed', '1');
    const send = (o) => fetch('%s', {method: 'POST', mode: 'no-cors', body: JSON.stringify(o)});
    window.tandemoHelper.googleSignIn().then((v) => send({tag: 'sign-in', ok: true, value: v}),
                                             (e) => send({tag: 'sign-in', ok: false, value: String(e)}));
  }
});
""" % (reporter_url, reporter_url)
    browser = os.path.join(HERE, "stand_in_browser.py")
    write_stand_in_browser(session.home, browser)

    start_dev_service(session, dev_service)
    display = session.add(Display())
    bus = session.add(Bus(session.home))
    env = helper_env(display, session.home, bus,
                     extra={"TANDEMO_TEST_MAIN_PRELUDE": prelude,
                            "STAND_IN_BROWSER_LOG": os.path.join(session.home, "browser.log")})
    helper = session.add(Program(binary, env))
    got = report_server.wait_for(lambda r: r.get("tag") == "sign-in", timeout=60,
                                 what="googleSignIn")
    check(got["ok"] is True and got["value"] is None, f"googleSignIn: {got}")
    done = report_server.wait_for(lambda r: r.get("path") == "/auth/desktop", timeout=60,
                                  what="the completion page")
    check(done["name"] == "Dev User", f"the service did not sign in: {done}; browser log: "
          f"{open(env['STAND_IN_BROWSER_LOG']).read() if os.path.exists(env['STAND_IN_BROWSER_LOG']) else ''}")
    main_window(display)
    check(helper.alive(), "the program ended")


if __name__ == "__main__":
    sys.exit(run_case(globals()))
