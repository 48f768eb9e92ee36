"""What the end-to-end tests and the benchmarks drive the program with, started by the caller
and stopped by it (nothing touches the desktop the caller runs in): a private desktop (an X server
on a free display, with openbox as the window manager when the windows' placement matters, a D-Bus
session bus with no activatable services, a temporary home), the helper process on it, a small
HTTP server on loopback that serves test pages and collects what they report, the waits, and the
command line every end-to-end script shares."""

import base64
import ctypes
import ctypes.util
import hashlib
import http.server
import json
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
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


# A failure of the private desktop counts as the test's own failure.
TestFailure = HarnessError

# The exit status of a case that cannot run on this machine (ctest's SKIP_RETURN_CODE).
SKIPPED = 77


class TestSkipped(Exception):
    """The case needs something this machine lacks; the message says what. Never a pass."""


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def wait_until(predicate, what="a condition", timeout=20, show=None):
    """Polls `predicate` until it gives a true value, which it returns; after `timeout` seconds the
    case fails naming `what` it waited for. `show`, if given, says what was seen instead when the
    time is up. The one wait of every end-to-end case."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TestFailure(f"timed out waiting for {what}" + (f"; {show()}" if show else ""))
        time.sleep(0.05)


def wait_for_item(cond, items, predicate, timeout, what):
    """Waits on `cond` until an entry of `items`, a list that grows under `cond`, satisfies
    `predicate`, and returns that entry."""
    deadline = time.time() + timeout
    with cond:
        while True:
            for item in items:
                if predicate(item):
                    return item
            remaining = deadline - time.time()
            if remaining <= 0:
                raise TestFailure(f"timed out waiting for {what}; seen: {items}")
            cond.wait(remaining)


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
        # Servers started at the same moment by cases side by side can pick the same free
        # display; the one that loses the race ends without reporting one, and is started again.
        for _ in range(5):
            number = self._start_xvfb(width, height)
            if number:
                break
        else:
            raise HarnessError("Xvfb did not report a display")
        self.name = ":" + number
        self.openbox = None
        if window_manager:
            try:
                self._start_window_manager(60)
            except HarnessError:
                self.stop()
                raise

    def _start_xvfb(self, width, height):
        read_end, write_end = os.pipe()
        # -noreset: without a window manager holding a connection, the server would reset each
        # time its last client leaves, and a client connecting during the reset is refused.
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            start_new_session=True)
        os.close(write_end)
        # Xvfb gives up if the pipe closes before it has written the whole line.
        number = _read_line(read_end, 30)
        os.close(read_end)
        if not number:
            stop_process(self.xvfb)
            print(f"Xvfb reported no display: {self.xvfb.stderr.read().decode(errors='replace')}",
                  file=sys.stderr)
        self.xvfb.stderr.close()
        return number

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
        return wait_until(lambda: self.find_windows(title, visible_only),
                          f"a window titled {title!r}", timeout)[0]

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


# The trusted local-development origin of the access rules is exactly this one.
TRUSTED_PORT = 3031


class Response:
    """A page with its own status and headers (redirects, challenges, attachments)."""

    def __init__(self, body="", status=200, headers=None):
        self.body = body
        self.status = status
        self.headers = dict(headers or {})


_WEBSOCKET_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def serve_websocket_echo(handler):
    """Accepts a WebSocket on `handler`'s connection and sends each short text message back
    until the page closes it."""
    key = handler.headers.get("Sec-WebSocket-Key", "")
    accept = base64.b64encode(hashlib.sha1((key + _WEBSOCKET_GUID).encode()).digest()).decode()
    # An upgrade needs an HTTP/1.1 answer; the server answers everything else in HTTP/1.0.
    handler.protocol_version = "HTTP/1.1"
    handler.send_response(101)
    handler.send_header("Upgrade", "websocket")
    handler.send_header("Connection", "Upgrade")
    handler.send_header("Sec-WebSocket-Accept", accept)
    handler.end_headers()
    handler.wfile.flush()
    while True:
        head = handler.rfile.read(2)
        if len(head) < 2:
            return
        opcode, length = head[0] & 0x0F, head[1] & 0x7F
        if length == 126:
            length = struct.unpack("!H", handler.rfile.read(2))[0]
        elif length == 127:
            length = struct.unpack("!Q", handler.rfile.read(8))[0]
        mask = handler.rfile.read(4) if head[1] & 0x80 else b"\0\0\0\0"
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(handler.rfile.read(length)))
        if opcode == 0x8:
            handler.wfile.write(b"\x88\x00")
            handler.wfile.flush()
            return
        if opcode == 0x1 and length < 126:
            handler.wfile.write(bytes([0x81, length]) + payload)
            handler.wfile.flush()


class PageServer:
    """Serves test pages on loopback, echoes WebSocket text messages on /echo and collects the
    JSON the pages POST to /report. A page is its HTML text, a Response, a (text, headers) pair,
    or a function returning one of these (called for each request)."""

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
                if path == "/echo" and self.headers.get("Upgrade", "").lower() == "websocket":
                    serve_websocket_echo(self)
                    return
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
                self.send_body(page.status, page.body.encode(),
                               {"Content-Type": "text/html; charset=utf-8", **page.headers})

            def send_body(self, status, data, headers):
                """Answers with `data`, never cached. The program or its page may drop the load
                (a navigation cuts it off); the test goes on."""
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                try:
                    self.wfile.write(data)
                except ConnectionError:
                    pass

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
                # A page cut off by a navigation asks again.
                self.send_body(200, data, {"Content-Type": "text/plain; charset=utf-8"})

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
        return wait_for_item(self.cond, self.reports, predicate, timeout, what)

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
    """The helper binary on its own private D-Bus session bus, with its own home folders."""

    def __init__(self, binary, display, home, tandemo_url=None, extra_env=None):
        self.home = home
        os.makedirs(home, exist_ok=True)
        # A bus of its own, like a fresh login: a restart never finds the last run's bus names.
        self.bus = SessionBus(home)
        env = desktop_env(display, self.bus, home)
        if tandemo_url is not None:
            env["TANDEMO_URL"] = tandemo_url
        env.update(extra_env or {})
        self.stderr_path = os.path.join(home, f"helper-{time.time_ns()}.stderr")
        self.stderr_file = open(self.stderr_path, "w")
        self.started = time.time()
        try:
            self.process = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL,
                                            stderr=self.stderr_file, start_new_session=True)
        except OSError as error:
            self.bus.stop()
            self.stderr_file.close()
            raise HarnessError(f"the helper could not be started: {error}")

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
        wait_until(lambda: text in self.stderr(), repr(text), timeout,
                   show=lambda: f"stderr: {self.stderr()!r}")

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        stop_process(self.process)
        self.bus.stop()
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


# Shared by the test pages: report(obj) and call(label, command, args) which reports the outcome.
REPORTER = """
<script>
const report = (o) => fetch('/report', {method: 'POST', body: JSON.stringify(o)});
const call = (tag, command, args) => window.__tandemoInvoke(command, args).then(
  (value) => report({tag, ok: true, value}), (value) => report({tag, ok: false, value}));
