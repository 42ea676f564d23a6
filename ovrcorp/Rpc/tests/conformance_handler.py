"""Every ServiceRpc method against the core service, from an independent client, table by table:
options, collections, notifications, skip list, counters, information, features, devices and
tasks. Lists the methods it called and fails when one of the service's methods was not."""

import glob
import os
import threading
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tests/e2e"))

import harness  # noqa: E402

ACTIVE_THREATS = 0x4000000000000001
QUARANTINE = 0x4000000000000002
RESERVED = 0x4000000000000003
SETTINGS = 0x4000000000000004
FEATURES = 0x4000000000000005
TASKS = 0x4000000000000006
HISTORY = 0x4000000000000007

OPTION_DEFAULTS = {
    15: "0",  # off in these runs (set before the start): the monitor would check the whole machine
    6: "1", 16: "128", 4: "3", 5: "1", 7: "1", 9: "1", 3: "1", 8: "0", 10: "", 11: "0", 12: "", 13: "",
    14: "0", 17: "", 18: "1", 19: "0", 20: "1", 501: "1", 502: "1", 503: "1", 504: "1", 505: "1", 506: "1",
    507: "1", 102: "", 21: "0",
}
INVALID_ID = "Settings error: Invalid identifier #ZZZ"
VALIDATION = "Settings error: Value #ZZZ validation failed"


def options(client, checks, service):
    for option, value in OPTION_DEFAULTS.items():
        checks.equal("default of option %d" % option, client.GetOption(option), value)
    for option in (1, 2, 22, 100, 101, 500):
        checks.fails("GetOption(%d)" % option, lambda: client.GetOption(option), 0, INVALID_ID)
    checks.fails("SetOption of an unknown id", lambda: client.SetOption(1, "1"), 0, INVALID_ID)
    checks.fails("ResetOption of an unknown id", lambda: client.ResetOption(2), 0, INVALID_ID)
    checks.fails("ValidateOption of an unknown id", lambda: client.ValidateOption(22, "1"), 0, INVALID_ID)

    for option, text, valid in [(11, "65535", True), (11, "70000", False), (11, "-1", False), (14, "1", True),
                                (14, "2", False), (14, "x", False), (10, "any text", True), (16, "0129", True)]:
        checks.equal("ValidateOption(%d, %r)" % (option, text), client.ValidateOption(option, text), valid)

    client.SetOption(11, "8080")
    checks.equal("option 11 set", client.GetOption(11), "8080")
    checks.fails("SetOption(11) out of range", lambda: client.SetOption(11, "70000"), 0, VALIDATION)
    checks.equal("option 11 kept after a refused value", client.GetOption(11), "8080")
    checks.fails("SetOption(16) not a number", lambda: client.SetOption(16, "abc"), 0, VALIDATION)
    client.SetOption(16, "0129")
    checks.equal("option 16 from a padded number", client.GetOption(16), "129")
    client.ResetOption(16)
    checks.equal("option 16 after reset", client.GetOption(16), "128")
    client.SetOption(10, "proxy.example")
    client.SetOption(10, "")
    checks.equal("option 10 emptied", client.GetOption(10), "")

    # The firewall mode takes 0 or 1 only, refused before anything changes.
    for text in ("2", "-1", "abc", ""):
        checks.fails("SetOption(19, %r)" % text, lambda: client.SetOption(19, text), 2, "Invalid firewall mode")
    checks.equal("option 19 after refused values", client.GetOption(19), "0")
    client.SetOption(19, "1")
    checks.equal("option 19 set", client.GetOption(19), "1")
    client.SetOption(19, "0")

    # The proxy password never comes back, and its placeholder changes nothing.
    secret = "s3cret-Pa55"
    client.SetOption(13, secret)
    placeholder = client.GetOption(13)
    checks.true("GetOption(13) hides the password", placeholder != secret and placeholder != "")
    client.SetOption(13, placeholder)
    checks.equal("the placeholder leaves the password", client.GetOption(13), placeholder)
    checks.true("ValidateOption(13)", client.ValidateOption(13, "other"))
    return secret


