"""The auxiliary service's side of an update run, with Debian's python3-thrift.

  update_peer.py run SOCKET THREADS CALL...

Makes the GUIRpc calls in order, each CALL a method name or NAME:INTEGER or NAME=TEXT, on
THREADS connections at once (each connection makes every call), ends each connection with a
two-way OnUpdateSize(0) so that every call before it was served, and prints "done"."""

import sys
import threading

from thrift.protocol import TBinaryProtocol
from thrift.transport import TSocket, TTransport

from korvelav import GUIRpc


def one(path, calls, failures):
    try:
        transport = TTransport.TBufferedTransport(TSocket.TSocket(unix_socket=path))
        client = GUIRpc.Client(TBinaryProtocol.TBinaryProtocol(transport))
        transport.open()
        for call in calls:
            if ":" in call:
                name, value = call.split(":", 1)
                getattr(client, name)(int(value))
            elif "=" in call:
                name, value = call.split("=", 1)
                getattr(client, name)(value)
            else:
                getattr(client, call)()
        client.OnUpdateSize(0)
        transport.close()
    except Exception as e:  # reported by the missing "done"
        failures.append(str(e))


def main():
    path, threads, calls = sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    failures = []
    workers = [threading.Thread(target=one, args=(path, calls, failures)) for _ in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    print("done" if not failures else "failed " + "; ".join(failures), flush=True)


if __name__ == "__main__":
    main()
