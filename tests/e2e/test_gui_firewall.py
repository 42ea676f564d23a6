"""The interface program's firewall page end to end, as root in a private network namespace: the
real ovrcorp /debug under a temporary root with diverted traffic and the web filter on (the set-up
of test_network.py, one system group in its rules), a loopback HTTP fixture server, curl as the
client, and the firewall page program (the page on the real firewall proxy, driven by the test
driver) taking the user's part. curl added with the page's browser and saved without rules is
listed in mode 1 when the service's event comes; block chosen in its selector makes curl fail and
allow lets it through, with the mode in "FirewallDB.db"; a web rule for the fixture's name blocks
that request; a system group toggled is stored. Then a second copy of curl stored in mode 3 with a rule allowing every port gets a rule blocking the second fixture port
from the page's rule editor, moved above it:
"FirewallDB.db" holds the rule and curl reaches the first port only; the rule's box cleared and
saved lets the second through."""

import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import test_network  # noqa: E402

PAGE_PROGRAM = os.environ.get("E2E_FW_PAGE", "")
SKIN = os.environ.get("E2E_SKIN", "")
GROUP = 2
FW_PIPE = "KorvelAV-FW-45EE6FE9-0BCC-4360-9BD6-5B2F9AB0FBAB"
# The store keeps the core's own application modes (allow all 0, block all 1), and an empty
# port list as NULL.
STORED_ALLOW, STORED_BLOCK = 0, 1


