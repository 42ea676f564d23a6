"""Tasks over the core pipe, from an independent client: a custom scan of a fixture tree followed
to its end, its threats, pause, resume and stop of a second scan, unknown task ids, a quarantine
and restore through the performers, and a peer of another uid that is refused at the door."""

import os
import socket
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tests/e2e"))

import harness  # noqa: E402

ACTIVE_THREATS = 0x4000000000000001
QUARANTINE = 0x4000000000000002


def scan_a_fixture_tree(client, service, checks):
    tree = service.path("scan")
    os.makedirs(os.path.join(tree, "sub/deep"))
    with open(os.path.join(tree, "clean.txt"), "w") as out:
        out.write("nothing to see")
    infected = [os.path.join(tree, "sub/one.com"), os.path.join(tree, "sub/deep/two.com")]
    for path in infected:
        with open(path, "wb") as out:
            out.write(harness.eicar())

    task = client.CreateCustomScanner([tree])
    checks.true("a custom scan gets an id", task > 0)
    checks.equal("a new scan is idle", client.GetTaskInfo(task).state, 0)
    client.StartTask(task)
    info = harness.wait_task_end(client, task)
    checks.equal("scan result", info.result, 1)
    checks.equal("scan type", info.taskType, 3)
    checks.equal("files found", info.statistics.filesFound, 2)
    checks.true("files scanned", info.statistics.filesScanned >= 3)
    checks.equal("progress at the end", info.progress, 100)
    checks.equal("threats of the task", client.GetTaskThreatsCount(task), 2)

    delta = client.GetCollectionDelta(task, 0)
    found = {}
    for key, present in delta.changeList.items():
        checks.true("threat %d listed as present" % key, present)
        entry = client.GetThreatEntry(task, key)
        found[entry.path] = entry
    checks.equal("threat paths", sorted(found), sorted(infected))
    for entry in found.values():
        checks.equal("threat name", entry.name, "EICAR-Test-File")
        checks.equal("action mask of a task threat", entry.actionMask, 6)
    checks.equal("a second delta from the last snapshot", client.GetCollectionDelta(task, delta.snapshot).changeList, {})
    return task, found


def pause_resume_and_stop(client, service, checks):
    tree = service.path("big")
    for i in range(40):
        folder = os.path.join(tree, "d%02d" % i)
        os.makedirs(folder)
        for j in range(200):
            with open(os.path.join(folder, "f%03d" % j), "w") as out:
                out.write("file %d %d\n" % (i, j) * 50)

    task = client.CreateCustomScanner([tree])
    client.StartTask(task)
    client.PauseTask(task)
    harness.wait_state(client, task, 2)
    checks.true("a paused task is listed as running", task in client.GetRunningTasks())
    paused = client.GetTaskInfo(task).statistics.filesScanned
    client.StartTask(task)  # not idle: no second run
    checks.equal("StartTask on a paused task leaves it paused", client.GetTaskInfo(task).state, 2)
    checks.equal("a paused task scans nothing", client.GetTaskInfo(task).statistics.filesScanned, paused)
    client.ResumeTask(task)
    client.PauseTask(task)
    harness.wait_state(client, task, 2)
    client.StopTask(task)
    info = harness.wait_task_end(client, task)
    checks.equal("a stopped scan ends with result 2", info.result, 2)
    checks.true("a stopped scan is not listed as running", task not in client.GetRunningTasks())
    # A task that has ended is not run a second time by StartTask.
    client.StartTask(task)
    checks.equal("StartTask on an ended task", client.GetTaskInfo(task).state, 0)


def unknown_ids(client, checks):
    for name, call in [("StartTask", lambda: client.StartTask(987654)),
                       ("StopTask", lambda: client.StopTask(0)),
                       ("PauseTask", lambda: client.PauseTask(-1)),
                       ("ResumeTask", lambda: client.ResumeTask(987654)),
                       ("GetTaskInfo", lambda: client.GetTaskInfo(987654)),
                       ("GetTaskThreatsCount", lambda: client.GetTaskThreatsCount(987654))]:
        checks.fails(name + " of an unknown id", call, 2, "Task not found")
    checks.equal("performer over an unknown task", client.CreateActionPerformer({1: 4}, 987654), -1)


