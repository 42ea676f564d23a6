"""The interface program's update client end to end: the real ovrcorp and ovraux run with /debug
in one machine root, the signed loopback update server of test_update.py serves a bases set made
by mkbases, and the update client program (the update manager, its client queue and the GUIRpc
server of the interface program on the real proxies) prints each message it posts to the main
window. Setting the user's 'UpdateBases' event runs a bases update from start to end, for root and
for a member of group "korvelav"; an unsigned answer fails the run."""

import os
import select
import signal
import sqlite3
import subprocess

import members

members.enter_private_group()

import harness  # noqa: E402
import test_update  # noqa: E402
from members import MEMBERS  # noqa: E402

CLIENT = os.environ.get("E2E_UPDATE_CLIENT", "")
UPDATE_BASES_EVENT = "{C731CFD9-FF05-486b-9B5D-41CCBCF03F91}"

STARTED, INSTALLED, PROGRESS, FAILED, DOWNLOADED = 1479, 1490, 1501, 1512, 1529
BASES = 2


class DebugProgram:
    """One service program run with /debug in the root, stopped by SIGINT."""

    def __init__(self, service, program, socket_name, log):
        self.process = subprocess.Popen([program, "/debug"], env=service.env, stdin=subprocess.DEVNULL,
                                        stdout=log, stderr=subprocess.STDOUT)
        path = service.path("run/korvelav", socket_name)
        harness.wait_until(lambda: self.accepts(path), 90, "the socket %s" % socket_name)

    def accepts(self, path):
        if self.process.poll() is not None:
            raise AssertionError("the service ended with %d" % self.process.returncode)
        probe = harness.socket.socket(harness.socket.AF_UNIX, harness.socket.SOCK_STREAM)
        try:
            probe.connect(path)
            return True
        except OSError:
            return False
        finally:
            probe.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


