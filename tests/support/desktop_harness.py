"""A private desktop for the end-to-end tests and the start-up benchmark: an X server on a free
display (with openbox as the window manager when the windows' placement matters), a D-Bus session
bus with no activatable services, and a temporary home. Everything here is started by its caller
and stopped by it; nothing touches the desktop the caller runs in."""

import ctypes
import ctypes.util
import os
import select
import signal
import subprocess
import time
from pathlib import Path

# The variables a program would otherwise take from the caller's own desktop session.
_INHERITED_DESKTOP_PREFIXES = ("TANDEMO_", "WAYLAND_", "DBUS_", "XDG_", "GDK_")

# A bus with no activatable services: no portals, no accessibility bus get started on it.
_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <servicedir>{services}</servicedir>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class HarnessError(Exception):
    """A piece of the private desktop could not be started or did not behave."""


def stop_process(process, grace=3.0):
    """Ends a process this harness started, with the process group it leads."""
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


def _read_line(fd, timeout):
    """One line from a pipe, or what came before the timeout or end of file."""
    line = b""
    deadline = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(fd, 64) if ready else b""
        if not chunk:
            break
        line += chunk
    return line.decode(errors="replace").strip()


_XLIB = None


def _xlib():
    """libX11 through ctypes, for the few requests no command-line tool makes."""
    global _XLIB
    if _XLIB is None:
        xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_int, ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_ulong]
        xlib.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _XLIB = xlib
    return _XLIB


class Display:
    """Xvfb on a free display, with openbox managing its windows unless told otherwise."""

    def __init__(self, width=1280, height=1024, window_manager=True):
        read_end, write_end = os.pipe()
        # -noreset: without a window manager holding a connection, the server would reset each
        # time its last client leaves, and a client connecting during the reset is refused.
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        # Xvfb gives up if the pipe closes before it has written the whole line.
        number = _read_line(read_end, 15)
        os.close(read_end)
        if not number:
            stop_process(self.xvfb)
            raise HarnessError("Xvfb did not report a display")
        self.name = ":" + number
        self.openbox = None
        if window_manager:
            try:
                self._start_window_manager(60)
            except HarnessError:
                self.stop()
                raise

    def _start_window_manager(self, timeout):
        # openbox names its check window on the root once it manages the screen. An openbox that
        # ended before that (seen on a heavily loaded machine) is started again.
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.openbox is None or self.openbox.poll() is not None:
                self.openbox = subprocess.Popen(
                    ["openbox", "--sm-disable"], env={**os.environ, "DISPLAY": self.name},
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check_rc=False)
            if "window id" in out:
                return
            time.sleep(0.1)
        raise HarnessError("openbox did not start managing the display")

    def run(self, argv, check_rc=True):
        try:
            result = subprocess.run(argv, env={**os.environ, "DISPLAY": self.name},
                                    capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{argv} did not finish within 60 s")
        if check_rc and result.returncode != 0:
            raise HarnessError(f"{argv} failed: {result.stderr}")
        return result.stdout

    def stop(self):
        stop_process(self.openbox)
        stop_process(self.xvfb)

    def find_windows(self, title, visible_only=True):
        argv = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + \
            ["--name", f"^{title}$"]
        return [w for w in self.run(argv, check_rc=False).split() if w]

    def wait_for_window(self, title, timeout=20, visible_only=True):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.find_windows(title, visible_only)
            if found:
                return found[0]
            time.sleep(0.1)
        raise HarnessError(f"no window titled {title!r} appeared")

    def outer_geometry(self, window):
        """(x, y, width, height) of the window with its window-manager frame."""
        info = self.run(["xwininfo", "-id", window])
        values = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"):
                if line.startswith(key):
                    values[key] = int(line[len(key):].strip())
        left, right, top, bottom = 0, 0, 0, 0
        extents = self.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], check_rc=False)
        if "=" in extents:
            left, right, top, bottom = [int(v) for v in extents.split("=")[1].split(",")]
        return (values["Absolute upper-left X:"] - left, values["Absolute upper-left Y:"] - top,
                values["Width:"] + left + right, values["Height:"] + top + bottom)

    def inner_size(self, window):
        info = self.run(["xwininfo", "-id", window])
        width = height = None
        for line in info.splitlines():
            line = line.strip()
            if line.startswith("Width:"):
                width = int(line.split(":")[1])
            if line.startswith("Height:"):
                height = int(line.split(":")[1])
        return width, height

    def pointer_grabbed(self):
        """Whether some client holds the pointer grabbed now (a window manager does while it
        moves a window): asked by trying to grab it from a connection of our own."""
        xlib = _xlib()
        connection = xlib.XOpenDisplay(self.name.encode())
        if not connection:
            raise HarnessError(f"cannot open display {self.name}")
        try:
            root = xlib.XDefaultRootWindow(connection)
            grab_success, grab_mode_async = 0, 1
            status = xlib.XGrabPointer(connection, root, 0, 0, grab_mode_async, grab_mode_async,
                                       0, 0, 0)
            if status == grab_success:
                xlib.XUngrabPointer(connection, 0)
            xlib.XSync(connection, 0)
            return status != grab_success
        finally:
            xlib.XCloseDisplay(connection)

    def wait_until(self, condition, what, timeout=20):
        deadline = time.time() + timeout
        while not condition():
            if time.time() > deadline:
                raise HarnessError(f"timed out waiting for {what}")
            time.sleep(0.05)

    def close_window(self, window):
        """Asks the window manager to close the window, as its close button does."""
        self.run([os.environ["TANDEMO_TEST_CLOSE_WINDOW"], window])


class SessionBus:
    """A private D-Bus session bus whose socket and configuration live in `folder`."""

    def __init__(self, folder):
        folder = Path(folder)
        services = folder / "dbus-services"
        services.mkdir(parents=True, exist_ok=True)
        config = folder / "dbus-session.conf"
        config.write_text(_BUS_CONFIG.format(folder=folder, services=services))
        self.process = subprocess.Popen(
            ["dbus-daemon", "--config-file", str(config), "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.address = _read_line(self.process.stdout.fileno(), 15)
        if not self.address:
            stop_process(self.process)
            raise HarnessError("dbus-daemon did not report its address")

    def stop(self):
        stop_process(self.process)
        self.process.stdout.close()


def home_env(home):
    """The variables that put a program's settings, data and caches under `home`."""
    home = Path(home)
    return {
        "HOME": str(home),
        "XDG_CONFIG_HOME": str(home / ".config"),
        "XDG_DATA_HOME": str(home / ".local" / "share"),
        "XDG_CACHE_HOME": str(home / ".cache"),
        "XDG_STATE_HOME": str(home / ".local" / "state"),
        "XDG_RUNTIME_DIR": str(home),
    }


def desktop_env(display, bus, home):
    """The caller's environment without its own desktop session, pointed at the private one."""
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(_INHERITED_DESKTOP_PREFIXES)}
    env.update(home_env(home))
    env.update({
        "DISPLAY": display.name,
        "GDK_BACKEND": "x11",
        "NO_AT_BRIDGE": "1",
        "GTK_A11Y": "none",
    })
    if bus is not None:
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    return env