def quarantine_and_restore(client, checks, scan, threats):
    path = sorted(threats)[0]
    with open(path, "rb") as f:
        original = f.read()
    os.chmod(path, 0o751)
    performer = client.CreateActionPerformer({threats[path].id: 4}, scan)
    client.StartTask(performer)
    info = harness.wait_task_end(client, performer)
    checks.equal("performer result", info.result, 1)
    checks.equal("performer type", info.taskType, 4)
    checks.true("the quarantined file is gone", not os.path.exists(path))
    entries = [k for k, present in client.GetCollectionDelta(QUARANTINE, 0).changeList.items() if present]
    checks.equal("quarantine entries", len(entries), 1)
    if len(entries) != 1:
        return
    entry = client.GetQuarantineEntry(entries[0])
    checks.equal("quarantine entry path", entry.path, path)
    checks.equal("quarantine entry name", entry.name, "EICAR-Test-File")
    checks.equal("quarantine entry action mask", entry.actionMask, 10)

    restore = client.CreateQuarantinePerformer({entries[0]: 8})
    client.StartTask(restore)
    checks.equal("restore result", harness.wait_task_end(client, restore).result, 1)
    with open(path, "rb") as f:
        checks.equal("restored bytes", f.read(), original)
    checks.equal("restored mode", os.stat(path).st_mode & 0o7777, 0o751)
    checks.fails("the restored entry is gone", lambda: client.GetQuarantineEntry(entries[0]), 2, "Unknown entry id")


def refused_peer(service, checks):
    if os.geteuid() != 0:
        print("skipped: a peer of another uid needs root")
        return
    # "refused": the connect itself failed; "closed": the server ended the connection unanswered.
    probe = ("import socket,sys\n"
             "s=socket.socket(socket.AF_UNIX,socket.SOCK_STREAM)\n"
             "try:\n"
             " s.connect(sys.argv[1])\n"
             "except OSError as e:\n"
             " print('refused', e.errno); sys.exit()\n"
             "try:\n"
             " s.settimeout(10)\n"
             " s.sendall(b'\\x80\\x01\\x00\\x01\\x00\\x00\\x00\\x0fGetRunningTasks\\x00\\x00\\x00\\x01\\x00')\n"
             " print('answered' if s.recv(1) else 'closed')\n"
             "except (ConnectionResetError, BrokenPipeError):\n"
             " print('closed')\n")

    def become_nobody():
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)

    def probe_as_nobody():
        return subprocess.run([sys.executable, "-c", probe, service.socket_path], capture_output=True, text=True,
                              preexec_fn=become_nobody, timeout=30).stdout.strip()

    own = subprocess.run([sys.executable, "-c", probe, service.socket_path], capture_output=True, text=True,
                         timeout=30).stdout.strip()
    checks.equal("the probe's own call is answered for root", own, "answered")
    got = probe_as_nobody()
    checks.true("a peer of another uid cannot reach the socket (%s)" % got, got.startswith("refused"))
    # Even with the socket opened to everybody, the server itself turns the peer away.
    os.chmod(os.path.dirname(service.socket_path), 0o755)
    os.chmod(service.socket_path, 0o666)
    got = probe_as_nobody()
    checks.equal("a peer of another uid outside the product group is closed unanswered", got, "closed")


def main():
    args = harness.arguments()
    checks = harness.Checks()
    service = harness.DebugService(args)
    called = set()
    try:
        client, transport = harness.connect(service, called)
        scan, threats = scan_a_fixture_tree(client, service, checks)
        pause_resume_and_stop(client, service, checks)
        unknown_ids(client, checks)
        quarantine_and_restore(client, checks, scan, threats)
        refused_peer(service, checks)
        transport.close()
    finally:
        service.stop()
    print("called:", " ".join(sorted(called)))
    checks.finish()


if __name__ == "__main__":
    main()