</script>
"""


_PR_SET_CHILD_SUBREAPER = 36


def adopt_orphans():
    """Makes this process the reaper of every process started below it, so that one whose parent
    ended (a bus whose owner failed half-way through starting, a web process of a killed program)
    is still found by `end_descendants`."""
    libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
    if libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise HarnessError(f"prctl(PR_SET_CHILD_SUBREAPER): {os.strerror(ctypes.get_errno())}")


def live_processes():
    """(pid, parent pid, name) of every process that is running (not a zombie), from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat.rsplit(")", 1)[1].split()
        if fields[0] != "Z":
            found.append((int(entry), int(fields[1]), stat[stat.index("(") + 1:stat.rindex(")")]))
    return found


def children_named(parent, name):
    """The pids of `parent`'s running children whose name (the kernel's, cut to 15 bytes) is
    `name`'s first 15 bytes."""
    return {pid for pid, ppid, comm in live_processes() if ppid == parent and comm == name[:15]}


def _process_tree():
    """Parent pid -> the pids of its running children."""
    children = {}
    for pid, ppid, _ in live_processes():
        children.setdefault(ppid, []).append(pid)
    return children


def descendants():
    """Every live process below this one."""
    children, found, todo = _process_tree(), [], [os.getpid()]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def _reap_zombies():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def end_descendants(grace=3.0):
    """Ends whatever this process started that is still running, and returns the names of what it
    found: after a case's own teardown there should be none."""
    found = descendants()
    names = []
    for pid in found:
        try:
            with open(f"/proc/{pid}/comm") as f:
                names.append(f.read().strip())
            os.kill(pid, signal.SIGTERM)
        except (OSError, ProcessLookupError):
            pass
    deadline = time.monotonic() + grace
    while found and time.monotonic() < deadline:
        _reap_zombies()
        found = descendants()
        if found:
            time.sleep(0.05)
    for pid in found:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    _reap_zombies()
    return names


