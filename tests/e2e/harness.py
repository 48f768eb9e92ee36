"""Pieces the end-to-end tests share: an X server with openbox, a private D-Bus session, a small
HTTP server on loopback that serves test pages and collects what they report, and the helper
process itself. Everything here is started by the test and stopped by it."""

import ctypes
import ctypes.util
import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.parse

# The trusted local-development origin of the access rules is exactly this one.
TRUSTED_PORT = 3031


class TestFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def stop_process(process, grace=3.0):
    """Ends a process this test started (and its process group, which it leads)."""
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
    """Xvfb on a free display with openbox as the window manager."""

    def __init__(self, width=1280, height=1024):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        check(number.strip(), "Xvfb did not report a display")
        self.name = ":" + number.decode().strip()
        self.openbox = subprocess.Popen(
            ["openbox", "--sm-disable"], env={**os.environ, "DISPLAY": self.name},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        # openbox owns the WM selection once it manages the screen.
        deadline = time.time() + 10
        while time.time() < deadline:
            out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check_rc=False)
            if "window id" in out:
                break
            time.sleep(0.1)

    def run(self, argv, check_rc=True):
        result = subprocess.run(argv, env={**os.environ, "DISPLAY": self.name},
                                capture_output=True, text=True, timeout=20)
        if check_rc and result.returncode != 0:
            raise TestFailure(f"{argv} failed: {result.stderr}")
        return result.stdout

    def find_windows(self, title, visible_only=True):
        argv = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + \
            ["--name", f"^{title}$"]
        return [w for w in self.run(argv, check_rc=False).split() if w]

    def wait_for_window(self, title, timeout=20, visible_only=True):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.find_windows(title, visible_only)
            if found:
                return found[0]
            time.sleep(0.1)
        raise TestFailure(f"no window titled {title!r} appeared")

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
        check(connection, f"cannot open display {self.name}")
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
                raise TestFailure(f"timed out waiting for {what}")
            time.sleep(0.05)

    def close_window(self, window):
        """Asks the window manager to close the window, as its close button does."""
        self.run([os.environ["TANDEMO_TEST_CLOSE_WINDOW"], window])

    def stop(self):
        stop_process(self.openbox)
        stop_process(self.xvfb)


class Response:
    """A page with its own status and headers (redirects, challenges, attachments)."""

    def __init__(self, body="", status=200, headers=None):
        self.body = body
        self.status = status
        self.headers = dict(headers or {})


