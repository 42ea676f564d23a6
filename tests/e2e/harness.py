"""The test harness of the service's peers: one machine root per test, the core service installed
and started in it through the service-control layer (Service) or run in the foreground
(DebugService), and python3-thrift clients on its pipes.

The programs come from the environment that ctest sets (E2E_OVRCORP, E2E_MKBASES, E2E_TAMREL,
E2E_PYGEN). Every service runs in a private mount namespace of its own: whatever it marks for
on-access checks are the namespace's copies of the mounts, so the opens of the rest of the machine
never wait on it. Test processes that must be seen by the on-access monitor enter that namespace
(Service.in_namespace). The pipe conformance scripts name their programs on the command line
(arguments()) and report through Checks."""

import argparse
import errno
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.environ.get("E2E_PYGEN", ""))

from thrift.transport import TSocket, TTransport  # noqa: E402
from thrift.protocol import TBinaryProtocol  # noqa: E402

from korvelav import AuxServiceRpc  # noqa: E402
from korvelav import ServiceRpc  # noqa: E402
from korvelav import constants  # noqa: E402
from korvelav.ttypes import OperationFailed  # noqa: E402

OVRCORP = os.environ.get("E2E_OVRCORP", "")
MKBASES = os.environ.get("E2E_MKBASES", "")
TAMREL = os.environ.get("E2E_TAMREL", "")

CORE_PIPE = "KorvelAV-Core-780863D5-5ABD-4b1a-AAF3-427AF74D4ECE"
AUX_PIPE = "KorvelAV-Aux-CE897A7D-C088-436e-BA58-2BFCCB13EC4F"
SERVICE_NAME = "UlmaraAVCoreSvc"

SERVICE_STOPPED = 1
SERVICE_RUNNING = 4

OPTION_FILE_MONITOR = 15

# Collection ids of the core service.
ACTIVE_THREATS = constants.ACTIVE_THREATS_COLLECTION_ID
QUARANTINE = constants.QUARANTINE_COLLECTION_ID
HISTORY = constants.THREATS_HISTORY_COLLECTION_ID

DATABASES = ("settings.db", "athreats.db", "history.db", "skiplist.db", "stat.db")


def eicar():
    """The EICAR test string, put together at run time so no file of the tree holds it whole."""
    return b"X5O!P%@AP[4\\PZX54(P^)7CC)7}$" + b"EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"


