"""Updates end to end: the real ovrcorp and ovraux installed and started through the
service-control layer in one machine root, a python3-thrift GUIRpc receiver, and the signed
loopback update server (update_server.py) serving an update set made at test time. A bases update
switches the running core service to new bases; a program update places new files at once and
replaces the files it found at the next start of ovraux, all or none."""

import base64
import json
import os
import select
import shutil
import sqlite3
import subprocess
import zlib

import hashlib
import logging

import harness

from thrift.protocol import TBinaryProtocol  # noqa: E402
from thrift.transport import TSocket, TTransport  # noqa: E402

from korvelav import AuxServiceRpc  # noqa: E402
from korvelav.ttypes import RpcServers  # noqa: E402

OVRAUX = os.environ.get("E2E_OVRAUX", "")
AUX_PEER = os.environ.get("E2E_AUX_PEER", "")
UPDATE_SERVER = os.environ.get("E2E_UPDATE_SERVER", "")

AUX_PIPE = "KorvelAV-Aux-CE897A7D-C088-436e-BA58-2BFCCB13EC4F"
GUI_PIPE = "KorvelAV-NF-06370D04-BE6A-4c59-89E8-4C35F416A2D5"
AUX_SERVICE = "UlmaraDORidSvc"
PRODUCT = "Ulmara Devive"
NEW_SIGNATURE = "4b4f5256454c2d4e45572d5349474e4154555245"  # "KORVEL-NEW-SIGNATURE"
logging.getLogger("thrift").setLevel(logging.CRITICAL)


def run(argv, env=None, timeout=90):
    out = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL)
    if out.returncode != 0:
        raise AssertionError("%s exited %d: %s%s" % (argv, out.returncode, out.stdout, out.stderr))
    return out


