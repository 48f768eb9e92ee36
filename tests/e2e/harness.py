"""Pieces the end-to-end tests share: a small HTTP server on loopback that serves test pages and
collects what they report, and the helper process itself, on the private desktop (X server with
openbox, D-Bus session bus, temporary home) of tests/support/desktop_harness.py. Everything here is
started by the test and stopped by it."""

import base64
import hashlib
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_harness import (Display, HarnessError, SessionBus, desktop_env,  # noqa: E402,F401
                             stop_process)

# The trusted local-development origin of the access rules is exactly this one.
TRUSTED_PORT = 3031


# A failure of the private desktop counts as the test's own failure.
TestFailure = HarnessError


def check(condition, message):
    if not condition:
        raise TestFailure(message)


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
        self.process = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr_file, start_new_session=True)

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


def port_is_free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


# Shared by the test pages: report(obj) and call(label, command, args) which reports the outcome.
REPORTER = """
<script>
const report = (o) => fetch('/report', {method: 'POST', body: JSON.stringify(o)});
const call = (tag, command, args) => window.__tandemoInvoke(command, args).then(
  (value) => report({tag, ok: true, value}), (value) => report({tag, ok: false, value}));
</script>
"""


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


def wait_until(predicate, timeout, what):
    """Polls `predicate` until it gives a true value, which it returns."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise TestFailure(f"timed out waiting for {what}")


def run_case(namespace, on_failure=None):
    """The command line of every end-to-end script: the program's path, any further tool paths,
    then the case name. Runs `case_<name>(session, *paths)` from the script's `namespace` with a
    fresh Session, prints PASS or FAIL (what ctest looks for) and returns the exit status."""
    *paths, case = sys.argv[1:]
    cases = {name[len("case_"):]: fn for name, fn in namespace.items() if name.startswith("case_")}
    session = Session()
    try:
        cases[case](session, *paths)
    except TestFailure as failure:
        print(f"FAIL {case}: {failure}")
        if on_failure:
            on_failure()
        return 1
    finally:
        session.close()
    print(f"PASS {case}")
    return 0
