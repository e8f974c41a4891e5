#!/usr/bin/env python3
"""A scripted HTTPS stand-in for the platform's sign-in API, on 127.0.0.1 only.

Answers each path as the JSON script says and appends every request it saw to a log
(one JSON object a line). Stops by itself after --lifetime seconds.
"""
import argparse
import json
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HANG_LIMIT = 20.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--lifetime", type=float, default=120.0)
    args = parser.parse_args()
    lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length).decode("utf-8", "replace")
            with lock:
                with open(args.log, "a", encoding="utf-8") as log:
                    log.write(json.dumps({"method": "POST", "path": self.path,
                                          "headers": [[k, v] for k, v in self.headers.items()],
                                          "body": body}) + "\n")
            with open(args.script, encoding="utf-8") as f:
                answer = json.load(f).get(self.path, {"status": 404, "body": ""})
            if answer.get("close"):
                # The connection ends with no reply at all.
                self.close_connection = True
                return
            if answer.get("hang_head"):
                time.sleep(HANG_LIMIT)
                return
            payload = answer.get("body", "").encode("utf-8")
            self.send_response_only(answer["status"])
            for name, value in answer.get("headers", {}).items():
                self.send_header(name, value)
            if answer.get("hang_body"):
                self.send_header("Content-Length", str(len(payload) + 100000))
                self.end_headers()
                self.wfile.write(payload)
                self.wfile.flush()
                deadline = time.monotonic() + HANG_LIMIT
                try:
                    while time.monotonic() < deadline:
                        time.sleep(0.2)
                        self.wfile.write(b" ")
                        self.wfile.flush()
                except OSError:
                    pass
                self.close_connection = True
                return
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