# The variables a sanitizer build's test preset sets. When one is set, each program a case starts
# writes its sanitizer reports into a folder of the case's (log_path), read once the case is over:
# a report fails the case, whether the program died of it or went on (a leak found at exit, an
# error in a web view's handler after the case had seen what it waited for).
_SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS")


class SanitizerReports:
    """The sanitizer reports of every instrumented program a case starts."""

    def __init__(self):
        self.folder = None
        names = [name for name in _SANITIZER_OPTIONS if os.environ.get(name)]
        if not names:
            return
        self.folder = tempfile.mkdtemp(prefix="tandemo-e2e-sanitizer-")
        for name in names:
            os.environ[name] += f":log_path={self.folder}/report"

    def collect(self):
        """Prints each report and returns how many there were."""
        if self.folder is None:
            return 0
        reports = sorted(Path(self.folder).glob("report.*"))
        for report in reports:
            print(f"sanitizer report {report.name}:\n{report.read_text(errors='replace')}")
        shutil.rmtree(self.folder, ignore_errors=True)
        return len(reports)


def run_case(namespace, on_failure=None):
    """The command line of every end-to-end script: the program's path, any further tool paths,
    then the case name. Runs `case_<name>(session, *paths)` from the script's `namespace` with a
    fresh Session, prints PASS or FAIL (what ctest looks for) and returns the exit status.
    Whatever happens, no process the case started outlives it; in a sanitizer build a report from
    any of them fails the case."""
    *paths, case = sys.argv[1:]
    cases = {name[len("case_"):]: fn for name, fn in namespace.items() if name.startswith("case_")}
    adopt_orphans()
    reports = SanitizerReports()
    session = Session()
    verdict = None
    try:
        cases[case](session, *paths)
        status, verdict = 0, f"PASS {case}"
    except TestSkipped as reason:
        status, verdict = SKIPPED, f"SKIP {case}: {reason}"
    except TestFailure as failure:
        print(f"FAIL {case}: {failure}")
        if on_failure:
            on_failure()
        status = 1
    except Exception as error:  # noqa: BLE001 - reported as the case's failure, then re-raised
        print(f"FAIL {case}: {type(error).__name__}: {error}")
        raise
    finally:
        session.close()
        left = end_descendants()
        if left:
            print(f"the case's teardown left {len(left)} processes running, now ended: "
                  f"{', '.join(sorted(set(left)))}", file=sys.stderr)
        found = reports.collect()
    if found:
        print(f"FAIL {case}: {found} sanitizer reports (above)")
        return 1
    if verdict:
        print(verdict)
    return status
