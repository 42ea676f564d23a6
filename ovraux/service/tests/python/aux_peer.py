"""Python peers of the auxiliary service: Debian's python3-thrift with code generated from the
contract's IDL.

  aux_peer.py client SOCKET      calls AuxServiceRpc methods and prints one line per answer
  aux_peer.py update SOCKET      starts a bases update of product "P" and asks whether it runs
  aux_peer.py receiver SOCKET    serves GUIRpc on SOCKET, prints "ready", then one line per call
                                 received, until it is terminated
  aux_peer.py calls SOCKET URL PATH
                                 calls every AuxServiceRpc method once, in the contract's order
                                 (DownloadFile of URL into PATH), and prints one line per answer;
                                 a call that raises prints "raised" and its exception"""

import os
import signal
import sys
import time

from thrift.protocol import TBinaryProtocol
from thrift.server import TServer
from thrift.transport import TSocket, TTransport

from korvelav import AuxServiceRpc, GUIRpc
from korvelav.ttypes import CustomerSupportInfo, RpcServers


def connect(path):
    socket = TSocket.TSocket(unix_socket=path)
    socket.setTimeout(30000)
    transport = TTransport.TBufferedTransport(socket)
    transport.open()
    return transport, AuxServiceRpc.Client(TBinaryProtocol.TBinaryProtocol(transport))


def run_update(path):
    transport, client = connect(path)
    client.StartUpdate("update -ProductName=P -ProductAbbreviation=ZURIZ -Server=a.example", True, False)
    print("IsUpdateRunning", client.IsUpdateRunning(), flush=True)
    transport.close()


def run_client(path):
    socket = TSocket.TSocket(unix_socket=path)
    socket.setTimeout(30000)
    transport = TTransport.TBufferedTransport(socket)
    client = AuxServiceRpc.Client(TBinaryProtocol.TBinaryProtocol(transport))
    try:
        transport.open()
        ask(client)
    except TTransport.TTransportException as failure:
        print("failed", failure.message)
        sys.exit(1)
    transport.close()


def ask(client):
    print("RegisterConnection", client.RegisterConnection(RpcServers.RPC_SERVER_GUI, "x"))
    print("IsUpdateRunning", client.IsUpdateRunning())
    print("GetUpdaterHistorySize", client.GetUpdaterHistorySize())
    info = client.GetSenderInfo(1)
    print("GetSenderInfo", info.state, info.result, info.progress, info.bytesSent, info.bytesTotal)
    print("GetPCID", client.GetPCID())


def call_all(client, url, path):
    info = CustomerSupportInfo(FirstName="Ada", LastName="Lovelace", Email="ada@example.org",
                               Description="hello", ProductId=7, license=0)

    def downloaded():
        client.DownloadFile(url, path)
        deadline = time.monotonic() + 60
        size = client.GetDownloadedSize()
        while size == 0 and time.monotonic() < deadline:
            time.sleep(0.05)
            size = client.GetDownloadedSize()
        return size

    def send_over():
        # The send of a missing file fails on its own thread; its outcome once it has ended.
        deadline = time.monotonic() + 60
        i = client.GetSenderInfo(1)
        while (i.state != 0 or i.result == 0) and time.monotonic() < deadline:
            time.sleep(0.05)
            i = client.GetSenderInfo(1)
        return (i.state, i.result, i.progress, i.bytesSent, i.bytesTotal)

    calls = [
        ("RegisterConnection 2", lambda: client.RegisterConnection(2, "x")),
        ("RegisterConnection 3", lambda: client.RegisterConnection(RpcServers.RPC_SERVER_GUI, "any text")),
        ("StartAvKernelService", client.StartAvKernelService),
        ("StopAvKernelService", client.StopAvKernelService),
        ("StartAvFirewallService", client.StartAvFirewallService),
        ("StopAvFirewallService", client.StopAvFirewallService),
        ("StartUpdate", lambda: client.StartUpdate("", False, False)),
        ("StopUpdate", client.StopUpdate),
        ("ContinueUpdate", client.ContinueUpdate),
        ("GetLastUpdateSize", client.GetLastUpdateSize),
        ("QueryUpdateStatus", client.QueryUpdateStatus),
        ("IsUpdateRunning", client.IsUpdateRunning),
        ("RebootSystem", client.RebootSystem),
        ("ShutdowsSystem", client.ShutdowsSystem),
        ("AutoRunEnable", lambda: client.AutoRunEnable(False)),
        ("StartRepair", lambda: client.StartRepair(0)),
        ("ExecuteDelayed", lambda: client.ExecuteDelayed("/bin/true", 0)),
        ("AddVirusStat", lambda: client.AddVirusStat("EICAR-Test-File")),
        ("DestroySender", lambda: client.DestroySender(1)),
        ("StartSendingFile", lambda: client.StartSendingFile("/tmp/none")),
        ("StartSendingFalse", lambda: client.StartSendingFalse("/tmp/none", "EICAR-Test-File")),
        ("StopSending", lambda: client.StopSending(1)),
        ("GetSenderInfo", send_over),
        ("GetUpdaterHistoryEntry", lambda: client.GetUpdaterHistoryEntry(0).succeeded),
        ("GetUpdaterHistorySize", client.GetUpdaterHistorySize),
        ("SendCustomerInfo", lambda: client.SendCustomerInfo(info)),
        ("CheckInternetConnection", client.CheckInternetConnection),
        ("GetNextBanner", client.GetNextBanner),
        ("GetLastUpdateTime", client.GetLastUpdateTime),
        ("ReplyBanner", lambda: client.ReplyBanner("p", "f", False, False, 1)),
        ("DownloadFile+GetDownloadedSize", downloaded),
        ("GetPCID", lambda: isinstance(client.GetPCID(), int)),
    ]
    for name, call in calls:
        try:
            print(name, call(), flush=True)
        except Exception as failure:  # noqa: BLE001 - every failure is the test's answer
            print(name, "raised", type(failure).__name__, failure, flush=True)


def run_calls(path, url, target):
    socket = TSocket.TSocket(unix_socket=path)
    socket.setTimeout(120000)
    transport = TTransport.TBufferedTransport(socket)
    client = AuxServiceRpc.Client(TBinaryProtocol.TBinaryProtocol(transport))
    transport.open()
    call_all(client, url, target)
    transport.close()


class Recorder:
    """Prints every call as its name and arguments, in the order received."""

    def __getattr__(self, name):
        def record(*args):
            print(name, *[a.packageId if hasattr(a, "packageId") else a for a in args], flush=True)
        return record


def run_receiver(path):
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server_socket = TSocket.TServerSocket(unix_socket=path)
    server = TServer.TSimpleServer(GUIRpc.Processor(Recorder()), server_socket,
                                   TTransport.TBufferedTransportFactory(),
                                   TBinaryProtocol.TBinaryProtocolFactory())
    server_socket.listen()
    server_socket.listen = lambda: None  # already listening; serve() would bind again
    print("ready", flush=True)
    server.serve()


if __name__ == "__main__":
    {"client": run_client, "update": run_update, "receiver": run_receiver, "calls": run_calls}[sys.argv[1]](*sys.argv[2:])
