"""The on-demand road as the interface program walks it: a custom scan of a fixture tree (clean
files, EICAR, a zip holding EICAR, a file whose name is not UTF-8, a skip-listed folder), its threats
seen through collection deltas, quarantine of every active threat, and restore of one with its bytes
and mode unchanged."""

import io
import os
import stat
import zipfile

import harness
from harness import ACTIVE_THREATS, QUARANTINE, HISTORY, OperationFailed

ACTION_QUARANTINE = 4
ACTION_RESTORE = 8
THREAT_NAME = "EICAR-Test-File"


def make_tree(root):
    """The fixture tree; returns (tree, {what: path})."""
    tree = os.path.join(root, "scan")
    paths = {
        "eicar": os.path.join(tree, "docs/eicar.com"),
        "zip": os.path.join(tree, "docs/pack.zip"),
        "badname": os.path.join(tree, "odd").encode() + b"/caf\xe9-\xff.com",
        "skipped": os.path.join(tree, "skipped/deep/eicar.com"),
    }
    for i in range(20):
        harness.write_file(os.path.join(tree, "clean/f%02d.txt" % i), b"clean file %d\n" % i * (i + 1))
    harness.write_file(os.path.join(tree, "clean/empty"), b"")
    harness.write_file(paths["eicar"], harness.eicar(), 0o640)
    packed = io.BytesIO()
    with zipfile.ZipFile(packed, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("readme.txt", "nothing here\n")
        z.writestr("inner/eicar.com", harness.eicar())
    harness.write_file(paths["zip"], packed.getvalue(), 0o604)
    os.makedirs(os.path.dirname(paths["badname"]), exist_ok=True)
    with open(paths["badname"], "wb") as f:
        f.write(harness.eicar())
    harness.write_file(paths["skipped"], harness.eicar())
    # The name as a Python peer carries it: its bytes, escaped where they are not UTF-8.
    paths["badname"] = os.fsdecode(paths["badname"])
    return tree, paths


class OnDemandTest(harness.ServiceTest):
    def test_scan_quarantine_and_restore(self):
        self.start()
        tree, paths = make_tree(self.service.root)
        with self.service.client() as client:
            skip_id = client.AddSkipItem(os.path.join(tree, "skipped"), True, True)
            self.assertGreater(skip_id, 0)
            self.assertIn(os.path.join(tree, "skipped"), [i.filename_path for i in client.GetSkipList()])

            active = harness.Collection(client, ACTIVE_THREATS)
            history = harness.Collection(client, HISTORY)
            quarantine = harness.Collection(client, QUARANTINE)
            for c in (active, history, quarantine):
                c.poll()
            self.assertEqual(active.present, set(), "a fresh machine has no active threats")
            self.assertEqual(quarantine.present, set())

            task = client.CreateCustomScanner([tree])
            self.assertGreater(task, 0)
            self.assertIn(task, harness.Collection(client, harness.constants.TASKS_COLLECTION_ID).poll().changeList)
            info = harness.run_task(client, task)
            self.assertEqual(info.result, harness.RESULT_FINISHED, info)
            self.assertEqual(info.taskType, 3)
            self.assertEqual(info.progress, 100)
            stats = info.statistics
            self.assertGreaterEqual(stats.filesScanned, 24, stats)
            self.assertGreaterEqual(stats.itemsSkipped, 1, stats)

            found = harness.Collection(client, task)
            found.poll()
            threats = found.threats()
            expected = {paths["eicar"], paths["zip"], paths["zip"] + "/inner/eicar.com", paths["badname"]}
            self.assertEqual(set(threats), expected, "threats of the scan")
            self.assertEqual(stats.filesFound, len(expected), stats)
            self.assertEqual(client.GetTaskThreatsCount(task), len(expected))
            for path, entry in threats.items():
                self.assertEqual(entry.name, THREAT_NAME, path)
            self.assertTrue(threats[paths["zip"] + "/inner/eicar.com"].isContainer)
            self.assertEqual(found.poll().changeList, {}, "a delta from the last snapshot is empty")

            # The active threats: the objects on disk, not what lies inside an archive.
            active.wait_for(3)
            on_disk = active.threats()
            self.assertEqual(set(on_disk), {paths["eicar"], paths["zip"], paths["badname"]})
            history.poll()
            self.assertGreaterEqual(len(history.present), 3)

            # Quarantine every active threat.
            originals = {p: (harness.read_file(os.fsencode(p)), stat.S_IMODE(os.stat(os.fsencode(p)).st_mode))
                         for p in on_disk}
            targets = {entry.id: ACTION_QUARANTINE for entry in on_disk.values()}
            performer = client.CreateActionPerformer(targets, ACTIVE_THREATS)
            self.assertGreater(performer, task)
            info = harness.run_task(client, performer)
            self.assertEqual((info.result, info.taskType), (harness.RESULT_FINISHED, 4), info)
            for p in on_disk:
                self.assertFalse(os.path.lexists(os.fsencode(p)), "%s is still in place" % p)
            active.poll()
            self.assertEqual(active.present, set(), "quarantined objects are no longer active threats")
            self.assertEqual(active.removed, set(targets))

            quarantine.poll()
            self.assertEqual(len(quarantine.present), 3)
            entries = {e.path: e for e in (client.GetQuarantineEntry(k) for k in sorted(quarantine.present))}
            self.assertEqual(set(entries), set(on_disk))
            for path, entry in entries.items():
                self.assertEqual(entry.name, THREAT_NAME, path)
                self.assertEqual(entry.actionMask & ACTION_RESTORE, ACTION_RESTORE, path)
            containers = os.listdir(self.service.quarantine_folder)
            self.assertEqual(len(containers), 3, containers)
            for name in containers:
                data = harness.read_file(os.path.join(self.service.quarantine_folder, name))
                self.assertNotIn(harness.eicar(), data, "a container holds the threat in the clear")
            totals = client.GetHistoryStatistics()
            self.assertEqual(totals.totalQuarantined, 3)

            # Restore one: same bytes, same mode, its entry and container gone.
            for victim in (paths["eicar"], paths["badname"]):
                restore = client.CreateQuarantinePerformer({entries[victim].id: ACTION_RESTORE})
                info = harness.run_task(client, restore)
                self.assertEqual(info.result, harness.RESULT_FINISHED, info)
                restored = os.fsencode(victim)
                self.assertEqual(harness.read_file(restored), originals[victim][0])
                self.assertEqual(stat.S_IMODE(os.stat(restored).st_mode), originals[victim][1])
                with self.assertRaises(OperationFailed) as failure:
                    client.GetQuarantineEntry(entries[victim].id)
                self.assertEqual(failure.exception.code, 2)
            quarantine.poll()
            self.assertEqual(quarantine.present, {entries[paths["zip"]].id})
            self.assertEqual(len(os.listdir(self.service.quarantine_folder)), 1)
            self.assertFalse(os.path.exists(paths["zip"]), "the other entry stays in the quarantine")

            # The restored file is found again by a new scan.
            again = client.CreateCustomScanner([os.path.dirname(paths["eicar"])])
            info = harness.run_task(client, again)
            self.assertEqual(info.statistics.filesFound, 1, info)
        self.assertLogClean()

    def test_scans_of_what_is_not_there(self):
        self.start()
        with self.service.client() as client:
            missing = self.service.path("no/such/folder")
            task = client.CreateCustomScanner([missing])
            info = harness.run_task(client, task)
            self.assertNotEqual(info.result, harness.RESULT_NONE)
            self.assertEqual(info.statistics.filesFound, 0)
            # A scan without paths has nothing to run: it ends at once with no result of its own.
            empty = client.CreateCustomScanner([])
            client.StartTask(empty)
            info = harness.wait_until(lambda: (lambda i: i if i.progress == 100 and i.state == 0 else None)(
                client.GetTaskInfo(empty)), 30, "the empty scan to end")
            self.assertEqual((info.result, info.statistics.filesScanned), (harness.RESULT_NONE, 0))
            self.assertNotIn(empty, client.GetRunningTasks())
            with self.assertRaises(OperationFailed) as failure:
                client.GetCollectionDelta(987654321, 0)
            self.assertEqual(failure.exception.code, 2)


if __name__ == "__main__":
    harness.main()
