"""Loopback fixtures of the statistics and banner tests, started and stopped by the tests.

  stat_fixture.py server FOLDER [CERT KEY]
      An HTTP (with CERT and KEY: HTTPS) server on 127.0.0.1, a free port; prints "port N" and
      serves until SIGTERM. Every request is appended to FOLDER/record as one JSON line (method,
      path, version, and for a POST its multipart form fields in order, parsed with email.parser).
      A GET answers the file FOLDER/files/PATH (404 when there is none); a POST answers the
      status in FOLDER/status (200 when there is none).

  stat_fixture.py core SOCKET STATE
      A python3-thrift ServiceRpc stand-in of the core service on the Unix socket SOCKET; prints
      "ready" once it listens. STATE is a JSON file: "options" (id as text -> text), "stats" (id as
      text -> number), "noncured" (entries of the active threats' change list) and "failDelta" (the
      collection request raises OperationFailed). SetOption
      writes the option back into STATE, so it outlives the stand-in; each call is printed.
"""

import email.parser
import email.policy
import http.server
import json
import os
import signal
import ssl
import sys


def serve_http(folder, cert=None, key=None):
    record_path = os.path.join(folder, "record")

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def record(self, entry):
            with open(record_path, "a") as out:
                out.write(json.dumps(entry) + "\n")

        def answer(self, code, body):
            # 204 and 304 carry no body, which a kept-alive connection would read as the next answer.
            if code in (204, 304):
                body = b""
            self.send_response(code)
            if code not in (204, 304):
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            self.record({"method": "GET", "path": self.path, "version": self.request_version})
            target = os.path.normpath(os.path.join(folder, "files", self.path.lstrip("/")))
            if target.startswith(os.path.join(folder, "files") + os.sep) and os.path.isfile(target):
                with open(target, "rb") as f:
                    self.answer(200, f.read())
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
            self.record({"method": "POST", "path": self.path, "version": self.request_version, "fields": fields})
            try:
                with open(os.path.join(folder, "status")) as f:
                    code = int(f.read().strip())
            except (FileNotFoundError, ValueError):
                code = 200
            self.answer(code, b"ok")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    print("port", server.server_address[1], flush=True)
    server.serve_forever()


def serve_core(socket_path, state_path):
    from thrift.protocol import TBinaryProtocol
    from thrift.server import TServer
    from thrift.transport import TSocket, TTransport

    from korvelav import ServiceRpc
    from korvelav.ttypes import CollectionDelta, OperationFailed

    def load():
        with open(state_path) as f:
            return json.load(f)

    class Core:
        def GetOption(self, option):
            print("GetOption", option, flush=True)
            options = load().get("options", {})
            if str(option) not in options:
                raise OperationFailed()
            return options[str(option)]

        def SetOption(self, option, value):
            print("SetOption", option, value, flush=True)
            state = load()
            state.setdefault("options", {})[str(option)] = value
            with open(state_path + ".new", "w") as f:
                json.dump(state, f)
            os.replace(state_path + ".new", state_path)

        def GetStatValue(self, item):
            print("GetStatValue", item, flush=True)
            return load().get("stats", {}).get(str(item), 0)

        def GetCollectionDelta(self, collection, snapshot):
            print("GetCollectionDelta", hex(collection), snapshot, flush=True)
            if collection != 0x4000000000000001 or load().get("failDelta"):
                raise OperationFailed()
            count = load().get("noncured", 0)
            return CollectionDelta(snapshot=1, changeList={i + 1: 1 for i in range(count)})

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server_socket = TSocket.TServerSocket(unix_socket=socket_path)
    server = TServer.TSimpleServer(ServiceRpc.Processor(Core()), server_socket,
                                   TTransport.TBufferedTransportFactory(),
                                   TBinaryProtocol.TBinaryProtocolFactory())
    server_socket.listen()
    server_socket.listen = lambda: None  # already listening; serve() would bind again
    print("ready", flush=True)
    server.serve()


if __name__ == "__main__":
    if sys.argv[1] == "server":
        serve_http(*sys.argv[2:])
    else:
        serve_core(*sys.argv[2:])
