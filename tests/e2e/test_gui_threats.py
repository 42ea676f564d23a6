"""The interface program's threats page end to end: the real ovrcorp runs with /debug in a machine
root, and the page program (gui/pages/threats/tests) shows its collections. Two EICAR files found
by a scan appear on the active-threats page; quarantine chosen in the selector cell by clicks and
applied shows the status column, then the summary in mode 1, and the files are in the service's
quarantine; a restore applied on the quarantine page brings one back with its bytes and mode. On
the skip-list page an entry added is read back by the harness's client, and one removed is gone.
With the real ovraux beside it, its upload server pointed at a loopback server of the test, the
skip list's files arrive there as false detections and the sending dialog ends with 1."""

import email.parser
import email.policy
import hashlib
import http.server
import os
import threading
import signal
import stat
import subprocess

import harness
from harness import ACTIVE_THREATS

PROGRAM = os.environ.get("E2E_THREATS_PROGRAM", "")
OVRAUX = os.environ.get("E2E_OVRAUX", "")
NETWORK_KEY = ("Software", "Ulmara Devive", "Network")
ACTION_QUARANTINE = 4
ACTION_RESTORE = 8


class PageProgram:
    """The page program in the service's root; Ask sends one command and answers its line."""

    def __init__(self, service):
        self.log = open(service.path("page.log"), "ab")
        self.process = subprocess.Popen([PROGRAM], env=service.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.log, text=True, bufsize=1)
        ready = self.process.stdout.readline().strip()
        if ready != "ready":
            raise AssertionError("the page program did not start: %r" % ready)

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().rstrip("\n")
        if not answer:
            raise AssertionError("no answer to %r (the program ended with %r)" % (command, self.process.poll()))
        return answer

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.write("quit\n")
            self.process.stdin.close()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.log.close()
        return self.process.returncode


class DebugCore:
    def __init__(self, service):
        self.log = open(service.path("ovrcorp-debug.log"), "wb")
        self.process = subprocess.Popen([harness.OVRCORP, "/debug"], env=service.env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        harness.wait_until(lambda: self.accepts(service.socket_path), 90, "the core pipe")

    def accepts(self, path):
        if self.process.poll() is not None:
            raise AssertionError("ovrcorp ended with %d" % self.process.returncode)
        probe = harness.socket.socket(harness.socket.AF_UNIX, harness.socket.SOCK_STREAM)
        try:
            probe.connect(path)
            return True
        except OSError:
            return False
        finally:
            probe.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        return self.process.returncode


class UploadServer:
    """A loopback HTTP server that wants every file it is asked about (it answers the digest) and
    keeps the fields and file bytes of each upload."""

    def __init__(self):
        self.uploads = []
        self.queries = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                kind = self.headers.get("Content-Type", "")
                answer = b"ok"
                if kind.startswith("multipart/"):
                    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                        b"Content-Type: " + kind.encode() + b"\r\n\r\n" + body)
                    fields = {}
                    for part in message.iter_parts():
                        name = part.get_param("name", header="content-disposition")
                        fields[name] = part.get_payload(decode=True)
                    owner.uploads.append(fields)
                else:
                    query = dict(pair.split("=", 1) for pair in body.decode().split("&"))
                    owner.queries.append(query)
                    answer = query.get("md5[]", "").encode() + b"\n"
                self.send_response(200)
                self.send_header("Content-Length", str(len(answer)))
                self.end_headers()
                self.wfile.write(answer)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.thread.join()
        self.server.server_close()


def rows(answer):
    """{path: column} of a rows answer of a list page, and the mode word."""
    words = answer.split("\t")
    assert words[0] == "rows", answer
    mode = words[-1]
    return dict(w.split("=", 1) for w in words[1:-1]), mode


