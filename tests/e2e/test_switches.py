"""Members of group "korvelav" against the whole suite, as root with throwaway uids A and B in a private
mount namespace (members.py) and a made-up logind record of the active local login: the machine-wide
switches of the core, firewall and auxiliary sockets, what a member sees of another user's threats, and
where the auxiliary service's callbacks go."""

import os
import select
import subprocess
import sys

import members

members.enter_private_group()

import harness  # noqa: E402
import test_update  # noqa: E402
from members import MEMBERS, Refused, as_user  # noqa: E402

from korvelav import AuxServiceRpc, FireWallRpc  # noqa: E402
from korvelav.ttypes import RpcServers  # noqa: E402

ALICE, BOB = MEMBERS
FW_PIPE = "KorvelAV-FW-45EE6FE9-0BCC-4360-9BD6-5B2F9AB0FBAB"
ACTION_QUARANTINE = 4
FW_APP_ALLOW_ALL, FW_APP_BLOCK_ALL = 1, 2
FEATURE_FIREWALL, FEATURE_WEB_FILTER = 4, 5
OPTION_FIREWALL, OPTION_WEB_FILTER = 18, 20
DENIED = "Access denied: "


class FakeLogin:
    """logind's records of seat0 on a tmpfs over /run/systemd of this mount namespace; services
    started afterwards see the same files. at_machine(uid) makes uid the user of the active local
    session, at_machine(None) leaves the seat without one."""

    def __init__(self):
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "kve-logind", "/run/systemd"], check=True)
        for name in ("seats", "sessions"):
            os.mkdir(os.path.join("/run/systemd", name))
        self.at_machine(None)

    def at_machine(self, uid, remote=False):
        seat = "/run/systemd/seats/seat0"
        with open(seat + ".tmp", "w") as f:
            if uid is not None:
                f.write("ACTIVE=c7\nACTIVE_UID=%d\n" % uid)
        os.rename(seat + ".tmp", seat)
        with open("/run/systemd/sessions/c7", "w") as f:
            f.write("UID=%d\nREMOTE=%d\nSEAT=seat0\n" % (uid or 0, 1 if remote else 0))

    def close(self):
        subprocess.run(["umount", "/run/systemd"], check=False)


def refusal(call):
    """The Access denied text of a call a member made, or None when it went through."""
    try:
        call()
    except harness.OperationFailed as e:
        if e.description.startswith(DENIED):
            return e.description
        raise
    return None


class UserReceiver:
    """The GUIRpc receiver of one user in that user's runtime folder, running as that user; lines()
    answers the calls that arrived within a deadline, without waiting past it."""

    def __init__(self, service, uid):
        folder = service.path("run/user/%d/korvelav" % uid)
        os.makedirs(folder, exist_ok=True)
        for path in (os.path.dirname(folder), folder):
            os.chown(path, uid, uid)
            os.chmod(path, 0o700)
        os.chmod(service.path("run/user"), 0o755)
        self.process = members.run_user(uid, [sys.executable, "-B", test_update.AUX_PEER, "receiver",
                                              os.path.join(folder, test_update.GUI_PIPE)],
                                        env=dict(os.environ, PYTHONPATH=os.environ.get("E2E_PYGEN", "")),
                                        stdout=subprocess.PIPE, bufsize=0)
        self.pending = b""
        self.calls = []
        if self.lines(30, until="ready") != [["ready"]]:
            raise AssertionError("the receiver of uid %d did not start" % uid)
        self.calls = []

    def lines(self, limit, until=None):
        """Reads calls for up to `limit` seconds, or until one named `until` has come; all calls so far."""
        deadline = harness.time.monotonic() + limit
        while until is None or not any(call[0] == until for call in self.calls):
            left = deadline - harness.time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                break
            data = os.read(self.process.stdout.fileno(), 65536)
            if not data:
                break
            self.pending += data
            *complete, self.pending = self.pending.split(b"\n")
            self.calls.extend(line.decode().split() for line in complete)
        return self.calls

    def stop(self):
        self.process.terminate()
        self.process.wait(30)
        self.process.stdout.close()


