"""Hostile bytes at the core socket: malformed headers, huge lengths, deep nesting, unknown methods,
wrong message types, truncated frames and a bounded run of random and mutated messages. The service
must refuse what it cannot read at once (without waiting for bytes a length promised), answer what
it can, keep serving, and end the run holding no more memory, descriptors or threads than a set
bound above where it started."""

import random
import socket
import struct
import time

from thrift.Thrift import TApplicationException, TMessageType, TType
from thrift.protocol import TBinaryProtocol
from thrift.transport import TTransport

import harness
from harness import OperationFailed, ServiceRpc

SEED = 20261231
RANDOM_MESSAGES = 3000       # messages of the random phase
RANDOM_SECONDS = 45          # and the most time it may take
RSS_BOUND_KB = 64 * 1024     # growth of the resident set allowed over the run
FD_SLACK = 4                 # descriptors the service may hold beyond its count before the run
REFUSE_SECONDS = 10          # a refusal must come within this, with no more bytes sent
WORKERS = 4                  # connections at once; fewer than the server's workers

VERSION_1 = 0x80010000

# Calls that only read; the random phase mutates these and never their method names, so no
# mutation can start a scan, change an option or act on a file.
READ_ONLY_CALLS = [
    ("QueryInformation", lambda r: ServiceRpc.QueryInformation_args(id=r.choice([1, 2, 3, 99]))),
    ("GetOption", lambda r: ServiceRpc.GetOption_args(id=r.choice([3, 9, 10, 15, 42]))),
    ("ValidateOption", lambda r: ServiceRpc.ValidateOption_args(id=11, value=str(r.randint(-5, 70000)))),
    ("GetTaskInfo", lambda r: ServiceRpc.GetTaskInfo_args(task=r.randint(-2, 50))),
    ("GetRunningTasks", lambda r: ServiceRpc.GetRunningTasks_args()),
    ("GetTaskThreatsCount", lambda r: ServiceRpc.GetTaskThreatsCount_args(task=r.randint(-2, 50))),
    ("GetCollectionDelta", lambda r: ServiceRpc.GetCollectionDelta_args(
        collectionId=r.choice([harness.ACTIVE_THREATS, harness.QUARANTINE, harness.HISTORY, 7, -1]),
        snapshotId=r.randint(-1, 10))),
    ("GetQuarantineEntry", lambda r: ServiceRpc.GetQuarantineEntry_args(id=r.randint(-1, 10))),
    ("GetThreatEntry", lambda r: ServiceRpc.GetThreatEntry_args(collectionId=harness.ACTIVE_THREATS,
                                                                id=r.randint(-1, 10))),
    ("GetSkipList", lambda r: ServiceRpc.GetSkipList_args()),
    ("GetHistoryStatistics", lambda r: ServiceRpc.GetHistoryStatistics_args()),
    ("GetFeatureStatus", lambda r: ServiceRpc.GetFeatureStatus_args(id=r.choice([1, 2, 4, 5, 77]))),
    ("GetStatValue", lambda r: ServiceRpc.GetStatValue_args(id=r.choice([0, 3, 4, 1000]))),
    ("GetDefaultAction", lambda r: ServiceRpc.GetDefaultAction_args(type=r.randint(0, 3))),
    ("GetMailNotification", lambda r: ServiceRpc.GetMailNotification_args()),
    ("GetDeviceListChanged", lambda r: ServiceRpc.GetDeviceListChanged_args()),
]

SERVICE_METHODS = {name[:-len("_args")] for name in dir(ServiceRpc) if name.endswith("_args")}


def message(name, args=None, mtype=TMessageType.CALL, seqid=1):
    buf = TTransport.TMemoryBuffer()
    proto = TBinaryProtocol.TBinaryProtocol(buf)
    proto.writeMessageBegin(name, mtype, seqid)
    if args is None:
        proto.writeStructBegin("args")
        proto.writeFieldStop()
        proto.writeStructEnd()
    else:
        args.write(proto)
    proto.writeMessageEnd()
    return buf.getvalue()


def header(name, mtype=TMessageType.CALL, seqid=1):
    encoded = name.encode() if isinstance(name, str) else name
    return struct.pack("!II", VERSION_1 | mtype, len(encoded)) + encoded + struct.pack("!i", seqid)


