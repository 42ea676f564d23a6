"""kill -9 of the service in the middle of its work: during a scan and during a quarantine. After a
restart through the service-control layer the stores open without error, every object is either
still in place or whole in the quarantine (no container lost or half-written), and a new scan runs.
Also: a killed service leaves a stale socket and status behind, which the next start must cope
with."""

import os
import time

import harness
from harness import ACTIVE_THREATS, QUARANTINE, SERVICE_STOPPED

ACTION_QUARANTINE = 4
ACTION_RESTORE = 8


def new_log_lines(service, before):
    return service.log()[before:]


class FaultsTest(harness.ServiceTest):
    def restart_after_kill(self):
        """Kills the service, starts it again; returns the log text written by the new run."""
        self.service.kill9()
        status = self.service.status()
        self.assertEqual(status.get("state"), harness.SERVICE_RUNNING, "the status file is left as it was")
        self.assertTrue(os.path.exists(self.service.socket_path), "a killed service leaves its socket")
        mark = len(self.service.log())
        self.start()
        return mark

    def assertCleanRestart(self, mark):
        self.assertLogClean(self.service.log()[mark:], "the log of the restarted service")
        checked = self.service.check_databases()
        self.assertIn("settings.db", checked)
        self.assertIn("athreats.db", checked)

    def test_kill_of_an_idle_service_and_a_stale_socket(self):
        first = self.start()
        mark = self.restart_after_kill()
        self.assertNotEqual(self.service.pid(), first)
        self.assertTrue(self.service.socket_accepts())
        self.service.stop()
        self.assertEqual(self.service.status()["state"], SERVICE_STOPPED)
        self.assertCleanRestart(mark)

    def test_changes_made_before_a_kill_are_kept(self):
        self.start()
        skipped = self.service.path("skip-me")
        with self.service.client() as client:
            client.SetOption(11, "8081")
            client.AddSkipItem(skipped, True, True)
        mark = self.restart_after_kill()
        with self.service.client() as client:
            self.assertEqual(client.GetOption(11), "8081")
            self.assertIn(skipped, [i.filename_path for i in client.GetSkipList()])
        self.assertCleanRestart(mark)

    def test_stop_during_a_scan_and_a_quarantine(self):
        self.start()
        tree = self.service.path("busy")
        for i in range(60):
            for j in range(60):
                harness.write_file(os.path.join(tree, "d%02d/f%02d.bin" % (i, j)), os.urandom(32) * 512)
        threats = self.service.path("threats")
        for i in range(150):
            harness.write_file(os.path.join(threats, "t%03d.com" % i), harness.eicar() + os.urandom(i + 1))
        with self.service.client() as client:
            harness.run_task(client, client.CreateCustomScanner([threats]))
            active = harness.Collection(client, ACTIVE_THREATS)
            active.wait_for(150)
            performer = client.CreateActionPerformer({k: ACTION_QUARANTINE for k in active.present}, ACTIVE_THREATS)
            scan = client.CreateCustomScanner([tree])
            client.StartTask(scan)
            # Held at once: the engine scans these files in a fraction of a second, so a scan left
            # running could end before the stop comes.
            client.PauseTask(scan)
            client.StartTask(performer)
            self.assertNotEqual(client.GetTaskInfo(scan).state, 0, "the scan ended before the stop")
        pid = self.service.pid()
        began = time.monotonic()
        self.service.stop()
        stopped_in = time.monotonic() - began
        harness.wait_until(lambda: not self.service.alive(pid), 10, "the service process to end")
        self.assertLogClean()
        self.service.check_databases()
        containers = [n for n in os.listdir(self.service.quarantine_folder) if n.endswith(".ovqr")]
        remaining = len(os.listdir(threats))
        self.assertEqual(len(containers) + remaining, 150, "an object was lost by the stop")
        print("stop during work: %.1f s, %d of 150 quarantined" % (stopped_in, len(containers)))
        self.start()
        with self.service.client() as client:
            harness.wait_until(lambda: client.GetQuarantineProgress() in (-1, 100), 60, "the quarantine to load")
            quarantine = harness.Collection(client, QUARANTINE)
            quarantine.poll()
            self.assertEqual(len(quarantine.present), len(containers))

    def test_kill_while_a_container_is_written(self):
        self.start()
        big = self.service.path("big/infected.bin")
        data = harness.eicar() + os.urandom(45 << 20)  # below the largest object a container takes
        harness.write_file(big, data)
        folder = self.service.quarantine_folder
        with self.service.client() as client:
            harness.run_task(client, client.CreateCustomScanner([os.path.dirname(big)]))
            active = harness.Collection(client, ACTIVE_THREATS)
            active.wait_for(1)
            performer = client.CreateActionPerformer({k: ACTION_QUARANTINE for k in active.present}, ACTIVE_THREATS)
            client.StartTask(performer)

            def writing():
                """True once a half-written container exists."""
                try:
                    return any(name.endswith(".!ovqr") for name in os.listdir(folder))
                except FileNotFoundError:
                    return False
            # On a busy machine the whole container may be written before the first look; the kill
            # then has nothing to interrupt and the case cannot be made here.
            deadline = time.monotonic() + 60
            while not writing():
                if client.GetTaskInfo(performer).state == 0:
                    self.skipTest("the container was complete before it could be caught half-written")
                self.assertLess(time.monotonic(), deadline, "the container never got under way")
                time.sleep(0.0005)
        mark = self.restart_after_kill()
        with self.service.client() as client:
            harness.wait_until(lambda: client.GetQuarantineProgress() in (-1, 100), 60, "the quarantine to load")
            quarantine = harness.Collection(client, QUARANTINE)
            quarantine.poll()
            self.assertEqual(quarantine.present, set(), "a half-written container became an entry")
        self.assertEqual(os.listdir(folder), [], "the half-written container is still there")
        self.assertEqual(harness.read_file(big), data, "the object changed")
        self.assertLogClean(self.service.log()[mark:], "the log of the restarted service")

    def test_kill_during_a_scan(self):
        self.start()
        tree = self.service.path("big")
        infected = []
        for i in range(40):
            for j in range(100):
                harness.write_file(os.path.join(tree, "d%02d/f%03d.bin" % (i, j)), os.urandom(64) * 256)
            infected.append(os.path.join(tree, "d%02d/zz-eicar.com" % i))
            harness.write_file(infected[-1], harness.eicar())
        with self.service.client() as client:
            task = client.CreateCustomScanner([tree])
            # The scan is held paused on its way, so that it is still under way when the process
            # dies however fast the engine walks the tree.
            client.StartTask(task)
            client.PauseTask(task)
            info = harness.wait_state(client, task, 2)
            self.assertLess(info.statistics.filesScanned, 40 * 101, "the scan ended before it could be killed")
        mark = self.restart_after_kill()
        self.assertCleanRestart(mark)
        with self.service.client() as client:
            self.assertEqual(client.GetRunningTasks(), [], "no task outlives the process")
            # Threats already found stay known as active threats, and nothing is half-registered.
            active = harness.Collection(client, ACTIVE_THREATS)
            active.poll()
            known = active.threats()
            self.assertTrue(set(known) <= set(infected), sorted(known))
            task = client.CreateCustomScanner([tree])
            info = harness.run_task(client, task)
            self.assertEqual(info.result, harness.RESULT_FINISHED, info)
            self.assertEqual(info.statistics.filesFound, len(infected), info)
            self.assertGreaterEqual(info.statistics.filesScanned, 40 * 101)
            active.wait_for(len(infected))
            self.assertEqual(set(active.threats()), set(infected))
        self.service.stop()
        self.assertLogClean(self.service.log()[mark:])

    def test_kill_during_a_quarantine(self):
        self.start()
        tree = self.service.path("many")
        infected = {}
        for i in range(200):
            path = os.path.join(tree, "g%d/threat-%03d.com" % (i % 8, i))
            # Each object differs, so a restore that mixed them up would show.
            infected[path] = harness.eicar() + b"\n" + os.urandom(64 + i * 97)
            harness.write_file(path, infected[path], 0o600 + (i % 2) * 0o40)
        quarantine_folder = self.service.quarantine_folder
        with self.service.client() as client:
            info = harness.run_task(client, client.CreateCustomScanner([tree]))
            self.assertEqual(info.statistics.filesFound, len(infected), info)
            active = harness.Collection(client, ACTIVE_THREATS)
            active.wait_for(len(infected))
            targets = {k: ACTION_QUARANTINE for k in active.present}
            self.assertEqual(len(targets), len(infected))
            performer = client.CreateActionPerformer(targets, ACTIVE_THREATS)
            client.StartTask(performer)

            def containers():
                try:
                    return len([n for n in os.listdir(quarantine_folder) if n.endswith(".ovqr")])
                except FileNotFoundError:
                    return 0
            harness.wait_until(lambda: containers() >= 20, 60, "the quarantine to get going", step=0.001)
            self.assertEqual(client.GetTaskInfo(performer).state, 1, "the quarantine ended before the kill")
        mark = self.restart_after_kill()

        with self.service.client() as client:
            harness.wait_until(lambda: client.GetQuarantineProgress() in (-1, 100), 60, "the quarantine to load")
            quarantine = harness.Collection(client, QUARANTINE)
            quarantine.poll()
            entries = {}
            for key in quarantine.present:
                entry = client.GetQuarantineEntry(key)
                self.assertNotIn(entry.path, entries, "two entries for one object")
                entries[entry.path] = entry
            on_disk = sorted(n for n in os.listdir(quarantine_folder) if n.endswith(".ovqr"))
            self.assertEqual(len(on_disk), len(entries),
                             "containers on disk and entries differ: %d against %d" % (len(on_disk), len(entries)))
            self.assertGreaterEqual(len(entries), 20)
            self.assertTrue(set(entries) <= set(infected))
            # Nothing is lost: every object is in place, in the quarantine, or both when the kill
            # came between the container and the removal of the original.
            for path in infected:
                in_place = os.path.exists(path)
                self.assertTrue(in_place or path in entries, "%s is neither in place nor quarantined" % path)
                if in_place:
                    self.assertEqual(harness.read_file(path), infected[path], "%s changed in place" % path)
            # Every entry gives back exactly what it took.
            gone = [p for p in entries if not os.path.exists(p)]
            restore = client.CreateQuarantinePerformer({entries[p].id: ACTION_RESTORE for p in gone})
            info = harness.run_task(client, restore)
            self.assertEqual(info.result, harness.RESULT_FINISHED, info)
            for path in gone:
                self.assertEqual(harness.read_file(path), infected[path], "%s restored wrongly" % path)
            # And a new scan runs over the whole tree again.
            info = harness.run_task(client, client.CreateCustomScanner([tree]))
            self.assertEqual((info.result, info.statistics.filesFound), (harness.RESULT_FINISHED, len(infected)))
        self.assertCleanRestart(mark)
        leftovers = [n for n in os.listdir(quarantine_folder) if not n.endswith(".ovqr")]
        print("quarantine: %d entries after the kill; other files in the folder: %r" % (len(entries), leftovers))


if __name__ == "__main__":
    harness.main()
