#!/usr/bin/python3
"""End-to-end tests of remote control on Wayland compositors: the real program on its GTK Wayland
backend, with the same chat page and page reports as the X11 session tests.

Usage: wayland_e2e.py HELPER_TEST_BINARY CASE
Each case starts its own compositor in the case's private runtime folder and stops it."""

import ctypes
import ctypes.util
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_harness import (Display, Helper, SessionBus, TestFailure, TestSkipped,  # noqa: E402
                             _xlib, check, children_named, run_case, stop_process)
from session_e2e import (APP_PRELUDE, SHARED, TRUSTED, Chat, geometry, stays,  # noqa: E402
                         wait_until)

SCREEN = (1280, 1024)
HELPERS = []  # their error output is shown when a case fails
LOGS = []  # the logs of the desktop services and observers a case started, shown likewise
REFUSAL = "Remote control refused"


class NoXDisplay:
    """Stands for the X display the harness would give the program: there is none."""

    name = ""


class Weston:
    """weston on its headless backend, listening in `runtime_dir` (the program's runtime folder,
    where a Wayland client looks for the socket)."""

    def __init__(self, runtime_dir, xwayland=False, debug=False):
        self.runtime_dir = runtime_dir
        os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
        os.chmod(runtime_dir, 0o700)
        self.socket = f"wayland-tandemo-{os.getpid()}"
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime_dir)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DISPLAY", None)
        self.log_path = os.path.join(runtime_dir, "weston.log")
        self.log = open(self.log_path, "w")
        # --idle-time=0: the desktop shell would lock the screen after five idle minutes.
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={self.socket}",
             "--idle-time=0", f"--width={SCREEN[0]}", f"--height={SCREEN[1]}"] +
            (["--xwayland"] if xwayland else []) + (["--debug"] if debug else []),
            env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        path = os.path.join(runtime_dir, self.socket)
        deadline = time.time() + 30
        while not os.path.exists(path):
            if self.process.poll() is not None or time.time() > deadline:
                self.stop()
                with open(self.log_path) as f:
                    raise TestFailure(f"weston did not start: {f.read()[-2000:]}")
            time.sleep(0.05)
        # XWayland's display, which weston names once it listens for X clients.
        self.x_display = None
        while xwayland and self.x_display is None:
            with open(self.log_path) as f:
                for line in f:
                    if "xserver listening on display" in line:
                        self.x_display = line.split()[-1]
            if self.x_display is None:
                if self.process.poll() is not None or time.time() > deadline:
                    self.stop()
                    raise TestFailure("weston's XWayland did not listen")
                time.sleep(0.05)

    def scene_views(self):
        """The views of weston's scene graph (with --debug), topmost first: one line each."""
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir, WAYLAND_DISPLAY=self.socket)
        out = subprocess.run(["weston-debug", "scene-graph"], env=env, capture_output=True,
                             text=True, timeout=30).stdout
        return [line.strip() for line in out.splitlines() if line.strip().startswith("View ")]

    def stop(self):
        stop_process(self.process)
        self.log.close()


class XDisplay(Display):
    """An X display the harness did not start (XWayland's), observed with the harness's tools."""

    def __init__(self, name):
        # The compositor starts and stops this server: nothing of the harness's to start.
        self.name = name
        self.xvfb = self.openbox = None

    def override_redirect(self, window):
        return "Override Redirect State: yes" in self.run(["xwininfo", "-id", window])

    def input_rectangles(self, window):
        """How many rectangles the window's input shape holds on the server (none: clicks pass
        through every point of it)."""
        xlib, xext = _xlib(), ctypes.CDLL(ctypes.util.find_library("Xext") or "libXext.so.6")
        xext.XShapeGetRectangles.restype = ctypes.c_void_p
        xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                             ctypes.POINTER(ctypes.c_int),
                                             ctypes.POINTER(ctypes.c_int)]
        connection = xlib.XOpenDisplay(self.name.encode())
        check(connection, f"cannot open display {self.name}")
        try:
            count, ordering = ctypes.c_int(-1), ctypes.c_int(0)
            shape_input = 2
            rectangles = xext.XShapeGetRectangles(connection, int(window, 0), shape_input,
                                                  ctypes.byref(count), ctypes.byref(ordering))
            if rectangles:
                ctypes.CDLL(ctypes.util.find_library("X11")).XFree(ctypes.c_void_p(rectangles))
            return count.value
        finally:
            xlib.XCloseDisplay(connection)

    def window_pixel(self, window, x, y):
        """The colour of one pixel of the window's own contents, as the X server holds them."""
        _, _, width, height = geometry(self, window)
        shot = subprocess.run(["import", "-silent", "-window", window, "-depth", "8", "rgb:-"],
                              env={**os.environ, "DISPLAY": self.name}, capture_output=True,
                              timeout=60)
        data = shot.stdout
        check(len(data) == width * height * 3,
              f"no image of window {window} ({len(data)} bytes): {shot.stderr[-500:]}")
        offset = (y * width + x) * 3
        return tuple(data[offset:offset + 3])

    def stop(self):
        pass


class Sway:
    """sway on its headless backend with no XWayland. sway refuses to run as root, so it runs as
    nobody, with a runtime folder of its own outside the case's private home."""

    def __init__(self, config_lines=()):
        self.folder = tempfile.mkdtemp(prefix="tandemo-sway-")
        shutil.chown(self.folder, "nobody", "nogroup")
        os.chmod(self.folder, 0o700)
        config = os.path.join(self.folder, "config")
        with open(config, "w") as f:
            f.write(f"xwayland disable\noutput HEADLESS-1 resolution {SCREEN[0]}x{SCREEN[1]}\n")
            f.writelines(f"{line}\n" for line in config_lines)
        os.chmod(config, 0o644)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.folder,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_RENDERER": "pixman"}
        self.log_path = os.path.join(self.folder, "sway.log")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sway", "-c",
             config], env=env, stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True)
        # A Wayland client takes an absolute socket path in WAYLAND_DISPLAY as it is.
        self.socket = os.path.join(self.folder, "wayland-1")
        deadline = time.time() + 30
        while not os.path.exists(self.socket):
            if self.process.poll() is not None or time.time() > deadline:
                self.stop()
                raise TestFailure("sway did not start")
            time.sleep(0.05)

    def ipc_socket(self):
        sockets = glob.glob(os.path.join(self.folder, "sway-ipc.*.sock"))
        check(sockets, "sway has no IPC socket")
        return sockets[0]

    def command(self, *words):
        """Runs a sway command over its IPC socket."""
        env = dict(os.environ, SWAYSOCK=self.ipc_socket())
        return subprocess.run(["swaymsg", *words], env=env, capture_output=True, text=True,
                              timeout=30).stdout

    def pixel(self, x, y):
        """The colour of one screen pixel, read with the compositor's screen copy (grim)."""
        env = dict(os.environ, WAYLAND_DISPLAY=self.socket)
        out = subprocess.run(["grim", "-t", "ppm", "-g", f"{x},{y} 1x1", "-"], env=env,
                             capture_output=True, timeout=30, check=True).stdout
        return tuple(out[-3:])

    def stop(self):
        stop_process(self.process)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def applications_menu(folder):
    """A folder of configuration with the menu of every installed application in it. KWin gives
    its privileged protocols and D-Bus interfaces (the screen cast, the emulated-input server) only
    to programs whose desktop file asks for them, which it finds through KDE's service cache; that
    cache indexes the desktop files of the applications menu only, which a desktop session
    installs and a bare root lacks."""
    config = os.path.join(folder, "xdg-config")
    os.makedirs(os.path.join(config, "menus"), exist_ok=True)
    with open(os.path.join(config, "menus", "applications.menu"), "w") as f:
        f.write('<!DOCTYPE Menu PUBLIC "-//freedesktop//DTD Menu 1.0//EN" '
                '"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd">\n'
                "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>"
                "<Include><All/></Include></Menu>\n")
    return config


class KWin:
    """KWin nested in an X server (its seat takes the X server's keys), on the given bus, with its
    own shortcut service. kwin_wayland carries a file capability that this container refuses, so
    a plain copy of it runs."""

    def __init__(self, folder, display, bus):
        self.binary = os.path.join(folder, "kwin_wayland")
        shutil.copyfile(shutil.which("kwin_wayland"), self.binary)
        os.chmod(self.binary, 0o755)
        self.socket = f"wayland-kwin-{os.getpid()}"
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("WAYLAND_", "DBUS_", "XDG_", "QT_"))}
        env.update({"XDG_RUNTIME_DIR": folder, "DISPLAY": display.name,
                    "DBUS_SESSION_BUS_ADDRESS": bus.address, "HOME": folder,
                    "KDE_FULL_SESSION": "true", "XDG_CURRENT_DESKTOP": "KDE",
                    "XDG_CONFIG_DIRS": f"{applications_menu(folder)}:/etc/xdg"})
        self.log_path = os.path.join(folder, "kwin.log")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(
            [self.binary, "--x11-display", display.name, "--socket", self.socket,
             "--width", str(SCREEN[0]), "--height", str(SCREEN[1]), "--no-lockscreen"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.bus = bus
        deadline = time.time() + 60
        while not (os.path.exists(os.path.join(folder, self.socket)) and
                   self._service_running()):
            if self.process.poll() is not None or time.time() > deadline:
                self.stop()
                with open(self.log_path) as f:
                    raise TestFailure(f"kwin did not start: {f.read()[-2000:]}")
            time.sleep(0.1)

    def _service_running(self):
        out = subprocess.run(
            ["gdbus", "call", "--address", self.bus.address, "--dest", "org.freedesktop.DBus",
             "--object-path", "/org/freedesktop/DBus", "--method",
             "org.freedesktop.DBus.NameHasOwner", "org.kde.kglobalaccel"],
            capture_output=True, text=True, timeout=30).stdout
        return "true" in out

    def stop(self):
        stop_process(self.process)
        self.log.close()


def service_log(name):
    """What the last desktop service of that log's name wrote so far."""
    path = [path for path in LOGS if os.path.basename(path) == name][-1]
    with open(path, errors="replace") as f:
        return f.read()


def bus_has_name(bus, name):
    out = subprocess.run(
        ["gdbus", "call", "--address", bus.address, "--dest", "org.freedesktop.DBus",
         "--object-path", "/org/freedesktop/DBus", "--method",
         "org.freedesktop.DBus.NameHasOwner", name],
        capture_output=True, text=True, timeout=30).stdout
    return "true" in out


class Service:
    """One desktop service the case starts itself, with its output in a log file of `folder`."""

    def __init__(self, folder, name, command, env, ready, what, timeout=60):
        self.log_path = os.path.join(folder, f"{name}.log")
        self.log = open(self.log_path, "w")
        LOGS.append(self.log_path)
        self.process = subprocess.Popen(command, env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.time() + timeout
        while not ready():
            if self.process.poll() is not None or time.time() > deadline:
                self.stop()
                with open(self.log_path) as f:
                    raise TestFailure(f"{what} did not start: {f.read()[-2000:]}")
            time.sleep(0.1)

    def stop(self):
        stop_process(self.process)
        self.log.close()


def desktop_services_env(folder, bus, desktop, wayland_socket=None):
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("WAYLAND_", "DBUS_", "XDG_", "QT_", "GDK_", "DISPLAY"))}
    env.update({"XDG_RUNTIME_DIR": folder, "HOME": folder, "DBUS_SESSION_BUS_ADDRESS": bus.address,
                "XDG_CURRENT_DESKTOP": desktop})
    if wayland_socket:
        env["WAYLAND_DISPLAY"] = wayland_socket
    return env


def start_pipewire(session, folder, bus):
    """PipeWire and its session manager on the case's bus: the screen-cast streams of the
    remote-desktop sessions go through it."""
    env = desktop_services_env(folder, bus, "")
    pipewire = session.add(Service(folder, "pipewire", ["pipewire"], env,
                                   lambda: os.path.exists(os.path.join(folder, "pipewire-0")),
                                   "pipewire"))
    # Nothing outside tells when the session manager is ready; streams wait for it themselves.
    session.add(Service(folder, "wireplumber", ["wireplumber"], env, lambda: True, "wireplumber"))
    return pipewire


def start_portal(session, folder, bus, desktop, backend, backend_name, wayland_socket, env=None):
    """The desktop portal's backend for `desktop` on the compositor, then its front end (which
    is returned)."""
    backend_env = desktop_services_env(folder, bus, desktop, wayland_socket)
    backend_env.update(env or {})
    session.add(Service(folder, os.path.basename(backend), [backend], backend_env,
                        lambda: bus_has_name(bus, backend_name), backend))
    return session.add(Service(folder, "xdg-desktop-portal", ["/usr/libexec/xdg-desktop-portal"],
                               desktop_services_env(folder, bus, desktop, wayland_socket),
                               lambda: bus_has_name(bus, "org.freedesktop.portal.Desktop"),
                               "xdg-desktop-portal"))


def portal_sessions(bus):
    """The object paths of the program's open portal sessions."""
    out = subprocess.run(
        ["gdbus", "introspect", "--address", bus.address, "--dest",
         "org.freedesktop.portal.Desktop", "--object-path", "/org/freedesktop/portal/desktop",
         "--recurse", "--only-properties"], capture_output=True, text=True, timeout=30).stdout
    return [line.split()[1] for line in out.splitlines()
            if line.strip().startswith("node /org/freedesktop/portal/desktop/session/") and
            "/tandemo" in line]


class Probe:
    """The full-screen native Wayland window that logs the input it receives (with `x_display`
    instead, the same window as a native client of that X display)."""

    def __init__(self, folder, wayland_socket=None, times=False, x_display=None):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("WAYLAND_", "DISPLAY", "GDK_"))}
        env.update({"XDG_RUNTIME_DIR": folder, "NO_AT_BRIDGE": "1"})
        if x_display:
            env.update({"DISPLAY": x_display, "GDK_BACKEND": "x11"})
        else:
            env.update({"WAYLAND_DISPLAY": wayland_socket, "GDK_BACKEND": "wayland"})
        self.log_path = os.path.join(folder, "probe.log")
        self.log = open(self.log_path, "w")
        LOGS.append(self.log_path)
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                              "wayland_probe.py")] +
            (["--times"] if times else []),
            env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.wait_for(lambda words: words[0] == "ready", "the probe window", timeout=60)

    def lines(self):
        with open(self.log_path) as f:
            return [line.split() for line in f if line.strip()]

    def wait_for(self, matches, what, timeout=30):
        deadline = time.time() + timeout
        while True:
            for words in self.lines():
                if words and matches(words):
                    return words
            if self.process.poll() is not None or time.time() > deadline:
                raise TestFailure(f"the probe window never saw {what}: {self.lines()[-20:]}")
            time.sleep(0.05)

    def stop(self):
        stop_process(self.process)
        self.log.close()


