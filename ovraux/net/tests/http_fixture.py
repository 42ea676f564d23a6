"""Loopback HTTP fixtures for the auxiliary service's tests, started and stopped by the tests.

  http_fixture.py server RECORD [CERT KEY]   an HTTP (with CERT and KEY: HTTPS) server
  http_fixture.py proxy RECORD [USER:PASS]   an HTTP proxy that answers requests itself
  http_fixture.py forward RECORD             an HTTP proxy that passes requests on to their target

Each binds 127.0.0.1 on a free port, prints "port N" and serves until SIGTERM. Each request is
appended to RECORD as JSON lines.

Server paths:
  /page/TEXT         200, "<html><head>TEXT</head></html>" (TEXT percent-decoded)
  /bytes/N           200, N bytes of a fixed pattern
  /drop/N            announces 2N bytes, sends N and closes the connection
  /status/CODE       that status, a short body
  POST               records the version and the form parts, in order, parsed with email.parser;
                     200, or CODE for /status/CODE
Forward: every request is recorded (line, User-Agent, Range) and sent on to its target, without
any proxy of the environment; the target's status, Content-Range and body come back.
Proxy: with USER:PASS a request without those basic credentials gets 407 and is recorded as
refused; every other request is recorded (line, User-Agent, credentials) and gets 200 "proxied",
or the status of a /status/CODE target.
"""

import base64
import email.parser
import email.policy
import http.server
import json
import os
import signal
import ssl
import sys
import urllib.error
import urllib.parse
import urllib.request


def record(path, entry):
    with open(path, "a") as out:
        out.write(json.dumps(entry) + "\n")


class ServerHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body, headers=()):
        # 204 and 304 carry no body: bytes after their header would be read as the start of the
        # next answer on a kept-alive connection.
        if code in (204, 304):
            body = b""
        self.send_response(code)
        if code not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        record(self.server.record, {"method": "GET", "path": self.path, "version": self.request_version})
        parts = self.path.split("/", 2)
        kind = parts[1] if len(parts) > 1 else ""
        arg = parts[2] if len(parts) > 2 else ""
        if kind == "page":
            self.answer(200, ("<html><head>" + urllib.parse.unquote(arg) + "</head></html>").encode())
        elif kind == "bytes":
            self.answer(200, bytes(i % 251 for i in range(int(arg))))
        elif kind == "drop":
            n = int(arg)
            self.send_response(200)
            self.send_header("Content-Length", str(2 * n))
            self.end_headers()
            self.wfile.write(bytes(n))
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
        elif kind == "status":
            self.answer(int(arg), b"status")
        else:
            self.answer(404, b"missing")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + body)
        fields = []
        if message.is_multipart():
            for part in message.iter_parts():
                fields.append([part.get_param("name", header="content-disposition"),
                               part.get_payload(decode=True).decode("utf-8", "replace")])
        record(self.server.record, {"method": "POST", "path": self.path, "version": self.request_version,
                                    "fields": fields})
        code = int(self.path[len("/status/"):]) if self.path.startswith("/status/") else 200
        self.answer(code, b"ok")


class ProxyHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        credentials = None
        auth = self.headers.get("Proxy-Authorization", "")
        if auth.startswith("Basic "):
            credentials = base64.b64decode(auth[6:]).decode()
        required = self.server.credentials
        if required and credentials != required:
            record(self.server.record, {"refused": self.path})
            body = b"auth"
            self.send_response(407)
            self.send_header("Proxy-Authenticate", 'Basic realm="fixture"')
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        record(self.server.record, {"target": self.path, "agent": self.headers.get("User-Agent"),
                                    "credentials": credentials})
        code = 200
        target = urllib.parse.urlsplit(self.path).path
        if target.startswith("/status/"):
            code = int(target[len("/status/"):])
        body = b"" if code == 204 else b"proxied"
        self.send_response(code)
        if code != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class ForwardHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        record(self.server.record, {"target": self.path, "agent": self.headers.get("User-Agent"),
                                    "range": self.headers.get("Range")})
        request = urllib.request.Request(self.path)
        if self.headers.get("Range"):
            request.add_header("Range", self.headers["Range"])
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        try:
            with opener.open(request, timeout=30) as answer:
                code, headers, body = answer.status, answer.headers, answer.read()
        except urllib.error.HTTPError as error:
            code, headers, body = error.code, error.headers, error.read()
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        if headers.get("Content-Range"):
            self.send_header("Content-Range", headers["Content-Range"])
        self.end_headers()
        self.wfile.write(body)


def main():
    mode, record_path = sys.argv[1], sys.argv[2]
    handler = {"server": ServerHandler, "forward": ForwardHandler}.get(mode, ProxyHandler)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    server.record = record_path
    server.credentials = sys.argv[3] if mode == "proxy" and len(sys.argv) > 3 else None
    if mode == "server" and len(sys.argv) > 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    print("port", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
