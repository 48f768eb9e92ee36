#!/usr/bin/python3
"""End-to-end tests of windows coming to the front under focus-stealing prevention: KWin on
Xvfb lets a window take the focus from another application only for a request that carries a
time no older than the user's last action there. Another application's window has the focus
(the user just clicked it); then the tray's "Open Tandemo" and its left click, a second launch,
and a consent prompt must each leave the program's window active (_NET_ACTIVE_WINDOW, read from
outside). On sway (Wayland), which brings a window up for a valid XDG activation token, a second
launch and the tray's "Open Tandemo" hand the launcher's or the tray host's token on.

Usage: activation_e2e.py HELPER_TEST_BINARY CASE"""

import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_e2e import (DRIVEN, Bus, Program, Steps, Watcher, click,  # noqa: E402
                         helper_env, main_window, menu_layout, trusted_server)
from desktop_harness import (Display, TestFailure, check, run_case, stop_process,  # noqa: E402
                             wait_for_item, wait_until)
from wayland_e2e import Sway  # noqa: E402

from gi.repository import GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class KWin:
    """KWin as the X11 window manager of `display`, with its default focus-stealing prevention,
    without compositing, on the test's bus and home."""

    def __init__(self, display, bus, home):
        self.display = display
        config = os.path.join(home, "kwin-home")
        os.makedirs(config, exist_ok=True)
        env = {**os.environ, "DISPLAY": display.name, "HOME": config,
               "XDG_CONFIG_HOME": os.path.join(config, ".config"), "XDG_RUNTIME_DIR": config,
               "DBUS_SESSION_BUS_ADDRESS": bus.address, "QT_QPA_PLATFORM": "xcb",
               "KWIN_COMPOSE": "N", "NO_AT_BRIDGE": "1"}
        self.log = os.path.join(home, "kwin.log")
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(["kwin_x11"], env=env, stdout=log, stderr=log,
                                            start_new_session=True)
        wait_until(self.manages, "KWin to manage the display", 60)

    def manages(self):
        if self.process.poll() is not None:
            raise TestFailure(f"kwin_x11 ended: {open(self.log).read()[-2000:]}")
        check_window = self.display.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                        check_rc=False)
        if "window id" not in check_window:
            return False
        name = self.display.run(["xprop", "-id", check_window.split()[-1], "_NET_WM_NAME"],
                                check_rc=False)
        return "KWin" in name

    def stop(self):
        stop_process(self.process)


class Bystander:
    """Another application's window, and the times of the clicks it received."""

    def __init__(self, display, wayland=None, runtime_dir=None):
        self.display = display
        env = {**os.environ, "DISPLAY": display.name, "NO_AT_BRIDGE": "1"}
        if wayland:
            # GTK's Wayland backend will not start without a runtime folder.
            env.update({"GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": wayland,
                        "XDG_RUNTIME_DIR": runtime_dir})
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE,
                                                                          "bystander_window.py")],
                                        env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True, start_new_session=True)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        wait_for_item(self.cond, self.lines, lambda line: line == "ready", 30,
                      "the bystander window")
        self.window = None if wayland else display.wait_for_window("Bystander")

    def _read(self):
        for line in self.process.stdout:
            with self.cond:
                self.lines.append(line.strip())
                self.cond.notify_all()

    def take_focus(self):
        """The user clicks into the bystander: it becomes the active window, and that click is
        the user's latest action. Returns the click's X server time."""
        count = len(self.lines)
        # Brought up first as a pager would (KWin may have put it below the program's window),
        # then clicked.
        self.display.run(["xdotool", "windowactivate", "--sync", self.window, "mousemove",
                          "--window", self.window, "200", "150", "click", "1"])
        line = wait_until(lambda: next((line for line in self.lines[count:]
                                        if line.startswith("press ")), None),
                          "the bystander's click", 30)
        wait_until(lambda: active_window(self.display) == int(self.window),
                   "the bystander to be the active window", 30)
        return int(line.split()[1])

    def stop(self):
        stop_process(self.process)


