"""What one caller can make the installed service hold, as root with throwaway members of group
"korvelav" in a private mount namespace (members.py): connections and begun messages, the log, and
on-access checks. Each attack that once starved or flooded the service is run again here. The
on-access cases skip where fanotify permission events are not permitted or the temporary folder
lies on no fixed mount."""

import errno
import os
import subprocess
import sys
import tempfile
import time

import members

members.enter_private_group()

import harness  # noqa: E402
import test_onaccess  # noqa: E402
from members import MEMBERS, as_user  # noqa: E402
from korvelav.ttypes import StatItems  # noqa: E402

ALICE, BOB = MEMBERS
NON_MEMBER = 64109  # a uid with no account and outside the product group
GIB = 1 << 30
MIB = 1 << 20

# Holds `count` connections, every other one with half a message header sent, then tries four
# more and counts those the server closed at once; prints "holding N" and waits for stdin to end.
HOLDER = ("import socket, sys\n"
          "path, count, half = sys.argv[1], int(sys.argv[2]), bytes.fromhex(sys.argv[3])\n"
          "held = []\n"
          "for i in range(count):\n"
          "    s = socket.socket(socket.AF_UNIX)\n"
          "    s.connect(path)\n"
          "    if i % 2:\n"
          "        s.sendall(half)\n"
          "    held.append(s)\n"
          "refused = 0\n"
          "for i in range(4):\n"
          "    s = socket.socket(socket.AF_UNIX)\n"
          "    s.settimeout(10)\n"
          "    s.connect(path)\n"
          "    try:\n"
          "        refused += s.recv(1) == b''\n"
          "    except OSError:\n"
          "        refused += 1\n"
          "    s.close()\n"
          "print('holding', refused, flush=True)\n"
          "sys.stdin.read()\n")


# The first bytes of a call's header: a frame begun and never finished.
HALF_HEADER = "800100"

# Opens a file and closes it again; prints "ok" or the errno of the failure.
OPEN_ONLY = ("import os, sys\n"
             "try:\n"
             "    os.close(os.open(sys.argv[1], os.O_RDONLY))\n"
             "    print('ok')\n"
             "except OSError as e:\n"
             "    print('errno', e.errno)\n")


class ConnectionLimitTest(harness.ServiceTest):
    def setUp(self):
        super().setUp()
        os.makedirs(self.service.path("run"), exist_ok=True)
        os.chmod(self.service.path("run"), 0o755)  # as the machine's /run

    def test_one_member_at_its_cap_of_idle_and_half_sent_connections_starves_no_one(self):
        self.start()
        holder = members.run_user(ALICE, [sys.executable, "-c", HOLDER, self.service.socket_path, "8",
                                          HALF_HEADER],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.wait, 30)
        self.addCleanup(holder.stdin.close)
        line = holder.stdout.readline().split()
        self.assertEqual(line, ["holding", "4"], "connections beyond the cap were not closed at accept")

        # Every other client is answered at once: root, and a member holding nothing.
        with harness.Client(self.service.socket_path, timeout=1.0) as client:
            client.GetStatValue(StatItems.STAT_TASKS_CREATED)
        as_user(BOB, lambda client: client.GetStatValue(StatItems.STAT_TASKS_CREATED), self.service, timeout=1.0)

        refusals = [text for text in self.service.log("ovrcorp.rpc.log").splitlines()
                    if "uid=%d holds 8 connections already" % ALICE in text]
        self.assertEqual(len(refusals), 1, "four refusals in a row are logged once:\n%s" % "\n".join(refusals))


class LogFloodTest(harness.ServiceTest):
    LOG_BYTES = 64 * 1024
    LOG_FILES = 3

    def setUp(self):
        super().setUp()
        os.makedirs(self.service.path("run"), exist_ok=True)
        os.chmod(self.service.path("run"), 0o755)
        harness.set_machine_dwords(self.service, {"LogFileBytes": self.LOG_BYTES, "LogFileCount": self.LOG_FILES})

    def test_the_log_stays_under_its_cap_after_100_refused_16_mib_requests(self):
        self.start()
        huge = "/" + "p" * (16 * MIB - 64)

        def flood(client):
            answers = []
            for _ in range(100):
                try:
                    client.CreateCustomScanner([huge])
                    answers.append("accepted")
                except harness.OperationFailed as e:
                    answers.append(e.description)
            return answers

        answers = as_user(ALICE, flood, self.service)
        self.assertEqual(len(answers), 100)
        whole = "[%d bytes in all]" % (len("Access denied: ") + len(huge))
        for text in answers:
            self.assertLess(len(text), 8192, "a reply carried the caller's text whole")
            self.assertTrue(text.endswith(whole), text[-80:])

        folder = self.service.path("var/log/korvelav")
        names = sorted(os.listdir(folder))
        for name in names:
            size = os.path.getsize(os.path.join(folder, name))
            self.assertLessEqual(size, self.LOG_BYTES, "%s has %d bytes" % (name, size))
            suffix = name.rsplit(".", 1)[-1]
            self.assertFalse(suffix.isdigit() and int(suffix) >= self.LOG_FILES, "more files kept than asked: %s" % names)
        self.assertIn("ovrcorp.rpc.log.1", names, "the flood should have rolled the log: %s" % names)