def field(ftype, fid):
    return struct.pack("!bh", ftype, fid)


STOP = b"\x00"


def connect(path, timeout):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(timeout)
    sock.connect(path)
    return sock


def drain(sock, timeout):
    """Reads until the peer closes or `timeout` passes with nothing new: (bytes, closed)."""
    sock.settimeout(timeout)
    data = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            return data, False
        except (ConnectionResetError, BrokenPipeError):
            return data, True
        if not chunk:
            return data, True
        data += chunk


def send_quietly(sock, data):
    try:
        sock.sendall(data)
        return True
    except (BrokenPipeError, ConnectionResetError, socket.timeout):
        return False


class ReplyReader:
    """Reads one reply from a raw socket with the binary protocol."""

    def __init__(self, sock):
        self.proto = TBinaryProtocol.TBinaryProtocol(TTransport.TBufferedTransport(_SocketTransport(sock)))

    def read(self):
        name, mtype, seqid = self.proto.readMessageBegin()
        if mtype == TMessageType.EXCEPTION:
            failure = TApplicationException()
            failure.read(self.proto)
            self.proto.readMessageEnd()
            return name, mtype, seqid, failure
        self.proto.skip(TType.STRUCT)
        self.proto.readMessageEnd()
        return name, mtype, seqid, None


class _SocketTransport(TTransport.TTransportBase):
    def __init__(self, sock):
        self.sock = sock

    def isOpen(self):
        return True

    def read(self, size):
        data = self.sock.recv(size)
        if not data:
            raise TTransport.TTransportException(TTransport.TTransportException.END_OF_FILE, "closed")
        return data

    def write(self, data):
        self.sock.sendall(data)

    def flush(self):
        pass


def mutate(rng, data, protect):
    """One random change of `data` that leaves its first `protect` bytes (the header up to and with
    the method name) alone."""
    data = bytearray(data)
    body = max(len(data) - protect, 0)
    kind = rng.randrange(7)
    pos = protect + (rng.randrange(body) if body else 0)
    if kind == 0 and body:                      # flip bits
        data[pos] ^= 1 << rng.randrange(8)
    elif kind == 1 and body:                    # set a byte to an edge value
        data[pos] = rng.choice([0x00, 0x01, 0x7F, 0x80, 0xFF])
    elif kind == 2 and body >= 4:               # write a length-like word
        pos = protect + rng.randrange(body - 3)
        data[pos:pos + 4] = struct.pack("!i", rng.choice([-1, -0x80000000, 0x7FFFFFFF, 0x10000000, 1 << 24,
                                                           rng.randrange(1 << 31)]))
    elif kind == 3:                             # insert random bytes
        data[pos:pos] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
    elif kind == 4 and body:                    # delete a run
        del data[pos:pos + rng.randint(1, 8)]
    elif kind == 5 and body:                    # repeat a run
        run = bytes(data[pos:pos + rng.randint(1, 32)])
        data[pos:pos] = run * rng.randint(1, 8)
    else:                                       # truncate
        del data[pos:]
    return bytes(data)


def random_name(rng):
    while True:
        n = rng.randint(0, 40)
        name = bytes(rng.randrange(256) for _ in range(n))
        try:
            if name.decode() in SERVICE_METHODS:
                continue
        except UnicodeDecodeError:
            pass
        return name


