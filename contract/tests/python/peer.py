"""An independent peer of the contract: Debian's python3-thrift with code
generated from the same IDL.

  peer.py client SOCKET   calls a few ServiceRpc methods on a C++ server
  peer.py server SOCKET   serves ServiceRpc until it is terminated

The values match those of python_peer_test.cpp. Exits non-zero with a message
when an answer differs."""

import sys

from thrift.Thrift import TApplicationException
from thrift.protocol import TBinaryProtocol
from thrift.server import TServer
from thrift.transport import TSocket, TTransport

from korvelav import ServiceRpc
from korvelav.constants import ACTIVE_THREATS_COLLECTION_ID
from korvelav.ttypes import (CollectionDelta, DevChangeInfo, OperationFailed, OptionID, StatItems,
                             TaskInfo, TaskStatistics)

TEXT = "Grüße ✓"


def expect(what, got, wanted):
    if got != wanted:
        sys.exit("%s: got %r, wanted %r" % (what, got, wanted))


def run_client(path):
    socket = TSocket.TSocket(unix_socket=path)
    transport = TTransport.TBufferedTransport(socket)
    client = ServiceRpc.Client(TBinaryProtocol.TBinaryProtocol(transport))
    transport.open()

    expect("GetOption", client.GetOption(OptionID.ProxyHost), TEXT)
    info = client.GetTaskInfo(45)
    expect("GetTaskInfo.nowProcessing", info.nowProcessing, "/srv/daten/größe.bin")
    expect("GetTaskInfo.statistics", info.statistics.filesScanned, 10)
    expect("CreateActionPerformer", client.CreateActionPerformer({5: 2, -3: 4}, ACTIVE_THREATS_COLLECTION_ID), -1)
    client.SetSkipItemsNames(["adware", "Schädling"])
    try:
        client.StartTask(99)
        sys.exit("StartTask: no OperationFailed")
    except OperationFailed as failure:
        expect("OperationFailed.code", failure.code, 2)
        expect("OperationFailed.description", failure.description, "Task not found")
    try:
        client.GetStatValue(StatItems.STAT_TASKS_CREATED)
        sys.exit("GetStatValue: no TApplicationException")
    except TApplicationException as failure:
        expect("TApplicationException.type", failure.type, TApplicationException.UNKNOWN)
    try:
        client.GetOption(42)
        sys.exit("GetOption(42): no OperationFailed")
    except OperationFailed as failure:
        expect("OperationFailed.description", failure.description, "Settings error: Invalid identifier #ZZZ")
    transport.close()
    print("client done")


class Handler:
    def GetOption(self, option):
        if option != OptionID.ProxyHost:
            raise OperationFailed(code=0, description="Settings error: Invalid identifier #ZZZ")
        return TEXT

    def GetTaskInfo(self, task):
        return TaskInfo(state=1, result=0, nowProcessing="/srv/daten/größe.bin", progress=task, timeElapsed=60,
                        timeLeft=0, startTime=1767139200, statistics=TaskStatistics(10, 1, 0, 0, 2), taskType=3)

    def GetCollectionDelta(self, collection, snapshot):
        return CollectionDelta(snapshot=snapshot + 3, changeList={5: True, -3: False, 2: True})

    def GetRunningTasks(self):
        return [7, 3, 12]

    def StartTask(self, task):
        raise OperationFailed(code=2, description="Task not found")

    def GetDeviceListChanged(self):
        return DevChangeInfo(deviceId=9, deviceName="/media/usb0", deviceLabel="STICK", size=1024, available=512,
                             statusMode=0, alertStr="")


def run_server(path):
    server = TServer.TSimpleServer(ServiceRpc.Processor(Handler()), TSocket.TServerSocket(unix_socket=path),
                                   TTransport.TBufferedTransportFactory(), TBinaryProtocol.TBinaryProtocolFactory())
    server.serverTransport.listen()
    server.serverTransport.listen = lambda: None  # already listening when "ready" is printed
    print("ready", flush=True)
    server.serve()


if __name__ == "__main__":
    mode, path = sys.argv[1], sys.argv[2]
    run_client(path) if mode == "client" else run_server(path)