def write_slow_sparse(path, size):
    """A sparse file whose holes are each shorter than the engine skips: scanning it reads all of
    its size, while the disk holds one block every 4 MiB."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        os.ftruncate(fd, size)
        for at in range(0, size, 4 * MIB - 4096):
            os.pwrite(fd, b"x", at)
    finally:
        os.close(fd)
    os.chmod(path, 0o644)


class OnAccessLimitTest(harness.ServiceTest):
    options = {harness.OPTION_FILE_MONITOR: "1"}
    ANSWER_MS = 1500

    def setUp(self):
        why = harness.requirements_missing() or test_onaccess.fanotify_missing() or \
            test_onaccess.fixed_mount_missing(os.path.realpath(tempfile.gettempdir()))
        if why:
            self.skipTest(why)
        super().setUp()
        harness.set_machine_dwords(self.service, {"OnAccessAnswerMs": self.ANSWER_MS, "OnAccessMaxFileMiB": 64 * 1024})
        self.folder = self.service.path("watched")
        os.makedirs(self.folder)
        os.chmod(self.folder, 0o755)
        self.eicar = os.path.join(self.folder, "eicar.com")
        self.clean = os.path.join(self.folder, "clean.txt")
        harness.write_file(self.eicar, harness.eicar(), 0o644)
        harness.write_file(self.clean, b"nothing to see\n")
        self.start()
        with self.service.client() as client:
            harness.wait_until(lambda: client.GetFeatureStatus(test_onaccess.FEATURE_FILE_MONITOR)
                               == test_onaccess.FEATURE_STATUS_ON, 30, "the on-access monitor to be on")

    def opener(self, path, uid=0):
        argv = ["nsenter", "--mount=/proc/%d/ns/mnt" % self.service.pid()]
        if uid:
            argv += ["--setgid=%d" % uid, "--setuid=%d" % uid]
        return subprocess.Popen(argv + ["--", sys.executable, "-c", OPEN_ONLY, path],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def opened(self, path, limit=60):
        """What an open of path by root in the service's namespace gave, within `limit` seconds."""
        process = self.opener(path)
        try:
            out, err = process.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            return "no answer within %.1f s" % limit
        return out.strip() or err.strip()

    def test_no_skipped_verdict_survives_its_skip_item(self):
        with self.service.client() as client:
            item = client.AddSkipItem(self.eicar, False, False)
            self.assertEqual(self.opened(self.eicar), "ok")
            self.assertEqual(self.opened(self.eicar), "ok", "a skipped file is let through every time")
            client.RemoveSkipItem(item)
            self.assertEqual(self.opened(self.eicar), "errno %d" % errno.EPERM,
                             "the skipped file's verdict outlived its skip item")

    def test_an_unrelated_open_is_answered_in_time_under_five_huge_opens(self):
        huge = []
        for i in range(5):
            path = os.path.join(self.folder, "huge%d.img" % i)
            write_slow_sparse(path, 40 * GIB)
            huge.append(path)
        holders = [self.opener(path, NON_MEMBER) for path in huge]
        try:
            # Every worker is busy with a 40 GiB file: this open waits in the queue at most until
            # the time limit.
            deadline = self.ANSWER_MS / 1000.0 + 2.0
            self.assertEqual(self.opened(self.clean, limit=deadline), "ok")
            for holder in holders:
                out, _ = holder.communicate(timeout=deadline)
                self.assertEqual(out.strip(), "ok", "a huge open was not answered within the time limit")
        finally:
            for holder in holders:
                if holder.poll() is None:
                    holder.kill()
                    holder.wait()

    def test_a_stop_during_a_40_gib_scan_ends_within_3_s(self):
        path = os.path.join(self.folder, "huge.img")
        write_slow_sparse(path, 40 * GIB)
        holder = self.opener(path, NON_MEMBER)
        # Answered by the time limit while the scan goes on in the background.
        holder.communicate(timeout=self.ANSWER_MS / 1000.0 + 30)
        started = time.monotonic()
        self.service.stop()
        harness.wait_until(lambda: self.service.status().get("state") == harness.SERVICE_STOPPED, 3,
                           "the service to stop")
        self.assertLess(time.monotonic() - started, 3.0, "the stop waited for the file in progress")


if __name__ == "__main__":
    harness.main()