# The test build's prelude for the program's pages, answering the consent prompt with Allow
# where the test cannot click: a script's click is no user's, so it gives the answer itself, again
# until the program takes it (an allow in the prompt's first second does not count).
ALLOWING_PRELUDE = APP_PRELUDE + """
if (location.pathname === '/ask.html')
  setInterval(() => window.__tandemoInvoke &&
      Promise.resolve(window.__tandemoInvoke('answer_ask', {allow: true})).catch(() => {}), 200);
"""


def remote_input_arrives(chat, helper, probe, bus, allow=None):
    """Consent, control start, then a move, a click, a key and a wheel turn through the page's
    input messages, each seen by the native probe window (or the one `probe()` opens once the
    desktop let the input in); ending control closes the portal session. `allow()` answers the
    prompt where its page does not."""
    chat.run("ask('ask', 'Ada')")
    if allow:
        allow()
    check(chat.wait("ask", timeout=90)["value"] is True, "askPermission must resolve true "
          f"once the desktop let input in: {helper.stderr()[-2000:]}")
    if callable(probe):
        probe = probe()
    check(len(portal_sessions(bus)) == 1, f"portal sessions: {portal_sessions(bus)}")
    chat.run("helper().sessionStarted('Ada')")
    chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    check(REFUSAL not in helper.stderr(), helper.stderr()[-2000:])

    # The probe covers the primary monitor, whose pixels are the screen's.
    width, height = SCREEN
    # A harmless key and move first: the desktop's new virtual devices deliver their first event
    # as the probe's gaining the keyboard and the pointer, not as a press or a motion.
    chat.run("input({t: 'key', code: 'ShiftLeft', down: true});"
             "input({t: 'key', code: 'ShiftLeft', down: false});"
             "input({t: 'move', x: 0.5, y: 0.5})")
    probe.wait_for(lambda w: w[0] in ("enter", "motion"), "the pointer")
    # Under load the warm-up's Shift can reach the probe as held in the keyboard's enter while its
    # release came before the focus did, and the probe's toolkit then keeps Shift down. One more
    # press and release, now that the probe has the keyboard, leaves Shift up.
    chat.run("input({t: 'key', code: 'ShiftLeft', down: true});"
             "input({t: 'key', code: 'ShiftLeft', down: false})")
    chat.run("input({t: 'move', x: 0.25, y: 0.5})")
    x, y = round(0.25 * (width - 1)), round(0.5 * (height - 1))
    probe.wait_for(lambda w: w[0] == "motion" and abs(int(w[1]) - x) <= 1 and
                   abs(int(w[2]) - y) <= 1, f"a move to ({x}, {y})")
    chat.run("input({t: 'down', b: 0}); input({t: 'up', b: 0})")
    probe.wait_for(lambda w: w[0] == "press" and w[1] == "1", "a left-button press")
    probe.wait_for(lambda w: w[0] == "release" and w[1] == "1", "a left-button release")
    chat.run("input({t: 'key', code: 'KeyA', down: true}); input({t: 'key', code: 'KeyA', "
             "down: false})")
    probe.wait_for(lambda w: w == ["key", "a"], "the key a")
    chat.run("input({t: 'wheel', dx: 0, dy: 2})")
    probe.wait_for(lambda w: w[0] == "scroll" and (w[1] == "down" or float(w[3]) > 0),
                   "a wheel turn down")
    chat.run("input({t: 'text', s: 'ok'})")
    probe.wait_for(lambda w: w == ["key", "k"], "the text's last letter")
    check([w[1] for w in probe.lines() if w[0] == "key"][-2:] == ["o", "k"], "the text 'ok'")
    # A character the layout lacks cannot go through the portal: the log says so, and nothing
    # of that text arrives before the key sent after it.
    chat.run("input({t: 'text', s: 'n\u00e9'}); input({t: 'key', code: 'KeyB', down: true});"
             "input({t: 'key', code: 'KeyB', down: false})")
    helper.wait_for_stderr('has no key for "\u00e9"; the text was not typed')
    probe.wait_for(lambda w: w == ["key", "b"], "the key b")
    check([w[1] for w in probe.lines() if w[0] == "key"][-2:] == ["k", "b"],
          f"part of a text the layout cannot type arrived: {probe.lines()[-6:]}")

    chat.run("helper().sessionEnded()")
    wait_until(lambda: not portal_sessions(bus), "the portal session closes with control",
               show=lambda: portal_sessions(bus))
    check(helper.alive(), "the program ended")


def start_on_weston(session, binary):
    """The program on a headless weston: its Wayland backend, and no X display to fall back on."""
    chat = Chat(session)
    weston = session.add(Weston(session.home))
    env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": APP_PRELUDE, "GDK_BACKEND": "wayland",
           "WAYLAND_DISPLAY": weston.socket}
    helper = session.add(Helper(binary, NoXDisplay(), session.home, TRUSTED, env))
    HELPERS.append(helper)
    chat.wait("loaded", timeout=60)
    return chat, helper


def start_on_sway(session, binary):
    chat = Chat(session)
    sway = session.add(Sway())
    env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": APP_PRELUDE, "GDK_BACKEND": "wayland",
           "WAYLAND_DISPLAY": sway.socket}
    helper = session.add(Helper(binary, NoXDisplay(), session.home, TRUSTED, env))
    HELPERS.append(helper)
    chat.wait("loaded", timeout=60)
    return chat, helper, sway


def wlroots_input_arrives(chat, helper, probe, sway):
    """Consent and control start on a wlroots compositor, then a move, a click, a key, a wheel
    turn and texts through the page's input messages, each seen by the native probe window."""
    chat.run("ask('ask', 'Ada')")
    check(chat.wait("ask", timeout=90)["value"] is True,
          f"askPermission must resolve true on sway: {helper.stderr()[-2000:]}")
    chat.run("helper().sessionStarted('Ada')")
    chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    check(REFUSAL not in helper.stderr(), helper.stderr()[-2000:])
    width, height = SCREEN
    # The pointer's first move brings it onto the probe, which takes the keyboard with it.
    chat.run("input({t: 'move', x: 0.5, y: 0.5})")
    probe.wait_for(lambda w: w[0] in ("enter", "motion"), "the pointer")
    chat.run("input({t: 'move', x: 0.25, y: 0.5})")
    x, y = round(0.25 * (width - 1)), round(0.5 * (height - 1))
    probe.wait_for(lambda w: w[0] == "motion" and abs(int(w[1]) - x) <= 1 and
                   abs(int(w[2]) - y) <= 1, f"a move to ({x}, {y})")
    chat.run("input({t: 'down', b: 0}); input({t: 'up', b: 0})")
    probe.wait_for(lambda w: w[0] == "press" and w[1] == "1", "a left-button press")
    probe.wait_for(lambda w: w[0] == "release" and w[1] == "1", "a left-button release")
    chat.run("input({t: 'key', code: 'KeyA', down: true}); input({t: 'key', code: 'KeyA', "
             "down: false})")
    probe.wait_for(lambda w: w == ["key", "a"], "the key a")
    # Shift held by the peer gives the capital, as on a local keyboard.
    chat.run("input({t: 'key', code: 'ShiftLeft', down: true});"
             "input({t: 'key', code: 'KeyQ', down: true}); input({t: 'key', code: 'KeyQ', "
             "down: false}); input({t: 'key', code: 'ShiftLeft', down: false})")
    probe.wait_for(lambda w: w == ["key", "Q"], "Shift and q")
    chat.run("input({t: 'wheel', dx: 0, dy: 2})")
    probe.wait_for(lambda w: w[0] == "scroll" and (w[1] == "down" or float(w[3]) > 0),
                   "a wheel turn down")
    # The keyboard's keymap is the program's own: characters of any layout are typed.
    chat.run("input({t: 'text', s: 'n\u00e9\u20ac'})")
    probe.wait_for(lambda w: w == ["key", "EuroSign"], "the text's last character")
    check([w[1] for w in probe.lines() if w[0] == "key"][-3:] == ["n", "eacute", "EuroSign"],
          f"the text 'n\u00e9\u20ac': {probe.lines()[-6:]}")
    check(helper.alive(), "the program ended")


def case_wlroots_input(session, binary):
    """On sway, which has no remote-desktop portal, the program's consent prompt lets the peer's
    input in through the compositor's virtual pointer and keyboard, and it reaches a native
    Wayland window."""
    chat = Chat(session)
    sway = session.add(Sway())
    env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": ALLOWING_PRELUDE, "GDK_BACKEND": "wayland",
           "WAYLAND_DISPLAY": sway.socket}
    helper = session.add(Helper(binary, NoXDisplay(), session.home, TRUSTED, env))
    HELPERS.append(helper)
    chat.wait("loaded", timeout=60)
    probe = session.add(Probe(session.home, sway.socket))
    wlroots_input_arrives(chat, helper, probe, sway)


