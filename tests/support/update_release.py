"""A signed release on a local server, as the program's updater finds one: a test CA with a
certificate for localhost, a minisign key, an installer signed with it, and the server that
serves the manifest and the installer."""

import base64
import http.server
import json
import ssl
import subprocess
import threading

from desktop_harness import check

NEW_VERSION = "1.4.16"


def run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=120, **kwargs)
    check(result.returncode == 0, f"{argv} failed: {result.stdout}{result.stderr}")
    return result.stdout


class Release:
    """The trust and the signature of one installer file (`package`, already in `folder`)."""

    def __init__(self, folder, package):
        self.folder = folder
        self.package = package
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
             "-subj", "/CN=Tandemo update test CA", "-keyout", f"{folder}/ca.key",
             "-out", f"{folder}/ca.pem"])
        with open(f"{folder}/san.cnf", "w") as f:
            f.write("subjectAltName=DNS:localhost\n")
        run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
             "-keyout", f"{folder}/server.key", "-out", f"{folder}/server.csr"])
        run(["openssl", "x509", "-req", "-in", f"{folder}/server.csr", "-CA", f"{folder}/ca.pem",
             "-CAkey", f"{folder}/ca.key", "-CAcreateserial", "-days", "2",
             "-extfile", f"{folder}/san.cnf", "-out", f"{folder}/server.pem"])
        run(["minisign", "-G", "-W", "-p", f"{folder}/release.pub", "-s", f"{folder}/release.key"])
        with open(f"{folder}/release.pub", "rb") as f:
            self.pubkey_setting = base64.b64encode(f.read()).decode()
        run(["minisign", "-S", "-s", f"{folder}/release.key", "-m", package,
             "-t", f"version:{NEW_VERSION}"])
        with open(package + ".minisig", "rb") as f:
            self.signature = base64.b64encode(f.read()).decode()


class UpdateServer:
    """HTTPS (or, without `tls`, plain HTTP) on a free loopback port: the manifest and the
    installer at /downloads/`name`, counting every request. `platforms(base)` gives the manifest's
    "platforms" object for the downloads' base URL. With `redirect` set, the manifest's request
    is sent there."""

    def __init__(self, release, name, platforms, held=False, stall_package=False, tls=True):
        self.redirect = None
        self.requests = []
        self.lock = threading.Lock()
        # With stall_package, the installer's first bytes arrive and then nothing until the end.
        self.stall_package = stall_package
        self.ended = threading.Event()
        # While held, the manifest request waits: the test decides when the first check answers.
        self.released = threading.Event()
        if not held:
            self.released.set()
        with open(release.package, "rb") as f:
            package = f.read()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with server.lock:
                    server.requests.append(self.path)
                if self.path == "/downloads/latest.json" and server.redirect:
                    self.send_response(302)
                    self.send_header("Location", server.redirect)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if self.path == "/downloads/latest.json":
                    server.released.wait(120)
                    body, kind = server.manifest.encode(), "application/json"
                elif self.path == f"/downloads/{name}":
                    body, kind = package, "application/octet-stream"
                else:
                    self.send_response(404)
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if body is package and server.stall_package:
                    self.wfile.write(body[:65536])
                    self.wfile.flush()
                    server.ended.wait(300)
                    return
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

        self.httpd = Server(("127.0.0.1", 0), Handler)
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(f"{release.folder}/server.pem", f"{release.folder}/server.key")
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        base = f"{'https' if tls else 'http'}://localhost:{self.port}/downloads"
        self.package_url = f"{base}/{name}"
        self.manifest = json.dumps({
            "version": NEW_VERSION,
            "pub_date": "2026-12-14T10:00:00Z",
            "platforms": platforms(base),
        })
        self.endpoint = f"{base}/latest.json"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def count(self):
        with self.lock:
            return len(self.requests)

    def name_package(self, key, url):
        """The manifest's `key` entry names the installer at `url` from now on."""
        manifest = json.loads(self.manifest)
        manifest["platforms"][key]["url"] = url
        self.manifest = json.dumps(manifest)

    def stop(self):
        self.ended.set()
        self.httpd.shutdown()
        self.httpd.server_close()
