"""A core service under a temporary machine root, and a python3-thrift client of its pipe that
records which methods it called."""

import argparse
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

PIPE = "KorvelAV-Core-780863D5-5ABD-4b1a-AAF3-427AF74D4ECE"


def arguments(extra=()):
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


def eicar():
    # Put together at run time, so that no file of the project holds the whole string.
    return "X5O!P%@AP[4\\PZX54(P^)7CC)7}$" + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"


CLEANABLE = "KV-DISINFECTABLE-TEST-PATTERN-01"


class Service:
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
            out.write("pattern detected * %s EICAR-Test-File\n" % eicar().encode().hex())
            out.write("pattern disinfectable * %s Test.Cleanable\n" % CLEANABLE.encode().hex())
        subprocess.run([args.mkbases, "-o", bases, "-e", args.engine, signatures], check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(self.root, "opt/korvelav/app.ver"), "w") as out:
            out.write("1.2.3.4\n")
        data = os.path.join(self.root, "var/lib/korvelav")
        os.makedirs(data, mode=0o750)
        db = sqlite3.connect(os.path.join(data, "settings.db"))
        db.execute("CREATE TABLE settings(id INTEGER PRIMARY KEY, data TEXT)")
        db.execute("INSERT INTO settings(id, data) VALUES(15, '0')")
        db.execute("PRAGMA user_version=1")
        db.commit()
        db.close()
        self.socket_path = os.path.join(self.root, "run/korvelav", PIPE)
        if prepare:
            prepare(self)
        env = dict(os.environ, KORVELAV_ROOT=self.root)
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


class Recorder:
    """Wraps a ServiceRpc client and notes every method called through it."""

    def __init__(self, client, called):
        self._client = client
        self._called = called

    def __getattr__(self, name):
        method = getattr(self._client, name)

        def call(*args):
            self._called.add(name)
            return method(*args)

        return call


def connect(service, called, pipe=PIPE, interface=None):
    """A client of the service's pipe; interface: the generated module of its service
    (ServiceRpc by default)."""
    from thrift.protocol import TBinaryProtocol
    from thrift.transport import TSocket, TTransport
    from korvelav import ServiceRpc

    interface = interface or ServiceRpc
    socket_path = os.path.join(service.root, "run/korvelav", pipe)
    transport = TTransport.TBufferedTransport(TSocket.TSocket(unix_socket=socket_path))
    transport.open()
    client = interface.Client(TBinaryProtocol.TBinaryProtocol(transport))
    return Recorder(client, called), transport


def service_methods(interface=None):
    from korvelav import ServiceRpc
    interface = interface or ServiceRpc
    return {name for name in dir(interface.Iface) if not name.startswith("_")}


def set_machine_dwords(service, values):
    """Writes DWORD values under HKLM "Software\\Ulmara Devive" of the machine registry (before
    the start), e.g. {"DebugLog": 1}."""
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
        for name in ("Software", "Ulmara Devive"):
            db.execute("INSERT OR IGNORE INTO reg_keys(parent, name) VALUES(?, ?)", (key, name))
            key = db.execute("SELECT id FROM reg_keys WHERE parent = ? AND name = ?", (key, name)).fetchone()[0]
        for name, value in values.items():
            db.execute("INSERT OR REPLACE INTO reg_values(key_id, name, type, data) VALUES(?, ?, 4, ?)",
                       (key, name, value))
        db.commit()
    finally:
        db.close()
    os.chmod(path, 0o600)


def wait_until(condition, limit=30, step=0.02):
    """Polls condition until it holds or the limit (seconds) passes; its last value."""
    end = time.time() + limit
    while True:
        value = condition()
        if value or time.time() >= end:
            return value
        time.sleep(step)


class Checks:
    def __init__(self):
        self.failures = []

    def equal(self, what, got, expected):
        if got != expected:
            self.failures.append("%s: got %r, expected %r" % (what, got, expected))

    def true(self, what, value):
        if not value:
            self.failures.append("%s: false" % what)

    def fails(self, what, call, code, text=None):
        from korvelav.ttypes import OperationFailed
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


def wait_task_end(client, task, limit=60):
    end = time.time() + limit
    while time.time() < end:
        info = client.GetTaskInfo(task)
        if info.state == 0 and info.result != 0:
            return info
        time.sleep(0.05)
    raise RuntimeError("task %d did not end" % task)


def wait_state(client, task, state, limit=30):
    end = time.time() + limit
    while time.time() < end:
        info = client.GetTaskInfo(task)
        if info.state == state:
            return info
        time.sleep(0.02)
    raise RuntimeError("task %d did not reach state %d" % (task, state))