class UpdateServer:
    """update_server.py with an Ed25519 key whose public half the program folder trusts."""

    def __init__(self, service):
        self.folder = service.path("srv")
        os.makedirs(os.path.join(self.folder, "files"))
        self.key = service.path("signer.key")
        run(["/usr/bin/openssl", "genpkey", "-algorithm", "ed25519", "-out", self.key])
        keys = service.path("opt/korvelav/UpdateKeys")
        os.makedirs(keys, exist_ok=True)
        run(["/usr/bin/openssl", "pkey", "-in", self.key, "-pubout", "-out", os.path.join(keys, "update.pem")])
        os.chmod(os.path.join(keys, "update.pem"), 0o644)
        self.record = service.path("requests.txt")
        self.process = subprocess.Popen([harness.sys.executable, "-B", UPDATE_SERVER, self.folder, self.record],
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("port "):
            raise AssertionError("the update server did not start: %r" % line)
        self.url = "http://127.0.0.1:%d/" % int(line.split()[1])

    def offer(self, version, files, sequence=None):
        """Serves a signed answer offering `files` ({name: bytes}) as version `version`, with its
        sequence number when one is given."""
        body = "ReturnCode:0\r\nProductVersion:%s\r\n" % version
        if sequence is not None:
            body += "Sequence:%d\r\n" % sequence
        for name, data in files.items():
            with open(os.path.join(self.folder, "files", name), "wb") as f:
                f.write(data)
            body += "File:%s,%d,%d,%sfiles/%s\r\n" % (name, len(data), zlib.crc32(data), self.url, name)
            body += "Sha256:%s,%s\r\n" % (name, hashlib.sha256(data).hexdigest())
        message = os.path.join(self.folder, "message")
        with open(message, "w", newline="") as f:
            f.write(body)
        signature = subprocess.run(["/usr/bin/openssl", "pkeyutl", "-sign", "-inkey", self.key, "-rawin", "-in",
                                    message], capture_output=True, check=True).stdout
        with open(os.path.join(self.folder, "answer"), "w", newline="") as f:
            f.write(body + "Signature:" + base64.b64encode(signature).decode() + "\r\n")

    def requests(self, ranges=False):
        """The paths asked for, in order; with ranges, (path, Range header or "-") pairs."""
        try:
            with open(self.record) as f:
                lines = [line.rstrip("\n").split("\t") for line in f]
        except FileNotFoundError:
            return []
        return [(line[0], line[1]) for line in lines] if ranges else [line[0] for line in lines]

    def behave(self, behaviour):
        """What file requests get (update_server.py's behaviour.json); {} serves them plainly."""
        with open(os.path.join(self.folder, "behaviour.json"), "w") as f:
            json.dump(behaviour, f)

    def stop(self):
        self.process.terminate()
        self.process.wait(30)


class Receiver:
    """aux_peer.py's GUIRpc receiver: one line per call."""

    def __init__(self, service):
        folder = service.path("run/user/0/korvelav")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        self.process = subprocess.Popen([harness.sys.executable, "-B", AUX_PEER, "receiver",
                                         os.path.join(folder, GUI_PIPE)],
                                        env=dict(os.environ, PYTHONPATH=os.environ.get("E2E_PYGEN", "")),
                                        stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise AssertionError("the GUIRpc receiver did not start")
        self.calls = []
        self.pending = ""

    def until(self, name, limit=120):
        """Reads calls up to and with the first one named `name` (or one of a tuple of names);
        every call read so far. Each read waits at most until the deadline, so a call that never
        comes fails the test."""
        deadline = harness.time.monotonic() + limit
        fd = self.process.stdout.fileno()
        names = name if isinstance(name, tuple) else (name,)
        while not any(call[0] in names for call in self.calls):
            while "\n" not in self.pending:
                left = deadline - harness.time.monotonic()
                if left <= 0:
                    raise AssertionError("no %s in %r" % (name, self.calls))
                if select.select([fd], [], [], left)[0]:
                    data = os.read(fd, 65536)
                    if not data:
                        raise AssertionError("the receiver ended; calls %r" % self.calls)
                    self.pending += data.decode()
            line, self.pending = self.pending.split("\n", 1)
            self.calls.append(line.split())
        return self.calls

    def stop(self):
        self.process.terminate()
        self.process.wait(30)


class UpdateCase(harness.ServiceTest):
    """The machine root with the update server, the receiver and the auxiliary service's control."""

    def setUp(self):
        super().setUp()
        self.prepare(OVRAUX)

    def prepare(self, aux_program):
        """The server, the receiver and the auxiliary service's program, once the core is installed."""
        for name, path in (("E2E_OVRAUX", OVRAUX), ("E2E_AUX_PEER", AUX_PEER), ("E2E_UPDATE_SERVER", UPDATE_SERVER)):
            if not path or not os.path.exists(path):
                self.skipTest("%s is not set" % name)
        self.server = UpdateServer(self.service)
        self.addCleanup(self.server.stop)
        self.receiver = Receiver(self.service)
        self.addCleanup(self.receiver.stop)
        self.aux_program = aux_program
        self.aux_installed = False
        self.addCleanup(self.remove_aux)

    # ---- the auxiliary service through the service-control layer --------------------------

    def aux(self, switch):
        return run([self.aux_program, switch], env=self.service.env)

    def start_aux(self):
        if not self.aux_installed:
            self.aux("/install")
            self.aux_installed = True
        self.aux("/start")
        harness.wait_until(self.aux_accepts, 30, "the aux socket")
        client = self.aux_client()
        self.assertTrue(client.RegisterConnection(RpcServers.RPC_SERVER_GUI, "ulmara"))
        return client

    def stop_aux(self):
        self.aux("/stop")

    def remove_aux(self):
        if self.aux_installed:
            subprocess.run([self.aux_program, "/stop"], env=self.service.env, capture_output=True, timeout=90)
            subprocess.run([self.aux_program, "/uninstall"], env=self.service.env, capture_output=True, timeout=90)

    def aux_client(self):
        sock = TSocket.TSocket(unix_socket=self.service.path("run/korvelav", AUX_PIPE))
        sock.setTimeout(60000)
        transport = TTransport.TBufferedTransport(sock)
        client = AuxServiceRpc.Client(TBinaryProtocol.TBinaryProtocol(transport))
        transport.open()
        self.addCleanup(transport.close)
        return client

    def aux_accepts(self):
        try:
            sock = TSocket.TSocket(unix_socket=self.service.path("run/korvelav", AUX_PIPE))
            sock.open()
            sock.close()
            return True
        except Exception:  # noqa: BLE001 - not serving yet
            return False

    def update_log(self):
        return self.service.log("update.log")

    def registry_value(self, name):
        db = sqlite3.connect(self.service.path("etc/korvelav/registry.db"))
        try:
            row = db.execute("SELECT data FROM reg_values WHERE name = ?", (name,)).fetchone()
        finally:
            db.close()
        return row[0] if row else None

    def command_line(self, version, bases=True):
        line = 'update -ProductVersion="%s"' % version
        if bases:
            line += " -ProductAbbreviation=ZURIZ"
        line += ' -ProductName="%s" -TargetDir="%s" -WriteVersion=1 -CheckUpdatesOnly=0 -Server=%s' % (
            PRODUCT, self.service.path("target"), self.server.url)
        return line


class BasesUpdateTest(UpdateCase):
    def new_bases(self):
        """The bases files of a set that adds one signature, built by mkbases."""
        listing = self.service.path("new-signatures.txt")
        with open(listing, "w") as f:
            f.write("pattern detected * %s EICAR-Test-File\n" % harness.eicar().hex())
            f.write("pattern detected * %s Korvel.New.Signature\n" % NEW_SIGNATURE)
        folder = self.service.path("new-bases")
        run([harness.MKBASES, "-o", folder, "-v", "1.0.0.1", listing])
        return {name: harness.read_file(os.path.join(folder, name)) for name in os.listdir(folder)
                if name != "avbd.ver"}

    def scan(self, core, data):
        tree = self.service.path("scan-%d" % len(os.listdir(self.service.root)))
        harness.write_file(os.path.join(tree, "sample.bin"), data)
        task = core.CreateCustomScanner([tree])
        harness.run_task(core, task)
        return [core.GetThreatEntry(task, item).name for item in core.GetCollectionDelta(task, 0).changeList]

    def test_a_bases_update_switches_the_running_core_to_the_new_bases(self):
        self.start()
        sample = b"leading bytes " + bytes.fromhex(NEW_SIGNATURE) + b" trailing bytes"
        with self.service.client() as core:
            self.assertEqual(core.QueryInformation(3), "1.0.0.0")
            self.assertEqual(self.scan(core, sample), [])
        files = self.new_bases()
        # A larger file of the set, so that the download reports its progress.
        files["extra.dat"] = os.urandom(300000)
        files["update.script"] = "".join("copy %s %%app%%\n" % name for name in files).encode()
        self.server.offer("1.0.0.1", files)

        client = self.start_aux()
        client.StartUpdate(self.command_line("1.0.0.0"), True, False)
        calls = self.receiver.until("OnNewAvUpdateTime")
        names = [call[0] for call in calls]
        squeezed = [n for i, n in enumerate(names) if i == 0 or n != names[i - 1] or
                    n not in ("OnDownloadProgress", "OnScriptProgress")]
        self.assertEqual(squeezed, ["OnStartUpdate", "OnVersion", "OnUpdateSize", "OnStartDownload",
                                    "OnDownloadProgress", "OnFinishDownload", "OnStartScript", "OnScriptProgress",
                                    "OnFinishScript", "OnFinishUpdate", "OnNewAvUpdateTime"],
                         "%r\n%s" % (calls, self.update_log()))
        self.assertIn(["OnFinishUpdate", "21"], calls)
        self.assertIn(["OnVersion", "1.0.0.1"], calls)

        bases = self.service.path("opt/korvelav/Bases")
        self.assertEqual(harness.read_file(os.path.join(bases, "avbd.cur")).decode().strip(),
                         os.path.join(bases, "base-2"))
        self.assertEqual(harness.read_file(os.path.join(bases, "base-2/avbd.ver")).decode().strip(), "1.0.0.1")
        self.assertFalse(os.path.exists(os.path.join(bases, "tmp")))
        with self.service.client() as core:
            harness.wait_until(lambda: core.QueryInformation(3) == "1.0.0.1", 60, "the core on the new bases")
            self.assertEqual(self.scan(core, sample), ["Korvel.New.Signature"])
        self.assertIn("The core service was asked to reload its bases: reloaded.", self.update_log())

        self.assertEqual(client.GetUpdaterHistorySize(), 1)
        entry = client.GetUpdaterHistoryEntry(0)
        self.assertEqual((entry.abbr, entry.newVersion, entry.succeeded), ("ZURIZ", "1.0.0.1", True))
        stamp = client.GetLastUpdateTime()
        self.assertGreater(stamp, 0)
        self.assertEqual(self.registry_value("AVUpdateTime"), stamp)
        self.assertLogClean()

    def test_a_failed_scripts_files_never_reach_a_later_set(self):
        self.start()
        files = self.new_bases()
        failed = dict(files, **{"stray.dat": b"left by a failed run\n"})
        failed["update.script"] = b"copy stray.dat %app%\ncopy missing.dat %app%\n"
        self.server.offer("1.0.0.1", failed, 1)
        client = self.start_aux()
        client.StartUpdate(self.command_line("1.0.0.0"), True, False)
        self.assertIn(["OnFailed", "-2"], self.receiver.until("OnFailed"), self.update_log())
        harness.wait_until(lambda: not client.IsUpdateRunning(), 60, "the failed run's end")
        bases = self.service.path("opt/korvelav/Bases")
        self.assertFalse(os.path.exists(os.path.join(bases, "tmp", "stray.dat")))

        files["update.script"] = "".join("copy %s %%app%%\n" % name for name in files).encode()
        self.server.offer("1.0.0.2", files, 2)
        self.receiver.calls = []
        client.StartUpdate(self.command_line("1.0.0.0"), True, False)
        self.assertIn(["OnFinishUpdate", "21"], self.receiver.until("OnFinishUpdate"), self.update_log())
        current = harness.read_file(os.path.join(bases, "avbd.cur")).decode().strip()
        self.assertEqual(harness.read_file(os.path.join(current, "avbd.ver")).decode().strip(), "1.0.0.2")
        self.assertFalse(os.path.exists(os.path.join(current, "stray.dat")))
        self.assertNotIn("Error:", self.update_log().split("1.0.0.2")[-1], "a successful run logs no error")

    def test_a_stop_mid_file_keeps_it_and_the_next_run_asks_for_the_rest(self):
        self.start()
        files = self.new_bases()
        big = os.urandom(3 * 1000 * 1000)
        files["big.dat"] = big
        files["update.script"] = "".join("copy %s %%app%%\n" % name for name in files).encode()
        self.server.offer("1.0.0.1", files)
        sent = 1000000
        # The server sends the first part of big.dat and then nothing more.
        self.server.behave({"big.dat": {"stall": sent}})
        client = self.start_aux()
        client.StartUpdate(self.command_line("1.0.0.0"), True, False)
        downloads = self.service.path("var/lib/korvelav/Download")

        def partial():
            for folder in os.listdir(downloads) if os.path.isdir(downloads) else ():
                path = os.path.join(downloads, folder, "big.dat")
                if os.path.exists(path) and os.path.getsize(path) == sent:
                    return path
            return None

        harness.wait_until(partial, 60, "the first part of big.dat on disk")
        kept = partial()
        client.StopUpdate()
        calls = self.receiver.until(("OnFinishUpdate", "OnFailed"), 30)
        self.assertTrue(["OnFinishUpdate", "26"] in calls or ["OnFailed", "26"] in calls,
                        "%r\n%s" % (calls, self.update_log()))
        harness.wait_until(lambda: not client.IsUpdateRunning(), 30, "the stopped run's end")
        self.assertEqual(client.GetUpdaterHistorySize(), 1)
        entry = client.GetUpdaterHistoryEntry(0)
        self.assertEqual((entry.abbr, entry.succeeded), ("ZURIZ", False))
        # What came is kept for the next run; nothing reached the bases.
        self.assertEqual(harness.read_file(kept), big[:sent])
        bases = self.service.path("opt/korvelav/Bases")
        self.assertEqual(harness.read_file(os.path.join(bases, "avbd.cur")).decode().strip(),
                         os.path.join(bases, "base-1"))

        self.server.behave({})
        asked = len(self.server.requests())
        self.receiver.calls = []
        client.StartUpdate(self.command_line("1.0.0.0"), True, False)
        calls = self.receiver.until("OnFinishUpdate")
        self.assertIn(["OnFinishUpdate", "21"], calls, self.update_log())
        self.assertIn(("/files/big.dat", "bytes=%d-" % sent), self.server.requests(ranges=True)[asked:])
        progress = [int(call[1]) for call in calls if call[0] == "OnDownloadProgress"]
        self.assertTrue(progress and max(progress) <= 100 and progress[-1] == 100, progress)
        current = harness.read_file(os.path.join(bases, "avbd.cur")).decode().strip()
        self.assertEqual(harness.read_file(os.path.join(current, "big.dat")), big)
        self.assertEqual(client.GetUpdaterHistorySize(), 2)
        self.assertTrue(client.GetUpdaterHistoryEntry(1).succeeded)

    def test_bases_without_the_engine_module_are_refused_and_the_core_keeps_its_own(self):
        self.start()
        files = {"main.kvb": self.new_bases()["main.kvb"]}
        files["update.script"] = b"copy main.kvb %app%\n"
        # A set for a machine without an installed version: nothing to take the engine from.
        self.server.offer("1.0.0.1", files)
        client = self.start_aux()
        client.StartUpdate(self.command_line("9.9.9.9"), True, False)
        calls = self.receiver.until("OnFailed")
        self.assertIn(["OnFailed", "-2"], calls)
        bases = self.service.path("opt/korvelav/Bases")
        self.assertEqual(harness.read_file(os.path.join(bases, "avbd.cur")).decode().strip(),
                         os.path.join(bases, "base-1"))
        self.assertFalse(os.path.exists(os.path.join(bases, "base-2")))
        with self.service.client() as core:
            self.assertEqual(core.QueryInformation(3), "1.0.0.0")


class RollbackTest(UpdateCase):
    """Answers that would take the machine back: each is refused with -23 and changes nothing."""

    def test_older_sets_and_replayed_answers_are_refused(self):
        self.start()
        bases = self.service.path("opt/korvelav/Bases")
        def current_set():
            return harness.read_file(os.path.join(bases, "avbd.cur")).decode().strip()

        current = current_set()
        files = {"extra.dat": b"x" * 1000, "update.script": b"copy extra.dat %app%\n"}
        client = self.start_aux()
        cases = [
            # (what, offered version, sequence, the caller's -ProductVersion, refused)
            ("an older bases set, whatever the caller says it has", "0.9.0.0", None, "0.8.0.0", True),
            ("a newer answer", "1.0.0.1", 7, "1.0.0.0", False),
            ("an earlier genuine answer replayed", "1.0.0.2", 6, "1.0.0.1", True),
            ("an answer without its sequence", "1.0.0.2", None, "1.0.0.1", True),
        ]
        for what, version, sequence, claimed, refused in cases:
            self.server.offer(version, files, sequence)
            asked = len(self.server.requests())
            self.receiver.calls = []
            harness.wait_until(lambda: not client.IsUpdateRunning(), 60, "the last run's end")
            client.StartUpdate(self.command_line(claimed), True, False)
            if refused:
                self.assertIn(["OnFailed", "-23"], self.receiver.until("OnFailed"), what)
                self.assertEqual(len(self.server.requests()), asked + 1, "%s: nothing downloaded" % what)
                self.assertEqual(current_set(), current, what)
            else:
                self.assertIn(["OnFinishUpdate", "21"], self.receiver.until("OnFinishUpdate"), what)
                self.assertNotEqual(current_set(), current, what)
                current = current_set()
        self.assertIn("older than the installed 1.0.0.0", self.update_log())
        self.assertIn("older than the last one accepted (sequence 6, last 7)", self.update_log())
        self.assertEqual(self.registry_value("UpdateAnswerSequence"), 7)


class ProgramUpdateCase(UpdateCase):
    """Both services run from copies in the machine root's program folder, never the build tree.
    With install_core False the core service is never registered: start() runs it under /debug."""

    install_core = True

    def setUp(self):
        why = harness.requirements_missing()
        if why or not os.path.exists(OVRAUX):
            self.skipTest(why or "E2E_OVRAUX is not set")
        self.service = harness.Service(self.options, self.signatures)
        self.addCleanup(self.service.close)
        self.app = self.service.path("opt/korvelav")
        for program in (harness.OVRCORP, OVRAUX):
            shutil.copy2(program, self.app)
        # The harness runs the core service's program from here on.
        self.addCleanup(setattr, harness, "OVRCORP", harness.OVRCORP)
        harness.OVRCORP = os.path.join(self.app, "ovrcorp")
        if self.install_core:
            self.service.install()
        self.prepare(os.path.join(self.app, "ovraux"))
        harness.write_file(os.path.join(self.app, "app.ver"), b"1.0.0.0\n")
        self.new_aux = harness.read_file(OVRAUX) + b"\0new ovraux"

    def app_file(self, name):
        return os.path.join(self.app, name)

    def offer_program_update(self):
        staging = self.service.path("staging")
        harness.write_file(os.path.join(staging, "ovraux"), self.new_aux, 0o755)
        harness.write_file(os.path.join(staging, "readme.txt"), b"new notes\n")
        harness.write_file(os.path.join(staging, "newtool"), b"#!/bin/sh\necho new tool\n", 0o755)
        archive = self.service.path("update.zip")
        subprocess.run(["/usr/bin/zip", "-q", "-j", archive, os.path.join(staging, "ovraux"),
                        os.path.join(staging, "readme.txt"), os.path.join(staging, "newtool")],
                       check=True, timeout=60)
        script = ('<update><general version="2.0.0.1" archive="update.zip"/><files>'
                  '<file source="ovraux" destination="%KORVEL_APP_DIR%ovraux"/>'
                  '<file source="readme.txt" destination="%KORVEL_APP_DIR%notes/readme.txt"/>'
                  '<file source="newtool" destination="%KORVEL_APP_DIR%newtool"/>'
                  '</files><registry/><runs/><restarts/></update>')
        self.server.offer("2.0.0.1", {"update.xml": script.encode(), "update.zip": harness.read_file(archive)})

    def program_command_line(self):
        return ('update -ProductVersion=@%s -ProductName="%s" -WriteVersion=1 -CheckUpdatesOnly=0 -Server=%s'
                % (self.app_file("app.ver"), PRODUCT, self.server.url))

    def run_program_update(self):
        self.start()
        self.offer_program_update()
        client = self.start_aux()
        client.StartUpdate(self.program_command_line(), True, False)
        calls = self.receiver.until("OnFinishUpdate")
        self.assertIn(["OnFinishUpdate", "22"], calls, self.update_log())
        # New files are in place at once; the existing program waits for the next start.
        self.assertEqual(harness.read_file(self.app_file("notes/readme.txt")), b"new notes\n")
        # An added program keeps the archive's execute bits; a text stays a text.
        self.assertEqual(os.stat(self.app_file("newtool")).st_mode & 0o777, 0o755)
        self.assertEqual(os.stat(self.app_file("notes/readme.txt")).st_mode & 0o777, 0o644)
        self.assertEqual(harness.read_file(self.app_file("ovraux")), harness.read_file(OVRAUX))
        self.assertEqual(harness.read_file(self.app_file("ovraux.zaf")), self.new_aux)
        self.assertEqual(harness.read_file(self.app_file("app.ver")), b"1.0.0.0\n")
        self.assertEqual(harness.read_file(self.app_file("app.ver.zaf")), b"2.0.0.1\n")
        # While the replacement waits, another program update is answered as pending at once.
        harness.wait_until(lambda: not client.IsUpdateRunning(), 60, "the first run's end")
        asked = len(self.server.requests())
        self.receiver.calls = []
        client.StartUpdate(self.program_command_line(), True, False)
        self.assertIn(["OnFinishUpdate", "24"], self.receiver.until("OnFinishUpdate"))
        self.assertEqual(len(self.server.requests()), asked)

    def start(self):
        if self.install_core:
            return super().start()
        # In a private mount namespace of its own, as /start would run it.
        core = subprocess.Popen(["unshare", "--mount", "--propagation", "private", harness.OVRCORP, "/debug"],
                                env=self.service.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

        def stop_core():
            core.send_signal(harness.signal.SIGINT)
            try:
                core.wait(60)
            except subprocess.TimeoutExpired:
                core.kill()
                core.wait()

        self.addCleanup(stop_core)
        harness.wait_until(self.service.socket_accepts, 60, "the core socket of ovrcorp /debug")
        return core.pid


class ProgramUpdateTest(ProgramUpdateCase):
    def test_existing_files_are_replaced_at_the_next_start_of_the_aux_service(self):
        self.run_program_update()
        self.stop_aux()
        client = self.start_aux()
        self.assertEqual(harness.read_file(self.app_file("ovraux")), self.new_aux)
        self.assertEqual(harness.read_file(self.app_file("app.ver")), b"2.0.0.1\n")
        for left in ("ovraux.zaf", "app.ver.zaf", "ovraux.zbk", "app.ver.zbk"):
            self.assertFalse(os.path.exists(self.app_file(left)), left)
        self.assertIsNone(self.registry_value("PendingFileRenameOperations"))
        # No longer pending: a program update asks the server again.
        self.server.offer("2.0.0.1", {})
        asked = len(self.server.requests())
        self.receiver.calls = []
        client.StartUpdate(self.program_command_line().replace("WriteVersion=1", "WriteVersion=0"), True, False)
        self.receiver.until("OnFinishUpdate")
        self.assertGreater(len(self.server.requests()), asked)
        self.assertIn("Pending file replacements done: 2 files.", self.update_log())

    def test_an_older_program_is_refused(self):
        self.start()
        harness.write_file(self.app_file("app.ver"), b"2.0.0.1\n")
        self.offer_program_update()
        self.server.offer("0.5.0.0", {"update.xml": b"<update/>"})
        client = self.start_aux()
        client.StartUpdate(self.program_command_line(), True, False)
        self.assertIn(["OnFailed", "-23"], self.receiver.until("OnFailed"), self.update_log())
        self.assertEqual(harness.read_file(self.app_file("app.ver")), b"2.0.0.1\n")
        self.assertFalse(os.path.exists(self.app_file("app.ver.zaf")))
        self.assertIn("older than the installed 2.0.0.1", self.update_log())

    def test_a_replacement_that_fails_puts_every_file_back(self):
        self.run_program_update()
        self.stop_aux()
        os.remove(self.app_file("app.ver.zaf"))
        self.start_aux()
        self.assertEqual(harness.read_file(self.app_file("ovraux")), harness.read_file(OVRAUX))
        self.assertEqual(harness.read_file(self.app_file("app.ver")), b"1.0.0.0\n")
        for left in ("ovraux.zaf", "ovraux.zbk"):
            self.assertFalse(os.path.exists(self.app_file(left)), left)
        self.assertIsNone(self.registry_value("PendingFileRenameOperations"))
        self.assertIn("Pending file replacements failed, every file put back", self.update_log())


class DebugCoreProgramUpdateTest(ProgramUpdateCase):
    """The core service runs under /debug and was never registered with the service layer."""

    install_core = False

    def test_a_program_update_ends_22_without_a_record_of_the_core(self):
        self.run_program_update()
        self.assertNotIn("Error:", self.update_log())


if __name__ == "__main__":
    harness.main()
