"""What the service keeps across a stop and a start through the service-control layer: settings,
the skip list, the active threats, the history's totals, and the quarantine."""

import os
import stat

import harness
from harness import ACTIVE_THREATS, HISTORY, QUARANTINE, OperationFailed

ACTION_QUARANTINE = 4
ACTION_RESTORE = 8

OPTIONS = {
    9: "0",                 # deep scan off
    10: "proxy.example",    # proxy host
    11: "3128",             # proxy port
    12: "user",             # proxy user
    505: "2",               # device protection mode
}
SECRET = "pa55-word"        # option 13, the proxy password


class PersistenceTest(harness.ServiceTest):
    maxDiff = None

    def snapshot(self, client):
        """What a client can see of the stores."""
        active = harness.Collection(client, ACTIVE_THREATS)
        active.poll()
        history = harness.Collection(client, HISTORY)
        history.poll()
        quarantine = harness.Collection(client, QUARANTINE)
        quarantine.poll()
        return {
            "options": {k: client.GetOption(k) for k in OPTIONS},
            "password": client.GetOption(13),
            "skip": sorted((i.filename_path, i.isrecursive, i.isfolder) for i in client.GetSkipList()),
            "active": sorted((e.path, e.name) for e in active.threats().values()),
            "history": sorted((e.path, e.name) for e in history.threats().values()),
            "totals": client.GetHistoryStatistics(),
            "quarantine": sorted((e.path, e.name) for e in
                                 (client.GetQuarantineEntry(k) for k in quarantine.present)),
        }

    def test_stores_survive_stop_and_start(self):
        self.start()
        tree = self.service.path("tree")
        keep = os.path.join(tree, "keep/eicar.com")        # stays an active threat
        jailed = os.path.join(tree, "jail/eicar.com")      # goes to the quarantine
        skipped = os.path.join(tree, "skipped")
        harness.write_file(keep, harness.eicar())
        harness.write_file(jailed, harness.eicar() + b" jailed", 0o604)
        harness.write_file(os.path.join(skipped, "eicar.com"), harness.eicar())
        harness.write_file(os.path.join(tree, "clean.txt"), b"clean")

        with self.service.client() as client:
            for option, value in OPTIONS.items():
                client.SetOption(option, value)
            client.SetOption(13, SECRET)
            client.AddSkipItem(skipped, True, True)
            client.AddSkipItem(os.path.join(tree, "clean.txt"), False, False)
            info = harness.run_task(client, client.CreateCustomScanner([tree]))
            self.assertEqual(info.statistics.filesFound, 2, info)
            active = harness.Collection(client, ACTIVE_THREATS)
            active.wait_for(2)
            target = active.threats()[jailed].id
            info = harness.run_task(client, client.CreateActionPerformer({target: ACTION_QUARANTINE}, ACTIVE_THREATS))
            self.assertEqual(info.result, harness.RESULT_FINISHED)
            self.assertFalse(os.path.exists(jailed))
            before = self.snapshot(client)

        self.assertEqual(before["options"], OPTIONS)
        self.assertNotEqual(before["password"], SECRET, "the password came back in the clear")
        self.assertEqual(before["active"], [(keep, "EICAR-Test-File")])
        self.assertEqual(before["quarantine"], [(jailed, "EICAR-Test-File")])
        self.assertEqual(before["totals"].totalQuarantined, 1)
        self.assertEqual(len(before["skip"]), 2)
        self.assertGreaterEqual(len(before["history"]), 2)

        self.service.stop()
        self.assertEqual(self.service.check_databases(), list(harness.DATABASES))
        # The stores sit in a folder that others cannot enter; the one with the secret is the
        # owner's alone.
        self.assertEqual(stat.S_IMODE(os.stat(self.service.data_folder).st_mode) & 0o007, 0)
        mode = stat.S_IMODE(os.stat(os.path.join(self.service.data_folder, "settings.db")).st_mode)
        self.assertEqual(mode, 0o600)
        self.assertNotIn(SECRET, self.service.logs(), "the password was logged")
        mark = len(self.service.log())
        self.start()

        with self.service.client() as client:
            harness.wait_until(lambda: client.GetQuarantineProgress() in (-1, 100), 60, "the quarantine to load")
            after = self.snapshot(client)
            # The history's totals are stored; its list of entries is the running service's own
            # and starts empty.
            self.assertEqual(after.pop("history"), [])
            before.pop("history")
            self.assertEqual(after, before)
            # The stored password is still the one set, not the placeholder: setting the
            # placeholder back keeps it.
            client.SetOption(13, after["password"])
            self.assertEqual(client.GetOption(13), after["password"])

            # The skip list still works: a new scan leaves the skipped folder out.
            info = harness.run_task(client, client.CreateCustomScanner([tree]))
            self.assertEqual(info.statistics.filesFound, 1, info)
            # The quarantined object still comes back whole.
            quarantine = harness.Collection(client, QUARANTINE)
            quarantine.poll()
            (entry,) = quarantine.present
            info = harness.run_task(client, client.CreateQuarantinePerformer({entry: ACTION_RESTORE}))
            self.assertEqual(info.result, harness.RESULT_FINISHED)
            self.assertEqual(harness.read_file(jailed), harness.eicar() + b" jailed")
            self.assertEqual(stat.S_IMODE(os.stat(jailed).st_mode), 0o604)
            with self.assertRaises(OperationFailed):
                client.GetQuarantineEntry(entry)
        self.assertLogClean(self.service.log()[mark:], "the log of the second run")


if __name__ == "__main__":
    harness.main()
