#!/usr/bin/env python3
"""The fake platform: scripted HTTPS answers on 127.0.0.1 with a request log.

Used two ways. The end-to-end harness imports FakePlatform and sets its routes in
process. The sign-in unit tests start this file as a program:

  fake_platform.py --cert C --key K --script S --log L --port-file P [--lifetime SECONDS]

which answers each request path as the JSON file S says at the time of the request
({path: {"status", "body", "headers", "close", "hang_head", "hang_body"}}, 404 for any
other path), appends every request to L (one JSON object a line), writes its port to P
and stops by itself after the lifetime.
"""

import argparse
import json
import os
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# How long a stalled answer keeps the client waiting.
HANG_LIMIT = 20.0


class Request:
    def __init__(self, method, path, headers, body):
        self.method, self.path, self.headers, self.body = method, path, headers, body
        parsed = urllib.parse.urlsplit(path)
        self.route = parsed.path
        self.query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        self.host = (headers.get("Host") or "").split(":")[0]
        self.time = time.monotonic()

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def __repr__(self):
        return "%s %s%s" % (self.method, self.host, self.path)


class Response:
    """An answer. `stall` is None, "head" (nothing is sent until the client gives up) or
    "body" (the head and a body shorter than announced, then a trickle). `bare` sends
    only the status line and the given headers."""

    def __init__(self, status=200, body=b"", content_type="text/html; charset=utf-8", headers=None, stall=None,
                 bare=False):
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.headers = dict(headers or {})
        if content_type:
            self.headers.setdefault("Content-Type", content_type)
        self.stall = stall
        self.bare = bare


class FakePlatform:
    """Routes map (host or None, path) to a Response, a function of the Request, or None
    (the connection closes without an answer). Test pages report what they saw by
    POSTing JSON to /__report; reports are kept by their "kind". `fallback` answers
    requests no route takes."""

    def __init__(self, tls, port=443, plain_port=80, fallback=None, on_request=None):
        self.routes = {}
        self.log = []
        self.reports = []
        self.cond = threading.Condition()
        self.fallback = fallback
        self.on_request = on_request
        platform = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *a):
                pass

            def handle_any(self):
                n = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(n) if n else b""
                req = Request(self.command, self.path, self.headers, body)
                resp = platform.answer(req)
                if resp is None:
                    self.close_connection = True
                    return
                if resp.stall == "head":
                    time.sleep(HANG_LIMIT)
                    self.close_connection = True
                    return
                if resp.bare:
                    self.send_response_only(resp.status)
                else:
                    self.send_response(resp.status)
                for k, v in resp.headers.items():
                    for item in (v if isinstance(v, list) else [v]):
                        self.send_header(k, item)
                if resp.stall == "body":
                    self.send_header("Content-Length", str(len(resp.body) + 100000))
                    self.end_headers()
                    self.trickle(resp.body)
                    return
                self.send_header("Content-Length", str(len(resp.body)))
                if not resp.bare:
                    self.send_header("Cache-Control", "no-store")
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(resp.body)

            def trickle(self, first):
                self.wfile.write(first)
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

            do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = handle_any

            def do_OPTIONS(self):
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", self.headers.get("Origin") or "*")
                self.send_header("Access-Control-Allow-Methods", "GET, POST")
                self.send_header("Access-Control-Allow-Headers", "Content-Type")
                self.send_header("Content-Length", "0")
                self.end_headers()

        def serve(port, wrap):
            server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
            server.daemon_threads = True
            if wrap:
                ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                ctx.load_cert_chain(tls["cert"], tls["key"])
                server.socket = ctx.wrap_socket(server.socket, server_side=True)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            return server

        self.serve = serve
        self.server = serve(port, True)
        self.port = self.server.server_address[1]
        # The same routes in plain HTTP, for pages that must be refused as insecure.
        self.plain = serve(plain_port, False) if plain_port is not None else None

    def route(self, path, answer, host=None):
        self.routes[(host, path)] = answer

    def page(self, path, html, host=None, headers=None):
        self.route(path, Response(200, html, headers=headers), host)

    def answer(self, req):
        if req.route == "/__report" and req.method == "POST":
            try:
                data = req.json()
            except ValueError:
                data = {"kind": "bad-report", "raw": req.body.decode("utf-8", "replace")}
            with self.cond:
                self.reports.append(data)
                self.cond.notify_all()
            origin = req.headers.get("Origin") or "*"
            return Response(204, b"", content_type=None, headers={"Access-Control-Allow-Origin": origin})
        with self.cond:
            self.log.append(req)
            self.cond.notify_all()
        if self.on_request:
            self.on_request(req)
        key = (req.host, req.route) if (req.host, req.route) in self.routes else (None, req.route)
        if key not in self.routes:
            if self.fallback:
                return self.fallback(req)
            return Response(404, "not found", content_type="text/plain")
        handler = self.routes[key]
        return handler(req) if callable(handler) else handler

    def wait_for(self, pred, timeout, what, failure=AssertionError):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                got = pred()
                if got:
                    return got
                left = deadline - time.monotonic()
                if left <= 0:
                    raise failure("timed out waiting for " + what + "; requests: " + repr(self.log)
                                  + "; reports: " + repr(self.reports))
                self.cond.wait(min(left, 0.2))

    def requests(self, route=None):
        with self.cond:
            return [r for r in self.log if route is None or r.route == route]

    def go_down(self):
        """Stops answering HTTPS: connections to its port are refused until come_back."""
        if self.server is not None:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

    def come_back(self):
        if self.server is None:
            self.server = self.serve(self.port, True)

    def close(self):
        self.go_down()
        if self.plain:
            self.plain.shutdown()


def scripted(script_path):
    """Answers from the script file as it stands when the request comes."""
    def answer(req):
        with open(script_path, encoding="utf-8") as f:
            given = json.load(f).get(req.path, {"status": 404, "body": ""})
        if given.get("close"):
            return None
        stall = "head" if given.get("hang_head") else "body" if given.get("hang_body") else None
        return Response(given.get("status", 200), given.get("body", ""), content_type=None,
                        headers=given.get("headers", {}), stall=stall, bare=True)
    return answer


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

    def log(req):
        with lock, open(args.log, "a", encoding="utf-8") as out:
            out.write(json.dumps({"method": req.method, "path": req.path,
                                  "headers": [[k, v] for k, v in req.headers.items()],
                                  "body": req.body.decode("utf-8", "replace")}) + "\n")

    platform = FakePlatform({"cert": args.cert, "key": args.key}, port=0, plain_port=None,
                            fallback=scripted(args.script), on_request=log)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(str(platform.port))
    os.rename(tmp, args.port_file)
    time.sleep(args.lifetime)
    platform.close()


if __name__ == "__main__":
    main()
