#!/usr/bin/env python3
"""Serves a folder for the updater's end-to-end test inside tests/e2e/private-net.sh: HTTPS on
127.0.0.1:443 with the namespace's server certificate, and plain HTTP on 127.0.0.1:80 (which
the updater must never use). Every request is logged as "<scheme> <method> <path>" before it
is answered; "ready" goes to the log once both ports listen.

    feed_server.py ROOT LOG
"""
import http.server
import os
import ssl
import sys
import threading

root, log_path = sys.argv[1], sys.argv[2]
log_lock = threading.Lock()


def log(line):
    with log_lock, open(log_path, "a", encoding="utf-8") as log_file:
        log_file.write(line + "\n")


def handler(scheme):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def do_GET(self):
            log(f"{scheme} GET {self.path}")
            super().do_GET()

        def log_message(self, format, *args):
            pass

    return Handler


def serve(port, scheme):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler(scheme))
    if scheme == "https":
        tls = os.environ["E2E_TLS_DIR"]
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(tls, "server.pem"), os.path.join(tls, "server.key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
    return server


servers = [serve(443, "https"), serve(80, "http")]
for s in servers:
    threading.Thread(target=s.serve_forever, daemon=True).start()
log("ready")
threading.Event().wait()
