"""Updates against hostile callers and servers, end to end: both services installed and started in
one machine root, throwaway members of group "korvelav" in a private mount namespace (members.py)
on the auxiliary socket, and the signed loopback update server of test_update.py. A member cannot
choose where updates come from, a trickling server cannot hold a run, a stop answers at once and
the service stops during a trickle, a signed script writes nothing outside the product's folders,
and the proxy password is written in no file under the root, in any spelling."""

import os
import pickle
import time
import traceback

import members

members.enter_private_group()

import harness  # noqa: E402
import test_update  # noqa: E402
from members import MEMBERS  # noqa: E402

from thrift.protocol import TBinaryProtocol  # noqa: E402
from thrift.transport import TSocket, TTransport  # noqa: E402

from korvelav import AuxServiceRpc  # noqa: E402
from korvelav.ttypes import OperationFailed  # noqa: E402

ALICE, BOB = MEMBERS


class Refused(Exception):
    """An OperationFailed the auxiliary service answered to a member."""


def aux_as(uid, service, fn, timeout=60):
    """Runs fn(client) in a child as uid (a member) with a client on the auxiliary socket; its
    result, or Refused with the service's text."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        try:
            os.setgroups([members.group_gid()])
            os.setresgid(uid, uid, uid)
            os.setresuid(uid, uid, uid)
            sock = TSocket.TSocket(unix_socket=service.path("run/korvelav", test_update.AUX_PIPE))
            sock.setTimeout(timeout * 1000)
            transport = TTransport.TBufferedTransport(sock)
            transport.open()
            try:
                result = ("ok", fn(AuxServiceRpc.Client(TBinaryProtocol.TBinaryProtocol(transport))))
            except OperationFailed as e:
                result = ("refused", e.description)
            finally:
                transport.close()
        except BaseException:
            result = ("error", traceback.format_exc())
        with os.fdopen(write_end, "wb") as out:
            pickle.dump(result, out)
        os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as source:
        data = source.read()
    os.waitpid(pid, 0)
    kind, value = pickle.loads(data)
    if kind == "refused":
        raise Refused(value)
    if kind == "error":
        raise AssertionError("as uid %d: %s" % (uid, value))
    return value


class UpdateCallersTest(test_update.UpdateCase):
    def setUp(self):
        super().setUp()
        # A trickle is judged after two seconds instead of thirty.
        harness.set_machine_dwords(self.service, {"UpdateRateGraceSeconds": 2})
        harness.set_registry(self.service, ("Software", "Ulmara Devive"), {"UpdateServer": self.server.url})
        self.start()

    def trickle_answer(self):
        self.server.offer("1.0.0.1", {"pad.dat": b"p" * 100})
        with open(os.path.join(self.server.folder, "behaviour.json"), "w") as f:
            f.write('{"answer": {"trickle": true}}')

    def aux_pid(self):
        try:
            with open(self.service.path("run/korvelav/scm", test_update.AUX_SERVICE + ".status")) as f:
                for line in f:
                    if line.startswith("pid="):
                        return int(line[4:])
        except FileNotFoundError:
            pass
        return 0

    def test_a_member_names_only_the_machines_own_server_and_proxy(self):
        self.server.offer("1.0.0.1", {})
        self.start_aux()
        own = self.command_line("1.0.0.0")
        foreign = own.replace(self.server.url, "http://127.0.0.1:9/")
        refused = [
            foreign,
            own + " -Server=http://127.0.0.1:9/",
            own + " -proxy_use=1 -proxy_host=127.0.0.1 -proxy_port=9",
            own + " -PROXY_HOST=127.0.0.1",
            own + " -proxy_pass:guessed",
        ]
        for line in refused:
            with self.assertRaises(Refused, msg=line) as caught:
                aux_as(ALICE, self.service, lambda c, line=line: c.StartUpdate(line, False, False))
            self.assertIn("Access denied", str(caught.exception))
            self.assertNotIn("guessed", str(caught.exception))
        self.assertEqual(self.server.requests(), [], "a refused update asked no server")
        # The machine's own values, as the interface program passes them, are taken.
        aux_as(BOB, self.service, lambda c: c.StartUpdate(own + " -proxy_use=0", False, False))
        harness.wait_until(lambda: len(self.server.requests()) > 0, 60, "the accepted update's request")

    def test_a_trickling_server_ends_the_run_and_a_stop_answers_at_once(self):
        self.trickle_answer()
        client = self.start_aux()
        begun = time.monotonic()
        client.StartUpdate(self.command_line("1.0.0.0"), True, False)
        calls = self.receiver.until("OnFailed", 120)
        self.assertIn(["OnFailed", "-11"], calls, self.update_log())
        self.assertLess(time.monotonic() - begun, 100, "the answer alone trickles for minutes")
        self.assertIn("bytes a second on average", self.update_log())

        harness.wait_until(lambda: not client.IsUpdateRunning(), 30, "the first run's end")
        self.receiver.calls = []
        client.StartUpdate(self.command_line("1.0.0.0"), True, False)
        harness.wait_until(lambda: len(self.server.requests()) >= 2, 30, "the second request")
        asked = time.monotonic()
        client.StopUpdate()
        # The stop answers within its second (with room for a loaded machine).
        self.assertLess(time.monotonic() - asked, 1.5)
        self.assertIn(["OnFinishUpdate", "26"], self.receiver.until("OnFinishUpdate", 30))
        self.assertFalse(client.IsUpdateRunning())
        self.assertEqual(client.GetUpdaterHistorySize(), 2)
        self.assertFalse(client.GetUpdaterHistoryEntry(1).succeeded)

    def test_the_service_stops_during_a_trickle(self):
        self.trickle_answer()
        for how in ("/stop", "SIGTERM"):
            client = self.start_aux()
            client.StartUpdate(self.command_line("1.0.0.0"), False, False)
            harness.wait_until(lambda: self.server.requests(), 30, "the request")
            pid = self.aux_pid()
            self.assertTrue(self.service.alive(pid), how)
            begun = time.monotonic()
            if how == "/stop":
                self.stop_aux()
            else:
                os.kill(pid, 15)
            harness.wait_until(lambda: not self.service.alive(pid), 10, "ovraux to end after %s" % how)
            self.assertLess(time.monotonic() - begun, 10, how)
            os.remove(self.server.record)

    def test_a_signed_script_writes_nothing_outside_the_product_folders(self):
        outside = self.service.path("outside")
        os.makedirs(outside)
        harness.write_file(os.path.join(outside, "keep.txt"), b"kept\n")
        climbing = "%app%" + "../" * 12 + outside.lstrip("/") + "/"
        client = self.start_aux()
        for destination in (outside + "/", climbing, "/etc/korvelav-e2e-never/"):
            script = "copy payload.dat %%app%%\ncopy payload.dat %s\n" % destination
            self.server.offer("1.0.0.1", {"payload.dat": b"payload\n", "update.script": script.encode()})
            harness.wait_until(lambda: not client.IsUpdateRunning(), 60, "the last run's end")
            self.receiver.calls = []
            client.StartUpdate(self.command_line("1.0.0.0"), True, False)
            self.assertIn(["OnFailed", "-2"], self.receiver.until("OnFailed"), self.update_log())
            self.assertEqual(sorted(os.listdir(outside)), ["keep.txt"], destination)
            self.assertFalse(os.path.exists("/etc/korvelav-e2e-never"))
            bases = self.service.path("opt/korvelav/Bases")
            self.assertFalse(os.path.exists(os.path.join(bases, "base-2")), destination)
        self.assertIn("Script failed: it names paths outside the product's folders.", self.update_log())

    def test_delayed_commands_of_a_member_are_bounded(self):
        self.start_aux()
        pid = self.aux_pid()

        def rss_kb():
            with open("/proc/%d/status" % pid) as f:
                return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))

        def flood(client):
            refused = []
            for i in range(100):
                try:
                    client.ExecuteDelayed("/bin/true " + "x" * (4 << 20) + str(i), 3600 + i)
                except OperationFailed as e:
                    refused.append(e.description)
            small = 0
            for i in range(40):
                try:
                    client.ExecuteDelayed("/bin/true %d" % i, 3600 + i)
                    small += 1
                except OperationFailed as e:
                    refused.append(e.description)
            return refused, small

        before = rss_kb()
        refused, small = aux_as(ALICE, self.service, flood, timeout=300)
        self.assertEqual(len([r for r in refused if "too large" in r]), 100)
        self.assertEqual(small, 16, "the default count of pending commands")
        self.assertEqual(len([r for r in refused if "Too many delayed commands" in r]), 24)
        self.assertLess(rss_kb() - before, 16 * 1024)
        # Another member still has room of its own.
        aux_as(BOB, self.service, lambda c: c.ExecuteDelayed("/bin/true", 3600))

    def test_no_spelling_of_the_proxy_password_reaches_a_file(self):
        client = self.start_aux()
        secrets = ["Pw-equals-1", "Pw-colon-2", "Pw-blank-3", "Pw quoted 4", "Pw-upper-5", "Pw-eqblank-6"]
        spellings = [
            "-proxy_pass=%s" % secrets[0],
            "-proxy_pass:%s" % secrets[1],
            "-proxy_pass %s" % secrets[2],
            "\"-proxy_pass=%s\"" % secrets[3],
            "/PROXY_PASS=%s" % secrets[4],
            "-Proxy_Pass= %s" % secrets[5],
        ]
        self.server.offer("1.0.0.1", {})
        for spelling in spellings:
            harness.wait_until(lambda: not client.IsUpdateRunning(), 60, "the last run's end")
            self.receiver.calls = []
            line = (self.command_line("1.0.0.0") + " -DetailedLog=yes -proxy_use=1 -proxy_host=127.0.0.1"
                    " -proxy_port=9 -proxy_auth=1 -proxy_user=someone " + spelling + " -nosuchverb")
            client.StartUpdate(line, True, False)
            self.receiver.until("OnFailed", 60)
        self.assertIn("Command line is:", self.update_log())
        self.assertIn("List of updater options:", self.update_log())
        found = []
        for folder, _, names in os.walk(self.service.root):
            for name in names:
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                found += ["%s in %s" % (s, path) for s in secrets if s.encode() in data]
        self.assertEqual(found, [])


if __name__ == "__main__":
    harness.main()
