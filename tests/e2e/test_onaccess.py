"""On-access checks of the installed service, as root. The service starts with the on-access monitor
on, in a private mount namespace of its own, so the marks it sets are on that namespace's copies of
the fixed mounts: an opener inside the namespace is checked, the rest of the machine never is. An
EICAR file opened in the namespace fails with EPERM, a notification arrives, and the reply puts the
file into the quarantine. Skipped where fanotify permission events are not permitted or the
temporary folder lies on no fixed mount (the monitor watches only those)."""

import ctypes
import errno
import os
import subprocess
import sys
import tempfile

import harness
from harness import QUARANTINE

FEATURE_FILE_MONITOR = 1
FEATURE_STATUS_ON = 1
ACTION_IGNORE = 0
ACTION_QUARANTINE = 4
STATUS_QUARANTINED = 11
STAT_ONACCESS_THREATS = 4

LOCAL_TYPES = {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs", "vfat", "exfat", "ntfs",
               "ntfs3", "hfsplus", "nilfs2", "bcachefs"}

# Opens a file in the namespace it runs in; prints "ok <size>" or the errno of the failure.
OPENER = ("import sys\n"
          "try:\n"
          "    data = open(sys.argv[1], 'rb').read()\n"
          "    print('ok', len(data))\n"
          "except OSError as e:\n"
          "    print('errno', e.errno)\n")


def fanotify_missing():
    libc = ctypes.CDLL(None, use_errno=True)
    fan_class_content, fan_cloexec = 0x04, 0x01
    fd = libc.fanotify_init(fan_class_content | fan_cloexec, os.O_RDONLY)
    if fd < 0:
        return "fanotify permission events not permitted: %s" % os.strerror(ctypes.get_errno())
    os.close(fd)
    return None


def fixed_mount_missing(folder):
    """None when `folder` lies on a mount of the kind the monitor watches."""
    best, kind = "", None
    with open("/proc/self/mountinfo") as f:
        for line in f:
            left, _, right = line.partition(" - ")
            mount_point = left.split()[4].encode().decode("unicode_escape")
            fs_type, source = right.split()[:2]
            inside = folder == mount_point or folder.startswith(mount_point.rstrip("/") + "/")
            if inside and len(mount_point) >= len(best):
                best, kind = mount_point, (fs_type, source)
    if kind and kind[0] in LOCAL_TYPES and kind[1].startswith("/dev/"):
        return None
    return "%s lies on %s (%s), not on a fixed disk the monitor watches" % (folder, best, kind)


class OnAccessTest(harness.ServiceTest):
    options = {harness.OPTION_FILE_MONITOR: "1"}

    def setUp(self):
        why = harness.requirements_missing() or fanotify_missing() or fixed_mount_missing(
            os.path.realpath(tempfile.gettempdir()))
        if why:
            self.skipTest(why)
        super().setUp()
        self.folder = self.service.path("watched")
        self.eicar = os.path.join(self.folder, "eicar.com")
        self.clean = os.path.join(self.folder, "clean.txt")
        harness.write_file(self.eicar, harness.eicar(), 0o640)
        harness.write_file(self.clean, b"nothing to see\n")
        self.start()

    def open_in_namespace(self, path):
        out = self.service.in_namespace([sys.executable, "-c", OPENER, path], capture_output=True, text=True,
                                        timeout=60)
        return out.stdout.strip() or out.stderr.strip()

    def wait_notification(self, client):
        """The next notification about a file of this test. The service also rescans the modules
        of every process on the machine; a finding of another program is let be (answered with
        "ignore"), never acted on."""
        def next_own():
            note = client.GetThreatNotification()
            if note.id == 0:
                return None
            if not note.threat.path.startswith(self.folder + "/"):
                if note.id > 0:
                    client.ReplyThreatNotification(note.id, ACTION_IGNORE)
                return None
            return note
        return harness.wait_until(next_own, 30, "a threat notification")

    def test_threat_opened_in_the_namespace_is_denied_notified_and_quarantined(self):
        with self.service.client() as client:
            harness.wait_until(lambda: client.GetFeatureStatus(FEATURE_FILE_MONITOR) == FEATURE_STATUS_ON, 30,
                               "the on-access monitor to be on")
            self.assertEqual(self.open_in_namespace(self.clean), "ok 15")
            self.assertEqual(self.open_in_namespace(self.eicar), "errno %d" % errno.EPERM)
            # The rest of the machine is not watched by this service.
            self.assertEqual(harness.read_file(self.eicar), harness.eicar())

            note = self.wait_notification(client)
            self.assertGreater(note.id, 0)
            self.assertEqual(note.threat.path, self.eicar)
            self.assertEqual(note.threat.name, "EICAR-Test-File")
            self.assertEqual(note.threat.status, 0)
            self.assertEqual(note.threat.actionMask & ACTION_QUARANTINE, ACTION_QUARANTINE)
            # Until it is answered, the same notification stays at the front.
            self.assertEqual(client.GetThreatNotification().id, note.id)

            client.ReplyThreatNotification(note.id, ACTION_QUARANTINE)
            harness.wait_until(lambda: not os.path.exists(self.eicar), 30, "the file to go to the quarantine")
            quarantine = harness.Collection(client, QUARANTINE)
            quarantine.wait_for(1)
            (entry,) = [client.GetQuarantineEntry(k) for k in quarantine.present]
            self.assertEqual(entry.path, self.eicar)
            # The reply is reported once, as a plain report (id -1) with the outcome.
            report = self.wait_notification(client)
            self.assertEqual((report.id, report.threat.status), (-1, STATUS_QUARANTINED))
            # Nothing more about this file; findings about other programs of a busy machine may come.
            for _ in range(100):
                note = client.GetThreatNotification()
                if note.id == 0:
                    break
                self.assertFalse(note.threat.path.startswith(self.folder + "/"),
                                 "a second notification about the file: %r" % (note,))
                if note.id > 0:
                    client.ReplyThreatNotification(note.id, ACTION_IGNORE)
            self.assertGreaterEqual(client.GetStatValue(STAT_ONACCESS_THREATS), 1)

            # Switched off, the monitor lets every open through.
            harness.write_file(self.eicar, harness.eicar())
            client.EnableFeature(FEATURE_FILE_MONITOR, False)
            harness.wait_until(lambda: self.open_in_namespace(self.eicar) == "ok %d" % len(harness.eicar()), 30,
                               "opens to pass with the monitor off")
        self.service.stop()
        self.assertLogClean()


if __name__ == "__main__":
    harness.main()
