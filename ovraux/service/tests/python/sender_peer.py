"""A python3-thrift peer that drives the file sends of the auxiliary service.

  sender_peer.py run SOCKET COMMAND...

Commands, each printing one line:
  file PATH            StartSendingFile              -> "id N"
  false PATH THREAT    StartSendingFalse             -> "id N"
  wait N               polls GetSenderInfo until the send is over (state 0, result not 0)
                       -> "info N STATE RESULT PROGRESS SENT TOTAL"
  sending N            polls until the send has reported bytes sent -> "sending N SENT"
  stop N / destroy N   StopSending / DestroySender   -> "stop N" / "destroy N"
  info N               GetSenderInfo                 -> "info N ..." as for wait
Polls give up after 60 s and print what they last saw.
"""

import sys
import time

from thrift.protocol import TBinaryProtocol
from thrift.transport import TSocket, TTransport

from korvelav import AuxServiceRpc


def info_line(client, number):
    i = client.GetSenderInfo(number)
    return i, f"info {number} {i.state} {i.result} {i.progress} {i.bytesSent} {i.bytesTotal}"


def poll(client, number, done):
    deadline = time.monotonic() + 60
    while True:
        i, line = info_line(client, number)
        if done(i) or time.monotonic() > deadline:
            return i, line
        time.sleep(0.02)


def main():
    socket = TSocket.TSocket(unix_socket=sys.argv[2])
    socket.setTimeout(90000)
    transport = TTransport.TBufferedTransport(socket)
    client = AuxServiceRpc.Client(TBinaryProtocol.TBinaryProtocol(transport))
    transport.open()
    words = sys.argv[3:]
    while words:
        command = words.pop(0)
        if command == "file":
            print("id", client.StartSendingFile(words.pop(0)), flush=True)
        elif command == "false":
            path, threat = words.pop(0), words.pop(0)
            print("id", client.StartSendingFalse(path, threat), flush=True)
        elif command == "wait":
            print(poll(client, int(words.pop(0)), lambda i: i.state == 0 and i.result != 0)[1], flush=True)
        elif command == "sending":
            number = int(words.pop(0))
            i, _ = poll(client, number, lambda i: i.bytesSent > 0 or (i.state == 0 and i.result != 0))
            print("sending", number, i.bytesSent, flush=True)
        elif command == "stop":
            number = int(words.pop(0))
            client.StopSending(number)
            print("stop", number, flush=True)
        elif command == "destroy":
            number = int(words.pop(0))
            client.DestroySender(number)
            print("destroy", number, flush=True)
        elif command == "info":
            print(info_line(client, int(words.pop(0)))[1], flush=True)
        else:
            print("unknown command", command, flush=True)
            sys.exit(2)
    transport.close()


if __name__ == "__main__":
    main()