class PageProgram:
    """The firewall page program on the service's pipes; one command, one answer line."""

    def __init__(self, service, log_path):
        self.process = subprocess.Popen([PAGE_PROGRAM, SKIN], env=service.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=open(log_path, "wb"))
        ready = self.process.stdout.readline().decode().strip()
        if ready != "ready":
            raise RuntimeError("the page program did not start: %r" % ready)

    def ask(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()
        return self.process.stdout.readline().decode().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


def stored(service, query, arguments=()):
    db = sqlite3.connect(service.path("var/lib/korvelav/FirewallDB.db"))
    try:
        return db.execute(query, arguments).fetchall()
    finally:
        db.close()


def get_port(port, query, program):
    """An HTTP GET of allowed.test on a loopback port: (curl's exit code, status)."""
    code, out, _ = test_network.curl("--resolve", "allowed.test:%d:127.0.0.1" % port, "-w", "\n%{http_code}",
                                     "http://allowed.test:%d/page.html?%s" % (port, query), program=program)
    return code, out.rsplit(b"\n", 1)[-1].decode(errors="replace") if code == 0 else ""


def rule_editor(checks, service, page, folder):
    from korvelav import FireWallRpc
    fw, transport = harness.connect(service, set(), FW_PIPE, FireWallRpc)
    try:
        program = os.path.join(folder, "bin", "curl-rules")
        shutil.copy(os.path.realpath(shutil.which("curl")), program)
        from korvelav.ttypes import FwRule
        allow_any = FwRule(id=-1, direction=2, protocol=1, addresses="", ports="", isEnabled=True, allow=True)
        app = fw.AddApplication(program, 3, [allow_any])
        checks.true("the second curl stored in mode 3 with a rule allowing every port", app > 0)
        # The firewall decides by itself here: in interactive mode a connection no rule of a
        # mode-3 application matches is a question, whose answer sets the application's mode.
        checks.equal("the automatic mode", fw.GetFirewallMode(), 0)
        checks.equal("listed in mode 3", page.ask("wait %s 3" % program), "ok %d" % app)

        checks.equal("the editor adds a rule blocking port 8080 above it and saves",
                     page.ask("blockport %s 8080" % program), "ok 2 1")
        checks.equal("the rules are stored in order",
                     stored(service, "SELECT ports, enabled, allow FROM tblRules WHERE idApp = ? ORDER BY orderby",
                            (app,)), [("8080", 1, 0), (None, 1, 1)])
        checks.equal("the first port answers", get_port(80, "rules=first", program), (0, "200"))
        code, _ = get_port(8080, "rules=blocked", program)
        checks.true("the second port is blocked (%d)" % code, code in (7, 35, 52, 56))
        checks.true("the second server saw nothing of it", "rules=blocked" not in test_network_requests(folder))

        checks.equal("the rule's box cleared and saved", page.ask("clearrule %s" % program), "ok 2 0")
        checks.equal("the rule is stored disabled",
                     stored(service, "SELECT ports, enabled FROM tblRules WHERE idApp = ? ORDER BY orderby", (app,)),
                     [("8080", 0), (None, 1)])
        checks.equal("the second port answers", get_port(8080, "rules=open", program), (0, "200"))
    finally:
        transport.close()


def test_network_requests(folder):
    path = os.path.join(folder, "web", "requests.log")
    if not os.path.exists(path):
        return ""
    with open(path) as source:
        return source.read()


def main():
    if os.geteuid() != 0 or shutil.which("curl") is None or not PAGE_PROGRAM or not SKIN:
        print("skipped: needs root in a private network namespace, curl and the page program")
        sys.exit(77)
    args = harness.arguments(["--mkpkg"])
    test_network.SYS_RULES = ('<firewall version="1"><applications></applications><groups>'
                              '<group id="%d" enabled="1" allow="1"/></groups></firewall>' % GROUP)
    folder = os.path.realpath(tempfile.mkdtemp(prefix="kvgfw", dir="/tmp"))
    os.chmod(folder, 0o755)
    checks = harness.Checks()
    fixtures = test_network.Fixtures(folder, test_network.message("in", True, nested=True))
    service = None
    page = None
    try:
        service = test_network.start(args, folder)
        program = os.path.join(folder, "bin", "curl-page")
        os.makedirs(os.path.dirname(program), exist_ok=True)
        shutil.copy(os.path.realpath(shutil.which("curl")), program)
        page = PageProgram(service, os.path.join(folder, "page.log"))

        checks.equal("add through the browser", page.ask("add " + program), "ok")
        listed = page.ask("wait %s 1" % program)
        checks.true("listed in mode 1 when the event comes (%s)" % listed, listed.startswith("ok "))
        app_id = int(listed.split()[1]) if listed.startswith("ok ") else -1
        checks.equal("stored as allowed", stored(service, "SELECT rulemode FROM tblApps WHERE path = ?", (program,)),
                     [(STORED_ALLOW,)])

        checks.equal("block in the selector", page.ask("mode %s 2" % program), "ok")
        checks.equal("listed blocked", page.ask("wait %s 2" % program), "ok %d" % app_id)
        code, _, _ = test_network.get("allowed.test", "/page.html?gui=block", program=program)
        checks.true("a blocked curl fails (%d)" % code, code in (7, 35, 52, 56))
        checks.true("the server saw nothing of it", "gui=block" not in fixtures.http_requests())
        checks.equal("stored blocked", stored(service, "SELECT rulemode FROM tblApps WHERE path = ?", (program,)),
                     [(STORED_BLOCK,)])

        checks.equal("allow in the selector", page.ask("mode %s 1" % program), "ok")
        checks.equal("listed allowed", page.ask("wait %s 1" % program), "ok %d" % app_id)
        checks.equal("an allowed curl gets the page",
                     test_network.get("allowed.test", "/page.html?gui=allow", program=program)[1:],
                     ("200", test_network.PAGE))
        checks.equal("stored allowed", stored(service, "SELECT rulemode FROM tblApps WHERE path = ?", (program,)),
                     [(STORED_ALLOW,)])

        checks.equal("a web rule through the page", page.ask("web guiblocked.test"), "ok")
        checks.equal("the web rule is listed", page.ask("waitweb guiblocked.test"), "ok")
        checks.equal("the web rule blocks the request",
                     test_network.get("guiblocked.test", "/page.html?gui=web", program=program)[1], "403")
        checks.true("the server saw nothing of it", "gui=web" not in fixtures.http_requests())

        checks.equal("the system group is listed enabled", page.ask("groups"), "ok %d:1" % GROUP)
        checks.equal("a click on its box", page.ask("toggle %d" % GROUP), "ok")
        checks.equal("the box follows the service's update", page.ask("waitgroup %d 0" % GROUP), "ok")
        checks.equal("the group's state is stored",
                     stored(service, "SELECT enabled FROM tblSysGroupStates WHERE id = ?", (GROUP,)), [(0,)])
        rule_editor(checks, service, page, folder)
        checks.equal("the page program ends cleanly", page.stop(), 0)
        page = None
    finally:
        if page:
            page.stop()
        if service:
            if checks.failures:
                test_network.show_logs(service)
                with open(os.path.join(folder, "page.log"), errors="replace") as log:
                    print("---- page.log\n" + log.read()[-4000:])
            service.stop()
        fixtures.stop()
        shutil.rmtree(folder, ignore_errors=True)
    checks.finish()


if __name__ == "__main__":
    main()
