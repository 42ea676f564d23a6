"""A GUIRpc client with Debian's python3-thrift, as the auxiliary service would be.

  gui_client.py calls SOCKET          calls every method once with the values of guirpc_test.cpp
  gui_client.py hold SOCKET GO        OnUpdateSize(1), prints "ready", waits for the file GO,
                                      then OnUpdateSize(3) on the same connection
  gui_client.py one SOCKET            OnUpdateSize(2)
  gui_client.py try SOCKET            prints "served" when OnStartUpdate is answered, else "refused"

Prints "done" at the end of a run that was served."""

import os
import sys
import time

from thrift.protocol import TBinaryProtocol
from thrift.transport import TSocket, TTransport

from korvelav import GUIRpc
from korvelav.ttypes import BannerInfo


def connect(path):
    transport = TTransport.TBufferedTransport(TSocket.TSocket(unix_socket=path))
    client = GUIRpc.Client(TBinaryProtocol.TBinaryProtocol(transport))
    transport.open()
    return transport, client


def calls(client):
    client.OnStartUpdate()
    client.OnUpdateSize(123456)
    client.OnStartDownload()
    client.OnDownloadProgress(42)
    client.OnFinishDownload()
    client.OnFinishUpdate(-7)
    client.OnFailed(-19)
    client.OnUpToDate()
    client.OnVersion("")
    client.OnVersion("5.0.1 Grüße")
    client.OnRepairProcess(77)
    client.OnStartScript()
    client.OnScriptProgress(55)
    client.OnFinishScript()
    client.OnExecuteError(-2147483648)
    client.OnBanner(BannerInfo())
    client.OnNewAvUpdateTime(0x123456789ABCDEF0)
    client.OnNewAvUpdateTime(-1)
    # A two-way call last: its answer means every one-way call before it was read.
    client.OnStartUpdate()


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "try":
        try:
            transport, client = connect(path)
            client.OnStartUpdate()
            print("served", flush=True)
        except Exception:
            print("refused", flush=True)
        return
    transport, client = connect(path)
    if mode == "calls":
        calls(client)
    elif mode == "one":
        client.OnUpdateSize(2)
    elif mode == "hold":
        client.OnUpdateSize(1)
        print("ready", flush=True)
        deadline = time.monotonic() + 60
        while not os.path.exists(sys.argv[3]):
            if time.monotonic() > deadline:
                sys.exit("no go file")
            time.sleep(0.01)
        client.OnUpdateSize(3)
    transport.close()
    print("done", flush=True)


main()