class UpdateClient:
    """The update client program as `uid`, with a home in the root; its posts as (message,
    wParam) pairs."""

    def __init__(self, service, uid):
        self.service = service
        self.uid = uid
        home = service.path("home", str(uid))
        runtime = service.path("run/user", str(uid))
        for folder in (home, runtime):
            os.makedirs(folder, mode=0o700, exist_ok=True)
            os.chown(folder, uid, uid)
        self.home = home
        self.env = dict(service.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        self.log_path = service.path("update-client-%d.log" % uid)
        log = open(self.log_path, "wb")
        argv = [CLIENT, "run", service.path("opt/korvelav")]
        if uid == 0:
            self.process = subprocess.Popen(argv, env=self.env, stdout=subprocess.PIPE, stderr=log,
                                            stdin=subprocess.DEVNULL)
        else:
            self.process = members.run_user(uid, argv, env=self.env, stdout=subprocess.PIPE, stderr=log,
                                            stdin=subprocess.DEVNULL)
        log.close()
        self.pending = b""
        self.lines = []
        self.until(lambda: "ready" in self.lines, 60, "ready")
        self.posts = []

    def read_lines(self, deadline):
        """Waits at most until `deadline` for more lines; false when none came."""
        left = deadline - harness.time.monotonic()
        if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
            return False
        data = os.read(self.process.stdout.fileno(), 65536)
        if not data:
            raise AssertionError("the update client ended:\n%s" % self.log())
        self.pending += data
        while b"\n" in self.pending:
            line, self.pending = self.pending.split(b"\n", 1)
            line = line.decode()
            self.lines.append(line)
            if line.startswith("post "):
                _, message, wparam = line.split()
                self.posts.append((int(message), int(wparam)))
        return True

    def until(self, done, limit, what):
        deadline = harness.time.monotonic() + limit
        while not done():
            if not self.read_lines(deadline):
                raise AssertionError("no %s; posts %r\n%s" % (what, getattr(self, "posts", []), self.log()))

    def until_post(self, post, limit=120):
        self.until(lambda: post in self.posts, limit, "post %r" % (post,))
        return self.posts

    def set_event(self, name):
        argv = [CLIENT, "set", name]
        if self.uid == 0:
            out = subprocess.run(argv, env=self.env, timeout=30)
        else:
            child = members.run_user(self.uid, argv, env=self.env)
            out = subprocess.CompletedProcess(argv, child.wait(30))
        if out.returncode != 0:
            raise AssertionError("setting %s failed" % name)

    def user_value(self, name):
        path = os.path.join(self.home, ".config/korvelav/registry.db")
        db = sqlite3.connect(path)
        try:
            row = db.execute("SELECT data FROM reg_values WHERE name = ?", (name,)).fetchone()
        finally:
            db.close()
        return row[0] if row else None

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")[-6000:]
        except FileNotFoundError:
            return ""

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        return self.process.returncode


class GuiUpdateTest(harness.unittest.TestCase):
    def setUp(self):
        why = harness.requirements_missing()
        if why:
            self.skipTest(why)
        for name, path in (("E2E_OVRAUX", test_update.OVRAUX), ("E2E_UPDATE_SERVER", test_update.UPDATE_SERVER),
                           ("E2E_UPDATE_CLIENT", CLIENT)):
            if not path or not os.path.exists(path):
                self.skipTest("%s is not set" % name)
        self.service = harness.Service()
        self.addCleanup(self.service.close)
        self.server = test_update.UpdateServer(self.service)
        self.addCleanup(self.server.stop)
        harness.set_registry(self.service, ("Software", "Ulmara Devive"), {"UpdateServer": self.server.url})
        self.services_log = open(self.service.path("services.log"), "wb")
        self.addCleanup(self.services_log.close)
        self.core = DebugProgram(self.service, harness.OVRCORP, harness.CORE_PIPE, self.services_log)
        self.addCleanup(self.stop_program, self.core)
        self.aux = DebugProgram(self.service, test_update.OVRAUX, test_update.AUX_PIPE, self.services_log)
        self.addCleanup(self.stop_program, self.aux)

    def stop_program(self, program):
        self.assertEqual(program.stop(), 0)

    def client(self, uid):
        client = UpdateClient(self.service, uid)
        self.addCleanup(self.stop_client, client)
        return client

    def stop_client(self, client):
        self.assertEqual(client.stop(), 0, client.log())

    def offer_new_bases(self):
        """A set that adds one signature, with a larger file so that the download reports
        progress; signed by the server's key."""
        listing = self.service.path("new-signatures.txt")
        with open(listing, "w") as f:
            f.write("pattern detected * %s EICAR-Test-File\n" % harness.eicar().hex())
            f.write("pattern detected * %s Korvel.New.Signature\n" % test_update.NEW_SIGNATURE)
        folder = self.service.path("new-bases")
        test_update.run([harness.MKBASES, "-o", folder, "-v", "1.0.0.1", listing])
        files = {name: harness.read_file(os.path.join(folder, name)) for name in os.listdir(folder)
                 if name != "avbd.ver"}
        files["extra.dat"] = os.urandom(300000)
        files["update.script"] = "".join("copy %s %%app%%\n" % name for name in files).encode()
        self.server.offer("1.0.0.1", files)

    def check_a_bases_run(self, client):
        self.offer_new_bases()
        client.set_event(UPDATE_BASES_EVENT)
        posts = client.until_post((INSTALLED, 0), 180)
        context = "%r\n%s\n%s" % (posts, client.log(), self.service.log("update.log")[-4000:])
        self.assertEqual(posts[0], (STARTED, BASES), context)
        downloaded = posts.index((DOWNLOADED, BASES))
        installed = posts.index((INSTALLED, BASES))
        progress = [w for m, w in posts[:downloaded] if m == PROGRESS]
        self.assertGreater(len(progress), 2, context)
        self.assertEqual(progress[-1], 100, context)
        self.assertEqual(progress, sorted(progress), "progress only rises: %s" % context)
        self.assertLess(downloaded, installed, context)
        self.assertNotIn(FAILED, [m for m, _ in posts], context)

        stamp = client.user_value("LastUpdateTimeDBOK")
        self.assertIsNotNone(stamp, context)
        self.assertEqual(len(stamp), 16)
        with self.service.client() as core:
            harness.wait_until(lambda: core.QueryInformation(3) == "1.0.0.1", 60, "the core on the new bases")
        return context

    def test_root_runs_a_bases_update_from_the_event_to_its_end(self):
        client = self.client(0)
        context = self.check_a_bases_run(client)
        # The client's own reload of the core, on its own connection, went through.
        self.assertNotIn("CRpcProxy failed", client.log(), context)

    def test_a_member_runs_the_same_update_to_its_end(self):
        self.check_a_bases_run(self.client(MEMBERS[0]))

    def test_an_unsigned_answer_fails_the_run(self):
        client = self.client(0)
        body = "ReturnCode:0\r\nProductVersion:1.0.0.1\r\n"
        with open(os.path.join(self.server.folder, "answer"), "w", newline="") as f:
            f.write(body)
        client.set_event(UPDATE_BASES_EVENT)
        posts = client.until_post((FAILED, BASES), 120)
        self.assertNotIn((INSTALLED, BASES), posts)
        self.assertNotIn((INSTALLED, 0), posts)
        stamp = client.user_value("LastUpdateTimeDBOK")
        self.assertTrue(stamp is None or stamp == bytes(16), "no bases time is stored: %r" % (stamp,))
        with self.service.client() as core:
            self.assertEqual(core.QueryInformation(3), "1.0.0.0")


if __name__ == "__main__":
    harness.main()
