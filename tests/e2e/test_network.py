"""Network protection on real traffic: ovrcorp /debug under a temporary root with the machine
setting that diverts connections, in a private network namespace (run through tests/netns/run;
exit 77 elsewhere). Fixture servers on loopback (HTTP, an SMTP server that keeps what it receives,
a POP3 server), curl as the client, python3-thrift clients on the core, firewall and events
pipes: the web filter's rules and block page, the mail check in both directions, the firewall's
application modes and questions, the feature switches, and the nft table gone after a clean stop
and after SIGKILL.

Run with --pop3 PORT FILE or --smtp PORT FOLDER, it is that fixture server."""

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
VERSION = "1.2.3.4"


# ---------------------------------------------------------------------------------------------
# Fixture servers

def pop3_server(port, message_path):
    with open(message_path, "rb") as source:
        message = source.read()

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
                    self.wfile.write(b"+OK 1 %d\r\n" % len(message))
                elif command == b"LIST":
                    self.wfile.write(b"+OK\r\n1 %d\r\n.\r\n" % len(message))
                elif command == b"RETR":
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

    controller = Controller(Keeper(), hostname="127.0.0.1", port=port)
    controller.start()
    print("ready", flush=True)
    threading.Event().wait()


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
        pop3_message = os.path.join(folder, "pop3.eml")
        with open(pop3_message, "wb") as out:
            out.write(infected_message)
        self.http_log = os.path.join(folder, "http.log")
        self.processes = [
            subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "80", "--directory",
                              self.web], stdout=subprocess.DEVNULL, stderr=open(self.http_log, "w")),
        ]
        for mode, port, argument in (("--smtp", 25, self.mail), ("--pop3", 110, pop3_message)):
            process = subprocess.Popen([sys.executable, os.path.abspath(__file__), mode, str(port), argument],
                                       stdout=subprocess.PIPE)
            self.processes.append(process)
            if process.stdout.readline().strip() != b"ready":
                raise RuntimeError("the %s fixture did not start" % mode)
        for port in (80, 25, 110):
            if not harness.wait_until(lambda: connectable(port), 20):
                raise RuntimeError("nothing listens on port %d" % port)

    def http_requests(self):
        with open(self.http_log) as source:
            return source.read()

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


def curl(*arguments, program="curl", timeout=30):
    """Runs curl; (exit code, body bytes, stderr text)."""
    result = subprocess.run([program, "-sS", "--max-time", "20"] + list(arguments), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=timeout)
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
        harness.set_machine_dwords(service, {"DivertTraffic": 1, "DebugLog": 1})

    service = harness.DebugService(args, prepare)
    if not harness.wait_until(table_present, 20):
        raise RuntimeError("the service diverts nothing: no nft table")
    return service


def main():
    if len(sys.argv) == 4 and sys.argv[1] in ("--pop3", "--smtp"):
        (pop3_server if sys.argv[1] == "--pop3" else smtp_server)(int(sys.argv[2]), sys.argv[3])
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

        def programs(name):
            path = os.path.join(folder, "bin", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copy(os.path.realpath(shutil.which("curl")), path)
            return path

        core, _ = harness.connect(service, set())
        fw, _ = harness.connect(service, set(), conformance_firewall.FW_PIPE, FireWallRpc)
        receiver = conformance_firewall.Receiver(service, args.gen, "network")
        conformance_firewall.sync(fw, [receiver])

        web(checks, fw, fixtures)
        mail(checks, core, fixtures)
        blocked = firewall(checks, fw, fixtures, programs)
        interactive(checks, fw, fixtures, programs, receiver)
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