def case_sway_stop_key(session, binary):
    """On sway the stop key is a binding the program adds over sway's IPC while control runs: the
    banner names it, Ctrl+Alt+S typed into sway (by another keyboard than the peer's) stops
    everything while the peer holds Shift, Super or both, and after each stop the binding is gone:
    the same keys reach the focused window again."""
    chat = Chat(session)
    sway = session.add(Sway())
    env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": ALLOWING_PRELUDE, "GDK_BACKEND": "wayland",
           "WAYLAND_DISPLAY": sway.socket, "SWAYSOCK": sway.ipc_socket()}
    helper = session.add(Helper(binary, NoXDisplay(), session.home, TRUSTED, env))
    HELPERS.append(helper)
    chat.wait("loaded", timeout=60)
    probe = session.add(Probe(session.home, sway.socket))
    width, height = SCREEN

    def type_stop_key():
        subprocess.run(["wtype", "-M", "ctrl", "-M", "alt", "s", "-m", "alt", "-m", "ctrl"],
                       env=dict(os.environ, WAYLAND_DISPLAY=sway.socket, XDG_RUNTIME_DIR=sway.folder),
                       check=True, timeout=30)

    # Each round: what the peer holds, and whether sway's configuration is reloaded meanwhile
    # (any keyboard can ask for that, the peer's too), which drops run-time bindings.
    for round_, (name, codes, reload) in enumerate([
            ("nothing", [], False), ("Shift", ["ShiftLeft"], False), ("Super", ["MetaLeft"], False),
            ("Shift and Super", ["ShiftLeft", "MetaLeft"], False), ("a reload", [], True)]):
        stops = chat.count("stop-hook")
        asks = chat.count("ask")
        chat.run("ask('ask', 'Ada')")
        check(chat.wait("ask", since=asks, timeout=90)["value"] is True,
              f"{name}: not allowed: {helper.stderr()[-2000:]}")
        banners = app_pages(chat, "banner.html")
        chat.run("helper().sessionStarted('Ada')")
        banner = chat.wait("app-page", timeout=30, since=banners,
                           where=lambda r: r.get("page") == "banner.html")
        check(banner.get("hint") == "Ctrl+Alt+S also stops", f"{name}: banner: {banner}")
        if round_ == 0:
            # The new virtual pointer's first move comes as the probe's gaining the pointer.
            chat.run("input({t: 'move', x: 0.5, y: 0.5})")
            probe.wait_for(lambda w: w[0] in ("enter", "motion"), "the pointer")
        held = "".join(f"input({{t: 'key', code: '{code}', down: true}});" for code in codes)
        # The keys held, then a move: a move the probe sees means sway has the keys down.
        x = 0.2 + 0.1 * round_
        chat.run(held + f"input({{t: 'move', x: {x}, y: 0.5}})")
        px, py = round(x * (width - 1)), round(0.5 * (height - 1))
        probe.wait_for(lambda w: w[0] == "motion" and abs(int(w[1]) - px) <= 1 and
                       abs(int(w[2]) - py) <= 1, f"{name}: the move after the held keys")
        keys_before = [w for w in probe.lines() if w[0] == "key"]
        if reload:
            reloads = sway.command("reload")
            check('"success": true' in reloads, f"sway's reload: {reloads}")
            # The program binds again when sway tells it of the reload, a moment later: the
            # keys are typed until they stop control.
            def typed_and_stopped():
                type_stop_key()
                return chat.count("stop-hook") > stops
            wait_until(typed_and_stopped, f"{name}: Ctrl+Alt+S stops control", timeout=30)
        else:
            type_stop_key()
            wait_until(lambda: chat.count("stop-hook") > stops,
                       f"{name}: Ctrl+Alt+S stops control", timeout=30)
            check([w for w in probe.lines() if w[0] == "key" and w[1] == "s"] ==
                  [w for w in keys_before if w[1] == "s"],
                  f"{name}: the bound keys reached the window: {probe.lines()[-6:]}")
        # Unbound when control ended: the keys go to the focused window like any others.
        seen = len([w for w in probe.lines() if w == ["key", "s"]])
        type_stop_key()
        probe.wait_for(lambda w, n=seen: len([v for v in probe.lines() if v == ["key", "s"]]) > n,
                       f"{name}: Ctrl+Alt+S in the window once control ended")
        check(chat.count("stop-hook") == stops + 1, f"{name}: stopped again without control")
    check(helper.alive(), "the program ended")


def case_x11_backend_under_wayland(session, binary):
    """GDK's X11 backend inside a Wayland session reaches only XWayland: control is refused as on
    the Wayland backend, with no prompt, and the log says why."""
    chat = Chat(session)
    weston = session.add(Weston(session.home, xwayland=True))
    env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": APP_PRELUDE, "GDK_BACKEND": "x11",
           "WAYLAND_DISPLAY": weston.socket}
    helper = session.add(Helper(binary, XDisplay(weston.x_display), session.home, TRUSTED, env))
    HELPERS.append(helper)
    chat.wait("loaded", timeout=60)
    chat.run("ask('ask', 'Ada')")
    check(chat.wait("ask")["value"] is False, "askPermission must resolve false")
    helper.wait_for_stderr(REFUSAL)
    check(app_pages(chat, "ask.html") == 0, "a consent prompt opened")


