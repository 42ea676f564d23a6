"""Network protection on real traffic: ovrcorp /debug under a temporary root with the machine
setting that diverts connections, in a private network namespace (run through tests/netns/run;
exit 77 elsewhere). Fixture servers on loopback (HTTP, an SMTP server that keeps what it receives,
a POP3 server), curl as the client, python3-thrift clients on the core, firewall and events
pipes: the web filter's rules and block page, the mail check in both directions, the firewall's
application modes and questions, the feature switches, and the nft table gone after a clean stop
and after SIGKILL.

Run with --pop3 PORT PATH, --smtp PORT FOLDER or --http11 PORT FOLDER, it is that fixture server."""

import os
import re
import shutil
import signal
import socket
import socketserver
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../ovrcorp/firewall/tests"))

import harness  # noqa: E402

PACKAGE_KEY = "2b7e151628aed2a6abf7158809cf4f3c"
PACKAGE_IV = "000102030405060708090a0b0c0d0e0f"
SYS_RULES = '<firewall version="1"><applications></applications><groups></groups></firewall>'
CATEGORIES = ('<webfilter version="1"><domains><domain category="1">category.test</domain>'
              '</domains></webfilter>')
TEMPLATE = '<html>%DOMAIN%|%URL_OPENED%|<a href="%UNLOCK_URL%">open</a>|%OVR_VER%</html>'
PAGE = b"<html><body>fixture page</body></html>\n"
BINARY = bytes(range(256)) * 4
TABLE = "korvelav"
QUESTION_SECONDS = 10
VERSION = "1.2.3.4"


# ---------------------------------------------------------------------------------------------
# Fixture servers

def pop3_server(port, message_path):
    """Serves one message file, or the files 1.eml, 2.eml, ... of a folder as messages 1, 2, ...; a
    file "N.eml.b64" holds its message in base64, so no file holds a test threat as it is (an
    on-access scanner of the machine may refuse to open one)."""
    import base64
    if os.path.isdir(message_path):
        names = sorted((n for n in os.listdir(message_path) if ".eml" in n), key=lambda n: int(n.split(".")[0]))
        paths = [os.path.join(message_path, n) for n in names]
    else:
        paths = [message_path]

    def read(n):
        with open(paths[n - 1], "rb") as source:
            data = source.read()
        return base64.b64decode(data) if paths[n - 1].endswith(".b64") else data

    def size(path):
        return len(read(paths.index(path) + 1)) if path.endswith(".b64") else os.path.getsize(path)

    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            self.wfile.write(b"+OK fixture POP3\r\n")
            for line in self.rfile:
                command = line.strip().split(b" ")[0].upper()
                if command in (b"USER", b"PASS", b"NOOP"):
                    self.wfile.write(b"+OK\r\n")
                elif command == b"CAPA":
                    self.wfile.write(b"+OK\r\nUSER\r\n.\r\n")
                elif command == b"STAT":
                    self.wfile.write(b"+OK %d %d\r\n" % (len(paths), sum(size(p) for p in paths)))
                elif command == b"LIST":
                    self.wfile.write(b"+OK\r\n" + b"".join(b"%d %d\r\n" % (i + 1, size(p))
                                                           for i, p in enumerate(paths)) + b".\r\n")
                elif command == b"RETR":
                    words = line.split()
                    number = int(words[1]) if len(words) > 1 and words[1].isdigit() else 1
                    if not 1 <= number <= len(paths):
                        self.wfile.write(b"-ERR no such message\r\n")
                        continue
                    message = read(number)
                    stuffed = b"\r\n".join(b"." + l if l.startswith(b".") else l for l in message.split(b"\r\n"))
                    self.wfile.write(b"+OK message follows\r\n" + stuffed + b".\r\n")
                elif command == b"QUIT":
                    self.wfile.write(b"+OK bye\r\n")
                    return
                else:
                    self.wfile.write(b"-ERR unknown\r\n")

    socketserver.ThreadingTCPServer.allow_reuse_address = True
    with socketserver.ThreadingTCPServer(("127.0.0.1", port), Handler) as server:
        print("ready", flush=True)
        server.serve_forever()


def smtp_server(port, folder):
    from aiosmtpd.controller import Controller

    class Keeper:
        count = 0

        async def handle_DATA(self, server, session, envelope):
            Keeper.count += 1
            with open(os.path.join(folder, "%d.eml" % Keeper.count), "wb") as out:
                out.write(envelope.original_content)
            return "250 OK kept"

    # No size limit of its own: the filter's bound is what a large message meets.
    controller = Controller(Keeper(), hostname="127.0.0.1", port=port, data_size_limit=None)
    controller.start()
    print("ready", flush=True)
    threading.Event().wait()


