"""A loopback upload server for the file senders' tests, started and stopped by the tests.

  upload_fixture.py RECORD ANSWER [CERT KEY]

Binds 127.0.0.1 on a free port (with CERT and KEY: HTTPS), prints "port N" and serves until
SIGTERM. Every POST is appended to RECORD as a JSON line: path, HTTP version, and either the
form parts in order (name, file name, and the payload's text or, for a file part, the path of
a copy saved beside RECORD) parsed with email.parser, or the raw body of any other POST.

Paths: "/hold/..." reads the request line and headers, then nothing more for 30 s (an upload
that does not get through); "/status/CODE/..." answers CODE; every other path answers 200 with
the current contents of the file ANSWER.
"""

import email.parser
import email.policy
import http.server
import json
import os
import signal
import ssl
import sys
import threading
import time

lock = threading.Lock()
saved = [0]


def record(path, entry):
    with lock:
        with open(path, "a") as out:
            out.write(json.dumps(entry) + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, code, body):
        # 204 and 304 carry no body, which a kept-alive connection would read as the next answer.
        if code in (204, 304):
            body = b""
        self.send_response(code)
        if code not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        if self.path.startswith("/hold/"):
            record(self.server.record, {"path": self.path, "held": True})
            time.sleep(30)
            return
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        entry = {"path": self.path, "version": self.request_version}
        kind = self.headers.get("Content-Type", "")
        if kind.startswith("multipart/"):
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + kind.encode() + b"\r\n\r\n" + body)
            fields = []
            for part in message.iter_parts():
                payload = part.get_payload(decode=True)
                filename = part.get_filename()
                if filename is None:
                    fields.append([part.get_param("name", header="content-disposition"), None,
                                   payload.decode("utf-8", "replace")])
                    continue
                with lock:
                    saved[0] += 1
                    copy = f"{self.server.record}.part{saved[0]}"
                with open(copy, "wb") as out:
                    out.write(payload)
                fields.append([part.get_param("name", header="content-disposition"), filename, copy])
            entry["fields"] = fields
        else:
            entry["body"] = body.decode("latin-1")
        record(self.server.record, entry)
        if self.path.startswith("/status/"):
            self.answer(int(self.path.split("/")[2]), b"status")
            return
        with open(self.server.answer, "rb") as f:
            self.answer(200, f.read())


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.record = sys.argv[1]
    server.answer = sys.argv[2]
    if len(sys.argv) > 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    print("port", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
