"""An independent peer of the contract: Debian's python3-thrift with code
generated from the same IDL.

  peer.py client SOCKET                calls a few ServiceRpc methods on a C++ server
  peer.py server SOCKET                serves ServiceRpc until it is terminated
  peer.py services AUX FW GUI          calls one method of each other two-way service
  peer.py events SOCKET COUNT          receives COUNT firewall events and prints them

The values match those of python_peer_test.cpp. Exits non-zero with a message
when an answer differs."""

import sys

from thrift.Thrift import TApplicationException
from thrift.protocol import TBinaryProtocol
from thrift.server import TServer
from thrift.transport import TSocket, TTransport

from korvelav import AuxServiceRpc, FireWallEvents, FireWallRpc, GUIRpc, ServiceRpc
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


def open_client(module, path):
    transport = TTransport.TBufferedTransport(TSocket.TSocket(unix_socket=path))
    transport.open()
    return module.Client(TBinaryProtocol.TBinaryProtocol(transport)), transport


def run_services(aux_path, fw_path, gui_path):
    aux, aux_transport = open_client(AuxServiceRpc, aux_path)
    expect("StartSendingFile", aux.StartSendingFile("/tmp/verdächtig.bin"), 5)
    firewall, fw_transport = open_client(FireWallRpc, fw_path)
    expect("ReadAppIcon", firewall.ReadAppIcon("/usr/bin/curl"), b"\x00\x01\x80\xff")
    gui, gui_transport = open_client(GUIRpc, gui_path)
    gui.OnFinishUpdate(-2147024891)
    for transport in (aux_transport, fw_transport, gui_transport):
        transport.close()
    print("services done")


class EventPrinter:
    def __init__(self):
        self.count = 0

    def __getattr__(self, event):
        def handle(*args):
            self.count += 1
            shown = []
            for arg in args:
                if hasattr(arg, "thrift_spec"):
                    arg = ",".join(str(v.hex() if isinstance(v, bytes) else v) for v in vars(arg).values())
                shown.append(str(arg))
            print(event, *shown, flush=True)
        return handle


def run_events(path, count):
    transport = TTransport.TBufferedTransport(TSocket.TSocket(unix_socket=path))
    transport.open()
    protocol = TBinaryProtocol.TBinaryProtocol(transport)
    printer = EventPrinter()
    processor = FireWallEvents.Processor(printer)
    while printer.count < count:
        processor.process(protocol, protocol)
    transport.close()


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "client":
        run_client(sys.argv[2])
    elif mode == "server":
        run_server(sys.argv[2])
    elif mode == "services":
        run_services(*sys.argv[2:5])
    else:
        run_events(sys.argv[2], int(sys.argv[3]))