def http11_server(port, folder):
    """HTTP/1.1 with keep-alive and pipelined requests answered in order, a deep listen queue; every
    request target is logged to requests.log in the folder."""
    types = {".html": "text/html", ".bin": "application/octet-stream"}
    log_lock = threading.Lock()

    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            while True:
                line = self.rfile.readline(65536)
                if not line:
                    return
                if not line.strip():
                    continue
                parts = line.split()
                target = parts[1].decode(errors="replace") if len(parts) > 1 else "/"
                close = False
                while True:
                    header = self.rfile.readline(65536)
                    if not header or not header.strip():
                        break
                    name, _, value = header.partition(b":")
                    close = close or (name.strip().lower() == b"connection" and b"close" in value.lower())
                with log_lock, open(os.path.join(folder, "requests.log"), "a") as log:
                    log.write(target + "\n")
                path = os.path.join(folder, os.path.basename(target.split("?")[0]))
                if os.path.isfile(path):
                    with open(path, "rb") as source:
                        body = source.read()
                    head = "HTTP/1.1 200 OK\r\nContent-Type: %s\r\n" % types.get(os.path.splitext(path)[1], "text/plain")
                else:
                    body = b"missing"
                    head = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n"
                self.wfile.write((head + "Content-Length: %d\r\n\r\n" % len(body)).encode() + body)
                self.wfile.flush()
                if close:
                    return

    class Server(socketserver.ThreadingTCPServer):
        allow_reuse_address = True
        daemon_threads = True
        request_queue_size = 512

    with Server(("0.0.0.0", port), Handler) as server:
        print("ready", flush=True)
        server.serve_forever()


class Fixtures:
    """The HTTP, SMTP and POP3 servers of the test, each a process of its own."""

    def __init__(self, folder, infected_message):
        self.folder = folder
        self.web = os.path.join(folder, "web")
        self.mail = os.path.join(folder, "received")
        os.makedirs(self.web)
        os.makedirs(self.mail)
        with open(os.path.join(self.web, "page.html"), "wb") as out:
            out.write(PAGE)
        with open(os.path.join(self.web, "file.bin"), "wb") as out:
            out.write(BINARY)
        pop3_message = os.path.join(folder, "pop3")
        os.makedirs(pop3_message)
        import base64
        for number, text in enumerate([infected_message] + pop3_messages(), 1):
            plain = harness.eicar() not in text
            with open(os.path.join(pop3_message, "%d.eml%s" % (number, "" if plain else ".b64")), "wb") as out:
                out.write(text if plain else base64.b64encode(text))
        self.http_log = os.path.join(folder, "http.log")
        self.processes = [
            subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "80", "--directory",
                              self.web], stdout=subprocess.DEVNULL, stderr=open(self.http_log, "w")),
        ]
        for mode, port, argument in (("--smtp", 25, self.mail), ("--pop3", 110, pop3_message),
                                     ("--http11", 8080, self.web)):
            process = subprocess.Popen([sys.executable, os.path.abspath(__file__), mode, str(port), argument],
                                       stdout=subprocess.PIPE)
            self.processes.append(process)
            if process.stdout.readline().strip() != b"ready":
                raise RuntimeError("the %s fixture did not start" % mode)
        for port in (80, 25, 110, 8080):
            if not harness.wait_until(lambda: connectable(port), 20):
                raise RuntimeError("nothing listens on port %d" % port)

    def http_requests(self):
        with open(self.http_log) as source:
            text = source.read()
        path = os.path.join(self.web, "requests.log")
        if os.path.exists(path):
            with open(path) as source:
                text += source.read()
        return text

    def received(self):
        names = sorted(os.listdir(self.mail))
        out = []
        for name in names:
            with open(os.path.join(self.mail, name), "rb") as source:
                out.append(source.read())
        return out

    def stop(self):
        for process in self.processes:
            process.kill()
            process.wait()