def active_window(display):
    out = display.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check_rc=False)
    try:
        return int(out.split()[-1], 16)
    except (IndexError, ValueError):
        return None


def wait_active(display, window, what):
    """Waits until `window` is the active window; a refused request leaves the bystander."""
    try:
        wait_until(lambda: active_window(display) == int(window), what, 30)
    except TestFailure:
        title = display.run(["xdotool", "getactivewindow", "getwindowname"], check_rc=False)
        raise TestFailure(f"{what}: the active window is still {title.strip()!r}")


def desktop(session):
    display = session.add(Display(window_manager=False))
    bus = session.add(Bus(session.home))
    session.add(KWin(display, bus, session.home))
    return display, bus


def case_tray_open(session, binary):
    server = trusted_server(session, {"/chat": DRIVEN})
    steps = Steps(server)
    display, bus = desktop(session)
    watcher = session.add(Watcher(bus))
    helper = session.add(Program(binary, helper_env(display, session.home, bus)))
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    window = main_window(display)
    service = f"org.kde.StatusNotifierItem-{helper.pid}-1"
    watcher.wait_for(lambda line: line.startswith(f"registered {service} "), "the registration")
    bystander = session.add(Bystander(display))

    # "Open Tandemo", chosen with a click whose time the host passes on.
    clicked = bystander.take_focus()
    ids = {e["label"]: e["id"] for e in menu_layout(bus, service)}
    bus.call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (ids["Open Tandemo"], "clicked", GLib.Variant("i", 0),
                                     clicked)))
    wait_active(display, window, "the main window after \"Open Tandemo\"")

    # A left click on the icon: the host sends no time with it.
    bystander.take_focus()
    bus.call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
             GLib.Variant("(ii)", (0, 0)))
    wait_active(display, window, "the main window after a left click on the icon")

    # A menu event without a time (a host that sends none) still brings the window up.
    bystander.take_focus()
    click(bus, service, ids["Open Tandemo"])
    wait_active(display, window, "the main window after \"Open Tandemo\" without a time")

    # Sharing ends from the tray while the user works elsewhere: the program brings its window
    # back on its own account.
    steps.run("call('sharing', 'sharing_started', {name: 'Ada'});")
    check(server.wait_for(lambda r: r.get("tag") == "sharing")["ok"], "sharing_started failed")
    wait_until(lambda: menu_layout(bus, service)[1]["enabled"], "the stop item to be enabled", 30)
    bystander.take_focus()
    click(bus, service, ids["Stop screen control"])
    wait_until(lambda: not menu_layout(bus, service)[1]["enabled"],
               "the stop item to be disabled again", 30)
    wait_active(display, window, "the main window after \"Stop screen control\"")
    check(helper.alive(), "the program ended")


def case_second_launch(session, binary):
    server = trusted_server(session, {"/chat": DRIVEN})
    display, bus = desktop(session)
    env = helper_env(display, session.home, bus)
    helper = session.add(Program(binary, env))
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    window = main_window(display)
    bystander = session.add(Bystander(display))

    def second_launch(extra_env, what):
        launch = session.add(Program(binary, {**env, **extra_env}))
        status = launch.wait(60)
        check(status == 0, f"second launch {what}: exit status {status}: {launch.stderr()}")
        wait_active(display, window, f"the main window after a second launch {what}")

    # From a terminal: no startup id at all.
    bystander.take_focus()
    second_launch({}, "without a startup id")
    # From a launcher that names the click's time in the startup id.
    clicked = bystander.take_focus()
    second_launch({"DESKTOP_STARTUP_ID": f"launcher-{os.getpid()}-0-test_TIME{clicked}"},
                  "with a startup id")
    check(helper.alive(), "the first instance ended")
    check(len(display.find_windows("Tandemo", visible_only=False)) == 1,
          "a second main window opened")