class ThreatsPageTest(harness.ServiceTest):
    def setUp(self):
        why = harness.requirements_missing()
        if why:
            self.skipTest(why)
        if not PROGRAM or not os.path.exists(PROGRAM):
            self.skipTest("E2E_THREATS_PROGRAM is not set to a built program")
        self.service = harness.Service()
        self.addCleanup(self.service.close)
        self.core = DebugCore(self.service)
        self.addCleanup(self.core.stop)
        self.aux = None
        if self._testMethodName.startswith("test_skip_list_files"):
            if not OVRAUX or not os.path.exists(OVRAUX):
                self.skipTest("E2E_OVRAUX is not set to a built program")
            self.uploads = UploadServer()
            self.addCleanup(self.uploads.stop)
            harness.set_registry(self.service, NETWORK_KEY, {"UploadServer": self.uploads.url})
            self.aux = harness.AuxProgram(self.service, OVRAUX)
            self.addCleanup(self.aux.stop)
        self.page = PageProgram(self.service)
        self.addCleanup(self.page.close)

    def test_scan_quarantine_and_restore_through_the_pages(self):
        tree = self.service.path("scan")
        files = [os.path.join(tree, "one/eicar.com"), os.path.join(tree, "two/eicar.txt")]
        for n, path in enumerate(files):
            harness.write_file(path, harness.eicar() + b"\n" * n, 0o640 + n)
        originals = {p: (harness.read_file(p), stat.S_IMODE(os.stat(p).st_mode)) for p in files}
        with self.service.client() as client:
            task = client.CreateCustomScanner([tree])
            info = harness.run_task(client, task)
            self.assertEqual(info.statistics.filesFound, 2, info)
            harness.Collection(client, ACTIVE_THREATS).wait_for(2)

        shown, mode = rows(self.page.ask("wait 0 2"))
        self.assertEqual(set(shown), set(files))
        self.assertEqual(mode, "(selector)")
        for row in (0, 1):
            shown, _ = rows(self.page.ask("choose 0 %d %d" % (row, ACTION_QUARANTINE)))
        self.assertEqual(set(shown.values()), {"4 Quarantine"}, shown)

        performer = self.page.ask("apply 0")
        self.assertRegex(performer, r"^task [1-9]")
        _, mode = rows(self.page.ask("rows 0"))
        self.assertEqual(mode, "(status)", "a running task shows the status column")
        summary = self.page.ask("finish 0")
        self.assertEqual(summary, "summary mode 1 collection %s found 2" % performer.split()[1])
        for path in files:
            self.assertFalse(os.path.lexists(path), "%s is still in place" % path)
        self.assertEqual(len(os.listdir(self.service.quarantine_folder)), 2)
        shown, mode = rows(self.page.ask("wait 0 0"))
        self.assertEqual((shown, mode), ({}, "(status)"), "the empty active-threats page")

        # The quarantine page: restore the first file.
        self.assertEqual(self.page.ask("show 1"), "shown 1")
        shown, mode = rows(self.page.ask("wait 1 2"))
        self.assertEqual(set(shown), set(files))
        victim = list(shown)[0]
        shown, _ = rows(self.page.ask("choose 1 0 %d" % ACTION_RESTORE))
        self.assertEqual(shown[victim].split()[0], str(ACTION_RESTORE), shown)
        # Apply sends every row with its action: the other one is left as it is (ignore).
        other = [p for p in files if p != victim][0]
        shown, _ = rows(self.page.ask("choose 1 1 0"))
        self.assertEqual(shown[other].split()[0], "0", shown)
        restore = self.page.ask("apply 1")
        self.assertRegex(restore, r"^task [1-9]")
        self.assertEqual(self.page.ask("finish 1"), "summary mode 2 collection %s found 0" % restore.split()[1])
        self.assertEqual(harness.read_file(victim), originals[victim][0])
        self.assertEqual(stat.S_IMODE(os.stat(victim).st_mode), originals[victim][1])
        self.assertFalse(os.path.lexists(other), "the other file stays in the quarantine")
        self.assertEqual(self.page.ask("wait 1 1").split("\t")[1].split("=")[0], other)
        with self.service.client() as client:
            quarantine = harness.Collection(client, harness.QUARANTINE)
            quarantine.poll()
            self.assertEqual([client.GetQuarantineEntry(k).path for k in quarantine.present], [other])

    def test_skip_list_entries_added_and_removed_on_the_page(self):
        folder = self.service.path("skipped/folder")
        os.makedirs(folder)
        self.assertEqual(self.page.ask("show 2"), "shown 1")
        self.assertEqual(self.page.ask("skip-add %s" % folder), "rows\t%s" % folder)
        with self.service.client() as client:
            entries = [(i.filename_path, i.isrecursive) for i in client.GetSkipList()]
            self.assertIn((folder, True), entries)
            kept = self.service.path("skipped/file.txt")
            harness.write_file(kept, b"kept\n")
            client.AddSkipItem(kept, True, False)
            self.assertEqual(self.page.ask("wait 2 2"), "rows\t%s\t%s" % (folder, kept), "folders first")
            self.assertEqual(self.page.ask("skip-remove 0"), "rows\t%s" % kept)
            self.assertEqual([i.filename_path for i in client.GetSkipList()], [kept])


    def test_skip_list_files_are_sent_as_false_detections(self):
        files = {self.service.path("fp/one.exe"): b"not a threat\n", self.service.path("fp/two.dll"): b"\x00\x01" * 500}
        for path, data in files.items():
            harness.write_file(path, data)
        with self.service.client() as client:
            for path in files:
                client.AddSkipItem(path, True, False)
            client.AddSkipItem(self.service.path("fp"), True, True)
        self.assertEqual(self.page.ask("show 2"), "shown 1")
        self.page.ask("wait 2 3")
        self.assertEqual(self.page.ask("skip-send"), "sent 1 all 1 files 2")
        self.assertEqual(sorted(q["md5[]"] for q in self.uploads.queries),
                         sorted(hashlib.md5(d).hexdigest() for d in files.values()))
        self.assertEqual({q["type"] for q in self.uploads.queries}, {"true"}, "sent as false detections")
        self.assertEqual(len(self.uploads.uploads), 2)
        for upload in self.uploads.uploads:
            self.assertEqual(upload["type"], b"true")
            self.assertIn(upload["md5"].decode(), [hashlib.md5(d).hexdigest() for d in files.values()])


if __name__ == "__main__":
    harness.main()