def connectable(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


# ---------------------------------------------------------------------------------------------
# Messages and clients

def message(subject, infected, nested=False):
    text = ("From: a@example.org\r\nTo: b@example.org\r\nSubject: %s\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
            "--outer\r\nContent-Type: text/plain\r\n\r\nhello there\r\n" % subject)
    if infected:
        import base64
        attachment = ("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                      "Content-Disposition: attachment; filename=\"eicar.com\"\r\n\r\n" +
                      base64.encodebytes(harness.eicar()).decode().replace("\n", "\r\n") + "\r\n")
        if nested:
            text += ("--outer\r\nContent-Type: multipart/mixed; boundary=\"inner\"\r\n\r\n"
                     "--inner\r\nContent-Type: text/plain\r\n\r\ninner text\r\n"
                     "--inner\r\n" + attachment + "--inner--\r\n")
        else:
            text += "--outer\r\n" + attachment
    return (text + "--outer--\r\n").encode()


BIG_INFECTED_MIB = 34


def infected_attachment(name=None):
    import base64
    disposition = 'Content-Disposition: attachment; filename="%s"\r\n' % name if name else ""
    return ("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n" + disposition +
            "\r\n" + base64.encodebytes(harness.eicar()).decode().replace("\n", "\r\n") + "\r\n")


def nameless_infected():
    """An infected part with neither a file name nor a Content-Disposition."""
    return ("From: a@example.org\r\nTo: b@example.org\r\nSubject: nameless\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
            "--outer\r\nContent-Type: text/plain\r\n\r\nnameless text\r\n"
            "--outer\r\n" + infected_attachment() + "--outer--\r\n").encode()


def plain_infected():
    """A message that is not MIME at all, its body the test string."""
    return (b"From: a@example.org\r\nTo: b@example.org\r\nSubject: plain\r\n\r\n" + harness.eicar() + b"\r\n")


def deeply_nested(levels=20000):
    head = "From: a@example.org\r\nTo: b@example.org\r\nSubject: deep\r\nMIME-Version: 1.0\r\n"
    parts = [head]
    for i in range(levels):
        parts.append("Content-Type: multipart/mixed; boundary=\"b%d\"\r\n\r\n--b%d\r\n" % (i, i))
    parts.append("Content-Type: text/plain\r\n\r\ninnermost\r\n")
    for i in reversed(range(levels)):
        parts.append("--b%d--\r\n" % i)
    return "".join(parts).encode()


def big_infected(mib=BIG_INFECTED_MIB):
    """An infected message past the held-message bound: a large clean attachment, then the test string."""
    import base64
    filler = base64.encodebytes(os.urandom(mib * 1024 * 1024 * 3 // 4)).decode().replace("\n", "\r\n")
    return ("From: a@example.org\r\nTo: b@example.org\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
            "--outer\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"big.bin\"\r\n\r\n" + filler +
            "\r\n--outer\r\n" + infected_attachment("eicar.com") + "--outer--\r\n").encode()


BIG_CLEAN_MB = 200


def big_clean(mb=BIG_CLEAN_MB):
    """A clean message far past the held-message bound: it is spooled and checked from its file."""
    line = "A" * 76 + "\r\n"
    body = line * (mb * 1000 * 1000 // len(line))
    return ("From: a@example.org\r\nTo: b@example.org\r\nSubject: big clean\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
            "--outer\r\nContent-Type: text/plain\r\n\r\nbig but clean\r\n"
            "--outer\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"big.bin\"\r\n\r\n" + body + "--outer--\r\n").encode()


def pop3_messages():
    """Messages 2 and on of the POP3 fixture."""
    return [nameless_infected(), plain_infected(), deeply_nested(), big_infected(), big_clean()]


def curl(*arguments, program="curl", timeout=30):
    """Runs curl; (exit code, body bytes, stderr text). Curl's own limit is 10 s short of the
    timeout, at least 20 s."""
    result = subprocess.run([program, "-sS", "--max-time", str(max(20, timeout - 10))] + list(arguments),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return result.returncode, result.stdout, result.stderr.decode(errors="replace")


def get(host, path, program="curl"):
    """An HTTP GET of http://host/path over loopback: (curl's exit code, status, body)."""
    code, out, _ = curl("--resolve", "%s:80:127.0.0.1" % host, "-w", "\n%{http_code}", "http://%s%s" % (host, path),
                        program=program)
    body, _, status = out.rpartition(b"\n")
    return code, status.decode(), body


def table_present():
    return subprocess.run(["nft", "list", "table", "inet", TABLE], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


# ---------------------------------------------------------------------------------------------
# The checks

def web(checks, fw, fixtures):
    checks.true("a web rule was added", fw.WfAddRule(1, "blocked.test") > 0)
    code, status, body = get("blocked.test", "/page.html?web=1")
    checks.equal("blocked.test: status", status, "403")
    checks.true("blocked.test never reached the server", "web=1" not in fixtures.http_requests())
    link = re.search(rb'href="(/OVR-unblock/blocked\.test/[0-9A-F]+)"', body)
    checks.true("the block page holds the unblock link", link)
    if link:
        expected = (TEMPLATE.replace("%DOMAIN%", "blocked.test").replace("%URL_OPENED%", "blocked.test/page.html?web=1")
                    .replace("%UNLOCK_URL%", link.group(1).decode()).replace("%OVR_VER%", VERSION)).encode()
        checks.equal("the block page byte for byte", body, expected)
        code, status, _ = get("blocked.test", link.group(1).decode())
        checks.equal("the unblock link answers", status, "200")
        for host in ("blocked.test", "sub.blocked.test"):
            code, status, body = get(host, "/page.html")
            checks.equal("%s after the unblock" % host, (status, body), ("200", PAGE))

    checks.true("a restricted rule was added", fw.WfAddRule(2, "restricted.test") > 0)
    checks.equal("restricted.test: text/html", get("restricted.test", "/page.html")[1:], ("200", PAGE))
    checks.equal("restricted.test: octet-stream", get("restricted.test", "/file.bin")[1], "403")
    checks.equal("a domain of the category package", get("category.test", "/page.html")[1], "403")
    checks.equal("a domain of no rule", get("allowed.test", "/file.bin")[1:], ("200", BINARY))


def mail(checks, core, fixtures):
    code, out, err = curl("-u", "user:secret", "pop3://127.0.0.1:110/1")
    checks.equal("pop3 RETR: curl's exit code (%s)" % err.strip(), code, 0)
    import base64
    encoded = base64.b64encode(harness.eicar())[:40]
    checks.true("the attachment was removed", encoded not in out and harness.eicar() not in out)
    checks.true("the report names the threat", b"EICAR-Test-File" in out)
    checks.true("the inner text stays", b"inner text" in out)

    clean = message("clean out", False)
    path = os.path.join(fixtures.folder, "clean.eml")
    with open(path, "wb") as out_file:
        out_file.write(clean)
    code, _, err = curl("--mail-from", "a@example.org", "--mail-rcpt", "b@example.org", "--upload-file", path,
                        "smtp://127.0.0.1:25")
    checks.equal("smtp clean: curl's exit code (%s)" % err.strip(), code, 0)
    checks.equal("the clean message reached the server unchanged", fixtures.received(), [clean])

    path = os.path.join(fixtures.folder, "infected.eml")
    with open(path, "wb") as out_file:
        out_file.write(message("infected out", True))
    code, _, err = curl("-v", "--mail-from", "a@example.org", "--mail-rcpt", "b@example.org", "--upload-file", path,
                        "smtp://127.0.0.1:25")
    checks.true("smtp infected: curl fails with the 554 answer (%d)" % code,
                code != 0 and "< 554 5.7.1 Message rejected" in err)
    checks.equal("the server received nothing more", len(fixtures.received()), 1)

    notes = []
    for _ in range(10):
        note = core.GetMailNotification()
        if not note.isValid:
            break
        notes.append((note.isIncoming, note.subject, note.threatName))
    checks.equal("mail notifications", sorted(notes),
                 [(False, "infected out", "EICAR-Test-File"), (True, "in", "EICAR-Test-File")])


def raw_http(data, responses, port=80, timeout=20):
    """Sends the bytes and reads up to `responses` answers framed by Content-Length: a list of
    (status, body); fewer when the connection ends first or nothing more comes in time."""
    out = []
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as connection:
        connection.sendall(data)
        buffer = b""
        end = time.monotonic() + timeout
        while len(out) < responses and time.monotonic() < end:
            head_end = buffer.find(b"\r\n\r\n")
            if head_end >= 0:
                head = buffer[:head_end].decode(errors="replace")
                length = 0
                for line in head.split("\r\n")[1:]:
                    name, _, value = line.partition(":")
                    if name.strip().lower() == "content-length":
                        length = int(value.strip())
                if len(buffer) >= head_end + 4 + length:
                    out.append((head.split(" ")[1] if " " in head else head, buffer[head_end + 4:head_end + 4 + length]))
                    buffer = buffer[head_end + 4 + length:]
                    continue
            try:
                chunk = connection.recv(65536)
            except (socket.timeout, ConnectionResetError):
                break
            if not chunk:
                break
            buffer += chunk
    return out


def get_raw(host_lines, target="/page.html", port=80, extra=""):
    return ("GET %s HTTP/1.1\r\n%s%sConnection: close\r\n\r\n" % (target, host_lines, extra)).encode()


def web_bypasses(checks, fw, fixtures):
    """Spellings of a blocked host, two names in one request, padded heads and pipelining."""
    checks.true("a rule for bypass.test", fw.WfAddRule(1, "bypass.test") > 0)
    cases = [
        ("Host with port 80", "Host: bypass.test:80\r\n", "/page.html?spell=1"),
        ("Host with port 8080", "Host: bypass.test:8080\r\n", "/page.html?spell=2"),
        ("Host with a trailing dot", "Host: bypass.test.\r\n", "/page.html?spell=3"),
        ("Host in capitals with a dot and a port", "Host: WWW.Bypass.Test.:80\r\n", "/page.html?spell=4"),
        ("two Host fields", "Host: allowed.test\r\nHost: bypass.test\r\n", "/page.html?spell=5"),
        ("an absolute URL under an allowed Host", "Host: allowed.test\r\n", "http://bypass.test/page.html?spell=6"),
        ("an allowed absolute URL under a blocked Host", "Host: bypass.test\r\n", "http://allowed.test/page.html?spell=7"),
    ]
    for name, hosts, target in cases:
        answers = raw_http(get_raw(hosts, target), 1)
        checks.equal("%s: blocked" % name, [a[0] for a in answers], ["403"])
    pad = "X-Pad: %s\r\n" % ("p" * (70 * 1024))
    answers = raw_http(get_raw("Host: bypass.test\r\n", "/page.html?spell=8", extra=pad), 1)
    checks.equal("a padded head of a blocked host: refused", [a[0] for a in answers], ["502"])
    answers = raw_http(get_raw("Host: allowed.test\r\n", "/page.html?spell=9", extra=pad), 1)
    checks.equal("a 70 KiB head: refused", [a[0] for a in answers], ["502"])
    both = (b"POST /page.html?spell=10 HTTP/1.1\r\nHost: allowed.test\r\nContent-Length: 5\r\n"
            b"Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
    checks.equal("Content-Length and chunked together: refused", [a[0] for a in raw_http(both, 1)], ["502"])
    checks.true("no refused request reached a server", "spell=" not in fixtures.http_requests())

    pipelined = (b"GET /page.html?pipe=1 HTTP/1.1\r\nHost: allowed.test\r\n\r\n"
                 b"GET /page.html?pipe=2 HTTP/1.1\r\nHost: bypass.test\r\n\r\n")
    answers = raw_http(pipelined, 2, port=8080)
    checks.equal("pipelined allowed then blocked: 200 then 403 in order", [a[0] for a in answers], ["200", "403"])
    checks.equal("the allowed one's page", answers[0][1] if answers else None, PAGE)
    checks.true("the blocked request never reached the server", "pipe=2" not in fixtures.http_requests())
    restricted = (b"GET /file.bin?pipe=3 HTTP/1.1\r\nHost: restricted.test\r\n\r\n"
                  b"GET /page.html?pipe=4 HTTP/1.1\r\nHost: allowed.test\r\n\r\n")
    answers = raw_http(restricted, 2, port=8080)
    checks.equal("a pipelined restricted download refused, the next answered",
                 [a[0] for a in answers], ["403", "200"])
    checks.true("the restricted download's bytes never reached the client",
                all(BINARY not in a[1] for a in answers))


def resident_kib(service):
    with open("/proc/%d/status" % service.process.pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def mail_refusals(checks, fixtures, service):
    """Messages the check cannot vouch for, and infected ones it used to miss."""
    import poplib
    encoded = __import__("base64").b64encode(harness.eicar())[:40]

    # The client speaks before the greeting.
    with socket.create_connection(("127.0.0.1", 110), timeout=20) as connection:
        connection.sendall(b"USER u\r\nPASS p\r\nRETR 1\r\nQUIT\r\n")
        received = b""
        end = time.monotonic() + 20
        while b"+OK bye" not in received and time.monotonic() < end:
            chunk = connection.recv(65536)
            if not chunk:
                break
            received += chunk
    checks.true("a client that speaks first: the message arrives", b"inner text" in received)
    checks.true("a client that speaks first: the attachment was removed",
                encoded not in received and harness.eicar() not in received)

    def retr(number):
        client = poplib.POP3("127.0.0.1", 110, timeout=60)
        try:
            client.user("u")
            client.pass_("p")
            try:
                return b"\r\n".join(client.retr(number)[1])
            except poplib.error_proto as error:
                answer = error.args[0] if error.args else b"-ERR"
                return answer if isinstance(answer, bytes) else str(answer).encode()
        finally:
            try:
                client.quit()
            except Exception:
                pass

    out = retr(2)
    checks.true("an infected part without a name is removed", encoded not in out and b"nameless text" in out)
    checks.true("its report names the threat", b"EICAR-Test-File" in out)
    out = retr(3)
    checks.true("an infected plain body is withheld", harness.eicar() not in out)
    checks.true("the plain body's report names the threat", b"EICAR-Test-File" in out)
    began = time.monotonic()
    out = retr(4)
    print("a 20,000-level message answered in %.2f s" % (time.monotonic() - began))
    checks.true("a 20,000-level message is refused (%r)" % out[:60], out.startswith(b"-ERR"))
    out = retr(5)
    checks.true("a %d MiB infected message is withheld (%r)" % (BIG_INFECTED_MIB, out[:60]),
                harness.eicar() not in out and __import__("base64").b64encode(harness.eicar())[:40] not in out)

    retr(1)
    before = resident_kib(service)
    out = retr(6)
    clean = big_clean()
    checks.true("pop3: a %d MB clean message arrives whole (%d bytes)" % (BIG_CLEAN_MB, len(out)), out == clean[:-2])
    del out
    # The message is never held whole, and what it took while it passed goes back to the system.
    harness.wait_until(lambda: resident_kib(service) - before <= 16 * 1024, 10)
    grown = resident_kib(service) - before
    print("service memory: %d KiB before the %d MB message, %d KiB after" % (before, BIG_CLEAN_MB, before + grown))
    checks.true("the service's memory is back within 16 MB (%d KiB more)" % grown, grown <= 16 * 1024)

    path = os.path.join(fixtures.folder, "big-clean.eml")
    with open(path, "wb") as out_file:
        out_file.write(clean)
    count = len(fixtures.received())
    began = time.monotonic()
    code, _, err = curl("--mail-from", "a@example.org", "--mail-rcpt", "b@example.org", "--upload-file", path,
                        "smtp://127.0.0.1:25", timeout=180)
    print("smtp: the %d MB clean message sent in %.1f s" % (BIG_CLEAN_MB, time.monotonic() - began))
    checks.equal("smtp %d MB clean: curl's exit code (%s)" % (BIG_CLEAN_MB, err.strip()[-200:]), code, 0)
    received = fixtures.received()
    checks.true("smtp: the %d MB clean message reached the server unchanged" % BIG_CLEAN_MB,
                len(received) == count + 1 and received[-1] == clean)
    del received, clean
    os.unlink(path)

    path = os.path.join(fixtures.folder, "big-infected.eml")
    with open(path, "wb") as out_file:
        out_file.write(big_infected())
    before = len(fixtures.received())
    code, _, err = curl("-v", "--mail-from", "a@example.org", "--mail-rcpt", "b@example.org", "--upload-file", path,
                        "smtp://127.0.0.1:25", timeout=120)
    checks.true("smtp %d MiB infected: curl fails with the 554 answer (%d)" % (BIG_INFECTED_MIB, code),
                code != 0 and "< 554 5.7.1 Message rejected" in err)
    checks.equal("the server received none of it", len(fixtures.received()), before)


BURST_SCRIPT = r"""
import socket, sys, threading
port, count = int(sys.argv[1]), int(sys.argv[2])
ok = []
def one(i):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=40) as c:
            c.sendall(b"GET /page.html?burst=%d HTTP/1.1\r\nHost: allowed.test\r\nConnection: close\r\n\r\n" % i)
            data = b""
            while True:
                chunk = c.recv(65536)
                if not chunk:
                    break
                data += chunk
            if data.startswith(b"HTTP/1.1 200"):
                ok.append(i)
    except OSError:
        pass
threads = [threading.Thread(target=one, args=(i,)) for i in range(count)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(len(ok))
"""


def firewall_burst(checks, folder, programs):
    """A new program opening 100 connections at once in automatic mode: every one is answered."""
    script = os.path.join(folder, "burst.py")
    with open(script, "w") as out:
        out.write(BURST_SCRIPT)
    for round_ in range(10):
        program = programs("python-burst-%d" % round_, sys.executable)
        result = subprocess.run([program, script, "8080", "100"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=120)
        checks.equal("round %d: 100 connections of a new program answered (%s)" % (round_, result.stderr.decode()[-300:]),
                     result.stdout.decode().strip(), "100")


def automatic_server(checks, folder, programs):
    """A server program first seen in automatic mode serves three clients from another host."""
    peer = subprocess.Popen(["unshare", "--net", "--", "sleep", "infinity"], stdin=subprocess.DEVNULL)
    server = None
    try:
        ns = "/proc/%d/ns/net" % peer.pid
        harness.wait_until(lambda: os.readlink(ns) != os.readlink("/proc/self/ns/net"), 10)
        inside = ["nsenter", "--net=" + ns]
        for command in (["ip", "link", "add", "kvA", "type", "veth", "peer", "name", "kvB", "netns", str(peer.pid)],
                        ["ip", "addr", "add", "192.0.2.1/24", "dev", "kvA"], ["ip", "link", "set", "kvA", "up"],
                        inside + ["ip", "addr", "add", "192.0.2.2/24", "dev", "kvB"],
                        inside + ["ip", "link", "set", "kvB", "up"], inside + ["ip", "link", "set", "lo", "up"]):
            subprocess.run(command, check=True)
        program = programs("python-server", sys.executable)
        server = subprocess.Popen([program, "-m", "http.server", "--bind", "192.0.2.1", "8090", "--directory",
                                   fixtures_web(folder)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        checks.true("the new server listens", harness.wait_until(lambda: listening(8090), 20))
        for client in range(3):
            result = subprocess.run(inside + ["curl", "-sS", "--max-time", "20", "-o", "/dev/null", "-w",
                                              "%{http_code}", "http://192.0.2.1:8090/page.html?client=%d" % client],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=40)
            checks.equal("client %d of the new server (%s)" % (client, result.stderr.decode().strip()),
                         result.stdout, b"200")
    finally:
        if server:
            server.kill()
            server.wait()
        subprocess.run(["ip", "link", "del", "kvA"], stderr=subprocess.DEVNULL)
        peer.kill()
        peer.wait()


def fixtures_web(folder):
    return os.path.join(folder, "web")


def listening(port):
    """A socket of this namespace listens on the port (a connection would reach the proxy first)."""
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and int(fields[1].split(":")[1], 16) == port:
                return True
    return False


def unanswered(checks, fw, fixtures, programs, receiver):
    """A question nobody answers: the connection is closed after FwQuestionSeconds."""
    fw.SetFirewallMode(1)
    checks.equal("interactive mode for the unanswered question", fw.GetFirewallMode(), 1)
    program = programs("curl-never-answered")
    began = time.monotonic()
    code, status, _ = get("asked.test", "/page.html?ask=never", program=program)
    waited = time.monotonic() - began
    print("an unanswered question's connection ended after %.1f s" % waited)
    checks.true("an unanswered connection fails (%d)" % code, code != 0)
    checks.true("it ended before curl's own limit (%.1f s)" % waited, waited < 19)
    checks.true("the server saw nothing of it", "ask=never" not in fixtures.http_requests())
    fw.SetFirewallMode(0)


def firewall(checks, fw, fixtures, programs):
    blocked = programs("curl-blocked")
    app = fw.AddApplication(blocked, 2, [])
    checks.true("AddApplication of the program", app > 0)
    code, status, _ = get("allowed.test", "/page.html?fw=block", program=blocked)
    checks.true("a blocked program's connection fails (%d)" % code, code in (7, 35, 52, 56))
    checks.true("the server saw nothing of it", "fw=block" not in fixtures.http_requests())
    fw.SetApplicationMode(app, 1)
    checks.equal("after AllowAll", get("allowed.test", "/page.html?fw=allow", program=blocked)[1:], ("200", PAGE))
    fw.SetApplicationMode(app, 2)
    return blocked


SAME_PORT_SCRIPT = r"""
import socket
import sys
port = 0
for target in (80, 8080):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    port = s.getsockname()[1]
    s.settimeout(20)
    try:
        s.connect(("127.0.0.1", target))
        s.sendall(b"GET /page.html?fw=same-port-%d HTTP/1.0\r\nHost: allowed.test\r\n\r\n" % target)
        answer = s.recv(64)
        print("answered" if answer else "refused", end=" ")
    except OSError:
        print("refused", end=" ")
    s.close()
"""


def firewall_same_port(checks, fw, fixtures, folder, programs):
    """A blocked program's second connection from the same source port, to another port: the
    redirect gets another source port from NAT (the first one's entry holds it), and the
    connection is still its program's and blocked."""
    script = os.path.join(folder, "same_port.py")
    with open(script, "w") as out:
        out.write(SAME_PORT_SCRIPT)
    program = programs("python-blocked", sys.executable)
    app = fw.AddApplication(program, 2, [])
    checks.true("AddApplication of the python program", app > 0)
    result = subprocess.run([program, script], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    checks.equal("both connections from one source port refused (%s)" % result.stderr.decode()[-300:],
                 result.stdout.decode().split(), ["refused", "refused"])
    checks.true("the servers saw neither", "fw=same-port" not in fixtures.http_requests())


def interactive(checks, fw, fixtures, programs, receiver):
    import conformance_firewall  # noqa: F401  (the receiver's module)
    from korvelav.ttypes import FwResponse
    fw.SetFirewallMode(1)
    for reply, name in ((1, "curl-asked-allow"), (2, "curl-asked-block")):
        program = programs(name)
        mark = receiver.count()
        waiting = subprocess.Popen([program, "-sS", "--max-time", "40", "--resolve", "asked.test:80:127.0.0.1",
                                    "-o", "/dev/null", "-w", "%{http_code}", "http://asked.test/page.html?ask=" + name],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        queued = harness.wait_until(
            lambda: any(e[0] == "NotificationQueued" for e in receiver.events()[mark:]), 20)
        checks.true("%s: NotificationQueued" % name, queued)
        checks.true("%s: curl waits" % name, waiting.poll() is None)
        note = fw.GetQueuedNotification()
        checks.equal("%s: the question" % name, (note.processPath, note.address, note.port),
                     (program, "127.0.0.1", 80))
        checks.true("%s: the server has seen no connection" % name, ("ask=" + name) not in fixtures.http_requests())
        fw.ReplyNotification(note.id, FwResponse(mode=reply, customRules=[]))
        out, err = waiting.communicate(timeout=40)
        if reply == 1:
            checks.equal("%s: curl gets the page (%s)" % (name, err.decode().strip()), (waiting.returncode, out),
                         (0, b"200"))
        else:
            checks.true("%s: curl fails" % name, waiting.returncode != 0)
            checks.true("%s: the server saw nothing" % name, ("ask=" + name) not in fixtures.http_requests())
    fw.SetFirewallMode(0)


def switches(checks, core, receiver, blocked):
    checks.equal("web filter status on", core.GetFeatureStatus(5), 1)
    core.EnableFeature(5, False)
    checks.equal("web filter off: category.test passes", get("category.test", "/page.html")[1:], ("200", PAGE))
    checks.equal("web filter status off", core.GetFeatureStatus(5), 2)
    core.EnableFeature(5, True)
    checks.equal("web filter on again", get("category.test", "/page.html")[1], "403")

    checks.equal("firewall status on", core.GetFeatureStatus(4), 1)
    mark = receiver.count()
    core.EnableFeature(4, False)
    checks.true("FirewallEnabled false reached the receiver",
                harness.wait_until(lambda: ["FirewallEnabled", False] in receiver.events()[mark:], 10))
    checks.equal("firewall off: the blocked program connects",
                 get("allowed.test", "/page.html?fw=off", program=blocked)[1:], ("200", PAGE))
    checks.equal("firewall status off", core.GetFeatureStatus(4), 2)
    core.EnableFeature(4, True)
    checks.equal("firewall status on again", core.GetFeatureStatus(4), 1)


def show_logs(service):
    for name in ("netfilter.log", "webfilter.log", "mailmon.log", "firewall.log"):
        path = service.path("var/log/korvelav", name)
        if os.path.exists(path):
            with open(path, errors="replace") as source:
                print("----", name, "\n" + "".join(source.readlines()[-40:]))


def start(args, folder):
    def prepare(service):
        config = service.path("opt/korvelav/packages.conf")
        with open(config, "w") as out:
            out.write("key = %s\niv = %s\n" % (PACKAGE_KEY, PACKAGE_IV))
        for text, target in ((SYS_RULES, "var/lib/korvelav/FwSysRules.dat"),
                             (CATEGORIES, "opt/korvelav/Bases/base-1/wf001.dat"),
                             (TEMPLATE, "opt/korvelav/WFBlockedText.dat")):
            plain = os.path.join(folder, os.path.basename(target) + ".plain")
            with open(plain, "w") as out:
                out.write(text)
            subprocess.run([args.mkpkg, "--config", config, plain, service.path(target)], check=True)
        shutil.copy(service.path("opt/korvelav/Bases/base-1/wf001.dat"), service.path("opt/korvelav/Bases/wf001.dat"))
        import sqlite3
        db = sqlite3.connect(service.path("var/lib/korvelav/settings.db"))
        for option, value in ((4, "3"), (5, "0"), (6, "1"), (18, "1"), (19, "0"), (20, "1")):
            db.execute("INSERT OR REPLACE INTO settings(id, data) VALUES(?, ?)", (option, value))
        db.commit()
        db.close()
        harness.set_machine_dwords(service, {"DivertTraffic": 1, "DebugLog": 1,
                                             "FwQuestionSeconds": QUESTION_SECONDS})

    service = harness.DebugService(args, prepare)
    if not harness.wait_until(table_present, 20):
        raise RuntimeError("the service diverts nothing: no nft table")
    return service


def main():
    if len(sys.argv) == 4 and sys.argv[1] in ("--pop3", "--smtp", "--http11"):
        {"--pop3": pop3_server, "--smtp": smtp_server, "--http11": http11_server}[sys.argv[1]](
            int(sys.argv[2]), sys.argv[3])
        return
    if os.geteuid() != 0 or shutil.which("curl") is None:
        print("skipped: needs root in a private network namespace and curl")
        sys.exit(77)
    args = harness.arguments(["--mkpkg"])
    from korvelav import FireWallRpc
    import conformance_firewall

    folder = os.path.realpath(__import__("tempfile").mkdtemp(prefix="kvnet", dir="/tmp"))
    os.chmod(folder, 0o755)
    checks = harness.Checks()
    fixtures = Fixtures(folder, message("in", True, nested=True))
    service = None
    receiver = None
    try:
        service = start(args, folder)

        def programs(name, source=None):
            path = os.path.join(folder, "bin", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copy(os.path.realpath(source or shutil.which("curl")), path)
            return path

        core, _ = harness.connect(service, set())
        fw, _ = harness.connect(service, set(), conformance_firewall.FW_PIPE, FireWallRpc)
        receiver = conformance_firewall.Receiver(service, args.gen, "network")
        conformance_firewall.sync(fw, [receiver])

        web(checks, fw, fixtures)
        web_bypasses(checks, fw, fixtures)
        mail(checks, core, fixtures)
        mail_refusals(checks, fixtures, service)
        blocked = firewall(checks, fw, fixtures, programs)
        firewall_same_port(checks, fw, fixtures, folder, programs)
        firewall_burst(checks, folder, programs)
        automatic_server(checks, folder, programs)
        interactive(checks, fw, fixtures, programs, receiver)
        unanswered(checks, fw, fixtures, programs, receiver)
        switches(checks, core, receiver, blocked)
        if checks.failures:
            show_logs(service)

        receiver.stop()
        receiver = None
        service.stop()
        checks.true("a clean stop removes the nft table", not table_present())
        service = start(args, folder)
        service.process.send_signal(signal.SIGKILL)
        service.process.wait()
        checks.true("SIGKILL removes the nft table", harness.wait_until(lambda: not table_present(), 10))
        service.stop()
        service = None
    finally:
        if receiver:
            receiver.stop()
        if service:
            if checks.failures:
                show_logs(service)
            service.stop()
        fixtures.stop()
        shutil.rmtree(folder, ignore_errors=True)
    checks.finish()


if __name__ == "__main__":
    main()