def collections(client, checks):
    checks.fails("delta of the reserved id", lambda: client.GetCollectionDelta(RESERVED, 0), 2, "Unknown collection id")
    checks.fails("delta of an unknown task", lambda: client.GetCollectionDelta(987654, 0), 2, "Unknown collection id")
    for collection in (ACTIVE_THREATS, QUARANTINE, SETTINGS, FEATURES, TASKS, HISTORY):
        delta = client.GetCollectionDelta(collection, 0)
        again = client.GetCollectionDelta(collection, delta.snapshot)
        checks.equal("delta %x from its own snapshot" % collection, again.changeList, {})
        checks.equal("snapshot %x is stable" % collection, again.snapshot, delta.snapshot)
        later = client.GetCollectionDelta(collection, delta.snapshot + 100)
        checks.equal("delta %x from a later snapshot" % collection, later.changeList, {})

    before = client.GetCollectionDelta(SETTINGS, 0).snapshot
    client.SetOption(8, "1")
    delta = client.GetCollectionDelta(SETTINGS, before)
    checks.equal("settings delta after a set", delta.changeList, {8: True})
    checks.true("settings snapshot grows", delta.snapshot > before)
    client.ResetOption(8)
    checks.equal("a reset is not a settings change", client.GetCollectionDelta(SETTINGS, delta.snapshot).changeList, {})

    for collection in (QUARANTINE, SETTINGS, FEATURES, TASKS, RESERVED):
        checks.fails("threat entry of %x" % collection, lambda: client.GetThreatEntry(collection, 0), 2,
                     "Unknown entry id")
    checks.fails("history entry -1", lambda: client.GetThreatEntry(HISTORY, -1), 2, "Unknown entry id")
    checks.fails("unknown active threat", lambda: client.GetThreatEntry(ACTIVE_THREATS, 987654), 2, "Unknown entry id")
    checks.fails("unknown quarantine entry", lambda: client.GetQuarantineEntry(987654), 2, "Unknown entry id")
    domain = client.GetDomainEntry(5)
    checks.equal("domain entry", (domain.id, domain.domain, domain.isBlocked), (0, "", False))
    client.BlockDomain("example.org", True)


def notifications(client, checks):
    notification = client.GetThreatNotification()
    checks.equal("no threat notification queued", notification.id, 0)
    client.ReplyThreatNotification(12345, 2)  # not at the front: nothing happens
    checks.equal("still nothing queued", client.GetThreatNotification().id, 0)
    checks.equal("no mail notification", client.GetMailNotification().isValid, False)
    client.SetDefaultAction(0, 4)
    for kind in (0, 1, 7):
        checks.equal("GetDefaultAction(%d)" % kind, client.GetDefaultAction(kind), 2)
    checks.equal("incompatible applications", client.GetIncompatibleApplications(), [])


def skip_list(client, checks, service):
    checks.equal("empty skip list", client.GetSkipList(), [])
    path = service.path("skipped.bin")
    with open(path, "w") as out:
        out.write("x")
    first = client.AddSkipItem(path, False, False)
    checks.true("an added item gets an id", first > 0)
    checks.equal("the same path again", client.AddSkipItem(path, False, False), -1)
    items = client.GetSkipList()
    checks.equal("one item listed", [(i.id, i.filename_path, i.isrecursive, i.isfolder) for i in items],
                 [(first, path, False, False)])
    folder = client.AddSkipItem(service.path("skipdir"), True, True)
    checks.equal("a folder item", [i.isfolder for i in client.GetSkipList() if i.id == folder], [True])
    client.RemoveSkipItem(first)
    client.RemoveSkipItem(987654)
    checks.equal("after removal", [i.id for i in client.GetSkipList()], [folder])
    client.SetSkipItemsNames(["EICAR-Test-File"])
    client.SetSkipItemsNames([])


def counters(client, checks):
    checks.equal("a counter never set", client.GetStatValue(77), 0)
    client.IncrementStatItem(77)
    client.IncrementStatItem(77)
    checks.equal("two increments", client.GetStatValue(77), 2)
    client.SetStatValue(77, 7)
    checks.equal("set to 7", client.GetStatValue(77), 7)
    client.IncrementStatItem(77)
    checks.equal("and one more", client.GetStatValue(77), 8)
    history = client.GetHistoryStatistics()
    checks.equal("history totals", (history.totalQuarantined, history.totalDeleted, history.totalDisinfected),
                 (0, 0, 0))
    checks.equal("quarantine progress without a job", client.GetQuarantineProgress(), -1)


def information(client, checks, service):
    checks.true("bases number", client.QueryInformation(1).isdigit())
    checks.equal("program version", client.QueryInformation(2), "1.2.3.4")
    checks.equal("bases version", client.QueryInformation(3), "1.0.0.0")
    checks.equal("unknown information", client.QueryInformation(0), "")
    checks.equal("UpdateCore", client.UpdateCore("diff", "1", "2"), False)
    checks.equal("ReloadCore of the loaded bases", client.ReloadCore(), True)