class SwitchTest(harness.ServiceTest):
    def setUp(self):
        if not os.path.isdir("/run/systemd"):
            self.skipTest("no /run/systemd to lay logind's records over")
        super().setUp()
        self.login = FakeLogin()
        self.addCleanup(self.login.close)
        harness.os.makedirs(self.service.path("run"), exist_ok=True)
        os.chmod(self.service.path("run"), 0o755)
        self.home = self.service.path("home")
        for path, uid, mode in ((self.home, 0, 0o755), (os.path.join(self.home, "alice"), ALICE, 0o755),
                                (os.path.join(self.home, "bob"), BOB, 0o700)):
            os.makedirs(path, exist_ok=True)
            os.chown(path, uid, uid)
            os.chmod(path, mode)
        pipe = lambda name, interface: members.Pipe(self.service.path("run/korvelav", name), interface)  # noqa: E731
        self.core = pipe(harness.CORE_PIPE, harness.ServiceRpc)
        self.fw = pipe(FW_PIPE, FireWallRpc)
        self.aux = pipe(test_update.AUX_PIPE, AuxServiceRpc)
        self.aux_installed = False

    # ---- the auxiliary service -------------------------------------------------------------

    def start_aux(self):
        if not test_update.OVRAUX or not os.path.exists(test_update.OVRAUX):
            self.skipTest("E2E_OVRAUX is not set")
        self.addCleanup(self.remove_aux)
        test_update.run([test_update.OVRAUX, "/install"], env=self.service.env)
        self.aux_installed = True
        test_update.run([test_update.OVRAUX, "/start"], env=self.service.env)
        harness.wait_until(lambda: os.path.exists(self.aux.path) and self.accepts(self.aux), 30, "the aux socket")

    def remove_aux(self):
        for switch in ("/stop", "/uninstall"):
            subprocess.run([test_update.OVRAUX, switch], env=self.service.env, capture_output=True, timeout=90)

    @staticmethod
    def accepts(pipe):
        try:
            with pipe.client(timeout=5):
                return True
        except Exception:  # noqa: BLE001 - not serving yet
            return False

    def core_running(self):
        return self.service.status().get("state") == harness.SERVICE_RUNNING and self.accepts(self.core)

    # ---- the cases -------------------------------------------------------------------------

    def switches(self, uid, program):
        """Every machine-wide switch tried by uid: {what: refusal text or None}."""
        def on(pipe, calls):
            def run(client):
                return {what: refusal(lambda: call(client)) for what, call in calls}
            return as_user(uid, run, pipe)

        seen = on(self.core, [
            ("firewall feature off", lambda c: c.EnableFeature(FEATURE_FIREWALL, False)),
            ("web filter option off", lambda c: c.SetOption(OPTION_WEB_FILTER, "0")),
            ("firewall option off", lambda c: c.SetOption(OPTION_FIREWALL, "0")),
            ("skip item of root's folder", lambda c: c.AddSkipItem(self.service.path("opt"), True, True)),
        ])
        seen.update(on(self.fw, [
            ("firewall off", lambda c: c.EnableFirewall(False)),
            ("interactive mode", lambda c: c.SetFirewallMode(1)),
            ("an application allowed for all", lambda c: c.AddApplication(program, FW_APP_ALLOW_ALL, [])),
        ]))
        return seen

    def restore_switches(self):
        with self.service.client() as core:
            core.EnableFeature(FEATURE_FIREWALL, True)
            core.SetOption(OPTION_WEB_FILTER, "1")
            for item in core.GetSkipList():
                core.RemoveSkipItem(item.id)
        with self.fw.client() as fw:
            fw.SetFirewallMode(0)
            for app in fw.GetApplicationList(1, False):
                if app > 0:
                    fw.RemoveApplication(app)

    def test_machine_wide_switches_are_roots_and_the_active_local_users(self):
        self.start()
        self.start_aux()
        program = self.service.path("opt/korvelav/somebody")

        seen = self.switches(ALICE, program)
        self.assertTrue(all(seen.values()), "a member switched the machine: %r" % seen)
        aux_seen = as_user(ALICE, lambda aux: {
            "stop the core": refusal(aux.StopAvKernelService),
            "restart the core": refusal(aux.StartAvKernelService),
            "stop the firewall": refusal(aux.StopAvFirewallService),
            "no start at boot": refusal(lambda: aux.AutoRunEnable(False)),
            "repair": refusal(lambda: aux.StartRepair(0)),
        }, self.aux)
        self.assertTrue(all(aux_seen.values()), "a member switched the machine: %r" % aux_seen)
        self.assertTrue(self.core_running(), "the core went with a member's call")
        with self.service.client() as core:
            self.assertEqual(core.GetOption(OPTION_FIREWALL), "1")
            self.assertEqual(core.GetOption(OPTION_WEB_FILTER), "1")
            self.assertEqual(core.GetSkipList(), [])
        with self.fw.client() as fw:
            self.assertTrue(fw.IsFirewallEnabled())
            self.assertEqual(fw.GetFirewallMode(), 0)
            self.assertEqual([a for a in fw.GetApplicationList(1, False) if a > 0], [])
        # Every refusal of the minute is one line of the log.
        refused = [line for line in self.service.log("ovrcorp.rpc.log").splitlines()
                   if "to uid %d " % ALICE in line or DENIED in line]
        self.assertEqual(len(refused), 1, "\n".join(refused))

        # A remote session is no local login; the user at the machine, and root, may switch.
        self.login.at_machine(ALICE, remote=True)
        self.assertTrue(all(self.switches(ALICE, program).values()))
        self.login.at_machine(ALICE)
        self.assertEqual(self.switches(ALICE, program), {k: None for k in seen})
        self.restore_switches()
        self.assertTrue(all(self.switches(BOB, program).values()), "another member while alice is at the machine")
        self.login.at_machine(None)
        self.assertEqual(self.switches(0, program), {k: None for k in seen})
        self.restore_switches()

        # The user at the machine stops the core through the auxiliary service and starts it again.
        self.login.at_machine(BOB)
        as_user(BOB, lambda aux: aux.StopAvKernelService(), self.aux, timeout=120)
        self.assertEqual(self.service.status().get("state"), harness.SERVICE_STOPPED)
        self.assertTrue(as_user(BOB, lambda aux: aux.StartAvKernelService(), self.aux, timeout=120))
        harness.wait_until(self.core_running, 30, "the core started again")

    def test_a_member_sees_the_counts_but_not_the_paths_of_another_users_private_threats(self):
        self.start()
        bob = os.path.join(self.home, "bob")
        kept, quarantined = os.path.join(bob, "kept.com"), os.path.join(bob, "gone.com")
        for path in (kept, quarantined):
            harness.write_file(path, harness.eicar(), 0o600)
            os.chown(path, BOB, BOB)

        def bobs_scan(client):
            task = client.CreateCustomScanner([bob])
            harness.run_task(client, task)
            found = harness.Collection(client, task)
            found.poll()
            threats = found.threats()
            performer = client.CreateActionPerformer({threats[quarantined].id: ACTION_QUARANTINE}, task)
            harness.run_task(client, performer)
            return sorted(threats)

        self.assertEqual(as_user(BOB, bobs_scan, self.service), [quarantined, kept])
        with self.service.client() as root:
            for collection, count in ((harness.QUARANTINE, 1), (harness.HISTORY, 1), (harness.ACTIVE_THREATS, 1)):
                harness.Collection(root, collection).wait_for(count)

        def view(client):
            seen = {}
            for name, collection in (("quarantine", harness.QUARANTINE), ("history", harness.HISTORY),
                                     ("active threats", harness.ACTIVE_THREATS)):
                entries = harness.Collection(client, collection)
                entries.poll()
                get = (client.GetQuarantineEntry if collection == harness.QUARANTINE else
                       lambda key, c=collection: client.GetThreatEntry(c, key))
                seen[name] = sorted(get(key).path for key in entries.present)
            return seen

        alices = as_user(ALICE, view, self.service)
        bobs = as_user(BOB, view, self.service)
        with self.service.client() as root:
            roots = view(root)
        for name, paths in roots.items():
            self.assertTrue(paths and all(p.startswith(bob) for p in paths), "%s: %r" % (name, paths))
            self.assertEqual(bobs[name], paths, name)
            self.assertEqual(alices[name], [""] * len(paths), "%s: alice sees %r" % (name, alices[name]))
        self.assertIn(quarantined, roots["quarantine"])
        self.assertIn(kept, roots["active threats"])

    def test_callbacks_go_to_the_registration_of_the_user_they_concern(self):
        self.start()
        server = test_update.UpdateServer(self.service)
        self.addCleanup(server.stop)
        # The server offers a set of bases without the engine: every run ends at once with OnFailed.
        server.offer("1.0.0.1", {"main.kvb": b"not bases", "update.script": b"copy main.kvb %app%\n"})
        harness.set_registry(self.service, ("Software", "Ulmara Devive"), {"UpdateServer": server.url})
        self.start_aux()
        receivers = {uid: UserReceiver(self.service, uid) for uid in (BOB, ALICE)}
        for receiver in receivers.values():
            self.addCleanup(receiver.stop)
        for uid in (BOB, ALICE):  # alice registers last
            self.assertTrue(as_user(uid, lambda aux: aux.RegisterConnection(RpcServers.RPC_SERVER_GUI, "ulmara"),
                                    self.aux))
        line = ('update -ProductVersion="9.9.9.9" -ProductAbbreviation=ZURIZ -ProductName="%s" -TargetDir="%s"'
                ' -WriteVersion=1 -CheckUpdatesOnly=0 -Server=%s'
                % (test_update.PRODUCT, self.service.path("target"), server.url))

        def update(uid):
            def run(aux):
                aux.StartUpdate(line, True, False)
                harness.wait_until(lambda: not aux.IsUpdateRunning(), 120, "the update to end")
            as_user(uid, run, self.aux, timeout=180)

        # Bob's update reports to bob, though alice registered after him; root's to the user at
        # the machine.
        for starter, at_machine, concerned in ((BOB, ALICE, BOB), (0, ALICE, ALICE), (0, BOB, BOB)):
            with self.subTest(starter=starter, at_machine=at_machine):
                self.login.at_machine(at_machine)
                other = receivers[ALICE if concerned == BOB else BOB]
                before = len(other.lines(0))
                update(starter)
                calls = receivers[concerned].lines(60, until="OnFailed")
                self.assertIn(["OnFailed", "-2"], calls)
                receivers[concerned].calls = []
                # The calls of a run go out one by one before it ends: the other user's receiver
                # has had every one it would get.
                self.assertEqual(other.lines(1)[before:], [], "the other user's registration took the callbacks")


if __name__ == "__main__":
    harness.main()
