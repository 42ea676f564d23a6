"""Load on the core pipe during a scan: 16 client processes each poll GetTaskInfo and
GetCollectionDelta of the running scan at 100 calls a second while the service scans a corpus made
like the scan benchmark's (mixed sizes, text-like and random content, some zip archives, a few
planted threats, 10000 hash and 1000 pattern signatures). No call may fail. The scan's throughput
with and without the load is printed: speed is a figure to read, not a pass mark.

The server serves a connection on one of its five workers until the connection closes, so the
pollers connect for each poll (GetTaskInfo and GetCollectionDelta on one connection) and let go,
as clients that share the pipe with others must."""

import io
import multiprocessing
import os
import random
import statistics
import time
import zipfile

import harness

CLIENTS = 16
CALLS_PER_SECOND = 100       # per client: half GetTaskInfo, half GetCollectionDelta
CORPUS_BYTES = 384 << 20
CORPUS_REPEATS = 4           # the scan walks the corpus this many times (its path listed again)
ROUNDS = 3                   # scans without and with the load, alternating
SEED = 1231


def signatures(rng):
    lines = []
    for i in range(10000):
        lines.append("hash %s %d detected Bench.Hash.%d\n" % (rng.randbytes(32).hex(), rng.randint(100, 1 << 20), i))
    for i in range(1000):
        lines.append("pattern detected * %s Bench.Pattern.%d\n" % (rng.randbytes(16).hex(), i))
    return "".join(lines)


