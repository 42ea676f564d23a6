"""Python peers of the auxiliary service: Debian's python3-thrift with code generated from the
contract's IDL.

  aux_peer.py client SOCKET      calls AuxServiceRpc methods and prints one line per answer
  aux_peer.py receiver SOCKET    serves GUIRpc on SOCKET, prints "ready", then one line per call
                                 received, until it is terminated"""

import os
import signal
import sys

from thrift.protocol import TBinaryProtocol
from thrift.server import TServer
from thrift.transport import TSocket, TTransport

from korvelav import AuxServiceRpc, GUIRpc
from korvelav.ttypes import RpcServers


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
    {"client": run_client, "receiver": run_receiver}[sys.argv[1]](sys.argv[2])
