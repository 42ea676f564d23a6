"""The interface program's threat question on the real core service, as root. ovrcorp /debug runs in
a private mount namespace of its own with the on-access monitor on and asking the user; an EICAR
file (put together at run time) opened in that namespace is refused, and the interface program's
notification thread shows the question through its alert windows (gui_pages_alerts_tests, case
AlertsAgainstTheRealCore.*); a click on its quarantine link moves the file into the quarantine.
Skipped where fanotify permission events are not permitted or the temporary folder lies on no
fixed mount (the monitor watches only those)."""

import errno
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import harness
from harness import QUARANTINE
from test_onaccess import OPENER, fanotify_missing, fixed_mount_missing

ALERTS_TESTS = os.environ.get("E2E_ALERTS_TESTS", "")
FEATURE_FILE_MONITOR = 1
FEATURE_STATUS_ON = 1


class GuiAlertsTest(unittest.TestCase):
    def setUp(self):
        why = harness.requirements_missing() or fanotify_missing() or fixed_mount_missing(
            os.path.realpath(tempfile.gettempdir()))
        if not why and not (ALERTS_TESTS and os.path.exists(ALERTS_TESTS)):
            why = "E2E_ALERTS_TESTS is not set to the built alert tests"
        if why:
            self.skipTest(why)
        self.service = harness.Service({harness.OPTION_FILE_MONITOR: "1"})
        self.addCleanup(shutil.rmtree, self.service.root, True)
        self.folder = self.service.path("watched")
        self.eicar = os.path.join(self.folder, "eicar.com")
        harness.write_file(self.eicar, harness.eicar(), 0o640)
        # /debug in the foreground, in a mount namespace of its own (unshare runs it in its place).
        self.process = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", harness.OVRCORP, "/debug"], env=self.service.env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(self.stop)
        harness.wait_until(self.service.socket_accepts, 60, "the core socket")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def open_in_namespace(self, path):
        out = subprocess.run(["nsenter", "--mount=/proc/%d/ns/mnt" % self.process.pid, "--", sys.executable, "-c",
                              OPENER, path], capture_output=True, text=True, timeout=60)
        return out.stdout.strip() or out.stderr.strip()

    def test_the_question_of_a_refused_open_quarantines_the_file_on_a_click(self):
        with self.service.client() as client:
            harness.wait_until(lambda: client.GetFeatureStatus(FEATURE_FILE_MONITOR) == FEATURE_STATUS_ON, 30,
                               "the on-access monitor to be on")
        self.assertEqual(self.open_in_namespace(self.eicar), "errno %d" % errno.EPERM)

        env = dict(self.service.env, E2E_ALERTS_FILE=self.eicar, E2E_ALERTS_ROOT=self.service.root)
        out = subprocess.run([ALERTS_TESTS, "--gtest_filter=AlertsAgainstTheRealCore.*"], env=env,
                             capture_output=True, text=True, timeout=300)
        self.assertEqual(out.returncode, 0, out.stdout[-4000:] + out.stderr[-4000:] + self.service.logs())
        self.assertIn("[  PASSED  ] 1 test", out.stdout, out.stdout[-4000:])

        self.assertFalse(os.path.exists(self.eicar))
        with self.service.client() as client:
            quarantine = harness.Collection(client, QUARANTINE)
            quarantine.wait_for(1)
            (entry,) = [client.GetQuarantineEntry(k) for k in quarantine.present]
            self.assertEqual(entry.path, self.eicar)
        # Nothing of it is left to open.
        self.assertEqual(self.open_in_namespace(self.eicar), "errno %d" % errno.ENOENT)


if __name__ == "__main__":
    harness.main()