def make_corpus(rng, folder, target):
    """Writes the corpus; returns (bytes, files, planted threats)."""
    words = [b"the ", b"system ", b"file ", b"value ", b"return ", b"int ", b"struct ", b"{\n", b"}\n",
             b"config=", b"true\n", b"<div>", b"</div>\n", b"0x1f, ", b"path/to/", b"data "]
    text = b"".join(rng.choice(words) for _ in range(400000))

    def content(size):
        if rng.random() < 0.5:
            return rng.randbytes(size)
        start = rng.randrange(max(len(text) - size, 1))
        chunk = text[start:start + size]
        return (chunk * (size // max(len(chunk), 1) + 1))[:size]

    def maybe_plant(data):
        if rng.randrange(100) != 0 or len(data) < 100:
            return data, False
        at = rng.randrange(len(data) - 68)
        return data[:at] + harness.eicar() + data[at + 68:], True

    total = files = planted = 0
    n = 0
    while total < target:
        path = os.path.join(folder, "d%d" % (n // 500), "f%d" % n)
        n += 1
        kind = rng.randrange(1000)
        infected = False
        if kind < 10:
            packed = io.BytesIO()
            with zipfile.ZipFile(packed, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
                for e in range(rng.randint(3, 12)):
                    data, hit = maybe_plant(content(rng.randint(1000, 200000)))
                    infected |= hit
                    z.writestr("entry%d.bin" % e, data)
            data = packed.getvalue()
            path += ".zip"
        else:
            if kind < 13:
                size = rng.randint(16 << 20, 48 << 20)
            elif kind < 113:
                size = rng.randint(256 << 10, 4 << 20)
            else:
                size = rng.randint(512, 64 << 10)
            data, infected = maybe_plant(content(size))
        harness.write_file(path, data)
        total += len(data)
        files += 1
        planted += infected
    return total, files, planted


def poller(socket_path, task, stop, results):
    """One client: a poll every 2/CALLS_PER_SECOND s, each on a connection of its own."""
    calls = failures = 0
    worst = 0.0
    errors = []
    began = time.monotonic()
    period = 2.0 / CALLS_PER_SECOND
    snapshot = 0
    due = time.monotonic()
    while not stop.is_set():
        started = time.monotonic()
        try:
            with harness.Client(socket_path, timeout=10) as client:
                client.GetTaskInfo(task)
                calls += 1
                snapshot = client.GetCollectionDelta(task, snapshot).snapshot
                calls += 1
        except Exception as failure:  # every failure counts; the first few are kept
            failures += 1
            if len(errors) < 3:
                errors.append(repr(failure))
        worst = max(worst, time.monotonic() - started)
        due += period
        pause = due - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        else:
            due = time.monotonic()
    results.put((calls, failures, worst, errors, time.monotonic() - began))


class LoadTest(harness.ServiceTest):
    signatures = signatures(random.Random(SEED))

    def timed_scan(self, client, corpus, load):
        """Runs one scan of the corpus; returns (seconds, info, poller results)."""
        task = client.CreateCustomScanner([corpus] * CORPUS_REPEATS)
        stop = multiprocessing.Event()
        results = multiprocessing.Queue()
        workers = []
        if load:
            workers = [multiprocessing.Process(target=poller, args=(self.service.socket_path, task, stop, results))
                       for _ in range(CLIENTS)]
            for w in workers:
                w.start()
            time.sleep(1.0)  # every poller under way before the scan starts
        try:
            started = time.monotonic()
            client.StartTask(task)
            while True:
                info = client.GetTaskInfo(task)
                if info.state == harness.TASK_IDLE and info.result != harness.RESULT_NONE:
                    break
                time.sleep(0.01)
            seconds = time.monotonic() - started
        finally:
            stop.set()
            polled = [results.get(timeout=60) for _ in workers]
            for w in workers:
                w.join(30)
        return seconds, info, polled

    def test_pollers_during_a_scan(self):
        rng = random.Random(SEED)
        corpus = self.service.path("corpus")
        size, files, planted = make_corpus(rng, corpus, CORPUS_BYTES)
        self.start()
        with self.service.client(timeout=60) as client:
            # A first scan fills the page cache, so every timed scan reads from memory.
            seconds, info, _ = self.timed_scan(client, corpus, load=False)
            self.assertEqual(info.result, harness.RESULT_FINISHED, info)
            # Entries of the archives count as scanned objects too.
            self.assertGreaterEqual(info.statistics.filesScanned, files * CORPUS_REPEATS, info)
            self.assertGreaterEqual(info.statistics.filesFound, planted * CORPUS_REPEATS)
            whole = info.statistics
            fds0, threads0, rss0 = self.service.open_fds(), self.service.threads(), self.service.rss_kb()

            plain, loaded = [], []
            calls = failures = 0
            worst = 0.0
            errors = []
            rates = []
            for _ in range(ROUNDS):
                seconds, info, _ = self.timed_scan(client, corpus, load=False)
                self.assertEqual(info.result, harness.RESULT_FINISHED, info)
                plain.append(seconds)
                seconds, info, polled = self.timed_scan(client, corpus, load=True)
                self.assertEqual(info.result, harness.RESULT_FINISHED, info)
                self.assertEqual(info.statistics, whole, "the loaded scan saw another corpus")
                loaded.append(seconds)
                self.assertEqual(len(polled), CLIENTS)
                for c, f, w, e, elapsed in polled:
                    self.assertGreater(c, 0, "a poller made no call")
                    calls += c
                    failures += f
                    worst = max(worst, w)
                    errors += e
                    rates.append(c / elapsed)
        self.assertEqual(failures, 0, "%d of %d calls failed: %s" % (failures, calls + failures, errors[:3]))
        # Thousands of short connections leave no descriptor or thread behind.
        harness.wait_until(lambda: self.service.open_fds() <= fds0 + 4, 20,
                           "descriptors back near %d (now %d)" % (fds0, self.service.open_fds()))
        harness.wait_until(lambda: self.service.threads() <= threads0 + 2, 20,
                           "threads back near %d (now %d)" % (threads0, self.service.threads()))
        rss1 = self.service.rss_kb()

        scanned = size * CORPUS_REPEATS / 1048576.0
        base, busy = statistics.median(plain), statistics.median(loaded)
        print("load: corpus %d files, %.0f MB (x%d), %d planted" % (files, size / 1048576.0, CORPUS_REPEATS, planted))
        print("load: scan alone %.2f s (%.0f MB/s), with %d pollers %.2f s (%.0f MB/s): throughput drop %.1f%%"
              % (base, scanned / base, CLIENTS, busy, scanned / busy, 100.0 * (1.0 - base / busy)))
        print("load: medians of %d scans each; alone %s s, loaded %s s"
              % (ROUNDS, " ".join("%.2f" % t for t in plain), " ".join("%.2f" % t for t in loaded)))
        print("load: %d calls, %.0f calls/s per client (%.0f in all), slowest poll %.0f ms, %d failures"
              % (calls, statistics.mean(rates), statistics.mean(rates) * CLIENTS, worst * 1000, failures))
        print("load: service VmRSS %d kB before the pollers, %d kB after" % (rss0, rss1))


if __name__ == "__main__":
    harness.main()