def features(client, checks):
    for feature in (2, 4, 5):
        option = {2: 6, 4: 18, 5: 20}[feature]
        client.EnableFeature(feature, False)
        checks.equal("option %d after switching feature %d off" % (option, feature), client.GetOption(option), "0")
        checks.equal("status of feature %d off" % feature, client.GetFeatureStatus(feature), 2)
        client.EnableFeature(feature, True)
        checks.equal("option %d after switching feature %d on" % (option, feature), client.GetOption(option), "1")
        # Switched on, but no connection reaches these components yet: they filter nothing.
        checks.equal("status of feature %d on but filtering nothing" % feature, client.GetFeatureStatus(feature), 2)
    before = client.GetCollectionDelta(FEATURES, 0).snapshot
    client.EnableFeature(5, False)
    checks.equal("features delta", client.GetCollectionDelta(FEATURES, before).changeList, {5: True})
    client.EnableFeature(5, True)
    client.EnableFeature(3, True)
    checks.equal("feature 3", client.GetFeatureStatus(3), 0)
    checks.equal("file monitor status (off in these runs)", client.GetFeatureStatus(1), 2)


def devices_and_threads(client, checks, service):
    checks.equal("no device event", client.GetDeviceListChanged().deviceId, 0)
    checks.equal("a device never handed out", client.SetAutorunDeviceStatus(12345, 1), 0)
    client.FilemonAddSkipThread(threading.get_native_id())
    client.FilemonRemoveSkipThread(threading.get_native_id())
    # The first process's thread, not this client's: refused in the open.
    checks.fails("a foreign thread is refused", lambda: client.FilemonAddSkipThread(1), 0,
                 "Thread 1 is not a thread of the calling process")
    checks.fails("a foreign thread cannot be removed", lambda: client.FilemonRemoveSkipThread(1), 0,
                 "Thread 1 is not a thread of the calling process")
    logs = ""
    for name in glob.glob(service.path("var/log/korvelav/*")):
        with open(name, errors="replace") as f:
            logs += f.read()
    return logs


def tasks(client, checks, service):
    tree = service.path("tree")
    os.makedirs(tree)
    with open(os.path.join(tree, "bad.com"), "wb") as out:
        out.write(harness.eicar())
    for create, kind in ((client.CreateQuickScanner, 1), (client.CreateFullScanner, 2)):
        task = create()
        info = client.GetTaskInfo(task)
        checks.equal("type of a new scan", (info.taskType, info.state, info.timeLeft), (kind, 0, 0))
    before = client.GetCollectionDelta(TASKS, 0).snapshot
    task = client.CreateCustomScanner([tree])
    checks.true("tasks delta lists the new task", task in client.GetCollectionDelta(TASKS, before).changeList)
    client.StartTask(task)
    info = harness.wait_task_end(client, task)
    checks.equal("custom scan", (info.result, info.statistics.filesFound), (1, 1))
    checks.true("an ended scan is not running", task not in client.GetRunningTasks())
    checks.equal("threats of the scan", client.GetTaskThreatsCount(task), 1)
    for control in (client.PauseTask, client.ResumeTask, client.StopTask):
        control(task)
    threat = list(client.GetCollectionDelta(task, 0).changeList)[0]
    entry = client.GetThreatEntry(task, threat)
    checks.equal("task threat", (entry.path, entry.name), (os.path.join(tree, "bad.com"), "EICAR-Test-File"))

    performer = client.CreateActionPerformer({threat: 2, 999: 4}, task)
    client.StartTask(performer)
    checks.equal("delete performer", harness.wait_task_end(client, performer).result, 1)
    checks.true("the deleted file is gone", not os.path.exists(entry.path))
    empty = client.CreateActionPerformer({}, ACTIVE_THREATS)
    client.StartTask(empty)
    checks.equal("empty performer", harness.wait_task_end(client, empty).result, 1)
    nothing = client.CreateQuarantinePerformer({987654: 8})
    client.StartTask(nothing)
    checks.equal("quarantine performer without targets", harness.wait_task_end(client, nothing).result, 1)
    checks.equal("threats deleted by a performer", client.GetStatValue(0), 1)


def main():
    args = harness.arguments()
    checks = harness.Checks()
    service = harness.DebugService(args)
    called = set()
    try:
        client, transport = harness.connect(service, called)
        secret = options(client, checks, service)
        collections(client, checks)
        notifications(client, checks)
        skip_list(client, checks, service)
        counters(client, checks)
        information(client, checks, service)
        features(client, checks)
        tasks(client, checks, service)
        logs = devices_and_threads(client, checks, service)
        checks.true("the proxy password is never logged", secret not in logs)
        transport.close()
    finally:
        service.stop()
    print("called:", " ".join(sorted(called)))
    missing = harness.service_methods() - called
    checks.equal("methods of ServiceRpc not called", sorted(missing), [])
    checks.equal("number of methods", len(harness.service_methods()), 45)
    checks.finish()


if __name__ == "__main__":
    main()