def case_kde_stop_key(session, binary):
    """On KWin the stop key goes through KDE's shortcut service: sharing registers it (the banner
    hints at it), and Ctrl+Alt+S typed into the compositor stops everything."""
    chat = Chat(session)
    display = session.add(Display(*SCREEN, window_manager=False))
    bus = session.add(SessionBus(os.path.join(session.home, "kde-bus")))
    kwin = session.add(KWin(session.home, display, bus))
    env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": APP_PRELUDE, "GDK_BACKEND": "wayland",
           "WAYLAND_DISPLAY": kwin.socket, "DBUS_SESSION_BUS_ADDRESS": bus.address}
    helper = session.add(Helper(binary, NoXDisplay(), session.home, TRUSTED, env))
    HELPERS.append(helper)
    chat.wait("loaded", timeout=60)

    chat.run("helper().sharingStarted('Bob')")
    banner = chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    check(banner.get("hint") == "Ctrl+Alt+S also stops", f"banner: {banner}")
    check("could not be registered" not in helper.stderr(), "the stop key was not registered")

    display.run(["xdotool", "mousemove", "--sync", str(SCREEN[0] // 2), str(SCREEN[1] // 2)])
    display.run(["xdotool", "key", "ctrl+alt+s"])
    chat.wait("stop-hook", timeout=30)
    check(helper.alive(), "the program ended")


def case_kde_stop_key_held_modifiers(session, binary):
    """On KWin, Ctrl+Alt+S typed into the compositor stops control while the peer holds Shift,
    Super or both through the page's input: KDE's shortcut service matches modifiers exactly."""
    chat = Chat(session)
    kwin, bus, env = kde_portal_desktop(session, session.home)
    helper = start_on_portal_desktop(session, binary, chat, env)
    probe = session.add(Probe(session.home, kwin.socket))
    width, height = SCREEN
    for round_, (name, codes) in enumerate([("Shift", ["ShiftLeft"]), ("Super", ["MetaLeft"]),
                                            ("Shift and Super", ["ShiftLeft", "MetaLeft"])]):
        stops = chat.count("stop-hook")
        asks = chat.count("ask")
        chat.run("ask('ask', 'Ada')")
        if chat.wait("ask", since=asks, timeout=90)["value"] is not True:
            raise TestFailure(f"{name}: not allowed: {helper.stderr()[-2000:]}")
        chat.run("helper().sessionStarted('Ada')")
        wait_until(lambda: len(portal_sessions(bus)) == 1, f"{name}: the portal session")
        # A move first: the desktop's new virtual pointer delivers its first event as the
        # probe's gaining the pointer.
        chat.run("input({t: 'move', x: 0.5, y: 0.5})")
        probe.wait_for(lambda w: w[0] in ("enter", "motion"), f"{name}: the pointer")
        held = "".join(f"input({{t: 'key', code: '{code}', down: true}});" for code in codes)
        # The keys held, then moves that keep the peer active: the moves come after the keys,
        # so a move seen by the probe means the compositor has the keys down.
        x = 0.2 + 0.1 * round_
        chat.run(held + f"input({{t: 'move', x: {x}, y: 0.5}});"
                 "window.__moves = setInterval(() => input({t: 'move', x: 0.6, y: 0.5}), 1000)")
        px, py = round(x * (width - 1)), round(0.5 * (height - 1))
        probe.wait_for(lambda w: w[0] == "motion" and abs(int(w[1]) - px) <= 1 and
                       abs(int(w[2]) - py) <= 1, f"{name}: the move after the held keys")
        kwin.display.run(["xdotool", "mousemove", "--sync", str(width // 2), str(height // 2)])
        kwin.display.run(["xdotool", "key", "ctrl+alt+s"])
        wait_until(lambda: chat.count("stop-hook") > stops,
                   f"{name}: Ctrl+Alt+S stops control with the held keys", timeout=30)
        chat.run("clearInterval(window.__moves)")
        wait_until(lambda: not portal_sessions(bus), f"{name}: the portal session closes",
                   timeout=30)
    check(helper.alive(), "the program ended")


STOP_HINT = "Ctrl+Alt+S also stops"


def banner_hint_shown(chat, since_pages):
    """Whether the banner that loaded after `since_pages` banner loads hints at the stop key now
    (its latest report says so)."""
    pages = [r for r in chat.server.matching(
        lambda r: r.get("tag") == "app-page" and r.get("page") == "banner.html")][since_pages:]
    if not pages:
        return False
    token = pages[-1]["token"]
    reports = [pages[-1]] + [r for r in chat.server.matching(
        lambda r: r.get("tag") == "banner-text" and r.get("token") == token)]
    return reports[-1].get("hint") == STOP_HINT


def stop_key_sessions(bus):
    """The object paths of the portal's shortcut sessions the program holds (the program names
    them "stopkey…")."""
    out = subprocess.run(
        ["gdbus", "introspect", "--address", bus.address, "--dest",
         "org.freedesktop.portal.Desktop", "--object-path", "/org/freedesktop/portal/desktop",
         "--recurse", "--only-properties"], capture_output=True, text=True, timeout=30).stdout
    return [line.split()[1] for line in out.splitlines()
            if line.strip().startswith("node /org/freedesktop/portal/desktop/session/") and
            "/stopkey" in line]


def portal_offers_shortcuts(bus):
    """Whether the portal offers its shortcuts to a program that registers its id (the host
    registry came with xdg-desktop-portal 1.19)."""
    def has(interface):
        out = subprocess.run(
            ["gdbus", "introspect", "--address", bus.address, "--dest",
             "org.freedesktop.portal.Desktop", "--object-path", "/org/freedesktop/portal/desktop"],
            capture_output=True, text=True, timeout=30).stdout
        return f"interface {interface} " in out
    return has("org.freedesktop.portal.GlobalShortcuts") and \
        has("org.freedesktop.host.portal.Registry")


def portal_bind_and_close(bus, app_id, trigger):
    """Binds `trigger` through the portal's shortcuts for `app_id`, on a connection of this test's
    own, and closes the session again: what an earlier session of the program leaves behind."""
    from gi.repository import Gio, GLib
    connection = Gio.DBusConnection.new_for_address_sync(
        bus.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    name, path = "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop"
    sender = connection.get_unique_name()[1:].replace(".", "_")

    def call(interface, method, parameters, reply=None):
        return connection.call_sync(name, path, interface, method, parameters,
                                    GLib.VariantType(reply) if reply else None,
                                    Gio.DBusCallFlags.NONE, 10000, None)

    def answer(token, interface, method, parameters):
        answers = []
        request = f"{path}/request/{sender}/{token}"
        subscription = connection.signal_subscribe(
            None, "org.freedesktop.portal.Request", "Response", request, None,
            Gio.DBusSignalFlags.NONE, lambda *args: answers.append(args[5].unpack()))
        call(interface, method, parameters, "(o)")
        deadline = time.time() + 30
        while not answers:
            check(time.time() < deadline, f"the portal did not answer {method}")
            GLib.MainContext.default().iteration(False)
            time.sleep(0.01)
        connection.signal_unsubscribe(subscription)
        return answers[0]

    try:
        call("org.freedesktop.host.portal.Registry", "Register",
             GLib.Variant("(sa{sv})", (app_id, {})))
        shortcuts = "org.freedesktop.portal.GlobalShortcuts"
        code, results = answer("leftover1", shortcuts, "CreateSession", GLib.Variant(
            "(a{sv})", ({"handle_token": GLib.Variant("s", "leftover1"),
                         "session_handle_token": GLib.Variant("s", "leftover")},)))
        check(code == 0, f"no shortcut session: {code} {results}")
        handle = results["session_handle"]
        code, results = answer("leftover2", shortcuts, "BindShortcuts", GLib.Variant(
            "(oa(sa{sv})sa{sv})",
            (handle, [(trigger, {"description": GLib.Variant("s", "Stop"),
                                 "preferred_trigger": GLib.Variant("s", trigger)})], "",
             {"handle_token": GLib.Variant("s", "leftover2")})))
        check([s[0] for s in results.get("shortcuts", [])] == [trigger],
              f"the portal did not bind {trigger}: {code} {results}")
        connection.call_sync(name, handle, "org.freedesktop.portal.Session", "Close", None, None,
                             Gio.DBusCallFlags.NONE, 10000, None)
    finally:
        connection.close_sync(None)


def press_until_stopped(chat, stops, press, what, timeout=30):
    """Types the stop key, again each second, until the page's stop hook has run once more than
    `stops` times."""
    deadline = time.time() + timeout
    while chat.count("stop-hook") <= stops:
        check(time.time() < deadline, f"timed out waiting for {what}")
        press()
        pressed = time.time()
        while chat.count("stop-hook") <= stops and time.time() < pressed + 1:
            time.sleep(0.05)


def case_kde_portal_stop_key(session, binary):
    """On KDE, whose portal offers its shortcuts, the stop key goes through the portal, though
    KDE's own shortcut service runs too: sharing binds Ctrl+Alt+S there, the key typed into the
    compositor stops everything, and the binding goes with the sharing. KDE keeps a portal
    binding after its session closes, in its shortcut service under the program's id, where it
    would hold the key against everyone: one left by an earlier session does not stop the next
    binding, the key reaches the focused window once sharing ends, and where the portal has gone
    the program's own registration with the shortcut service gets the key."""
    chat = Chat(session)
    kwin, bus, env = kde_portal_desktop(session, session.home)
    if not portal_offers_shortcuts(bus):
        raise TestSkipped("this desktop portal offers no shortcuts to a program known by its "
                          "registered id (the host registry came with xdg-desktop-portal 1.19)")
    helper = start_on_portal_desktop(session, binary, chat, env)
    # Opened last: the window with the keyboard once nothing holds the key.
    probe = session.add(Probe(session.home, kwin.socket))
    # The program has written its desktop file, by which the portal knows its id.
    portal_bind_and_close(bus, "app.tandemo.helper", "CTRL+ALT+s")
    width, height = SCREEN

    def key_reaches_the_probe(what):
        # A click in the corner, where nothing of the program's lies, gives the probe the
        # keyboard back.
        kwin.display.run(["xdotool", "mousemove", "--sync", "5", str(height - 5), "click", "1"])
        probe.wait_for(lambda w: w[0] == "press", f"{what}: the click", timeout=30)
        keys = sum(1 for w in probe.lines() if w == ["key", "s"])
        kwin.display.run(["xdotool", "key", "ctrl+alt+s"])
        wait_until(lambda: sum(1 for w in probe.lines() if w == ["key", "s"]) > keys,
                   f"{what}: Ctrl+Alt+S reaches the focused window, nothing holds it",
                   timeout=30, show=lambda: probe.lines()[-5:])

    for round_ in ("first", "second", "portal gone"):
        if round_ == "portal gone":
            kwin.portal.stop()
            wait_until(lambda: not bus_has_name(bus, "org.freedesktop.portal.Desktop"),
                       "the portal leaves the bus")
        pages = app_pages(chat, "banner.html")
        stops = chat.count("stop-hook")
        chat.run("helper().sharingStarted('Bob')")
        chat.wait("app-page", since=pages, timeout=30,
                  where=lambda r: r.get("page") == "banner.html")
        if round_ != "portal gone":
            wait_until(lambda: len(stop_key_sessions(bus)) == 1,
                       f"{round_}: the program's shortcut session on the portal",
                       show=lambda: stop_key_sessions(bus))
        else:
            wait_until(lambda: banner_hint_shown(chat, pages),
                       f"{round_}: the banner hints at the key KDE's service gave",
                       show=lambda: helper.stderr()[-1500:])
        # KDE binds at once, with no dialog; the key is typed again until it stops everything,
        # for the bind's answer may still be on its way. KDE matches modifiers exactly: the key
        # stops with a Shift held as well (a peer's, say).
        keys = "ctrl+alt+shift+s" if round_ == "second" else "ctrl+alt+s"
        kwin.display.run(["xdotool", "mousemove", "--sync", str(width // 2), str(height // 2)])
        press_until_stopped(chat, stops, lambda: kwin.display.run(["xdotool", "key", keys]),
                            f"{round_}: {keys} stops everything")
        if round_ != "portal gone":
            wait_until(lambda: not stop_key_sessions(bus),
                       f"{round_}: the shortcut session closes with the sharing",
                       show=lambda: stop_key_sessions(bus))
        key_reaches_the_probe(round_)
    check("could not be registered" not in helper.stderr(), helper.stderr()[-2000:])
    check(helper.alive(), "the program ended")


class KdeDialogAnswerer:
    """Answers each of the KDE portal's remote-control dialogs ("Remote control requested", which
    KDE 6 shows on every session's start) with Share, at the keyboard as a user would: its default
    button takes Return. A KWin script of the case's own writes each window that gains or loses
    the focus into KWin's log, which this watches. KDE 5 shows no dialog; nothing is pressed
    there."""

    DIALOG = "Remote control requested"

    def __init__(self, kwin, bus, folder):
        self.kwin = kwin
        script = os.path.join(folder, "report-windows.js")
        with open(script, "w") as f:
            f.write("var activated = workspace.windowActivated || workspace.clientActivated;\n"
                    "var removed = workspace.windowRemoved || workspace.clientRemoved;\n"
                    "activated.connect(function (w) { if (w) print('focus: ' + w.caption); });\n"
                    "removed.connect(function (w) { print('gone: ' + w.caption); });\n")
        loaded = subprocess.run(
            ["gdbus", "call", "--address", bus.address, "--dest", "org.kde.KWin",
             "--object-path", "/Scripting", "--method", "org.kde.kwin.Scripting.loadScript",
             script, "tandemo-report-windows"], capture_output=True, text=True, timeout=30)
        number = loaded.stdout.strip().strip("(),")
        check(loaded.returncode == 0 and number.isdigit(),
              f"KWin did not load the script: {loaded.stderr}")
        # Starts the scripts loaded and not yet running (KWin 5 and 6 name a script's own object
        # differently).
        subprocess.run(["gdbus", "call", "--address", bus.address, "--dest", "org.kde.KWin",
                        "--object-path", "/Scripting", "--method", "org.kde.kwin.Scripting.start"],
                       capture_output=True, timeout=30, check=True)
        self.answered = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._answer, daemon=True)
        self.thread.start()

    def _count(self, what):
        with open(self.kwin.log_path, errors="replace") as f:
            return f.read().count(f"{what}: {self.DIALOG}")

    def _answer(self):
        while not self.stopping.wait(0.1):
            if self._count("focus") <= self.answered:
                continue
            # The nested KWin takes the X server's keys while the pointer is over its window.
            gone = self._count("gone")
            self.kwin.display.run(["xdotool", "mousemove", "--sync", "5", "5"])
            self.kwin.display.run(["xdotool", "key", "Return"])
            # A dialog that took the key before it was ready for it is still there: again.
            deadline = time.time() + 3
            while self._count("gone") == gone and time.time() < deadline:
                if self.stopping.wait(0.1):
                    return
            if self._count("gone") > gone:
                self.answered += 1

    def stop(self):
        self.stopping.set()
        self.thread.join(timeout=30)


def case_kde_held_keys_released(session, binary):
    """On KWin, the keys the peer holds through the page's input go up, sent by the program
    through its libei devices, when the peer falls silent while in control (the portal session is
    still open then: KWin itself lets go of a removed device's keys); and they go up when the
    local user stops control with Ctrl+Alt+S, after which the portal session closes."""
    chat = Chat(session)
    kwin, bus, env = kde_portal_desktop(session, session.home)
    helper = start_on_portal_desktop(session, binary, chat, env)
    probe = session.add(Probe(session.home, kwin.socket))
    chat.run("ask('ask', 'Ada')")
    check(chat.wait("ask", timeout=90)["value"] is True,
          f"not allowed: {helper.stderr()[-2000:]}")
    chat.run("helper().sessionStarted('Ada')")
    chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    # The desktop's new devices deliver their first events as the probe's gaining the keyboard
    # and the pointer.
    chat.run("input({t: 'key', code: 'ShiftLeft', down: true});"
             "input({t: 'key', code: 'ShiftLeft', down: false});"
             "input({t: 'move', x: 0.5, y: 0.5})")
    probe.wait_for(lambda w: w[0] in ("enter", "motion"), "the pointer")

    def hold_shift_and_a(x):
        # A move after the keys: once the probe sees it, the compositor has the keys down.
        chat.run("input({t: 'key', code: 'ShiftLeft', down: true});"
                 f"input({{t: 'key', code: 'KeyA', down: true}}); input({{t: 'move', x: {x}, "
                 "y: 0.5})")
        px, py = round(x * (SCREEN[0] - 1)), round(0.5 * (SCREEN[1] - 1))
        since = len(probe.lines())
        wait_until(lambda: any(w[0] == "motion" and abs(int(w[1]) - px) <= 1 and
                               abs(int(w[2]) - py) <= 1 for w in probe.lines()[since:]),
                   f"the move to {px} after the held keys", show=lambda: probe.lines()[-10:])
        check(["key", "A"] in probe.lines()[since:], f"Shift and A not held: {probe.lines()[-10:]}")
        return len(probe.lines())

    def released(since):
        lines = probe.lines()[since:]
        return ["keyup", "Shift_L"] in lines and (["keyup", "a"] in lines or
                                                  ["keyup", "A"] in lines)

    held_until = hold_shift_and_a(0.3)
    wait_until(lambda: released(held_until), "the held keys go up when the peer falls silent",
               timeout=60, show=lambda: probe.lines()[held_until:][-10:])
    check(len(portal_sessions(bus)) == 1 and chat.count("stop-hook") == 0,
          "control did not go on after the silent peer's keys were released")

    held_until = hold_shift_and_a(0.4)
    kwin.display.run(["xdotool", "mousemove", "--sync", str(SCREEN[0] // 2),
                      str(SCREEN[1] // 2)])
    kwin.display.run(["xdotool", "key", "ctrl+alt+s"])
    chat.wait("stop-hook", timeout=30)
    wait_until(lambda: released(held_until), "the held keys go up when control stops",
               timeout=30, show=lambda: probe.lines()[held_until:][-10:])
    wait_until(lambda: not portal_sessions(bus), "the portal session closes after the release",
               show=lambda: portal_sessions(bus))
    check(helper.alive(), "the program ended")


def kde_portal_desktop(session, folder):
    """Nested KWin with PipeWire and KDE's portal on a bus of their own: the KWin, the bus, and
    the environment that puts the program on them (a page prelude allowing control)."""
    display = session.add(Display(*SCREEN, window_manager=False))
    bus = session.add(SessionBus(os.path.join(folder, "kde-bus")))
    start_pipewire(session, folder, bus)
    kwin = session.add(KWin(folder, display, bus))
    kwin.display = display
    kwin.portal = start_portal(session, folder, bus, "KDE",
                               "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde",
                               "org.freedesktop.impl.portal.desktop.kde", kwin.socket,
                               {"QT_QPA_PLATFORM": "wayland"})
    kwin.dialogs = session.add(KdeDialogAnswerer(kwin, bus, folder))
    env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": ALLOWING_PRELUDE, "GDK_BACKEND": "wayland",
           "WAYLAND_DISPLAY": kwin.socket, "DBUS_SESSION_BUS_ADDRESS": bus.address}
    return kwin, bus, env


def start_on_portal_desktop(session, binary, chat, env):
    """The program on a portal desktop's Wayland display only, with its chat page loaded."""
    helper = session.add(Helper(binary, NoXDisplay(), session.home, TRUSTED, env))
    HELPERS.append(helper)
    chat.wait("loaded", timeout=60)
    return helper


def case_kde_portal_input(session, binary):
    """On KWin, remote input goes through KDE's remote-desktop portal (no dialog of its own)."""
    chat = Chat(session)
    folder = session.home
    kwin, bus, env = kde_portal_desktop(session, folder)
    helper = start_on_portal_desktop(session, binary, chat, env)
    # Opened last, so that it lies above the program's main window and has the keyboard.
    probe = session.add(Probe(folder, kwin.socket))
    remote_input_arrives(chat, helper, probe, bus)


def case_kde_portal_gone(session, binary):
    """On KWin, the portal's front end ending in the middle of a control session stops
    everything, with the reason in the log, as the desktop's own close of the session does."""
    chat = Chat(session)
    folder = session.home
    kwin, bus, env = kde_portal_desktop(session, folder)
    helper = start_on_portal_desktop(session, binary, chat, env)
    chat.run("ask('ask', 'Ada')")
    if chat.wait("ask", timeout=90)["value"] is not True:
        raise TestFailure("askPermission must resolve true once the desktop let input in: "
                          f"{helper.stderr()[-2000:]}")
    chat.run("helper().sessionStarted('Ada')")
    chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    kwin.portal.stop()
    helper.wait_for_stderr("Remote control stopped: the desktop withdrew the peer's input (the "
                           "desktop portal went away)", timeout=60)
    chat.wait("stop-hook", timeout=30)
    check(helper.alive(), "the program ended")


class Mutter:
    """mutter headless with one virtual monitor on the given bus, with XWayland or without X."""

    def __init__(self, session, folder, bus, xwayland=False):
        self.socket = f"wayland-mutter-{os.getpid()}"
        env = desktop_services_env(folder, bus, "GNOME")
        if xwayland:
            # mutter starts XWayland with the session only where GDM started the session.
            env["RUNNING_UNDER_GDM"] = "1"
        self.x_display = None
        self.service = session.add(Service(
            folder, "mutter", ["mutter", "--headless", "--virtual-monitor",
                               f"{SCREEN[0]}x{SCREEN[1]}", "--wayland"] +
            ([] if xwayland else ["--no-x11"]) + ["--wayland-display", self.socket], env,
            lambda: os.path.exists(os.path.join(folder, self.socket)) and
            bus_has_name(bus, "org.gnome.Mutter.RemoteDesktop") and
            (not xwayland or self._x_display_named()), "mutter"))
        # X clients of mutter's XWayland need its authority file.
        self.x_authority = (glob.glob(os.path.join(folder, ".mutter-Xwaylandauth.*")) or
                            [None])[0]

    def _x_display_named(self):
        with open(self.service_log()) as f:
            for line in f:
                if "Using public X11 display" in line:
                    self.x_display = line.split("display")[1].split(",")[0].strip()
        return self.x_display is not None

    def service_log(self):
        return [path for path in LOGS if os.path.basename(path) == "mutter.log"][-1]


def gnome_portal_desktop(session, folder, xwayland=False, prelude=ALLOWING_PRELUDE):
    """Headless mutter with PipeWire, the accessibility bus and GNOME's portal on a bus of their
    own: the mutter, the bus, and the environment that puts the program on them (a page prelude
    allowing control unless another is given; GDK may open XWayland's display where mutter runs
    one)."""
    bus = session.add(SessionBus(os.path.join(folder, "gnome-bus")))
    pipewire = start_pipewire(session, folder, bus)
    # The accessibility bus, through which the test finds the portal dialog's focused widget.
    session.add(Service(folder, "at-spi", ["/usr/libexec/at-spi-bus-launcher"],
                        desktop_services_env(folder, bus, "GNOME"),
                        lambda: bus_has_name(bus, "org.a11y.Bus"), "the accessibility bus"))
    mutter = Mutter(session, folder, bus, xwayland)
    # Where the portal keeps the grants the user allowed to be kept (a desktop starts it on
    # demand).
    session.add(Service(folder, "permission-store", ["/usr/libexec/xdg-permission-store"],
                        desktop_services_env(folder, bus, "GNOME"),
                        lambda: bus_has_name(bus, "org.freedesktop.impl.portal.PermissionStore"),
                        "the permission store"))
    start_portal(session, folder, bus, "GNOME", "/usr/libexec/xdg-desktop-portal-gnome",
                 "org.freedesktop.impl.portal.desktop.gnome", mutter.socket,
                 {"XDG_SESSION_TYPE": "wayland"})
    # A GNOME session names itself, as the portal's front end and the program read it.
    env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": prelude, "GDK_BACKEND": "wayland",
           "WAYLAND_DISPLAY": mutter.socket, "DBUS_SESSION_BUS_ADDRESS": bus.address,
           "XDG_CURRENT_DESKTOP": "GNOME"}
    if xwayland:
        env.update({"GDK_BACKEND": "wayland,x11", "XAUTHORITY": mutter.x_authority})
    mutter.pipewire = pipewire
    return mutter, bus, env


def answer_gnome_dialog(session, folder, bus):
    """Starts answering the portal's next dialog at the keyboard; the service ends once it has."""
    return session.add(Service(
        folder, "dialog-answer",
        ["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                          "gnome_dialog.py")],
        desktop_services_env(folder, bus, "GNOME"), lambda: True, "the dialog's answerer"))


def case_gnome_portal_input(session, binary):
    """On GNOME, remote input goes through GNOME's remote-desktop portal, whose own dialog asks
    the user after the program's prompt, which the user has just clicked: the dialog opens over
    the prompt with the keyboard (and is answered at the keyboard, as a user would)."""
    chat = Chat(session)
    folder = session.home
    mutter, bus, helper, _ = start_on_gnome_with_xwayland(session, binary, chat,
                                                          prelude=APP_PRELUDE)
    answerer = answer_gnome_dialog(session, folder, bus)
    # Opened last, once the desktop's dialog was answered, so that it lies above the program's
    # main window and has the keyboard (mutter 48 keeps a full-screen window above the dialog,
    # which could then never be answered).
    remote_input_arrives(chat, helper, lambda: session.add(Probe(folder, mutter.socket)), bus,
                         allow=lambda: allow_with_clicks(session, folder, bus))
    check(answerer.process.wait(timeout=30) == 0, "the dialog was not answered at the keyboard")
    # The desktop took the prompt the user had just clicked as its dialog's parent.
    portal_log = service_log("xdg-desktop-portal-gnome.log")
    check("Failed to associate portal window with parent window" not in portal_log,
          f"the desktop's dialog opened without the prompt as its parent: {portal_log[-1500:]}")
    # The banner stays at the top of the screen on mutter's XWayland, and there is no tray host
    # here: the prompt named the banner there and no tray item that nothing shows.
    note = chat.wait("app-page", where=lambda r: r.get("page") == "ask.html")["note"]
    check("at the top of the screen" in note and "tray" not in note,
          f"the prompt's note: {note!r}")


def gnome_shell_desktop(session, folder):
    """Headless gnome-shell (GNOME's compositor with its shell, which a bare mutter lacks) with
    GNOME Settings' shortcut provider, the accessibility bus and GNOME's portal, on a bus of their
    own: the shell's Wayland socket, the bus, and the environment that puts the program on them.
    gnome-shell wants a system bus as well: a private one of the case's stands in."""
    bus = session.add(SessionBus(os.path.join(folder, "gnome-bus")))
    system = session.add(SessionBus(os.path.join(folder, "system-bus")))
    env = desktop_services_env(folder, bus, "GNOME")
    env["DBUS_SYSTEM_BUS_ADDRESS"] = system.address
    session.add(Service(folder, "at-spi", ["/usr/libexec/at-spi-bus-launcher"], env,
                        lambda: bus_has_name(bus, "org.a11y.Bus"), "the accessibility bus"))
    # Where GNOME Settings keeps the shortcuts the user added.
    session.add(Service(folder, "dconf", ["/usr/libexec/dconf-service"], env,
                        lambda: bus_has_name(bus, "ca.desrt.dconf"), "dconf"))
    session.add(Service(folder, "permission-store", ["/usr/libexec/xdg-permission-store"], env,
                        lambda: bus_has_name(bus, "org.freedesktop.impl.portal.PermissionStore"),
                        "the permission store"))
    socket = f"wayland-shell-{os.getpid()}"
    session.add(Service(
        folder, "gnome-shell", ["gnome-shell", "--headless", "--wayland", "--no-x11",
                                "--virtual-monitor", f"{SCREEN[0]}x{SCREEN[1]}",
                                "--wayland-display", socket], env,
        lambda: os.path.exists(os.path.join(folder, socket)) and
        bus_has_name(bus, "org.gnome.Shell") and
        bus_has_name(bus, "org.gnome.Mutter.RemoteDesktop"), "gnome-shell", timeout=120))
    shell_env = dict(env, WAYLAND_DISPLAY=socket, XDG_SESSION_TYPE="wayland")
    session.add(Service(folder, "shortcuts-provider",
                        ["/usr/libexec/gnome-control-center-global-shortcuts-provider"], shell_env,
                        lambda: bus_has_name(bus, "org.gnome.Settings.GlobalShortcutsProvider"),
                        "GNOME Settings' shortcut provider"))
    start_portal(session, folder, bus, "GNOME", "/usr/libexec/xdg-desktop-portal-gnome",
                 "org.freedesktop.impl.portal.desktop.gnome", socket,
                 {"XDG_SESSION_TYPE": "wayland"})
    # The shell starts in its overview, where applications' shortcuts do not fire: a user leaves
    # it with Escape.
    wait_until(lambda: overview_active(bus) is not None, "the shell's overview state")
    if overview_active(bus):
        type_into_mutter(bus, [0xff1b])  # Escape
    wait_until(lambda: overview_active(bus) is False, "the shell leaves its overview")
    program_env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": APP_PRELUDE, "GDK_BACKEND": "wayland",
                   "WAYLAND_DISPLAY": socket, "DBUS_SESSION_BUS_ADDRESS": bus.address}
    return socket, bus, program_env


def overview_active(bus):
    """Whether gnome-shell shows its overview; None before it can tell."""
    out = subprocess.run(
        ["gdbus", "call", "--address", bus.address, "--dest", "org.gnome.Shell", "--object-path",
         "/org/gnome/Shell", "--method", "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell",
         "OverviewActive"], capture_output=True, text=True, timeout=30).stdout
    return {"(<true>,)": True, "(<false>,)": False}.get(out.strip())


def type_into_mutter(bus, keysyms):
    """Holds the keys down in order and lets them go in reverse, through mutter's own
    remote-desktop interface (a virtual keyboard of the compositor's seat)."""
    from gi.repository import Gio, GLib
    connection = Gio.DBusConnection.new_for_address_sync(
        bus.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    name = "org.gnome.Mutter.RemoteDesktop"

    def call(path, interface, method, parameters=None, reply=None):
        result = connection.call_sync(name, path, interface, method, parameters,
                                      GLib.VariantType(reply) if reply else None,
                                      Gio.DBusCallFlags.NONE, 10000, None)
        return result.unpack() if result is not None else None

    path = call("/org/gnome/Mutter/RemoteDesktop", name, "CreateSession", None, "(o)")[0]
    try:
        call(path, f"{name}.Session", "Start")
        # A new virtual keyboard's first key arrives as the focus's keyboard entering, not as a
        # press: a harmless one goes first.
        for down in (True, False):
            call(path, f"{name}.Session", "NotifyKeyboardKeysym",
                 GLib.Variant("(ub)", (0xffe1, down)))  # Shift_L
        for keysym, down in [(k, True) for k in keysyms] + [(k, False) for k in reversed(keysyms)]:
            call(path, f"{name}.Session", "NotifyKeyboardKeysym",
                 GLib.Variant("(ub)", (keysym, down)))
    finally:
        call(path, f"{name}.Session", "Stop")
        connection.close_sync(None)


CTRL_ALT_S = [0xffe3, 0xffe9, ord("s")]  # Control_L, Alt_L, s


def case_gnome_shell_stop_key(session, binary):
    """On GNOME with its shell, whose portal offers its shortcuts (GNOME 48 and later), the stop
    key goes through the portal: sharing asks GNOME to bind Ctrl+Alt+S, GNOME Settings asks the
    user ("Add Keyboard Shortcuts", answered here with Add as a user would), and the banner hints
    at the key only once it is bound; Ctrl+Alt+S typed into the compositor stops everything, and
    the binding goes with the sharing. The consent prompt names the shell's own screen-sharing
    indicator, from which the desktop's grant of input can be ended, and the key."""
    if shutil.which("gnome-shell") is None:
        raise TestSkipped("gnome-shell is not installed (Debian 12's test machines run bare "
                          "mutter; GNOME 43's portal offers no shortcuts anyway)")
    chat = Chat(session)
    folder = session.home
    socket, bus, env = gnome_shell_desktop(session, folder)
    if not portal_offers_shortcuts(bus):
        raise TestSkipped("this desktop portal offers no shortcuts to a program known by its "
                          "registered id (GNOME's came with GNOME 48, the host registry with "
                          "xdg-desktop-portal 1.19)")
    helper = start_on_portal_desktop(session, binary, chat, env)
    answerer = session.add(Service(
        folder, "shortcuts-answer",
        ["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                          "gnome_dialog.py"), "shortcuts"],
        desktop_services_env(folder, bus, "GNOME"), lambda: True, "the dialog's answerer"))

    stops = chat.count("stop-hook")
    chat.run("helper().sharingStarted('Bob')")
    banner = chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    check(banner.get("hint") is None or banner_hint_shown(chat, 0) and
          answerer.process.poll() is not None,
          f"the banner hints at the key before the desktop bound it: {banner}")
    check(answerer.process.wait(timeout=150) == 0, "GNOME's dialog was not answered")
    with open(answerer.log_path) as f:
        listed = f.read()
    check("Stop sharing and remote control" in listed, f"the dialog listed: {listed}")
    wait_until(lambda: banner_hint_shown(chat, 0),
               "the banner hints at the stop key once the desktop bound it", timeout=60,
               show=lambda: helper.stderr()[-1500:])
    check(len(stop_key_sessions(bus)) == 1,
          f"no shortcut session of the portal's: {stop_key_sessions(bus)}")
    type_into_mutter(bus, CTRL_ALT_S)
    wait_until(lambda: chat.count("stop-hook") > stops, "Ctrl+Alt+S stops everything",
               timeout=30)
    wait_until(lambda: not stop_key_sessions(bus),
               "the shortcut session closes with the sharing",
               show=lambda: stop_key_sessions(bus))

    chat.run("ask('ask', 'Ada')")
    note = chat.wait("app-page", timeout=60, where=lambda r: r.get("page") == "ask.html")["note"]
    check("the desktop's own screen-sharing indicator" in note and "Ctrl + Alt + S" in note,
          f"the prompt's note: {note!r}")


def kept_token(folder):
    """The restore token the program keeps and the file's permission bits; None without one."""
    path = os.path.join(folder, ".config", "app.tandemo.helper", "remote-desktop-token")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.read(), os.stat(path).st_mode & 0o777


def remote_desktop_version(bus):
    out = subprocess.run(
        ["gdbus", "call", "--address", bus.address, "--dest", "org.freedesktop.portal.Desktop",
         "--object-path", "/org/freedesktop/portal/desktop", "--method",
         "org.freedesktop.DBus.Properties.Get", "org.freedesktop.portal.RemoteDesktop",
         "version"], capture_output=True, text=True, timeout=30).stdout
    return int(out.split("uint32")[1].strip(" >,)\n")) if "uint32" in out else 1


def permission_store(bus, method, *args):
    """A call of the permission store on the desktop's bus, in gdbus's words."""
    return subprocess.run(
        ["gdbus", "call", "--address", bus.address, "--dest",
         "org.freedesktop.impl.portal.PermissionStore", "--object-path",
         "/org/freedesktop/impl/portal/PermissionStore", "--method",
         f"org.freedesktop.impl.portal.PermissionStore.{method}", *args],
        capture_output=True, text=True, timeout=30)


def case_gnome_one_dialog_once(session, binary):
    """On GNOME the desktop's dialog asks once: the first session shows it (the prompt names the
    box to tick there) and leaves the desktop's restore token in the configuration folder,
    readable by the user only; the next session starts with no dialog (no one answers any, and
    it starts at once) and no word of the box; a token the user revoked in the desktop is
    dropped: the dialog comes back and its new token replaces the old one."""
    chat = Chat(session)
    folder = session.home
    # With its XWayland, which keeps the banner in reach: without it control is not offered.
    _, bus, helper, _ = start_on_gnome_with_xwayland(session, binary, chat, prelude=APP_PRELUDE)

    def ask_and_allow(index, dialog, names_box=None):
        answerer = answer_gnome_dialog(session, folder, bus) if dialog else None
        prompts = app_pages(chat, "ask.html")
        chat.run(f"ask('ask{index}', 'Ada')")
        allow_with_clicks(session, folder, bus)
        started = time.time()
        check(chat.wait(f"ask{index}", timeout=90)["value"] is True,
              f"session {index}: askPermission must resolve true: {helper.stderr()[-2000:]}")
        if answerer:
            check(answerer.process.wait(timeout=30) == 0,
                  f"session {index}: the dialog was not answered at the keyboard")
        note = chat.wait("app-page", since=prompts,
                         where=lambda r: r.get("page") == "ask.html")["note"]
        check(("Allow Remote Interaction" in note) == (dialog if names_box is None else names_box),
              f"session {index}: the prompt's note {note!r}")
        return time.time() - started

    if remote_desktop_version(bus) < 2:
        # A portal without restore tokens (Debian 12's xdg-desktop-portal 1.16) is not asked for
        # one: no token is kept, so the dialog and the prompt's word on it come every time.
        ask_and_allow(1, dialog=True)
        check(kept_token(folder) is None, f"a token kept: {kept_token(folder)}")
        return
    ask_and_allow(1, dialog=True)
    first = kept_token(folder)
    check(first is not None and first[1] == 0o600, f"the token kept: {first}")
    # Without the token the desktop would show its dialog, which no one would answer.
    ask_and_allow(2, dialog=False)
    check(kept_token(folder) == first, f"the token changed: {kept_token(folder)}")

    # The user revokes the grant in the desktop's own settings.
    listed = permission_store(bus, "List", "remote-desktop")
    check(first[0] in listed.stdout, f"the desktop keeps no grant of that token: {listed}")
    revoked = permission_store(bus, "Delete", "remote-desktop", first[0])
    check(revoked.returncode == 0, f"the grant could not be revoked: {revoked.stderr}")
    # The program learns of the revocation only when the desktop asks again: its prompt still
    # counts on the kept answer.
    ask_and_allow(3, dialog=True, names_box=False)
    third = kept_token(folder)
    check(third is not None and third[1] == 0o600 and third[0] != first[0],
          f"the revoked token was not replaced: {third}")
    check(helper.alive(), "the program ended")


def mutter_screen_pixels(folder, bus, points):
    """The colours of some pixels of headless mutter's monitor, read from a screen-cast stream of
    it through PipeWire."""
    frame = mutter_screen_frame(folder, bus)
    return [frame_pixel(frame, x, y) for x, y in points]


def frame_pixel(frame, x, y):
    offset = (y * SCREEN[0] + x) * 3
    return tuple(frame[offset:offset + 3])


def mutter_screen_frame(folder, bus):
    """One frame of headless mutter's monitor (RGB, row by row), read from a screen-cast stream of
    it through PipeWire."""
    from gi.repository import Gio, GLib
    connection = Gio.DBusConnection.new_for_address_sync(
        bus.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    name = "org.gnome.Mutter.ScreenCast"

    def call(path, interface, method, parameters=None, reply=None):
        result = connection.call_sync(name, path, interface, method, parameters,
                                      GLib.VariantType(reply) if reply else None,
                                      Gio.DBusCallFlags.NONE, 10000, None)
        return result.unpack() if result is not None else None

    cast = call("/org/gnome/Mutter/ScreenCast", name, "CreateSession",
                GLib.Variant("(a{sv})", ({},)), "(o)")[0]
    try:
        stream = call(cast, f"{name}.Session", "RecordMonitor",
                      GLib.Variant("(sa{sv})", ("Meta-0", {})), "(o)")[0]
        nodes = []
        connection.signal_subscribe(name, f"{name}.Stream", "PipeWireStreamAdded", stream, None,
                                    Gio.DBusSignalFlags.NONE,
                                    lambda *args: nodes.append(args[5].unpack()[0]))
        call(cast, f"{name}.Session", "Start")
        deadline = time.time() + 30
        while not nodes:
            check(time.time() < deadline, "mutter gave no screen-cast stream")
            GLib.MainContext.default().iteration(False)
            time.sleep(0.01)
        frame = os.path.join(folder, "screen.rgb")
        # mutter sends a frame when the stream starts and then only when the screen changes.
        grab = subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", f"path={nodes[0]}",
                               "num-buffers=1", "!", "videoconvert", "!", "video/x-raw,format=RGB",
                               "!", "filesink", f"location={frame}"],
                              env=desktop_services_env(folder, bus, "GNOME"), timeout=60,
                              capture_output=True, text=True)
        check(grab.returncode == 0,
              f"no frame of mutter's screen-cast stream: {grab.stderr[-1500:]}")
        with open(frame, "rb") as f:
            data = f.read()
        size = SCREEN[0] * SCREEN[1] * 3
        check(len(data) >= size, f"a short screen-cast frame: {len(data)} bytes")
        return data[len(data) - size:]
    finally:
        call(cast, f"{name}.Session", "Stop")
        connection.close_sync(None)


PAGE = (238, 238, 238)  # the chat page's background
ALLOW_GREEN = (5, 150, 105)  # the prompt's "Allow" button while it takes clicks


def colour_spot(frame, colour, step=4):
    """The centre of the pixels of `colour` in a frame (looked at on a grid of `step` pixels),
    or None where it has none."""
    width, height = SCREEN
    xs, ys = [], []
    for y in range(0, height, step):
        row = y * width * 3
        for x in range(0, width, step):
            if close_to(frame[row + x * 3:row + x * 3 + 3], colour, tolerance=6):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


class MutterPointer:
    """The user's pointer on headless mutter, which has no seat a test could move: a session of
    mutter's own remote-desktop interface, with relative moves (an absolute one needs a screen-cast
    stream, which mutter 48 maps only once something reads it): first far past the top-left
    corner, where the pointer stops at (0, 0), then to the point. A test-only route; the program
    never uses this interface."""

    def __init__(self, bus):
        from gi.repository import Gio, GLib
        self.GLib = GLib
        self.connection = Gio.DBusConnection.new_for_address_sync(
            bus.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        desktop = "org.gnome.Mutter.RemoteDesktop"
        self.session = self.connection.call_sync(
            desktop, "/org/gnome/Mutter/RemoteDesktop", desktop, "CreateSession", None,
            GLib.VariantType("(o)"), 0, 10000, None).unpack()[0]
        self.desktop_call("Start")
        # mutter's seat has a keyboard once a virtual one has typed, and without a keyboard no
        # window has the keyboard focus (a click then focuses nothing): Shift, which types nothing.
        for pressed in (True, False):
            self.desktop_call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (0xffe1, pressed)))

    def desktop_call(self, method, parameters=None):
        self.connection.call_sync("org.gnome.Mutter.RemoteDesktop", self.session,
                                  "org.gnome.Mutter.RemoteDesktop.Session", method, parameters,
                                  None, 0, 10000, None)

    def move(self, x, y):
        for dx, dy in ((-4 * SCREEN[0], -4 * SCREEN[1]), (float(x), float(y))):
            self.desktop_call("NotifyPointerMotionRelative", self.GLib.Variant("(dd)", (dx, dy)))

    def click(self, x, y):
        """A left click at (x, y): the pointer goes there first, as a hand moves it."""
        self.move(x, y)
        left = 0x110  # BTN_LEFT
        for pressed in (True, False):
            self.desktop_call("NotifyPointerButton", self.GLib.Variant("(ib)", (left, pressed)))

    def stop(self):
        try:
            self.desktop_call("Stop")
        finally:
            self.connection.close_sync(None)


def allow_with_clicks(session, folder, bus):
    """Allows control at the open prompt as a user does, with clicks on its "Allow" button, found
    on the screen by its colour while it takes clicks: the first click on a prompt that lacks the
    focus gives it the focus, and the prompt's buttons take no click for a second after that, so
    it clicks again until the button has gone from the screen (the prompt took the answer)."""
    pointer = session.add(MutterPointer(bus))
    seen = False
    deadline = time.time() + 60
    while time.time() < deadline:
        spot = colour_spot(mutter_screen_frame(folder, bus), ALLOW_GREEN)
        if spot is None and seen:
            return
        if spot is not None:
            seen = True
            pointer.click(*spot)
    raise TestFailure("the prompt's Allow button never took the click")


def case_gnome_session_withdrawn(session, binary):
    """On GNOME, the desktop ending the remote-desktop session by itself (as its own indicator's
    Stop does) stops everything as the stop key does, and the log says why; the main window,
    minimised while the peer had control, comes back on the screen."""
    chat = Chat(session)
    folder = session.home
    mutter, bus, helper, _ = start_on_gnome_with_xwayland(session, binary, chat,
                                                          prelude=APP_PRELUDE)
    centre = (SCREEN[0] // 2, SCREEN[1] // 2)
    wait_until(lambda: close_to(mutter_screen_pixels(folder, bus, [centre])[0], PAGE),
               "the main window is on the screen", timeout=60,
               show=lambda: mutter_screen_pixels(folder, bus, [centre]))

    answerer = answer_gnome_dialog(session, folder, bus)
    chat.run("ask('ask', 'Ada')")
    allow_with_clicks(session, folder, bus)
    check(chat.wait("ask", timeout=90)["value"] is True, "askPermission must resolve true "
          f"once the desktop let input in: {helper.stderr()[-2000:]}")
    check(answerer.process.wait(timeout=30) == 0, "the dialog was not answered at the keyboard")
    chat.run("helper().sessionStarted('Ada')")
    chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    wait_until(lambda: not close_to(mutter_screen_pixels(folder, bus, [centre])[0], PAGE),
               "the main window is minimised", timeout=60,
               show=lambda: mutter_screen_pixels(folder, bus, [centre]))

    # The desktop ends the session by itself: its screen-cast stream loses PipeWire, and mutter
    # closes the remote-desktop session it belongs to. (GNOME's indicator stops mutter's session
    # from inside the shell; mutter lets no other client stop it.)
    check(len(portal_sessions(bus)) == 1, f"portal sessions: {portal_sessions(bus)}")
    mutter.pipewire.stop()
    helper.wait_for_stderr("Remote control stopped: the desktop withdrew the peer's input",
                           timeout=60)
    chat.wait("stop-hook", timeout=30)
    wait_until(lambda: not portal_sessions(bus), "the portal session is gone",
               show=lambda: portal_sessions(bus))
    # PipeWire back, for the screen-cast that looks at the screen.
    start_pipewire(session, folder, bus)
    wait_until(lambda: close_to(mutter_screen_pixels(folder, bus, [centre])[0], PAGE),
               "the main window comes back", timeout=60,
               show=lambda: mutter_screen_pixels(folder, bus, [centre]))
    check(helper.stderr().count("Remote control stopped") == 1,
          f"the withdrawal was not logged once: {helper.stderr()[-2000:]}")
    check(helper.alive(), "the program ended")


def case_gnome_xwayland_indicators(session, binary):
    """On GNOME (mutter: no layer shell), the strips and the banner are override-redirect windows
    on mutter's XWayland, the strips on the screen's edges above a full-screen native window and
    taking no clicks, the banner taking them."""
    chat = Chat(session)
    folder = session.home
    mutter, bus, env = gnome_portal_desktop(session, folder, xwayland=True)
    check(mutter.x_authority, "mutter's XWayland has no authority file")
    # This case's own X clients (the observers) are mutter's XWayland's too.
    os.environ["XAUTHORITY"] = mutter.x_authority
    x_display = XDisplay(mutter.x_display)
    helper = session.add(Helper(binary, x_display, folder, TRUSTED, env))
    HELPERS.append(helper)
    chat.wait("loaded", timeout=60)
    check(not x_display.find_windows("Tandemo", visible_only=False),
          "the main window opened on XWayland")
    probe = session.add(Probe(folder, mutter.socket))
    probe.wait_for(lambda w: w == ["size", str(SCREEN[0]), str(SCREEN[1])],
                   "itself covering the screen")

    chat.run("helper().sharingStarted('Bob')")
    banner_page = chat.wait("app-page", timeout=30,
                            where=lambda r: r.get("page") == "banner.html")
    # GNOME offers no way to register the stop key: the banner does not hint at it.
    check(banner_page.get("hint") is None, f"the banner hints at a stop key: {banner_page}")
    wait_until(lambda: len(x_display.find_windows(SHARED)) == 5,
               "the four strips and the banner appear on XWayland", timeout=60,
               show=lambda: x_display.run(["xwininfo", "-root", "-tree"]))
    windows = x_display.find_windows(SHARED)
    check(all(x_display.override_redirect(window) for window in windows),
          "an indicator is left to the compositor's window manager")
    check(sorted(x_display.input_rectangles(window) > 0 for window in windows) ==
          [False] * 4 + [True], "not only the banner takes clicks")

    points = list(strip_points().values())
    wait_until(lambda: all(close_to(colour, RED) for colour in
                           mutter_screen_pixels(folder, bus, points)),
               "the four red strips are on the screen's edges, above the full-screen window",
               timeout=60, show=lambda: mutter_screen_pixels(folder, bus, points))

    chat.run("helper().sharingEnded()")
    wait_until(lambda: not any(close_to(colour, RED) for colour in
                               mutter_screen_pixels(folder, bus, points)),
               "the strips leave the screen when sharing ends", timeout=60)
    check(helper.alive(), "the program ended")


def start_on_gnome_with_xwayland(session, binary, chat, prelude=ALLOWING_PRELUDE):
    """The program on headless mutter with its XWayland and GNOME's portal: the mutter, the bus,
    the program, and XWayland's display (this case's own X clients use it too)."""
    folder = session.home
    mutter, bus, env = gnome_portal_desktop(session, folder, xwayland=True, prelude=prelude)
    check(mutter.x_authority, "mutter's XWayland has no authority file")
    os.environ["XAUTHORITY"] = mutter.x_authority
    x_display = XDisplay(mutter.x_display)
    helper = session.add(Helper(binary, x_display, folder, TRUSTED, env))
    HELPERS.append(helper)
    chat.wait("loaded", timeout=60)
    return mutter, bus, helper, x_display


def banner_place():
    """The banner's pill, 420 x 40, at the top centre of this screen: its left and top edges."""
    return (SCREEN[0] - 420) // 2, 10


def banner_on_top(folder, bus, beneath):
    """Whether mutter's screen shows the banner's dark fill at the top centre and `beneath` (the
    colour of the full-screen window) beside it."""
    left, top = banner_place()
    inside, beside = mutter_screen_pixels(folder, bus, [(left + 210, top + 6), (left - 20, 30)])
    return close_to(inside, BANNER_FILL) and close_to(beside, beneath)


PROBE = (246, 245, 244)  # the full-screen probe window's background (GTK's default theme)


def banner_stop_point(banner_page):
    left, top = banner_place()
    return left + banner_page["stop"]["x"], top + banner_page["stop"]["y"]


def focus_probe_by_click(pointer, probe):
    """The user clicks the full-screen native window, which takes the focus and comes up."""
    presses = sum(1 for words in probe.lines() if words[0] == "press")
    # Away from the centre and the top, where a banner the compositor placed itself could be.
    x, y = SCREEN[0] // 4, SCREEN[1] * 3 // 4
    # The new virtual pointer's first move reaches the window as the pointer's entering it, and
    # mutter 48 may drop the moves made before its virtual device is up: moved again until the
    # window has the pointer.
    deadline = time.time() + 30
    while True:
        seen = len(probe.lines())
        pointer.move(x, y)
        try:
            probe.wait_for(lambda w, after=seen: w[0] in ("enter", "motion") and
                           len(probe.lines()) > after, "the pointer", timeout=1)
            break
        except TestFailure:
            check(time.time() < deadline, f"the probe window never saw the pointer: "
                  f"{probe.lines()[-20:]}")
    pointer.click(x, y)
    probe.wait_for(lambda w: w[0] == "press" and sum(
        1 for words in probe.lines() if words[0] == "press") > presses, "the user's click")


def stop_key_asked_for(bus):
    """Where GNOME's portal offers its shortcuts (GNOME 48), sharing asks GNOME to bind the stop
    key, and GNOME opens its "Add Keyboard Shortcuts" window for it (which, on mutter without
    GNOME's shell, never gets the keyboard and stays): returns once the program's shortcut
    session is there, so that a window opened after it lies above that one. Nothing to wait for
    where the portal offers no shortcuts."""
    if portal_offers_shortcuts(bus):
        wait_until(lambda: stop_key_sessions(bus), "the portal's shortcut session", timeout=60)


def case_gnome_banner_in_reach(session, binary):
    """On GNOME (mutter, no layer shell) the banner is an override-redirect window on mutter's
    XWayland: at the top centre of the screen, above a full-screen native window the user has
    just clicked, and a real click on its Stop sharing button stops (the full-screen window gets
    no part of that click)."""
    chat = Chat(session)
    folder = session.home
    mutter, bus, helper, x_display = start_on_gnome_with_xwayland(session, binary, chat)
    probe = session.add(Probe(folder, mutter.socket))
    probe.wait_for(lambda w: w == ["size", str(SCREEN[0]), str(SCREEN[1])],
                   "itself covering the screen")
    pointer = session.add(MutterPointer(bus))
    focus_probe_by_click(pointer, probe)
    stops = chat.count("stop-hook")
    chat.run("helper().sharingStarted('Bob')")
    banner_page = chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    stop_key_asked_for(bus)
    wait_until(lambda: banner_on_top(folder, bus, PROBE),
               "the banner at the top centre, above the full-screen window", timeout=60,
               show=lambda: mutter_screen_pixels(
                   folder, bus, [(banner_place()[0] + 210, 16), (banner_place()[0] - 20, 30)]))
    presses = sum(1 for words in probe.lines() if words[0] == "press")
    pointer.click(*banner_stop_point(banner_page))
    wait_until(lambda: chat.count("stop-hook") > stops, "the click on Stop sharing stops",
               timeout=30)
    check(sum(1 for words in probe.lines() if words[0] == "press") == presses,
          "the click on the banner reached the window beneath it")
    wait_until(lambda: not x_display.find_windows(SHARED, visible_only=False),
               "the indicators go")
    check(helper.alive(), "the program ended")


def case_gnome_banner_stops_control(session, binary):
    """On GNOME the prompt names the banner at the top of the screen, and during control the
    banner is there above a full-screen native window the user clicked, and the user's click on
    its Stop sharing button ends control: the page's stop hooks run and the desktop's
    remote-desktop session closes."""
    chat = Chat(session)
    folder = session.home
    mutter, bus, helper, x_display = start_on_gnome_with_xwayland(session, binary, chat,
                                                                  prelude=APP_PRELUDE)
    answerer = answer_gnome_dialog(session, folder, bus)
    chat.run("ask('ask', 'Ada')")
    allow_with_clicks(session, folder, bus)
    check(chat.wait("ask", timeout=90)["value"] is True, "askPermission must resolve true "
          f"once the desktop let input in: {helper.stderr()[-2000:]}")
    check(answerer.process.wait(timeout=30) == 0, "the dialog was not answered at the keyboard")
    note = chat.wait("app-page", where=lambda r: r.get("page") == "ask.html")["note"]
    check("\"Stop sharing\" at the top of the screen" in note, f"the prompt's note: {note!r}")
    # Opened once the desktop's dialog was answered (mutter 48 keeps a full-screen window above
    # the dialog).
    probe = session.add(Probe(folder, mutter.socket))
    probe.wait_for(lambda w: w == ["size", str(SCREEN[0]), str(SCREEN[1])],
                   "itself covering the screen")
    chat.run("helper().sessionStarted('Ada')")
    banner_page = chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    check(banner_page.get("status") == "Ada \u00b7 controlling your screen",
          f"banner: {banner_page}")
    pointer = session.add(MutterPointer(bus))
    focus_probe_by_click(pointer, probe)
    wait_until(lambda: banner_on_top(folder, bus, PROBE),
               "the banner at the top centre, above the full-screen window", timeout=60)
    presses = sum(1 for words in probe.lines() if words[0] == "press")
    pointer.click(*banner_stop_point(banner_page))
    chat.wait("stop-hook", timeout=30)
    wait_until(lambda: not portal_sessions(bus), "the portal session closes with control",
               show=lambda: portal_sessions(bus))
    check(sum(1 for words in probe.lines() if words[0] == "press") == presses,
          "the click on the banner reached the window beneath it")
    check(helper.alive(), "the program ended")


def case_gnome_without_xwayland_refused(session, binary):
    """On GNOME without XWayland mutter places and stacks the banner itself (at the screen's
    centre or corner, under a full-screen window): the prompt never names it. With no tray, no
    shell's indicator and no stop key either (GNOME 43), no way to stop would stay in reach, so
    the user is not asked to allow control and the log says why; where the portal offers the stop
    key (GNOME 48), the prompt names that alone."""
    chat = Chat(session)
    mutter, bus, env = gnome_portal_desktop(session, session.home)
    helper = start_on_portal_desktop(session, binary, chat, env)
    chat.run("ask('ask', 'Ada')")
    if portal_offers_shortcuts(bus):
        note = chat.wait("app-page", timeout=90,
                         where=lambda r: r.get("page") == "ask.html")["note"]
        check("Stop any time with Ctrl + Alt + S." in note and "Stop sharing" not in note,
              f"the prompt's note: {note!r}")
        return
    check(chat.wait("ask", timeout=90)["value"] is False, "askPermission must resolve false")
    helper.wait_for_stderr("Remote control refused: no way to stop it would stay in reach")
    check(app_pages(chat, "ask.html") == 0, "a consent prompt opened")
    check(not portal_sessions(bus), f"portal sessions: {portal_sessions(bus)}")
    check(helper.alive(), "the program ended")


def app_pages(chat, page):
    return chat.count("app-page", lambda r: r.get("page") == page)


# --- cases ---------------------------------------------------------------------------------------

def case_refused_without_input(session, binary):
    """Where the peer's input cannot reach the desktop, the user is not asked to allow control:
    the page's askPermission resolves false with no prompt, a start is refused, the log says why,
    and sharing (which needs no input) still shows its banner."""
    chat, helper = start_on_weston(session, binary)

    chat.run("ask('ask', 'Ada')")
    check(chat.wait("ask")["value"] is False, "askPermission must resolve false")
    helper.wait_for_stderr(REFUSAL)
    check(app_pages(chat, "ask.html") == 0, "a consent prompt opened")

    chat.run("helper().sessionStarted('Ada')")
    chat.run("input({t: 'move', x: 0.5, y: 0.5})")
    chat.run("report({tag: 'after-start'})")
    chat.wait("after-start")
    stays(lambda: app_pages(chat, "banner.html") == 0, "a refused control session showed a banner")
    check(helper.stderr().count(REFUSAL) == 1, "the refused start was not logged once: "
          f"{helper.stderr()[-2000:]}")

    chat.run("helper().sharingStarted('Bob')")
    banner = chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    check(banner.get("status") == "Bob \u00b7 sharing your screen", f"banner: {banner}")
    check(banner.get("hint") is None, f"the banner hints at a stop key: {banner}")
    check(helper.alive(), "the program ended")


RED = (220, 38, 38)


def strip_points():
    w, h = SCREEN
    return {"top": (w // 2, 1), "bottom": (w // 2, h - 2), "left": (1, h // 2),
            "right": (w - 2, h // 2)}


BANNER_FILL = (23, 23, 23)


def close_to(colour, expected, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def case_layer_shell_indicators(session, binary):
    """On a compositor with the layer shell, sharing puts the four red strips on the screen's
    edges and the dark banner at the top centre, above a full-screen window; ending it takes
    them away."""
    chat, helper, sway = start_on_sway(session, binary)
    # The chat page (#eee) full screen underneath.
    sway.command('[title="Tandemo"]', "fullscreen", "enable")
    wait_until(lambda: close_to(sway.pixel(SCREEN[0] // 2, 1), (238, 238, 238)) and
               close_to(sway.pixel(1, SCREEN[1] // 2), (238, 238, 238)),
               "the main window covers the screen",
               show=lambda: sway.pixel(SCREEN[0] // 2, 1))
    chat.run("helper().sharingStarted('Bob')")
    banner = chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    check(banner.get("status") == "Bob \u00b7 sharing your screen", f"banner: {banner}")
    # sway offers no way to register the stop key: the banner does not hint at it.
    check(banner.get("hint") is None, f"the banner hints at a stop key: {banner}")

    def strips_shown():
        return all(close_to(sway.pixel(x, y), RED) for x, y in strip_points().values())
    wait_until(strips_shown, "the four red strips are on the screen's edges",
               show=lambda: {name: sway.pixel(x, y) for name, (x, y) in strip_points().items()})
    # The banner: a dark pill 420 x 40 at (430, 10) on this screen, over the light chat page,
    # which shows at the four corners of the banner's square.
    left, top = (SCREEN[0] - 420) // 2, 10
    # Its fill, between the border and the text.
    wait_until(lambda: close_to(sway.pixel(left + 210, top + 6), BANNER_FILL),
               "the banner is drawn at the top centre", show=lambda: sway.pixel(left + 210, 16))
    check(not all(c < 80 for c in sway.pixel(left - 20, 30)), "the banner is wider than it is")
    corners = [(left, top), (left + 419, top), (left, top + 39), (left + 419, top + 39)]
    check(all(close_to(sway.pixel(x, y), (238, 238, 238)) for x, y in corners),
          f"the banner's corners hide the page: {[sway.pixel(x, y) for x, y in corners]}")

    chat.run("helper().sharingEnded()")
    wait_until(lambda: not any(close_to(sway.pixel(x, y), RED)
                               for x, y in strip_points().values()),
               "the strips go when sharing ends")


def case_sway_sharing_ended_by_page(session, binary):
    """On sway, the page ending a sharing session (sessionEnded, then sharingEnded) takes the
    strips and the banner away and the program lives on: the compositor refused a request of
    the program's as the overlay windows went, and ended its connection."""
    chat, helper, sway = start_on_sway(session, binary)
    for round_ in range(3):
        loads = app_pages(chat, "banner.html")
        chat.run("helper().sharingStarted('Bob')")
        chat.wait("app-page", timeout=30, since=loads,
                  where=lambda r: r.get("page") == "banner.html")
        wait_until(lambda: all(close_to(sway.pixel(x, y), RED)
                               for x, y in strip_points().values()),
                   f"round {round_}: the strips are shown")
        chat.run("helper().sessionEnded(); helper().sharingEnded()")
        wait_until(lambda: not any(close_to(sway.pixel(x, y), RED)
                                   for x, y in strip_points().values()),
                   f"round {round_}: the strips go when the page ends sharing")
        chat.run("report({tag: 'after-end'})")
        wait_until(lambda: chat.count("after-end") > round_ or not helper.alive(),
                   f"round {round_}: the page answers")
        check(helper.alive(), f"round {round_}: the program ended: {helper.stderr()[-2000:]}")
    check("Error 71" not in helper.stderr(), helper.stderr()[-2000:])


def case_xwayland_indicators(session, binary):
    """On a compositor without the layer shell (weston), sharing opens the four strips and the
    banner as override-redirect windows on the compositor's XWayland, from the program's second
    display connection, while the program's other windows stay on Wayland: placed where asked,
    drawn in their colours, the strips taking no input, above the main window; ending it takes
    them away."""
    chat = Chat(session)
    weston = session.add(Weston(session.home, xwayland=True, debug=True))
    x_display = XDisplay(weston.x_display)
    # GDK may open Wayland and X displays; it picks Wayland for the program's own.
    env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": APP_PRELUDE, "GDK_BACKEND": "wayland,x11",
           "WAYLAND_DISPLAY": weston.socket}
    helper = session.add(Helper(binary, x_display, session.home, TRUSTED, env))
    HELPERS.append(helper)
    chat.wait("loaded", timeout=60)
    check(not x_display.find_windows("Tandemo", visible_only=False),
          "the main window opened on XWayland")

    chat.run("helper().sharingStarted('Bob')")
    banner_page = chat.wait("app-page", timeout=30,
                            where=lambda r: r.get("page") == "banner.html")
    check(banner_page.get("status") == "Bob \u00b7 sharing your screen", f"banner: {banner_page}")
    wait_until(lambda: len(x_display.find_windows(SHARED)) == 5,
               "the four strips and the banner appear on XWayland", timeout=60,
               show=lambda: x_display.run(["xwininfo", "-root", "-tree"]))
    w, h = SCREEN
    left, top = banner_place()
    found = {geometry(x_display, window): window for window in x_display.find_windows(SHARED)}
    expected = {(0, 0, w, 4), (0, h - 4, w, 4), (0, 0, 4, h), (w - 4, 0, 4, h),
                (left, top, 420, 40)}
    check(set(found) == expected,
          f"indicator geometry {sorted(found)}, expected {sorted(expected)}")
    check(all(x_display.override_redirect(window) for window in found.values()),
          "an indicator is left to the compositor's window manager")
    banner = found.pop((left, top, 420, 40))
    strips = list(found.values())
    check([x_display.input_rectangles(strip) for strip in strips] == [0] * 4,
          "a strip takes clicks")
    check(x_display.input_rectangles(banner) > 0, "the banner takes no clicks")
    # Drawn by the program's web views on the X display (the page loads once for each).
    wait_until(lambda: all(close_to(x_display.window_pixel(strip, 1, 1), RED)
                           for strip in strips), "the strips are drawn red",
               show=lambda: [x_display.window_pixel(strip, 1, 1) for strip in strips])
    check(chat.count("app-page", lambda r: r.get("page") == "border.html") == 4,
          "the strips' page did not load four times")
    # In weston's stacking the strips lie above the program's main window, opened earlier. The
    # only X windows are the strips, which weston describes no further (weston 14 names their role
    # "xwayland", weston 10 none). Views of no client (PID 0: the shell's own curtain, which fades
    # the desktop in at start and may still be up on a fast machine) are weston's.
    views = weston.scene_views()
    xwayland = [i for i, view in enumerate(views)
                if ("role (null)" in view or "role xwayland" in view) and
                "[no description available]" in view and "PID 0," not in view]
    main = [i for i, view in enumerate(views) if "'Tandemo'" in view]
    check(len(xwayland) == 5 and len(main) == 1 and max(xwayland) < main[0],
          "the indicators are not above the main window: " + "\n".join(views))
    check(not any("'Screen shared'" in view for view in views),
          "the banner is a window of the program's Wayland display: " + "\n".join(views))

    chat.run("helper().sharingEnded()")
    wait_until(lambda: not x_display.find_windows(SHARED, visible_only=False),
               "the strips go when sharing ends")
    check(helper.alive(), "the program ended")


def xwayland_processes(weston):
    """The XWayland servers weston runs (its children of that name)."""
    return sorted(children_named(weston.process.pid, "Xwayland"))


def end_xwayland(weston):
    """Ends weston's XWayland (a child of the compositor this case started) and waits until it
    has gone."""
    servers = xwayland_processes(weston)
    check(servers, "weston runs no XWayland")
    for pid in servers:
        os.kill(pid, signal.SIGKILL)
    wait_until(lambda: not set(servers) & set(xwayland_processes(weston)), "XWayland ends")


def case_xwayland_ends(session, binary):
    """The indicators' connection to XWayland lives only while they are shown, so XWayland ending
    between two sharing sessions leaves the program alone; and XWayland ending while they are
    shown loses them, not the program: it goes on, the lost banner is built again, and the next
    sharing shows them all again."""
    chat = Chat(session)
    weston = session.add(Weston(session.home, xwayland=True))
    x_display = XDisplay(weston.x_display)
    env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": APP_PRELUDE, "GDK_BACKEND": "wayland,x11",
           "WAYLAND_DISPLAY": weston.socket}
    helper = session.add(Helper(binary, x_display, session.home, TRUSTED, env))
    HELPERS.append(helper)
    chat.wait("loaded", timeout=60)

    def sharing_shows_strips():
        chat.run("helper().sharingStarted('Bob')")
        wait_until(lambda: len(x_display.find_windows(SHARED)) == 5,
                   "the four strips and the banner appear on XWayland", timeout=60,
                   show=lambda: x_display.run(["xwininfo", "-root", "-tree"], check_rc=False))

    sharing_shows_strips()
    chat.run("helper().sharingEnded()")
    wait_until(lambda: not x_display.find_windows(SHARED, visible_only=False),
               "the strips go when sharing ends")
    end_xwayland(weston)
    stays(helper.alive, "the program ended with XWayland while it showed no strips", seconds=3)

    # weston starts XWayland again for the next X client.
    sharing_shows_strips()
    banners = app_pages(chat, "banner.html")
    end_xwayland(weston)
    stays(helper.alive, "the program ended with XWayland while it showed the strips", seconds=3)
    helper.wait_for_stderr("the connection to XWayland was lost", timeout=30)
    # The banner went with XWayland, and its creator heard of it: it is built again there.
    wait_until(lambda: app_pages(chat, "banner.html") > banners,
               "the lost banner is built again", timeout=60)
    chat.run("helper().sharingEnded()")
    sharing_shows_strips()
    chat.run("helper().sharingEnded()")
    wait_until(lambda: not x_display.find_windows(SHARED, visible_only=False),
               "the strips go when sharing ends")
    check(helper.alive(), "the program ended")


def show_helper_output():
    for helper in HELPERS:
        print(f"helper's error output:\n{helper.stderr()[-4000:]}")
    for path in LOGS:
        with open(path, errors="replace") as f:
            print(f"{os.path.basename(path)}:\n{f.read()[-1500:]}")


if __name__ == "__main__":
    sys.exit(run_case(globals(), on_failure=show_helper_output))
