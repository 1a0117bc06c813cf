#!/usr/bin/env python3
"""An HTTPS server for the HTTP client's end-to-end test and benchmark.

Listens on 127.0.0.1:443 with the certificate of $E2E_TLS_DIR (made for the real host names),
HTTP/1.1 with keep-alive, and prints "ready" on standard error once it listens. Routes:

  /echo                 the request's body back; its method and headers as X-Seen-*
  /login?sid=V          sets the cookie sid=V (a day long, secure)
  /whoami               the request's Cookie header as the body
  /redirect?to=U&code=C answers C (default 302) with Location U
  /bytes/N              N bytes, byte i being i % 251
  /slow-body            announces 10 MiB, sends 64 KiB, then waits for the client to leave
  /slow-status          "closed" once a /slow-body client has gone, else "open"
  /gate/NAME            answers once the file NAME exists in $E2E_GATE_DIR
"""
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

PERIOD = 251
BLOCK = bytes(i % PERIOD for i in range(PERIOD * 4177))  # about 1 MiB, a whole number of periods
slow_closed = threading.Event()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Head and body go out as separate writes; without this each small answer waits for the
    # client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = url.path
        if path == "/echo":
            seen = [("X-Seen-Method", self.command)]
            for name in ("X-Test", "Content-Type", "Cookie", "Authorization"):
                seen.append(("X-Seen-" + name, self.headers.get(name, "")))
            self.reply(200, body, seen)
        elif path == "/login":
            sid = query.get("sid", ["x"])[0]
            self.reply(200, b"ok", [("Set-Cookie", f"sid={sid}; Path=/; Max-Age=86400; Secure; HttpOnly")])
        elif path == "/whoami":
            self.reply(200, self.headers.get("Cookie", "").encode())
        elif path == "/redirect":
            code = int(query.get("code", ["302"])[0])
            self.reply(code, b"moved", [("Location", query["to"][0])])
        elif path.startswith("/bytes/"):
            self.send_bytes(int(path[len("/bytes/"):]))
        elif path == "/slow-body":
            self.slow_body()
        elif path == "/slow-status":
            self.reply(200, b"closed" if slow_closed.is_set() else b"open")
        elif path.startswith("/gate/"):
            gate = os.path.join(os.environ["E2E_GATE_DIR"], os.path.basename(path))
            deadline = time.monotonic() + 120
            while not os.path.exists(gate) and time.monotonic() < deadline:
                time.sleep(0.02)
            self.reply(200, b"go")
        else:
            self.reply(404, b"not found")

    def send_bytes(self, n):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(n))
        self.end_headers()
        view = memoryview(BLOCK)
        while n > 0:
            part = min(n, len(BLOCK))
            self.wfile.write(view[:part])
            n -= part

    def slow_body(self):
        self.send_response(200)
        self.send_header("Content-Length", str(10 << 20))
        self.end_headers()
        self.wfile.write(BLOCK[:64 * 1024])
        self.wfile.flush()
        self.connection.settimeout(60)
        try:
            while self.connection.recv(1):
                pass
        except OSError:
            pass
        slow_closed.set()
        self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = handle_any


def leave_with_parent():
    """Ends the server when the process that started it is gone, however it ended."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    threading.Thread(target=leave_with_parent, daemon=True).start()
    tls = os.environ["E2E_TLS_DIR"]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(tls, "server.pem"), os.path.join(tls, "server.key"))
    server = ThreadingHTTPServer(("127.0.0.1", 443), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("ready", file=sys.stderr, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
