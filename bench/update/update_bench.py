"""Bases updates of 100 MB update sets of mixed sizes (about 507 files, and 5,000 files) served by
nginx on loopback (started by the bench), through the installed services (run by hand as root
with Debian's interpreter: /usr/bin/python3 bench/update/update_bench.py BUILD_FOLDER [SET...],
SET one of "507" and "5000", both by default).

Prints for each set: the time from the end of the request phase (the engine's OnVersion) to
OnFinishUpdate, which holds download, SHA-256 and CRC checks, the script and the switch; the
request phase on its own (it lasts at least 2000 ms by design); one curl run fetching the same
files from the same server over one kept-alive connection; and, for the first set, the core
service's scan throughput (custom scans of a generated corpus) while the switch and the reload
run against without."""

import os
import sys
import threading
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
os.environ.setdefault("E2E_OVRCORP", os.path.join(BUILD, "bin/ovrcorp"))
os.environ.setdefault("E2E_OVRAUX", os.path.join(BUILD, "bin/ovraux"))
os.environ.setdefault("E2E_MKBASES", os.path.join(BUILD, "bin/mkbases"))
os.environ.setdefault("E2E_TAMREL", os.path.join(BUILD, "lib/Tamrel.DLL"))
os.environ.setdefault("E2E_PYGEN", os.path.join(BUILD, "contract/tests/gen-py"))
os.environ.setdefault("E2E_AUX_PEER", os.path.join(SOURCE, "ovraux/service/tests/python/aux_peer.py"))
os.environ.setdefault("E2E_UPDATE_SERVER", os.path.join(SOURCE, "ovraux/updater/engine/tests/update_server.py"))
sys.path.insert(0, os.path.join(SOURCE, "tests/e2e"))

import harness  # noqa: E402
import test_update  # noqa: E402

TOTAL = 100 * 1000 * 1000
# Sizes of each set: a few large files, many middle ones, a crowd of small ones, and one file that
# fills the set up to 100 MB.
SETS = {
    "507": ((4, 10 * 1000 * 1000), (200, 250 * 1000), (300, 2000)),
    "5000": ((4, 10 * 1000 * 1000), (1500, 30 * 1000), (3488, 2000)),
}

NGINX = "/usr/sbin/nginx"


def update_set(shares):
    files, made = {}, 0
    for count, size in shares:
        for i in range(count):
            files["part%d_%d.dat" % (size, i)] = os.urandom(size)
            made += size
    files["fill.dat"] = os.urandom(max(0, TOTAL - made))
    return files


