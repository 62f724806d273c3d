#!/usr/bin/python3
"""Local stand-ins for the remote module web apps, run as one process by the harness.

    /usr/bin/python3 webservers.py [--cross-origin-isolated] PAGES CERT KEY RECORDS

Serves PAGES/<app>/ on each address of SERVERS, prints "ready" once every socket listens, and appends one JSON
object per line to RECORDS: "request" for every request, "report" for each POST /report (the page's JSON body),
"error" for a failed connection (a refused certificate shows here).

--cross-origin-isolated adds Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp
to every answer, so that the pages get a fine-grained performance.now() (benchmarks).

Routes on every server: GET of a file under the app's folder ("/" is index.html); GET /download/NAME, a file
download with Content-Disposition attachment (?bytes=N for a file of N bytes); POST /report.
"""

import errno
import fcntl
import http.server
import json
import mimetypes
import socketserver
import ssl
import sys
import threading
import time
from pathlib import Path
from urllib.parse import parse_qs, unquote, urlsplit

from records import Records

# scheme, address, port, app folder under PAGES
SERVERS = [
    ("https", "127.0.0.1", 28441, "photos"),
    ("https", "127.0.0.1", 28442, "viewer"),
    ("https", "127.0.0.1", 28443, "messaging"),
    ("http", "127.0.0.1", 28444, "messaging"),  # the messaging page over plain http
    ("https", "127.0.0.2", 28443, "messaging"),  # the messaging page on another host
]


# The ports belong to the whole machine: runs that overlap (two developers' test runs) take turns.
MACHINE_LOCK = "/tmp/corvale-e2e-module-servers.lock"
WAIT_FOR_PORTS = 240  # seconds


def download_body(name, size=None):
    """The bytes that GET /download/NAME answers, so a test can check a saved file; GET /download/NAME?bytes=N
    answers N bytes of the same text repeated."""
    text = f"Corvale test download {name}\n".encode()
    return text if size is None else (text * (size // len(text) + 1))[:size]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    isolation_headers = ()
    timeout = 60  # an idle kept-alive connection ends its thread

    def log_message(self, format, *args):
        pass

    def _record_request(self):
        fields = {"origin": self.server.origin, "method": self.command, "path": self.path,
                  "headers": {k.lower(): v for k, v in self.headers.items()}}
        self.server.records.add("request", **fields)

    def _send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Access-Control-Allow-Origin", "*")
        for name, value in self.isolation_headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        self._record_request()
        url = urlsplit(self.path)
        path = url.path
        if path.startswith("/download/") and len(path) > len("/download/"):
            name = unquote(path[len("/download/"):])
            size = parse_qs(url.query).get("bytes")
            self._send(200, download_body(name, int(size[0]) if size else None), [
                ("Content-Type", "application/octet-stream"),
                ("Content-Disposition", f'attachment; filename="{name}"'),
            ])
            return
        root = self.server.root
        target = (root / unquote(path).lstrip("/")).resolve()
        if target.is_dir():
            target = target / "index.html"
        if root not in target.parents or not target.is_file():
            self._send(404, b"not found\n", [("Content-Type", "text/plain")])
            return
        ctype = mimetypes.guess_type(target.name)[0] or "application/octet-stream"
        if ctype.startswith("text/") or ctype in ("application/javascript", "application/json"):
            ctype += "; charset=utf-8"
        self._send(200, target.read_bytes(), [("Content-Type", ctype)])

    do_HEAD = do_GET

    def do_POST(self):
        self._record_request()
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length)
        if urlsplit(self.path).path != "/report":
            self._send(404, b"not found\n", [("Content-Type", "text/plain")])
            return
        text = raw.decode("utf-8", "replace")
        try:
            body = json.loads(text)
        except ValueError:
            body = text
        self.server.records.add("report", origin=self.server.origin, path=self.path, body=body)
        self._send(204)

    def do_OPTIONS(self):
        self._record_request()
        self._send(204, headers=[("Access-Control-Allow-Methods", "GET, POST, OPTIONS"),
                                 ("Access-Control-Allow-Headers", "*")])


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, scheme, address, port, root, records, tls):
        super().__init__((address, port), Handler)
        self.origin = f"{scheme}://{address}:{port}"
        self.root = root.resolve()
        self.records = records
        self.tls = tls

    def get_request(self):
        sock, addr = self.socket.accept()
        if self.tls is None:
            return sock, addr
        # The handshake happens on the first read, in the connection's own thread.
        return self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        self.records.add("error", origin=self.origin, error=f"{type(error).__name__}: {error}")


def take_ports(make_servers):
    """Holds the machine-wide lock for as long as this process lives, then binds; a port that something else
    holds is tried again until WAIT_FOR_PORTS runs out."""
    deadline = time.monotonic() + WAIT_FOR_PORTS
    lock = open(MACHINE_LOCK, "a")
    while True:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            break
        except BlockingIOError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)
    while True:
        try:
            return lock, make_servers()
        except OSError as e:
            if e.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                raise
            time.sleep(0.5)


def main():
    args = sys.argv[1:]
    if args[0] == "--cross-origin-isolated":
        args.pop(0)
        Handler.isolation_headers = (("Cross-Origin-Opener-Policy", "same-origin"),
                                     ("Cross-Origin-Embedder-Policy", "require-corp"))
    pages, cert, key, records_path = args[:4]
    records = Records(records_path)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    servers = []

    def make_servers():
        for s in servers:
            s.server_close()
        servers.clear()
        for scheme, address, port, app in SERVERS:
            servers.append(Server(scheme, address, port, Path(pages) / app, records,
                                  tls if scheme == "https" else None))
        return servers
    _lock, _ = take_ports(make_servers)
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for t in threads:
        t.start()
    print("ready", flush=True)
    for t in threads:
        t.join()


if __name__ == "__main__":
    main()
