"""The interface program's scan views end to end: the real ovrcorp runs with /debug in a fresh root
and the scan program (the scan menu page, the scan task monitor and the scan progress page wired
as the main window wires them, or the removable-device scan window) drives it, printing one line
per event. A custom scan of a folder with an EICAR file shows the threat with its preset action,
quarantine applied from the page ends in the summary and puts the file in quarantine; a SIGKILL
of the service mid-scan ends the page with the stopped text and the monitor idle; the device
window follows a scan of a clean folder, closes itself and reports the count of files."""

import os
import signal
import subprocess
import unittest

import harness

PROGRAM = os.environ.get("E2E_SCAN_PROGRAM", "")
COMPLETED_TEXT = "The scan has completed."
STOPPED_TEXT = "The scan has been stopped."


class GuiScanTest(unittest.TestCase):
    def setUp(self):
        why = harness.requirements_missing()
        if why:
            self.skipTest(why)
        if not PROGRAM or not os.path.exists(PROGRAM):
            self.skipTest("E2E_SCAN_PROGRAM is not set to a built program")
        self.service = harness.Service()
        self.addCleanup(self.service.close)
        self.log = open(self.service.path("ovrcorp-debug.log"), "wb")
        self.addCleanup(self.log.close)
        self.core = subprocess.Popen([harness.OVRCORP, "/debug"], env=self.service.env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_core)
        harness.wait_until(self.core_accepts, 90, "the core socket")

    def core_accepts(self):
        if self.core.poll() is not None:
            raise AssertionError("ovrcorp ended with %d" % self.core.returncode)
        return self.service.socket_accepts()

    def stop_core(self):
        if self.core.poll() is None:
            self.core.send_signal(signal.SIGINT)
            try:
                self.core.wait(60)
            except subprocess.TimeoutExpired:
                self.core.kill()
                self.core.wait()

    def program(self, mode, folder):
        return subprocess.Popen([PROGRAM, mode, folder], env=self.service.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def finish(self, process, limit=300):
        try:
            out, err = process.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            self.fail("the scan program did not end: %s %s" % (out, err))
        self.assertEqual(process.returncode, 0, err)
        return out.splitlines()

    def test_custom_scan_shows_the_threat_and_quarantine_ends_in_the_summary(self):
        folder = self.service.path("home/user/Downloads")
        target = os.path.join(folder, "eicar.com")
        harness.write_file(target, harness.eicar())
        for i in range(5):
            harness.write_file(os.path.join(folder, "clean%d.txt" % i), b"clean %d\n" % i)
        lines = self.finish(self.program("scan", folder))
        self.assertIn("started 2", lines)
        scan = lines[:lines.index("finished 2 1 " + COMPLETED_TEXT)] if "finished 2 1 " + COMPLETED_TEXT in lines else lines
        threats = [line for line in scan if line.startswith("threat ")]
        self.assertEqual(len(threats), 1, lines)
        path, preset, rows = threats[0][len("threat "):].split("|")
        self.assertEqual(path, target)
        self.assertNotEqual(preset, "0", "the list shows the preset action")
        self.assertEqual(rows, "1")
        self.assertIn("finished 2 1 " + COMPLETED_TEXT, lines)
        self.assertIn("mode 1 apply 1", lines, "the found threat waits on the page")
        self.assertIn("started 3", lines)
        self.assertIn("finished 3 1 " + COMPLETED_TEXT, lines)
        self.assertIn("summary 2 1", lines, "the action task ends in the summary")
        self.assertIn("mode 0 apply 0", lines)
        with self.service.client() as client:
            quarantine = harness.Collection(client, harness.QUARANTINE)
            quarantine.poll()
            entries = [client.GetQuarantineEntry(k) for k in sorted(quarantine.present)]
        self.assertEqual([e.path for e in entries], [target])
        self.assertFalse(os.path.exists(target), "the quarantined file left its folder")
        print("\n".join(line for line in lines if line.startswith("ticks")))

    def test_a_killed_service_ends_the_page_with_the_stopped_text(self):
        process = self.program("follow", "/usr")
        seen = []
        for line in process.stdout:
            seen.append(line.rstrip("\n"))
            if line.startswith("polled"):
                break
        self.assertIn("polled 100", seen, "the scan of /usr runs for 100 ticks of the monitor")
        os.kill(self.core.pid, signal.SIGKILL)
        self.core.wait(30)
        lines = seen + self.finish(process, 120)
        self.assertIn("finished 2 3 " + STOPPED_TEXT, lines)
        self.assertIn("mode 0 apply 0", lines, "the monitor is idle and nothing is offered")
        self.assertIn("ends 1", lines)
        print("\n".join(line for line in lines if line.startswith("ticks")))

    def test_the_device_window_follows_a_clean_scan_and_reports_the_count(self):
        folder = self.service.path("media/user/USB")
        for i in range(7):
            harness.write_file(os.path.join(folder, "photo%d.jpg" % i), b"picture %d\n" % i)
        lines = self.finish(self.program("device", folder))
        self.assertIn("device window", lines)
        files = [line.split()[1] for line in lines if line.startswith("files ")]
        self.assertEqual(len(files), 1, lines)
        self.assertGreaterEqual(int(files[0]), 7)
        self.assertIn("message 64 The device is clean: %s files were scanned." % files[0], lines)
        self.assertIn("device closed", lines)


if __name__ == "__main__":
    harness.main()