def case_consent_prompt(session, binary):
    server = trusted_server(session, {"/chat": DRIVEN})
    steps = Steps(server)
    display, bus = desktop(session)
    helper = session.add(Program(binary, helper_env(display, session.home, bus)))
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    window = main_window(display)
    bystander = session.add(Bystander(display))

    # The user worked in the chat page a moment ago (the program's last user event dates from
    # then), and now works in another application when the peer asks: nobody clicked for the
    # prompt, and it must still get the keyboard focus.
    display.run(["xdotool", "windowactivate", "--sync", window, "mousemove", "--window", window,
                 "300", "300", "click", "1"])
    wait_active(display, window, "the main window after a click into it")
    bystander.take_focus()
    steps.run("call('ask', 'ask_permission', {name: 'Ada'});")
    prompt = display.wait_for_window("Screen control", timeout=30)
    wait_active(display, prompt, "the consent prompt")
    check(helper.alive(), "the program ended")


def focused_title(sway):
    """The title of the window that has sway's keyboard focus, or None."""
    def find(node):
        if node.get("focused"):
            return node.get("name")
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            found = find(child)
            if found is not None:
                return found
        return None
    tree = sway.command("-t", "get_tree")
    return find(json.loads(tree)) if tree.strip() else None


def wait_focused(sway, title, what):
    try:
        wait_until(lambda: focused_title(sway) == title, what, 30)
    except TestFailure:
        raise TestFailure(f"{what}: the focused window is {focused_title(sway)!r}")


def launcher_token(sway):
    """A fresh activation token, as a launcher asks the compositor for one."""
    out = subprocess.run([os.environ["TANDEMO_TEST_ACTIVATION_TOKEN"]],
                         env={**os.environ, "WAYLAND_DISPLAY": sway.socket},
                         capture_output=True, text=True, timeout=30)
    check(out.returncode == 0 and out.stdout.strip(), f"no activation token: {out.stderr}")
    return out.stdout.strip()


class NoXDisplay:
    name = ""


def case_wayland(session, binary):
    server = trusted_server(session, {"/chat": DRIVEN})
    # sway's default only marks a window urgent when it asks to be activated.
    sway = session.add(Sway(config_lines=["focus_on_window_activation focus"]))
    bus = session.add(Bus(session.home))
    watcher = session.add(Watcher(bus))
    env = helper_env(NoXDisplay(), session.home, bus,
                     extra={"GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": sway.socket})
    helper = session.add(Program(binary, env))
    server.wait_for(lambda r: r.get("tag") == "page", timeout=60, what="the chat page")
    wait_focused(sway, "Tandemo", "the main window")
    service = f"org.kde.StatusNotifierItem-{helper.pid}-1"
    watcher.wait_for(lambda line: line.startswith(f"registered {service} "), "the registration")
    # A window of another application comes up and takes the focus.
    session.add(Bystander(NoXDisplay(), wayland=sway.socket, runtime_dir=session.home))
    wait_focused(sway, "Bystander", "the bystander window")

    # A second launch from a launcher that hands it a token.
    launch = session.add(Program(binary, {**env, "XDG_ACTIVATION_TOKEN": launcher_token(sway)}))
    status = launch.wait(60)
    check(status == 0, f"second launch: exit status {status}: {launch.stderr()}")
    wait_focused(sway, "Tandemo", "the main window after a second launch with a token")

    # The tray host's token comes just before the click on "Open Tandemo".
    sway.command('[title="Bystander"]', "focus")
    wait_focused(sway, "Bystander", "the bystander window again")
    ids = {e["label"]: e["id"] for e in menu_layout(bus, service)}
    bus.call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
             "ProvideXdgActivationToken", GLib.Variant("(s)", (launcher_token(sway),)))
    click(bus, service, ids["Open Tandemo"])
    wait_focused(sway, "Tandemo", "the main window after \"Open Tandemo\" with a token")
    check(helper.alive(), "the program ended")


if __name__ == "__main__":
    sys.exit(run_case(globals()))