class BadInputTest(harness.ServiceTest):
    def setUp(self):
        super().setUp()
        self.pid = self.start()
        self.path = self.service.socket_path

    def assertServing(self, why):
        """A fresh client still gets a contract answer from the same process."""
        self.assertEqual(self.service.pid(), self.pid, "%s: the service restarted" % why)
        self.assertTrue(self.service.alive(self.pid), "%s: the service died\n%s" % (why, self.service.logs()))
        with self.service.client(timeout=10) as client:
            try:
                tasks = client.GetRunningTasks()
                self.assertIsInstance(tasks, list)
            except OperationFailed:
                pass  # an answer of the contract all the same

    def assertRefusedAtOnce(self, data, what):
        """Sends data and nothing more: the service must close the connection or answer, not wait
        for the bytes that a length in data promised."""
        sock = connect(self.path, REFUSE_SECONDS)
        try:
            send_quietly(sock, data)
            reply, closed = drain(sock, REFUSE_SECONDS)
            self.assertTrue(closed or reply, "%s: the service waited for more bytes" % what)
        finally:
            sock.close()

    def test_hostile_headers_and_lengths_are_refused_at_once(self):
        scanner = header("CreateCustomScanner")
        performer = header("CreateActionPerformer")
        cases = [
            ("wrong protocol version", struct.pack("!II", 0x80020001, 4) + b"Ping" + struct.pack("!i", 1)),
            ("negative name length", struct.pack("!II", VERSION_1 | 1, 0xFFFFFFF0)),
            ("huge name length, strict", struct.pack("!II", VERSION_1 | 1, 0x7FFFFFFF)),
            ("huge name length, old header", struct.pack("!i", 0x7FFFFFFF) + b"GetRunningTasks"),
            ("huge string", scanner + field(TType.LIST, 1) + struct.pack("!bi", TType.STRING, 1)
             + struct.pack("!i", 0x7FFFFFF0)),
            ("string past the string limit", scanner + field(TType.LIST, 1) + struct.pack("!bi", TType.STRING, 1)
             + struct.pack("!i", 64 << 20)),
            ("negative string length", scanner + field(TType.LIST, 1) + struct.pack("!bi", TType.STRING, 1)
             + struct.pack("!i", -7)),
            ("huge list", scanner + field(TType.LIST, 1) + struct.pack("!bi", TType.STRING, 0x7FFFFFFF)),
            # A list past the core pipe's own 65,536 entries is read and answered (the handler
            # test covers it); past the protocol's limit the header alone is refused.
            ("list past the protocol's entry limit", scanner + field(TType.LIST, 1)
             + struct.pack("!bi", TType.STRING, (1 << 20) + 1)),
            ("negative list size", scanner + field(TType.LIST, 1) + struct.pack("!bi", TType.STRING, -1)),
            ("huge map", performer + field(TType.MAP, 1) + struct.pack("!bbi", TType.I64, TType.I32, 0x7FFFFFFF)),
            ("huge skipped list", header("GetRunningTasks") + field(TType.LIST, 9)
             + struct.pack("!bi", TType.I64, 0x40000000)),
            ("nesting past the depth limit", header("GetRunningTasks")
             + (field(TType.STRUCT, 1)) * 100000),
            ("unknown field type", header("GetRunningTasks") + field(0x55, 1) + b"\x00" * 16),
        ]
        for what, data in cases:
            with self.subTest(what):
                self.assertRefusedAtOnce(data, what)
        self.assertServing("after the hostile headers")

    def test_unknown_methods_and_wrong_types_are_answered_and_the_connection_kept(self):
        cases = [
            ("unknown method", message("NoSuchMethod"), TApplicationException.UNKNOWN_METHOD),
            ("empty method name", message(""), TApplicationException.UNKNOWN_METHOD),
            ("method of another service", message("EnableFirewall"), TApplicationException.UNKNOWN_METHOD),
            ("reply sent as a call", message("GetRunningTasks", mtype=TMessageType.REPLY),
             TApplicationException.INVALID_MESSAGE_TYPE),
            ("exception sent as a call", message("GetRunningTasks", mtype=TMessageType.EXCEPTION),
             TApplicationException.INVALID_MESSAGE_TYPE),
            ("unknown message type", message("GetRunningTasks", mtype=7), TApplicationException.INVALID_MESSAGE_TYPE),
        ]
        for what, data, expected in cases:
            with self.subTest(what):
                sock = connect(self.path, 10)
                try:
                    sock.sendall(data)
                    name, mtype, seqid, failure = ReplyReader(sock).read()
                    self.assertEqual(mtype, TMessageType.EXCEPTION, what)
                    self.assertEqual(failure.type, expected, "%s: %s" % (what, failure.message))
                    self.assertEqual(seqid, 1)
                    # The same connection serves the next call.
                    sock.sendall(message("GetRunningTasks", seqid=2))
                    name, mtype, seqid, failure = ReplyReader(sock).read()
                    self.assertEqual((name, seqid), ("GetRunningTasks", 2), what)
                finally:
                    sock.close()
        # A one-way message for a two-way method is served as the generated dispatch does (with or
        # without a reply); the connection goes on to the next call.
        sock = connect(self.path, 10)
        try:
            sock.sendall(message("GetRunningTasks", mtype=TMessageType.ONEWAY, seqid=5)
                         + message("GetRunningTasks", seqid=6))
            reader = ReplyReader(sock)
            name, mtype, seqid, _ = reader.read()
            if seqid == 5:
                name, mtype, seqid, _ = reader.read()
            self.assertEqual((name, seqid), ("GetRunningTasks", 6))
        finally:
            sock.close()
        self.assertServing("after the unknown methods")

    def test_truncated_frames_leave_nothing_behind(self):
        whole = message("GetCollectionDelta", ServiceRpc.GetCollectionDelta_args(harness.ACTIVE_THREATS, 0))
        baseline = self.service.open_fds()
        for cut in range(len(whole)):
            sock = connect(self.path, 10)
            send_quietly(sock, whole[:cut])
            sock.close()
        # Half a message on a connection that stays open holds one worker, not the service.
        held = connect(self.path, 10)
        held.sendall(whole[: len(whole) // 2])
        try:
            self.assertServing("while a truncated message waits")
        finally:
            held.close()
        harness.wait_until(lambda: self.service.open_fds() <= baseline + FD_SLACK, 20,
                           "the truncated connections to be let go")
        self.assertServing("after the truncated frames")

    def test_random_and_mutated_messages(self):
        rng = random.Random(SEED)
        # Warm up with valid calls so that lazily made pools and caches exist before the baseline.
        for name, make in READ_ONLY_CALLS:
            sock = connect(self.path, 10)
            sock.sendall(message(name, make(rng)))
            drain(sock, 0.3)
            sock.close()
        self.assertServing("after the warm-up")
        rss0, fds0, threads0 = self.service.rss_kb(), self.service.open_fds(), self.service.threads()

        sent = closed_early = 0
        end = time.monotonic() + RANDOM_SECONDS
        peak = rss0
        connections = []
        while sent < RANDOM_MESSAGES and time.monotonic() < end:
            # A connection carries one to four messages: valid ones, mutated ones, garbage.
            sock = connect(self.path, 5)
            connections.append(sock)
            for _ in range(rng.randint(1, 4)):
                choice = rng.random()
                if choice < 0.15:
                    data = bytes(rng.randrange(256) for _ in range(rng.randint(1, 64)))
                elif choice < 0.30:
                    data = header(random_name(rng), seqid=rng.randrange(1 << 31)) + bytes(
                        rng.randrange(256) for _ in range(rng.randint(0, 24)))
                elif choice < 0.40:
                    data = header(random_name(rng), mtype=rng.randint(1, 4)) + STOP
                else:
                    name, make = rng.choice(READ_ONLY_CALLS)
                    valid = message(name, make(rng), mtype=rng.choice([1, 1, 1, 1, 2, 3, 4]))
                    protect = 8 + len(name)
                    data = valid
                    for _ in range(rng.randint(1, 3)):
                        data = mutate(rng, data, protect)
                sent += 1
                if not send_quietly(sock, data):
                    closed_early += 1
                    break
            # Read what comes back for a moment; leave a few connections open across iterations.
            drain(sock, 0.02)
            if len(connections) >= WORKERS or rng.random() < 0.7:
                for c in connections:
                    c.close()
                connections = []
            if sent % 250 < 4:
                self.assertTrue(self.service.alive(self.pid), "died after %d messages\n%s"
                                % (sent, self.service.logs()))
                peak = max(peak, self.service.rss_kb())
        for c in connections:
            c.close()

        self.assertGreater(sent, 100, "the run sent too little to mean anything")
        self.assertServing("after %d random messages" % sent)
        harness.wait_until(lambda: self.service.open_fds() <= fds0 + FD_SLACK, 20,
                           "descriptors back near %d (now %d)" % (fds0, self.service.open_fds()))
        harness.wait_until(lambda: self.service.threads() <= threads0 + 2, 20,
                           "threads back near %d (now %d)" % (threads0, self.service.threads()))
        rss1 = self.service.rss_kb()
        print("bad input: %d messages (%d on closed connections), VmRSS %d kB -> %d kB (peak %d kB)"
              % (sent, closed_early, rss0, rss1, peak))
        self.assertLess(rss1 - rss0, RSS_BOUND_KB, "resident set grew from %d kB to %d kB" % (rss0, rss1))


if __name__ == "__main__":
    harness.main()