class PageServer:
    """Serves test pages on loopback and collects the JSON the pages POST to /report. A page is
    its HTML text, a Response, a (text, headers) pair, or a function returning one of these
    (called for each request)."""

    def __init__(self, pages, port=TRUSTED_PORT, delays=None):
        self.pages = dict(pages)
        self.delays = dict(delays or {})  # path -> seconds before the answer
        self.reports = []
        self.requests = []
        self.instructions = []  # answers to the page's GET /next?after=N, in order
        self.cond = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = self.path.split("?")[0]
                with server.cond:
                    server.requests.append(path)
                    server.cond.notify_all()
                if path == "/next":
                    return self.send_instruction()
                time.sleep(server.delays.get(path, 0))
                page = server.pages.get(path)
                if page is None:
                    self.send_response(404)
                    self.end_headers()
                    return
                if callable(page):
                    page = page()
                if isinstance(page, tuple):
                    page = Response(page[0], headers=page[1])
                if isinstance(page, str):
                    page = Response(page)
                data = page.body.encode()
                self.send_response(page.status)
                headers = {"Content-Type": "text/html; charset=utf-8", **page.headers}
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                try:
                    self.wfile.write(data)
                except ConnectionError:
                    pass  # the program dropped the load, as it may

            def send_instruction(self):
                """Holds GET /next?after=N until the test has given instruction N + 1 (counted
                from 1), then answers it. Nothing is used up: a page whose request was cut off
                by a navigation asks again for the same one."""
                query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
                after = int(query.get("after", ["0"])[0])
                with server.cond:
                    if not server.cond.wait_for(lambda: len(server.instructions) > after,
                                                timeout=60):
                        self.send_response(504)
                        self.end_headers()
                        return
                    data = server.instructions[after].encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/plain; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                try:
                    self.wfile.write(data)
                except ConnectionError:
                    pass  # the page went on to a navigation; it asks again

            def do_POST(self):
                length = int(self.headers.get("Content-Length", 0))
                text = self.rfile.read(length).decode("utf-8", "replace")
                try:
                    report = json.loads(text)
                except ValueError:
                    report = {"unparsed": text}
                with server.cond:
                    server.reports.append(report)
                    server.cond.notify_all()
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

        try:
            self.httpd = Server(("127.0.0.1", port), Handler)
        except OSError as error:
            raise TestFailure(
                f"port {port} on 127.0.0.1 is taken ({error}); the trusted development origin "
                f"is fixed at http://127.0.0.1:{TRUSTED_PORT}, so these tests need it free")
        self.port = port
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def wait_for(self, predicate, timeout=20, what="a report"):
        deadline = time.time() + timeout
        with self.cond:
            while True:
                for report in self.reports:
                    if predicate(report):
                        return report
                remaining = deadline - time.time()
                if remaining <= 0:
                    raise TestFailure(f"timed out waiting for {what}; reports: {self.reports}")
                self.cond.wait(remaining)

    def instruct(self, text):
        """The page's next instruction (see send_instruction)."""
        with self.cond:
            self.instructions.append(text)
            self.cond.notify_all()

    def matching(self, predicate):
        with self.cond:
            return [r for r in self.reports if predicate(r)]

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Helper:
    """The helper binary in a private D-Bus session with its own home folders."""

    def __init__(self, binary, display, home, tandemo_url=None, extra_env=None):
        self.home = home
        config = os.path.join(home, "dbus-session.conf")
        services = os.path.join(home, "dbus-services")
        os.makedirs(services, exist_ok=True)
        with open(config, "w") as f:
            # A bus with no activatable services: no portals, no accessibility bus.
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
        env = {key: value for key, value in os.environ.items()
               if key not in ("TANDEMO_URL", "DBUS_SESSION_BUS_ADDRESS")}
        env.update({
            "DISPLAY": display.name,
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": home,
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
        })
        if tandemo_url is not None:
            env["TANDEMO_URL"] = tandemo_url
        env.update(extra_env or {})
        self.stderr_path = os.path.join(home, f"helper-{time.time_ns()}.stderr")
        self.stderr_file = open(self.stderr_path, "w")
        self.started = time.time()
        self.process = subprocess.Popen(
            ["dbus-run-session", "--config-file", config, "--", binary],
            env=env, stdout=subprocess.DEVNULL, stderr=self.stderr_file, start_new_session=True)

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TestFailure(f"the helper did not exit within {timeout} s")

    def stderr(self):
        self.stderr_file.flush()
        with open(self.stderr_path) as f:
            return f.read()

    def wait_for_stderr(self, text, timeout=20):
        """Waits until the helper has written `text` to its standard error."""
        deadline = time.time() + timeout
        while text not in self.stderr():
            if time.time() > deadline:
                raise TestFailure(f"timed out waiting for {text!r}; stderr: {self.stderr()!r}")
            time.sleep(0.05)

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        stop_process(self.process)
        self.stderr_file.close()


class Session:
    """One test's resources, torn down in reverse order whatever happens."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="tandemo-e2e-")
        self.cleanups = []

    def add(self, resource):
        self.cleanups.append(resource.stop)
        return resource

    def close(self):
        for cleanup in reversed(self.cleanups):
            try:
                cleanup()
            except Exception:  # noqa: BLE001 - teardown must go on
                pass
        shutil.rmtree(self.home, ignore_errors=True)


def port_is_free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False
