#!/usr/bin/python3
"""A small HTTP(S) server on 127.0.0.1 for the update tests.

It serves the files of a folder and records every request it gets (one JSON object per
line: method, path, headers). A rules file (JSON, re-read at every request) makes a path
answer in other ways:

  {"/path": {"status": 302,                 # any status
             "headers": {"Location": "/x"}, # extra headers (a cookie, a redirect target)
             "body": "text",                # the body, else the served file's bytes
             "declaredLength": 100,         # Content-Length to announce (a false one too)
             "endless": true,               # after the body, bytes until the client leaves
             "stall": true,                 # after the body, send nothing more
             "drip": 0.01}}                 # send the body one byte at a time, this many seconds apart

Started by the tests as a child process: it prints "PORT <n>" once it listens and runs
until it is ended by its process id.
"""
import argparse
import http.server
import json
import os
import select
import socket
import ssl
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--rules", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def rule(self):
            try:
                with open(args.rules, encoding="utf-8") as f:
                    rules = json.load(f)
            except (OSError, ValueError):
                return {}
            return rules.get(self.path) or rules.get(self.path.split("?")[0]) or {}

        def record(self):
            entry = {"method": self.command, "path": self.path,
                     "headers": {k.lower(): v for k, v in self.headers.items()}}
            with log_lock, open(args.log, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

        def wait_for_client_to_leave(self, seconds):
            # Holds the connection open without sending until the client closes it.
            end = time.monotonic() + seconds
            sock = self.connection
            while time.monotonic() < end:
                readable, _, _ = select.select([sock], [], [], 0.5)
                if readable:
                    try:
                        if not sock.recv(4096):
                            return
                    except (OSError, ssl.SSLError):
                        return

        def do_GET(self):
            self.record()
            rule = self.rule()
            status = rule.get("status", 200)
            body = rule.get("body")
            if body is None:
                relative = self.path.split("?")[0].lstrip("/")
                path = os.path.realpath(os.path.join(args.root, relative))
                inside = path.startswith(os.path.realpath(args.root) + os.sep)
                if inside and os.path.isfile(path):
                    with open(path, "rb") as f:
                        body = f.read()
                elif "status" not in rule:
                    status, body = 404, b"not found"
                else:
                    body = b""
            elif isinstance(body, str):
                body = body.encode("utf-8")
            try:
                self.send_response(status)
                for name, value in rule.get("headers", {}).items():
                    self.send_header(name, value)
                if rule.get("endless") and "declaredLength" not in rule:
                    self.send_header("Connection", "close")
                else:
                    self.send_header("Content-Length", str(rule.get("declaredLength", len(body))))
                self.end_headers()
                drip = rule.get("drip")
                if drip:
                    for i in range(len(body)):
                        self.wfile.write(body[i:i + 1])
                        self.wfile.flush()
                        time.sleep(drip)
                else:
                    self.wfile.write(body)
                    self.wfile.flush()
                if rule.get("endless"):
                    chunk = b"x" * 65536
                    while True:
                        self.wfile.write(chunk)
                if rule.get("stall"):
                    self.wait_for_client_to_leave(300)
                if "declaredLength" in rule or rule.get("endless") or rule.get("stall"):
                    self.close_connection = True
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                self.close_connection = True

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    # Ends with the test that started it, even when that test dies without ending it.
    parent = os.getppid()

    def watch_parent():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
