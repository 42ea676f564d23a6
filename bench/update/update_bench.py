"""A bases update of a 100 MB update set of mixed sizes from the loopback update server, through
the installed services (run by hand as root with Debian's interpreter:
/usr/bin/python3 bench/update/update_bench.py BUILD_FOLDER).

Prints: the time from the end of the request phase (the engine's OnVersion) to OnFinishUpdate,
which holds download, SHA-256 and CRC checks, the script and the switch; the request phase on its
own (it lasts at least 2000 ms by design); one curl run fetching the same files from the same
server; and the core service's scan throughput (custom scans of a generated corpus) while the
switch and the reload run against without."""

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
# Sizes of the set: a few large files, many middle ones, a crowd of small ones; about 500 files
# in all, so that the signed answer stays within the 131070 bytes the engine reads of it.
SHARES = ((4, 10 * 1000 * 1000), (200, 250 * 1000), (300, 2000))


def update_set():
    files, made = {}, 0
    for count, size in SHARES:
        for i in range(count):
            files["part%d_%d.dat" % (size, i)] = os.urandom(size)
            made += size
    files["fill.dat"] = os.urandom(max(0, TOTAL - made))
    return files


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


def main():
    case = Bench()
    case.setUp()
    try:
        case.start()
        files = case.new_bases()
        files.update(update_set())
        files["update.script"] = "".join("copy %s %%app%%\n" % name for name in files).encode()
        case.server.offer("1.0.0.1", files)
        tree = corpus(case.service.path("corpus"))

        # curl alone: one run fetching every file of the set from the same server.
        urls = []
        for name in files:
            urls += ["-o", case.service.path("curl", name), case.server.url + "files/" + name]
        os.makedirs(case.service.path("curl"))
        start = time.monotonic()
        harness.subprocess.run(["curl", "-s", "--fail"] + urls, check=True, timeout=600)
        curl_s = time.monotonic() - start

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

        worker = threading.Thread(target=scan_during)
        worker.start()
        case.receiver.until("OnFinishUpdate", limit=900)
        finished = time.monotonic()
        with case.service.client() as core:
            harness.wait_until(lambda: core.QueryInformation(3) == "1.0.0.1", 120, "the reload")
        scanning.set()
        worker.join()

        update_s = finished - answered
        print("update set:           %d files, %.1f MB" % (len(files), sum(map(len, files.values())) / 1e6))
        print("request phase:        %.2f s (2000 ms minimum by design)" % (answered - sent))
        print("download+check+switch %.2f s" % update_s)
        print("curl, same files:     %.2f s" % curl_s)
        print("ratio to curl:        %.2f (goal <= 1.5)" % (update_s / curl_s))
        print("scan without update:  %.0f files/s" % idle_rate)
        print("scan during update:   %.0f files/s, %d failed calls, %.0f%% lost (goal < 20%%)" % (
            result["rate"], result["failures"], 100.0 * (1 - result["rate"] / idle_rate)))
    finally:
        case.doCleanups()


if __name__ == "__main__":
    main()