class Nginx:
    """nginx serving the update server's folder on a free loopback port: "/" is the answer,
    "/files/NAME" the files; stopped by its own process id."""

    def __init__(self, folder, work):
        import socket
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        self.port = probe.getsockname()[1]
        probe.close()
        os.makedirs(work, exist_ok=True)
        temp = " ".join("%s_temp_path %s/%s;" % (kind, work, kind)
                        for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        conf = os.path.join(work, "nginx.conf")
        with open(conf, "w") as f:
            f.write("user root; worker_processes 1; daemon off; pid %s/nginx.pid; error_log %s/error.log;\n"
                    "events { worker_connections 256; }\n"
                    "http { access_log off; sendfile on; tcp_nopush on; keepalive_requests 1000000;\n"
                    "  keepalive_timeout 300; default_type application/octet-stream; %s\n"
                    "  server { listen 127.0.0.1:%d; root %s;\n"
                    "    location = / { try_files /answer =404; }\n"
                    "    location /files/ { } } }\n" % (work, work, temp, self.port, folder))
        self.process = harness.subprocess.Popen([NGINX, "-p", work, "-c", conf])
        harness.wait_until(self.accepts, 30, "nginx")
        self.url = "http://127.0.0.1:%d/" % self.port

    def accepts(self):
        import socket
        try:
            socket.create_connection(("127.0.0.1", self.port), 1).close()
            return True
        except OSError:
            return False

    def stop(self):
        self.process.terminate()
        self.process.wait(30)


def corpus(folder, count=3000):
    for i in range(count):
        harness.write_file(os.path.join(folder, "f%04d.bin" % i), os.urandom(512 + (i * 7919) % 65536))
    return folder


class Bench(test_update.BasesUpdateTest):
    def runTest(self):
        pass


def scan_rate(core, folder, stop):
    """Files scanned per second by back-to-back custom scans until `stop` is set; failed calls."""
    scanned, failures, start = 0, 0, time.monotonic()
    while not stop.is_set():
        try:
            harness.run_task(core, core.CreateCustomScanner([folder]))
            scanned += len(os.listdir(folder))
        except Exception:  # noqa: BLE001 - counted, the figure says so
            failures += 1
    return scanned / (time.monotonic() - start), failures


def run_set(name, measure_scans):
    case = Bench()
    case.setUp()
    try:
        case.start()
        server = Nginx(case.server.folder, case.service.path("nginx"))
        case.addCleanup(server.stop)
        # The answer names nginx's files, and the command line nginx.
        case.server.url = server.url
        files = case.new_bases()
        files.update(update_set(SETS[name]))
        files["update.script"] = "".join("copy %s %%app%%\n" % f for f in files).encode()
        case.server.offer("1.0.0.1", files)
        tree = corpus(case.service.path("corpus")) if measure_scans else None

        # curl alone: one run fetching every file of the set from the same server, one connection.
        urls = []
        for f in files:
            urls += ["-o", case.service.path("curl", f), server.url + "files/" + f]
        os.makedirs(case.service.path("curl"))
        listing = case.service.path("curl.args")
        with open(listing, "w") as out:
            for i in range(0, len(urls), 3):
                out.write('output = "%s"\nurl = "%s"\n' % (urls[i + 1], urls[i + 2]))
        start = time.monotonic()
        harness.subprocess.run(["curl", "-s", "--fail", "-K", listing], check=True, timeout=900)
        curl_s = time.monotonic() - start

        idle_rate = 0
        if measure_scans:
            with case.service.client() as core:
                stop = threading.Event()
                timer = threading.Timer(10.0, stop.set)
                timer.start()
                idle_rate, _ = scan_rate(core, tree, stop)

        client = case.start_aux()
        sent = time.monotonic()
        client.StartUpdate(case.command_line("1.0.0.0"), True, False)
        case.receiver.until("OnVersion", limit=600)
        answered = time.monotonic()
        result = {}
        scanning = threading.Event()

        def scan_during():
            with case.service.client() as core:
                result["rate"], result["failures"] = scan_rate(core, tree, scanning)

        worker = threading.Thread(target=scan_during) if measure_scans else None
        if worker:
            worker.start()
        calls = case.receiver.until("OnFinishUpdate", limit=1800)
        finished = time.monotonic()
        if ["OnFinishUpdate", "21"] not in calls:
            raise AssertionError("the update did not end with 21: %r\n%s" % (calls[-3:], case.update_log()[-3000:]))
        with case.service.client() as core:
            harness.wait_until(lambda: core.QueryInformation(3) == "1.0.0.1", 120, "the reload")
        scanning.set()
        if worker:
            worker.join()

        update_s = finished - answered
        print("set %s" % name)
        print("  update set:            %d files, %.1f MB" % (len(files), sum(map(len, files.values())) / 1e6))
        print("  request phase:         %.2f s (2000 ms minimum by design)" % (answered - sent))
        print("  download+check+switch: %.2f s" % update_s)
        print("  curl, same files:      %.2f s" % curl_s)
        print("  ratio to curl:         %.2f (goal <= 1.5)" % (update_s / curl_s))
        if measure_scans:
            print("  scan without update:   %.0f files/s" % idle_rate)
            print("  scan during update:    %.0f files/s, %d failed calls, %.0f%% lost (goal < 20%%)" % (
                result["rate"], result["failures"], 100.0 * (1 - result["rate"] / idle_rate)))
        sys.stdout.flush()
    finally:
        case.doCleanups()


def main():
    names = sys.argv[2:] or list(SETS)
    for i, name in enumerate(names):
        run_set(name, i == 0)


if __name__ == "__main__":
    main()
