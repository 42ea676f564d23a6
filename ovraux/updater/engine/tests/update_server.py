"""A loopback update server for the update engine's tests, started and stopped by the tests.

  update_server.py ROOT RECORD [CERT KEY]

Binds 127.0.0.1 on a free port (with CERT and KEY it speaks TLS), prints "port N" and serves until
SIGTERM. Every request is appended to RECORD as one line: "PATH<TAB>RANGE" (RANGE is "-" when the
request had no Range header).

  /?...          the answer: ROOT/answer.N for the Nth answer request (from 0), else ROOT/answer
  /files/NAME    ROOT/files/NAME; "Range: bytes=N-" gets 206 and the rest from byte N

ROOT/behaviour.json, read at every request, may change what a file request gets:
  {"NAME": {"status": 404}}       that status
  {"NAME": {"drop": N}}           the whole length announced, N bytes sent, the connection closed
  {"NAME": {"norange": true}}     a Range header is ignored (200 and the whole file)
  {"NAME": {"stall": N}}          the whole length announced, N bytes sent, then nothing more
  {"NAME": {"trickle": true}}     the whole length announced, then one byte a second
  {"NAME": {"dropfirst": N}}      as "drop" for the first request of NAME only
The name "answer" applies "trickle" to the answer requests.

ROOT/connections holds the number of connections accepted so far.
"""

import http.server
import json
import os
import signal
import ssl
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out as separate writes: without this, the body of each answer on a
    # kept-alive connection waits for the client's delayed acknowledgement of the headers.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def send_body(self, code, body, extra=()):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def behaviour(self, name):
        try:
            with open(os.path.join(self.server.root, "behaviour.json")) as f:
                return json.load(f).get(name, {})
        except FileNotFoundError:
            return {}

    def trickle(self, data):
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            for i in range(len(data)):
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
                time.sleep(1)
        except OSError:
            pass

    def do_GET(self):
        server = self.server
        parts = urllib.parse.urlsplit(self.path)
        path = parts.path + ("?" + parts.query if parts.query else "")
        with server.lock:
            with open(server.record, "a") as out:
                out.write(path + "\t" + self.headers.get("Range", "-") + "\n")
            if parts.path == "/":
                index = server.answers
                server.answers += 1
        root = server.root
        if parts.path == "/" and self.behaviour("answer").get("trickle"):
            with open(os.path.join(root, "answer"), "rb") as f:
                self.trickle(f.read())
            return
        if parts.path == "/":
            name = os.path.join(root, "answer.%d" % index)
            if not os.path.exists(name):
                name = os.path.join(root, "answer")
            if not os.path.exists(name):
                self.send_body(404, b"no answer")
                return
            with open(name, "rb") as f:
                self.send_body(200, f.read())
            return
        if not parts.path.startswith("/files/"):
            self.send_body(404, b"missing")
            return
        name = parts.path[len("/files/"):]
        behaviour = self.behaviour(name)
        if "status" in behaviour:
            self.send_body(int(behaviour["status"]), b"status")
            return
        try:
            with open(os.path.join(root, "files", name), "rb") as f:
                data = f.read()
        except FileNotFoundError:
            self.send_body(404, b"missing")
            return
        if "dropfirst" in behaviour:
            with server.lock:
                first = name not in server.dropped
                server.dropped.add(name)
            if first:
                behaviour = {"drop": behaviour["dropfirst"]}
        if "drop" in behaviour:
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:int(behaviour["drop"])])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if behaviour.get("trickle"):
            self.trickle(data)
            return
        if "stall" in behaviour:
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:int(behaviour["stall"])])
            self.wfile.flush()
            time.sleep(3600)
            return
        wanted = self.headers.get("Range", "")
        if wanted.startswith("bytes=") and wanted.endswith("-") and not behaviour.get("norange"):
            start = int(wanted[len("bytes="):-1])
            self.send_body(206, data[start:],
                           [("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))])
            return
        self.send_body(200, data)


class QuietServer(http.server.ThreadingHTTPServer):
    def process_request(self, request, client_address):
        with self.lock:
            self.connections += 1
            with open(os.path.join(self.root, "connections"), "w") as out:
                out.write("%d\n" % self.connections)
        super().process_request(request, client_address)

    # Clients that close their end early (a cancelled or capped download) are no error here.
    def handle_error(self, request, client_address):
        pass


def main():
    root, record = sys.argv[1], sys.argv[2]
    server = QuietServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = root
    server.record = record
    server.answers = 0
    server.connections = 0
    server.dropped = set()
    server.lock = threading.Lock()
    if len(sys.argv) > 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    print("port", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