def write_file(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def wait_until(predicate, limit, what=None, step=0.05):
    """Polls predicate until it returns a true value, which is returned. After `limit` seconds it
    fails naming `what`, or without one answers the last value."""
    end = time.monotonic() + limit
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            if what is None:
                return value
            raise AssertionError("timed out after %gs waiting for %s" % (limit, what))
        time.sleep(step)


def requirements_missing():
    """Why the end-to-end tests cannot run here, or None."""
    if os.geteuid() != 0:
        return "the service database and the private mount namespaces need root"
    for name, path in (("E2E_OVRCORP", OVRCORP), ("E2E_MKBASES", MKBASES), ("E2E_TAMREL", TAMREL)):
        if not path or not os.path.exists(path):
            return "%s is not set to a built program" % name
    if not shutil.which("unshare"):
        return "unshare(1) is missing"
    return None


class EscapingProtocol(TBinaryProtocol.TBinaryProtocol):
    """File names travel as their bytes: strings that are not UTF-8 read and write through the
    surrogateescape handler, so a test can pass such a name on unchanged."""

    def readString(self):
        return self.readBinary().decode("utf-8", "surrogateescape")

    def writeString(self, text):
        self.writeBinary(text.encode("utf-8", "surrogateescape"))


class Client:
    """A ServiceRpc client on the core socket (buffered transport, binary protocol)."""

    def __init__(self, path, timeout=30.0):
        sock = TSocket.TSocket(unix_socket=path)
        sock.setTimeout(timeout * 1000)
        self.transport = TTransport.TBufferedTransport(sock)
        self.rpc = ServiceRpc.Client(EscapingProtocol(self.transport))
        self.transport.open()

    def __getattr__(self, name):
        return getattr(self.rpc, name)

    def close(self):
        self.transport.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Service:
    """A machine root with bases, seeded settings and the core service installed in it.

    options: settings.db rows written before the first start ({option id: text}); the on-access
    monitor (option 15) is off unless a test asks for it."""

    def __init__(self, options=None, signatures=""):
        self.root = tempfile.mkdtemp(prefix="kve", dir="/tmp")
        os.chmod(self.root, 0o755)
        self.env = dict(os.environ, KORVELAV_ROOT=self.root)
        self.installed = False
        self.make_bases(signatures)
        seeded = {OPTION_FILE_MONITOR: "0"}
        seeded.update(options or {})
        self.seed_settings(seeded)

    # ---- machine root -------------------------------------------------------------------

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    @property
    def data_folder(self):
        return self.path("var/lib/korvelav")

    @property
    def socket_path(self):
        return self.path("run/korvelav", CORE_PIPE)

    @property
    def quarantine_folder(self):
        return self.path("OV.QUAR")

    def make_bases(self, signatures):
        listing = self.path("signatures.txt")
        with open(listing, "w") as f:
            f.write("pattern detected * %s EICAR-Test-File\n" % eicar().hex())
            f.write(signatures)
        out = subprocess.run([MKBASES, "-o", self.path("opt/korvelav/Bases/base-1"), "-e", TAMREL, listing],
                             capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            raise AssertionError("mkbases failed: " + out.stderr)

    def seed_settings(self, options):
        os.makedirs(self.data_folder, mode=0o750, exist_ok=True)
        db = sqlite3.connect(os.path.join(self.data_folder, "settings.db"))
        try:
            db.execute("CREATE TABLE IF NOT EXISTS settings(id INTEGER PRIMARY KEY, data TEXT)")
            db.execute("PRAGMA user_version=1")
            for option, text in options.items():
                db.execute("INSERT OR REPLACE INTO settings(id, data) VALUES(?, ?)", (option, text))
            db.commit()
        finally:
            db.close()
        os.chmod(os.path.join(self.data_folder, "settings.db"), 0o600)

    def log(self, name="ovrcorp.log"):
        try:
            with open(self.path("var/log/korvelav", name), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def logs(self):
        """Every log of the root, for a failure message."""
        folder = self.path("var/log/korvelav")
        if not os.path.isdir(folder):
            return "(no logs)"
        parts = []
        for name in sorted(os.listdir(folder)):
            text = self.log(name)
            parts.append("---- %s ----\n%s" % (name, text[-6000:]))
        return "\n".join(parts)

    # ---- service control ------------------------------------------------------------------

    def ovrcorp(self, switch, namespace=False, timeout=90):
        """Runs `ovrcorp SWITCH`; /start runs in a new private mount namespace, which the detached
        service keeps."""
        argv = [OVRCORP, switch]
        if namespace:
            argv = ["unshare", "--mount", "--propagation", "private"] + argv
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout,
                              stdin=subprocess.DEVNULL)

    def _checked(self, switch, namespace=False):
        out = self.ovrcorp(switch, namespace=namespace)
        if out.returncode != 0:
            raise AssertionError("ovrcorp %s exited %d: %s%s\n%s" % (switch, out.returncode, out.stdout, out.stderr,
                                                                      self.logs()))
        return out

    def install(self):
        self._checked("/install")
        self.installed = True
        # /install turns on the diversion of the machine's connections; a test outside a private
        # network namespace must never divert the host's traffic (nor that of tests beside it).
        self.stop_diverting()

    def stop_diverting(self):
        db = sqlite3.connect(self.path("etc/korvelav/registry.db"))
        try:
            db.execute("DELETE FROM reg_values WHERE name = 'DivertTraffic' COLLATE NOCASE")
            db.commit()
        finally:
            db.close()

    def uninstall(self):
        self._checked("/uninstall")
        self.installed = False

    def start(self):
        """Starts the service and waits until it is running and its core socket accepts clients."""
        self._checked("/start", namespace=True)
        status = self.status()
        if status.get("state") != SERVICE_RUNNING:
            raise AssertionError("service not running after /start: %r\n%s" % (status, self.logs()))
        if os.readlink("/proc/%d/ns/mnt" % status["pid"]) == os.readlink("/proc/self/ns/mnt"):
            raise AssertionError("the service shares the machine's mount namespace")
        wait_until(self.socket_accepts, 30, "the core socket")
        return self.pid()

    def stop(self):
        self._checked("/stop")

    def terminate(self, limit=60):
        """Stops the service as systemd and kill do, with SIGTERM, and waits until it has ended
        and its status says stopped. Answers the seconds it took."""
        pid = self.pid()
        if not pid or not self.alive(pid):
            return 0.0
        begun = time.monotonic()
        os.kill(pid, signal.SIGTERM)
        wait_until(lambda: not self.alive(pid) and self.status().get("state") == SERVICE_STOPPED, limit,
                   "the service to stop on SIGTERM")
        return time.monotonic() - begun

    def status(self):
        """The service's status file as a dict of integers (empty when there is none)."""
        try:
            with open(self.path("run/korvelav/scm", SERVICE_NAME + ".status")) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return {}
        status = {}
        for line in lines:
            key, _, value = line.partition("=")
            try:
                status[key] = int(value)
            except ValueError:
                pass
        return status

    def pid(self):
        return self.status().get("pid", 0)

    def alive(self, pid=None):
        pid = pid or self.pid()
        if not pid:
            return False
        try:
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (FileNotFoundError, ProcessLookupError, IndexError):
            return False
        return state not in ("Z", "X", "x")

    def kill9(self):
        """Kills the service with SIGKILL and waits until the process is gone."""
        pid = self.pid()
        assert pid and self.alive(pid), "no running service to kill"
        os.kill(pid, signal.SIGKILL)
        wait_until(lambda: not self.alive(pid), 30, "the killed service to end")

    def socket_accepts(self):
        try:
            with self.client(timeout=5):
                return True
        except Exception:
            return False

    def client(self, timeout=30.0):
        return Client(self.socket_path, timeout)

    def in_namespace(self, argv, **kwargs):
        """Runs argv in the service's mount namespace."""
        return subprocess.run(["nsenter", "--mount=/proc/%d/ns/mnt" % self.pid(), "--"] + list(argv), **kwargs)

    # ---- what the process holds -----------------------------------------------------------

    def proc_status(self, key):
        with open("/proc/%d/status" % self.pid()) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        raise KeyError(key)

    def rss_kb(self):
        return self.proc_status("VmRSS")

    def threads(self):
        return self.proc_status("Threads")

    def open_fds(self):
        return len(os.listdir("/proc/%d/fd" % self.pid()))

    # ---- stores -------------------------------------------------------------------------

    def check_databases(self):
        """Every store that exists passes SQLite's integrity check; returns the names checked."""
        checked = []
        for name in DATABASES:
            path = os.path.join(self.data_folder, name)
            if not os.path.exists(path):
                continue
            db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
            try:
                result = db.execute("PRAGMA integrity_check").fetchall()
            finally:
                db.close()
            if result != [("ok",)]:
                raise AssertionError("%s: integrity check %r" % (name, result))
            checked.append(name)
        return checked

    # ---- teardown -----------------------------------------------------------------------

    def close(self):
        """Stops and uninstalls the service whatever state it is in, then removes the root."""
        try:
            if self.alive():
                try:
                    self.terminate()
                except AssertionError:
                    pass
                if self.alive():
                    pid = self.pid()
                    if pid and self.alive(pid):
                        os.kill(pid, signal.SIGKILL)
                        wait_until(lambda: not self.alive(pid), 30, "the service to end")
            if self.installed:
                self.ovrcorp("/uninstall", timeout=60)
        finally:
            shutil.rmtree(self.root, ignore_errors=True)


TASK_IDLE = 0
RESULT_NONE = 0
RESULT_FINISHED = 1
RESULT_ABORTED = 2


def wait_task_end(client, task, limit=120):
    """Polls GetTaskInfo until the task is idle with a result; returns the last TaskInfo."""
    end = time.monotonic() + limit
    while True:
        info = client.GetTaskInfo(task)
        if info.state == TASK_IDLE and info.result != RESULT_NONE:
            return info
        if time.monotonic() > end:
            raise AssertionError("task %d did not end within %gs: %r" % (task, limit, info))
        time.sleep(0.05)


def wait_state(client, task, state, limit=30):
    """Polls GetTaskInfo until the task is in `state` (1 running, 2 paused); the last TaskInfo."""
    def reached():
        info = client.GetTaskInfo(task)
        return info if info.state == state else None

    return wait_until(reached, limit, "task %d to reach state %d" % (task, state), 0.02)


def run_task(client, task, limit=120):
    client.StartTask(task)
    return wait_task_end(client, task, limit)


class Collection:
    """A client's view of one collection, kept in step through GetCollectionDelta."""

    def __init__(self, client, collection):
        self.client = client
        self.collection = collection
        self.snapshot = 0
        self.present = set()
        self.removed = set()

    def poll(self):
        delta = self.client.GetCollectionDelta(self.collection, self.snapshot)
        if delta.snapshot < self.snapshot:
            raise AssertionError("collection %#x went back from snapshot %d to %d"
                                 % (self.collection, self.snapshot, delta.snapshot))
        self.snapshot = delta.snapshot
        for key, present in delta.changeList.items():
            if present:
                self.present.add(key)
                self.removed.discard(key)
            else:
                self.present.discard(key)
                self.removed.add(key)
        return delta

    def wait_for(self, count, limit=30):
        """Polls until `count` entries are present (the stores take in a task's threats as it ends,
        a moment after GetTaskInfo reports the end)."""
        wait_until(lambda: len(self.poll() and self.present) >= count, limit,
                   "%d entries in collection %#x" % (count, self.collection))

    def threats(self):
        """{path: ThreatEntry} of the present entries."""
        return {e.path: e for e in (self.client.GetThreatEntry(self.collection, k) for k in sorted(self.present))}


# ---- peers of a service in the foreground ------------------------------------------------------

CLEANABLE = "KV-DISINFECTABLE-TEST-PATTERN-01"


def arguments(extra=()):
    """The programs a conformance script drives: --program, --mkbases, --engine, --gen and the
    `extra` ones."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--mkbases", required=True)
    parser.add_argument("--engine", required=True)
    parser.add_argument("--gen", required=True)
    for name in extra:
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    sys.path.insert(0, args.gen)
    return args


class DebugService:
    """ovrcorp /debug over a fresh root: bases with the test signatures, the on-access monitor
    off (it would check every open of the machine). prepare(service) adds files to the root
    before the start."""

    def __init__(self, args, prepare=None):
        self.root = tempfile.mkdtemp(prefix="kvr", dir="/tmp")
        os.chmod(self.root, 0o755)
        self.args = args
        bases = os.path.join(self.root, "opt/korvelav/Bases/base-1")
        os.makedirs(bases)
        signatures = os.path.join(self.root, "signatures.txt")
        with open(signatures, "w") as out:
            out.write("pattern detected * %s EICAR-Test-File\n" % eicar().hex())
            out.write("pattern disinfectable * %s Test.Cleanable\n" % CLEANABLE.encode().hex())
        subprocess.run([args.mkbases, "-o", bases, "-e", args.engine, signatures], check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(self.root, "opt/korvelav/app.ver"), "w") as out:
            out.write("1.2.3.4\n")
        data = os.path.join(self.root, "var/lib/korvelav")
        os.makedirs(data, mode=0o750)
        db = sqlite3.connect(os.path.join(data, "settings.db"))
        db.execute("CREATE TABLE settings(id INTEGER PRIMARY KEY, data TEXT)")
        db.execute("INSERT INTO settings(id, data) VALUES(%d, '0')" % OPTION_FILE_MONITOR)
        db.execute("PRAGMA user_version=1")
        db.commit()
        db.close()
        self.socket_path = os.path.join(self.root, "run/korvelav", CORE_PIPE)
        if prepare:
            prepare(self)
        env = dict(os.environ, KORVELAV_ROOT=self.root)
        self.env = env
        self.process = subprocess.Popen([args.program, "/debug"], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        self._wait_ready()

    def _wait_ready(self):
        end = time.time() + 60
        while time.time() < end:
            if self.process.poll() is not None:
                raise RuntimeError("the service ended: %s" % self.process.stderr.read().decode(errors="replace"))
            try:
                probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                probe.connect(self.socket_path)
                probe.close()
                return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("the core pipe did not open")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


class AuxProgram:
    """ovraux /debug (the program `program`) in the machine root of `service` (anything with
    path() and env), stopped with SIGINT."""

    def __init__(self, service, program):
        self.service = service
        self.socket = service.path("run/korvelav", AUX_PIPE)
        self.process = subprocess.Popen([program, "/debug"], env=service.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wait_until(self.accepts, 30, "the aux socket")

    def accepts(self):
        try:
            self.client().close()
            return True
        except Exception:  # noqa: BLE001 - not serving yet
            return False

    def client(self):
        sock = TSocket.TSocket(unix_socket=self.socket)
        sock.setTimeout(30000)
        transport = TTransport.TBufferedTransport(sock)
        client = AuxServiceRpc.Client(TBinaryProtocol.TBinaryProtocol(transport))
        transport.open()
        client.close = transport.close
        return client

    def stop(self):
        """Interrupts it as Ctrl+C does and waits until it ended; its exit code."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            return self.process.wait(60)
        finally:
            self.process.stderr.close()


class Recorder:
    """Wraps a client and notes every method called through it."""

    def __init__(self, client, called):
        self._client = client
        self._called = called

    def __getattr__(self, name):
        method = getattr(self._client, name)

        def call(*args):
            self._called.add(name)
            return method(*args)

        return call


def connect(service, called, pipe=CORE_PIPE, interface=None):
    """A client of the service's pipe that records the methods called into `called`; interface:
    the generated module of its service (ServiceRpc by default)."""
    interface = interface or ServiceRpc
    socket_path = os.path.join(service.root, "run/korvelav", pipe)
    transport = TTransport.TBufferedTransport(TSocket.TSocket(unix_socket=socket_path))
    transport.open()
    client = interface.Client(TBinaryProtocol.TBinaryProtocol(transport))
    return Recorder(client, called), transport


def service_methods(interface=None):
    interface = interface or ServiceRpc
    return {name for name in dir(interface.Iface) if not name.startswith("_")}


REG_SZ = 1
REG_DWORD = 4


def set_registry(service, key_path, values, value_type=REG_SZ):
    """Writes values of one type under an HKLM key (a sequence of names) of the service's machine
    registry, before the start."""
    path = service.path("etc/korvelav/registry.db")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    db = sqlite3.connect(path)
    try:
        db.executescript(
            "CREATE TABLE IF NOT EXISTS reg_keys(id INTEGER PRIMARY KEY, parent INTEGER REFERENCES reg_keys(id),"
            " name TEXT NOT NULL COLLATE NOCASE, UNIQUE(parent, name));"
            "CREATE TABLE IF NOT EXISTS reg_values(key_id INTEGER NOT NULL REFERENCES reg_keys(id),"
            " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data, UNIQUE(key_id, name));"
            "INSERT OR IGNORE INTO reg_keys(id, parent, name) VALUES(1, NULL, '');"
            "PRAGMA user_version = 1;")
        key = 1
        for name in key_path:
            db.execute("INSERT OR IGNORE INTO reg_keys(parent, name) VALUES(?, ?)", (key, name))
            key = db.execute("SELECT id FROM reg_keys WHERE parent = ? AND name = ?", (key, name)).fetchone()[0]
        for name, value in values.items():
            db.execute("INSERT OR REPLACE INTO reg_values(key_id, name, type, data) VALUES(?, ?, ?, ?)",
                       (key, name, value_type, value))
        db.commit()
    finally:
        db.close()
    os.chmod(path, 0o600)


def set_machine_dwords(service, values):
    """Writes DWORD values under HKLM "Software\\Ulmara Devive" of the machine registry (before
    the start), e.g. {"DebugLog": 1}."""
    set_registry(service, ("Software", "Ulmara Devive"), values, REG_DWORD)


class Checks:
    """Failures collected over a whole script; finish() prints them and exits 1 if any."""

    def __init__(self):
        self.failures = []

    def equal(self, what, got, expected):
        if got != expected:
            self.failures.append("%s: got %r, expected %r" % (what, got, expected))

    def true(self, what, value):
        if not value:
            self.failures.append("%s: false" % what)

    def fails(self, what, call, code, text=None):
        try:
            call()
        except OperationFailed as e:
            if e.code != code or (text is not None and e.description != text):
                self.failures.append("%s: OperationFailed(%r, %r), expected (%r, %r)" %
                                     (what, e.code, e.description, code, text))
            return
        self.failures.append("%s: did not fail" % what)

    def finish(self):
        for failure in self.failures:
            print("FAIL", failure)
        if self.failures:
            sys.exit(1)
        print("all checks passed")


class ServiceTest(unittest.TestCase):
    """A test case with an installed service in a fresh machine root (self.service)."""

    options = None
    signatures = ""

    def setUp(self):
        why = requirements_missing()
        if why:
            self.skipTest(why)
        self.service = Service(self.options, self.signatures)
        self.addCleanup(self.service.close)
        self.service.install()

    def start(self):
        return self.service.start()

    # Failures that belong to the machine, not to the service: the memory rescanner walks every
    # process, and some (an init of a sandbox, processes of other namespaces) deny even root.
    MACHINE_FAILURES = ("cannot read modules of process",)

    def assertLogClean(self, text=None, what="ovrcorp.log"):
        """No ERROR or FATAL line in the service's log."""
        text = self.service.log() if text is None else text
        bad = [line for line in text.splitlines() if (" ERROR " in line or " FATAL " in line)
               and not any(known in line for known in self.MACHINE_FAILURES)]
        self.assertEqual(bad, [], "%s has failures:\n%s" % (what, "\n".join(bad)))


def is_eperm(error):
    return isinstance(error, OSError) and error.errno in (errno.EPERM, errno.EACCES)


def main():
    """Runs the module's test cases; exits 77 when every case was skipped (ctest reads that as a
    skipped test), else 0 or 1."""
    program = unittest.main(verbosity=2, exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0)
