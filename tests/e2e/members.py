"""Throwaway members of group "korvelav" for end-to-end tests that act as local users.

`enter_private_group()` runs the test module again in a private mount namespace (unless it already
runs in one) and bind-mounts there a copy of /etc/group that adds group "korvelav" with the test
uids as members; the machine's own files are never changed. A service started from the module
inherits that namespace, so its core socket lets the members in. `as_user(uid, fn)` runs fn in a
forked child that has taken the uid, the uid as its group and the product group, and hands back
what fn returned (or the OperationFailed text it raised)."""

import os
import pickle
import subprocess
import sys
import tempfile
import traceback

import harness

MEMBERS = (64101, 64102)  # uids with no account on the machine
_NS_FLAG = "E2E_MEMBERS_NAMESPACE"


def _free_gid():
    taken = set()
    with open("/etc/group") as f:
        for line in f:
            parts = line.split(":")
            if len(parts) > 2 and parts[2].isdigit():
                taken.add(int(parts[2]))
    gid = 64100
    while gid in taken:
        gid -= 1
    return gid


def group_gid():
    return int(os.environ["E2E_MEMBERS_GID"])


def enter_private_group():
    """Re-executes the calling script inside a private mount namespace with group "korvelav";
    returns in that namespace (or at once when root or unshare is missing: the tests skip)."""
    if harness.requirements_missing():
        return
    if os.environ.get(_NS_FLAG) == "1":
        return
    gid = _free_gid()
    env = dict(os.environ, **{_NS_FLAG: "1", "E2E_MEMBERS_GID": str(gid)})
    with open("/etc/group") as f:
        lines = [line for line in f.read().splitlines() if not line.startswith("korvelav:")]
    lines.append("korvelav:x:%d:%s" % (gid, ",".join(str(u) for u in MEMBERS)))
    fd, group_copy = tempfile.mkstemp(prefix="kve-group-")
    with os.fdopen(fd, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(group_copy, 0o644)
    script = ("mount --bind \"$1\" /etc/group && shift && exec \"$@\"")
    try:
        out = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                              group_copy, sys.executable] + sys.argv, env=env)
    finally:
        os.unlink(group_copy)
    sys.exit(out.returncode)


class Pipe:
    """Clients of any service socket for as_user: Pipe(path, generated module).client(timeout)."""

    def __init__(self, path, interface):
        self.path = path
        self.interface = interface

    def client(self, timeout=30.0):
        return _PipeClient(self.path, self.interface, timeout)


class _PipeClient:
    def __init__(self, path, interface, timeout):
        from thrift.protocol import TBinaryProtocol
        from thrift.transport import TSocket, TTransport
        sock = TSocket.TSocket(unix_socket=path)
        sock.setTimeout(timeout * 1000)
        self.transport = TTransport.TBufferedTransport(sock)
        self.rpc = interface.Client(TBinaryProtocol.TBinaryProtocol(self.transport))
        self.transport.open()

    def __getattr__(self, name):
        return getattr(self.rpc, name)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.transport.close()


class Refused(Exception):
    """An OperationFailed that the service answered to a member."""


def as_user(uid, fn, service, timeout=120):
    """Runs fn(client) in a child process as uid (member of the product group) with a client on
    the service's core socket; returns its result, raises Refused with the service's text."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        try:
            os.setgroups([group_gid()])
            os.setresgid(uid, uid, uid)
            os.setresuid(uid, uid, uid)
            try:
                with service.client(timeout=timeout) as client:
                    result = ("ok", fn(client))
            except harness.OperationFailed as e:
                result = ("refused", e.description)
        except BaseException:
            result = ("error", traceback.format_exc())
        with os.fdopen(write_end, "wb") as out:
            pickle.dump(result, out)
        os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as source:
        data = source.read()
    os.waitpid(pid, 0)
    kind, value = pickle.loads(data)
    if kind == "refused":
        raise Refused(value)
    if kind == "error":
        raise AssertionError("as uid %d: %s" % (uid, value))
    return value


def run_user(uid, argv, **kwargs):
    """Starts argv as uid (a member); returns the Popen."""
    def become():
        os.setgroups([group_gid()])
        os.setresgid(uid, uid, uid)
        os.setresuid(uid, uid, uid)
    return subprocess.Popen(argv, preexec_fn=become, **kwargs)
