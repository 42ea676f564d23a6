"""The auxiliary service killed with SIGKILL at random points of bases updates, end to end: both
services installed in one machine root, the signed loopback update server of test_update.py and
its GUIRpc receiver. Each round offers a set one version above the installed one and kills
ovraux while the set is delivered, while the new folder is filled, or once "avbd.cur" names the
new set while the core reloads. After every kill the folder "avbd.cur" names holds one whole set,
the core loads a whole set, and the next run (the next round) completes; a last run ends
with 21."""

import os
import random
import signal
import socket
import struct
import time

import harness
import test_update

ROUNDS = int(os.environ.get("E2E_KILL_ROUNDS", "100"))
SET_FILES = 300
PHASES = ("delivery", "switch", "reload")


def set_files(version):
    """The files of the set of `version` beside the bases files: each names its version."""
    return {"part%03d.dat" % i: ("%s part %d\n" % (version, i)).encode() * (1 + i % 7) for i in range(SET_FILES)}


def next_version(version):
    parts = [int(p) for p in version.split(".")]
    parts[-1] += 1
    return ".".join(str(p) for p in parts)


class KilledSwitchTest(test_update.UpdateCase):
    new_bases = test_update.BasesUpdateTest.new_bases

    def setUp(self):
        super().setUp()
        self.bases = self.service.path("opt/korvelav/Bases")
        self.start()
        self.base_files = self.new_bases()
        # The installed set, whose files a switch carries over where the new set has none.
        folder, self.first_version = self.current()
        self.first_set = {name: harness.read_file(os.path.join(folder, name)) for name in os.listdir(folder)}

    def aux_pid(self):
        """The process that serves the auxiliary socket, as the kernel knows its peer."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            probe.connect(self.service.path("run/korvelav", test_update.AUX_PIPE))
            pid, _, _ = struct.unpack("3i", probe.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))
        return pid


    def current(self):
        """The folder "avbd.cur" names and the version its "avbd.ver" holds."""
        folder = harness.read_file(os.path.join(self.bases, "avbd.cur")).decode().strip()
        return folder, harness.read_file(os.path.join(folder, "avbd.ver")).decode().strip()

    def assertWholeSet(self, what):
        """The current folder holds exactly the set of its version: the bases files, the engine
        and every file of that version, none of another."""
        folder, version = self.current()
        if version == self.first_version:
            expected = self.first_set
        else:
            expected = dict(self.first_set, **self.base_files, **set_files(version))
            expected["avbd.ver"] = (version + "\n").encode()
        self.assertEqual(sorted(os.listdir(folder)), sorted(expected), "%s: %s" % (what, folder))
        for name, data in expected.items():
            self.assertEqual(harness.read_file(os.path.join(folder, name)), data, "%s: %s/%s" % (what, folder, name))
        return version

    def offer_next(self):
        version = next_version(self.current()[1])
        files = dict(self.base_files, **set_files(version))
        files["update.script"] = "".join("copy %s %%app%%\n" % name for name in files).encode()
        self.server.offer(version, files)
        return version

    def kill_point(self, phase, count, new_folder):
        """Whether the run has reached the chosen point of its phase."""
        def files(folder):
            try:
                return len(os.listdir(folder))
            except FileNotFoundError:
                return None

        if phase == "delivery":
            # "tmp" that is gone has become the new folder: the delivery is over.
            delivered = files(os.path.join(self.bases, "tmp"))
            return delivered is None and os.path.isdir(new_folder) or (delivered or 0) >= count
        if phase == "switch":
            return (files(new_folder) or 0) >= count
        return harness.read_file(os.path.join(self.bases, "avbd.cur")).decode().strip() == new_folder

    def until_script(self, what):
        """Reads the receiver's calls until this run's OnStartScript; calls left over from the
        killed run before it are passed over, an end of this run fails the test."""
        ends = ("OnFailed", "OnFinishUpdate")
        while True:
            calls = self.receiver.until(("OnStartScript",) + ends, 120)
            starts = [i for i, call in enumerate(calls) if call[0] == "OnStartUpdate"]
            run = calls[starts[-1]:] if starts else []
            if any(call[0] == "OnStartScript" for call in run):
                return
            if any(call[0] in ends for call in run):
                self.fail("%s: the run ended before its script: %r\n%s" % (what, run, self.update_log()[-4000:]))
            self.receiver.calls = run

    def next_folder(self):
        numbers = [int(n[5:]) for n in os.listdir(self.bases) if n.startswith("base-") and n[5:].isdigit()]
        return os.path.join(self.bases, "base-%d" % (max(numbers) + 1))

    def test_a_killed_switch_leaves_a_whole_set_and_the_next_update_completes(self):
        seed = int(os.environ.get("E2E_KILL_SEED", str(int(time.time()))))
        chance = random.Random(seed)
        client = self.start_aux()
        killed = {phase: 0 for phase in PHASES}
        for round_number in range(ROUNDS):
            what = "round %d (seed %d)" % (round_number, seed)
            self.offer_next()
            new_folder = self.next_folder()
            phase = chance.choice(PHASES)
            count = chance.randint(1, SET_FILES + len(self.base_files))
            pid = self.aux_pid()
            self.receiver.calls = []
            client.StartUpdate(self.command_line(self.current()[1]), True, False)
            self.until_script(what)
            # A tight look, so the kill lands close to the point chosen; a run that is over by
            # then is killed all the same.
            deadline = time.monotonic() + 30
            while not self.kill_point(phase, count, new_folder) and time.monotonic() < deadline:
                if not client.IsUpdateRunning():
                    break
            os.kill(pid, signal.SIGKILL)
            # A thread of the killed process may still be in a sync of the disk: the process
            # is gone once nothing holds its socket any more.
            harness.wait_until(lambda: not self.service.alive(pid) and not self.aux_accepts(), 60,
                               "the killed ovraux to end")
            killed[phase] += 1

            self.assertWholeSet(what + ", as the updater left it")
            # The core takes the newest folder with its "avbd.ver" (a killed switch may have
            # finished one that "avbd.cur" does not name yet) and names it in "avbd.cur".
            with self.service.client() as core:
                self.assertTrue(core.ReloadCore(), what)
                loaded = core.QueryInformation(3)
            self.assertEqual(self.assertWholeSet(what + ", as the core loaded it"), loaded, what)
            client = self.start_aux()

        self.offer_next()
        self.receiver.calls = []
        client.StartUpdate(self.command_line(self.current()[1]), True, False)
        self.assertIn(["OnFinishUpdate", "21"], self.receiver.until("OnFinishUpdate"), self.update_log())
        version = self.assertWholeSet("the last run")
        with self.service.client() as core:
            harness.wait_until(lambda: core.QueryInformation(3) == version, 60, "the core on the last set")
        # Old folders do not pile up: the current set and the one before it, at most one more
        # left by a kill.
        self.assertLessEqual(len([n for n in os.listdir(self.bases) if n.startswith("base-")]), 3)
        print("kills by phase: %r, seed %d" % (killed, seed))


if __name__ == "__main__":
    harness.main()
