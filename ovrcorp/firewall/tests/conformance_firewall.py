"""Every FireWallRpc method against the core service's firewall pipe, from an independent client,
with FireWallEvents receivers on the events pipe: refusals with their codes and texts, the changes
and the events that follow them in order, the call frames of the "rpc" log, the firewall mode that
follows the connections, the pool of five workers, and a receiver that never reads. Lists the
methods it called and fails when one of the service's methods was not.

Run with --receive SOCKET OUT GEN, it is one receiver: it writes every event it gets to OUT, one
JSON line each, until the connection ends."""

import json
import os
import socket
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../../tests/e2e"))

import harness  # noqa: E402

FW_PIPE = "KorvelAV-FW-45EE6FE9-0BCC-4360-9BD6-5B2F9AB0FBAB"
EVENTS_PIPE = "SvllhzDS-ASTI-4YK84YES-19U4-712k-6IKW-M7554E7F402T"
PACKAGE_KEY = "2b7e151628aed2a6abf7158809cf4f3c"
PACKAGE_IV = "000102030405060708090a0b0c0d0e0f"

SYS_RULES = (
    '<firewall version="1"><applications>'
    '<application id="0" path="">'
    '<rule id="1" protocol="udp" direction="out" ports="53" enabled="1" allow="1"/></application>'
    '<application id="5" path="/usr/bin/sysapp">'
    '<rule id="3" protocol="tcp" direction="out" addresses="10.0.0.0/8" ports="80,443" groupId="2" enabled="1" allow="1"/>'
    '<rule id="4" protocol="tcp+udp" direction="in" enabled="1" allow="0"/></application>'
    '</applications><groups><group id="2" enabled="1" allow="1"/><group id="4" enabled="1" allow="0"/></groups>'
    '</firewall>')

BURST = 20000


# ---------------------------------------------------------------------------------------------
# The receiver process

def plain(value):
    """An event argument as JSON: records as their field dictionaries, bytes as hex."""
    if isinstance(value, bytes):
        return value.hex()
    if hasattr(value, "thrift_spec"):
        return {name: plain(field) for name, field in vars(value).items()}
    return value


def receive(socket_path, out_path, gen):
    sys.path.insert(0, gen)
    from thrift.protocol import TBinaryProtocol
    from thrift.transport import TSocket, TTransport
    from korvelav import FireWallEvents

    out = open(out_path, "w")

    class Handler:
        def __getattr__(self, name):
            def event(*args):
                out.write(json.dumps([name] + [plain(a) for a in args]) + "\n")
                out.flush()
            return event

    transport = TTransport.TBufferedTransport(TSocket.TSocket(unix_socket=socket_path))
    transport.open()
    protocol = TBinaryProtocol.TBinaryProtocol(transport)
    processor = FireWallEvents.Processor(Handler())
    print("connected", flush=True)
    try:
        while True:
            processor.process(protocol, protocol)
    except TTransport.TTransportException:
        pass
    out.close()


class Receiver:
    """A FireWallEvents receiver in a process of its own, so that it reads at its own pace."""

    def __init__(self, service, gen, name):
        self.path = service.path("%s.events" % name)
        open(self.path, "w").close()
        self.process = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--receive", service.path("run/korvelav", EVENTS_PIPE),
             self.path, gen], stdout=subprocess.PIPE)
        if self.process.stdout.readline().strip() != b"connected":
            raise RuntimeError("a receiver could not connect")

    def events(self):
        with open(self.path) as source:
            return [json.loads(line) for line in source if line.endswith("\n")]

    def count(self):
        with open(self.path, "rb") as source:
            return source.read().count(b"\n")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def sync(client, receivers):
    """Switches the firewall off and on until every receiver has the last switch: they are then
    all listed by the sender. Returns each receiver's event count at that point."""
    for _ in range(20):
        marks = [len(r.events()) for r in receivers]
        client.EnableFirewall(False)
        client.EnableFirewall(True)
        if harness.wait_until(lambda: all(len(r.events()) >= m + 2 for r, m in zip(receivers, marks)), 2):
            harness.wait_until(lambda: all(r.events()[-1] == ["FirewallEnabled", True] for r in receivers), 5)
            return [len(r.events()) for r in receivers]
    raise RuntimeError("the receivers never got an event")


# ---------------------------------------------------------------------------------------------
# The checks

def rule(direction=2, protocol=1, addresses="", ports="", enabled=True, allow=True, id=0):
    from korvelav.ttypes import FwRule
    return FwRule(id=id, direction=direction, protocol=protocol, addresses=addresses, ports=ports,
                  isEnabled=enabled, allow=allow)


def refusals(fw, checks, core, program):
    from korvelav.ttypes import FwResponse, WfRule
    good = rule(2, 1, "10.0.0.1", "80")
    cases = [
        ("SetFirewallMode(2)", lambda: fw.SetFirewallMode(2), 2, "Invalid firewall mode"),
        ("SetFirewallMode(-1)", lambda: fw.SetFirewallMode(-1), 2, "Invalid firewall mode"),
        ("a second rule with direction 0 and a bad address list",
         lambda: fw.AddApplication(program, 1, [good, rule(0, 1, "not an address")]), 2, "Invalid direction"),
        ("a rule with a bad address list", lambda: fw.AddApplication(program, 1, [rule(1, 1, "10.0.0.300")]), 2,
         "Invalid address list"),
        ("a rule with port 65536", lambda: fw.AddApplication(program, 1, [rule(1, 1, "", "65536")]), 2,
         "Invalid port list"),
        ("mode 5 after the rules converted", lambda: fw.AddApplication(program, 5, [good]), 2,
         "Invalid application mode"),
        ("a bad rule before mode 5", lambda: fw.AddApplication(program, 5, [rule(4)]), 2, "Invalid direction"),
        ("ModifyApplication in mode 0", lambda: fw.ModifyApplication(1, 0, []), 2, "Invalid application mode"),
        ("ModifyApplication with a bad rule", lambda: fw.ModifyApplication(1, 1, [rule(1, 1, "", "x")]), 2,
         "Invalid port list"),
        ("SetApplicationMode(5)", lambda: fw.SetApplicationMode(1, 5), 2, "Invalid application mode"),
        ("ReplyNotification in mode 9", lambda: fw.ReplyNotification(1, FwResponse(mode=9, customRules=[])), 2,
         "Invalid application mode"),
        ("EnableRule of group 2", lambda: fw.EnableRule(2, 5, 3, False), 2, "Invalid rule group"),
        ("GetApplicationList of group -1", lambda: fw.GetApplicationList(-1, True), 2, "Invalid rule group"),
        ("GetApplication of group 3", lambda: fw.GetApplication(3, 5), 2, "Invalid rule group"),
        ("GetRulesCount of group 2", lambda: fw.GetRulesCount(2, 5), 2, "Invalid rule group"),
        ("GetRuleByPos of group 2", lambda: fw.GetRuleByPos(2, 5, 0), 2, "Invalid rule group"),
        ("GetApplication of a missing id", lambda: fw.GetApplication(1, 9999), 4, "Application not found"),
        ("GetApplication of a system id in the user list", lambda: fw.GetApplication(1, 5), 4,
         "Application not found"),
        ("GetRuleByPos past the rules", lambda: fw.GetRuleByPos(0, 5, 2), 4, "Rule not found"),
        ("GetRuleByPos at -1", lambda: fw.GetRuleByPos(0, 5, -1), 4, "Rule not found"),
        ("GetRuleByPos of a missing application", lambda: fw.GetRuleByPos(1, 9999, 0), 4, "Rule not found"),
        ("WfAddRule of category 3", lambda: fw.WfAddRule(3, "example.org"), 2, "Invalid WebFilter rule category"),
        ("WfModifyRule of category 0", lambda: fw.WfModifyRule(WfRule(id=1, category=0, domain="a.org")), 2,
         "Invalid WebFilter rule category"),
    ]
    for what, call, code, text in cases:
        checks.fails(what, call, code, text)
    checks.equal("option 19 after a refused mode", core.GetOption(19), "0")
    checks.equal("nothing added by a refused call (the user list holds its global application)",
                 fw.GetApplicationList(1, True), [0])
    checks.equal("no web rule added by a refused call", fw.WfGetRulesCount(), 0)


def reading(fw, checks, service):
    from korvelav.ttypes import FwResponse
    # The system list as the rules file gave it, the global application (id 0) included.
    checks.equal("system list with includeGlobal", fw.GetApplicationList(0, True), [0, 5])
    checks.equal("system list without includeGlobal", fw.GetApplicationList(0, False), [0, 5])
    app = fw.GetApplication(0, 5)
    checks.equal("system application", (app.id, app.path, app.mode, app.icon), (5, "/usr/bin/sysapp", 3, b""))
    checks.equal("system rules", fw.GetRulesCount(0, 5), 2)
    first = fw.GetRuleByPos(0, 5, 0)
    checks.equal("first system rule", (first.id, first.direction, first.protocol, first.addresses, first.ports,
                                       first.isEnabled, first.allow), (3, 2, 1, "10.0.0.0/8", "80,443", True, True))
    second = fw.GetRuleByPos(0, 5, 1)
    checks.equal("second system rule", (second.id, second.direction, second.protocol, second.addresses,
                                        second.ports, second.allow), (4, 1, 3, "", "", False))
    checks.equal("rules of a missing application", fw.GetRulesCount(1, 9999), 0)
    groups = [(g.id, g.isEnabled, g.allow) for g in fw.GetSysGroups()]
    checks.equal("system groups", groups, [(2, True, True), (4, True, False)])

    checks.equal("no question open", fw.GetQueuedNotification().id, -1)
    checks.equal("a reply to no question", fw.ReplyNotification(77, FwResponse(mode=2, customRules=[rule()])), True)
    checks.equal("the reply added nothing", fw.GetApplicationList(1, False), [0])

    missing = service.path("no/such/program")
    checks.equal("description of a missing file", fw.ReadAppDescription(missing), "program")
    checks.equal("icon of a missing file", fw.ReadAppIcon(missing), b"")
    checks.equal("icon of a folder", fw.ReadAppIcon(service.root), b"")
    checks.equal("AddRule adds nothing", fw.AddRule(5, rule()), -1)
    fw.UpdateRule(5, 3, rule(1, 2, "", "1"))
    checks.equal("UpdateRule changes nothing", fw.GetRuleByPos(0, 5, 0).protocol, 1)
    checks.equal("a web rule past the list", fw.WfGetRule(5).id, -1)
    checks.equal("a web rule at -1", fw.WfGetRule(-1).id, -1)


def changes(fw, checks, core, program):
    """Makes one change of each kind; returns the events they must produce, in order."""
    from korvelav.ttypes import WfRule
    expected = []
    name = os.path.basename(program)

    checks.equal("the firewall starts enabled", fw.IsFirewallEnabled(), True)
    fw.EnableFirewall(True)  # no change, no event
    fw.EnableFirewall(False)
    checks.equal("the firewall off", fw.IsFirewallEnabled(), False)
    fw.EnableFirewall(True)
    expected += [["FirewallEnabled", False], ["FirewallEnabled", True]]

    fw.SetFirewallMode(1)  # no event for a mode change
    checks.equal("interactive mode", fw.GetFirewallMode(), 1)
    checks.equal("option 19 stored", core.GetOption(19), "1")
    fw.SetFirewallMode(1)
    fw.SetFirewallMode(0)
    checks.equal("automatic mode", fw.GetFirewallMode(), 0)
    checks.equal("option 19 stored again", core.GetOption(19), "0")

    rules = [rule(2, 7, "10.0.0.1,192.168.0.0/16", "80,443"), rule(1, 4, "", "", True, False)]
    app_id = fw.AddApplication(program, 3, rules)
    checks.true("AddApplication gives an id", app_id > 0)
    app = {"id": app_id, "path": program, "mode": 3, "icon": "", "friendlyName": name}
    expected.append(["ApplicationAdded", 1, app, False])
    got = fw.GetApplication(1, app_id)
    checks.equal("the added application", (got.id, got.path, got.mode, got.icon, got.friendlyName),
                 (app_id, program, 3, b"", name))
    checks.equal("user list", fw.GetApplicationList(1, False), [0, app_id])
    checks.equal("user list with includeGlobal", fw.GetApplicationList(1, True), [0, app_id])
    checks.equal("its rules", fw.GetRulesCount(1, app_id), 2)
    first = fw.GetRuleByPos(1, app_id, 0)
    checks.equal("its first rule", (first.direction, first.protocol, first.addresses, first.ports, first.isEnabled,
                                    first.allow), (2, 3, "10.0.0.1,192.168.0.0/16", "80,443", True, True))
    second = fw.GetRuleByPos(1, app_id, 1)
    checks.equal("its second rule: protocol 4 carries no bit", (second.protocol, second.allow), (0, False))

    fw.ModifyApplication(app_id, 2, [rule(3, 2, "", "5000-6000", True, True)])
    expected.append(["ApplicationUpdated", 1, dict(app, mode=2)])
    checks.equal("rules after ModifyApplication", fw.GetRulesCount(1, app_id), 1)
    kept = fw.GetRuleByPos(1, app_id, 0)
    checks.equal("the new rule", (kept.direction, kept.protocol, kept.ports), (3, 2, "5000-6000"))

    fw.SetApplicationMode(app_id, 4)
    expected.append(["ApplicationUpdated", 1, dict(app, mode=4)])
    checks.equal("mode AllowOutgoing", fw.GetApplication(1, app_id).mode, 4)

    fw.EnableRule(1, app_id, kept.id, False)
    expected.append(["RuleUpdated", 1, app_id, {"id": kept.id, "direction": 3, "protocol": 2, "addresses": "",
                                                "ports": "5000-6000", "isEnabled": False, "allow": True}])
    checks.equal("the rule switched off", fw.GetRuleByPos(1, app_id, 0).isEnabled, False)
    fw.RemoveRule(app_id, kept.id)
    expected.append(["RuleRemoved", 1, app_id, kept.id])
    checks.equal("rules after RemoveRule", fw.GetRulesCount(1, app_id), 0)

    fw.EnableSysGroup(2, False)
    expected.append(["SysGroupUpdated", 2, False, True])
    fw.SetSysGroupMode(4, True)
    expected.append(["SysGroupUpdated", 4, True, True])
    groups = [(g.id, g.isEnabled, g.allow) for g in fw.GetSysGroups()]
    checks.equal("system groups after the changes", groups, [(2, False, True), (4, True, True)])
    checks.equal("the group's rule follows it", fw.GetRuleByPos(0, 5, 0).isEnabled, False)

    fw.RemoveApplication(app_id)
    expected.append(["ApplicationRemoved", 1, app_id])
    fw.RemoveApplication(9999)  # nothing to remove, no event
    checks.equal("user list after the removal", fw.GetApplicationList(1, True), [0])

    web_id = fw.WfAddRule(1, "Example.ORG")
    checks.true("WfAddRule gives an id", web_id > 0)
    expected.append(["WfRuleAdded", {"id": web_id, "category": 1, "domain": "example.org"}])
    checks.equal("web rules", fw.WfGetRulesCount(), 1)
    got = fw.WfGetRule(0)
    checks.equal("the web rule", (got.id, got.category, got.domain), (web_id, 1, "example.org"))
    fw.WfModifyRule(WfRule(id=web_id, category=2, domain="example.net"))
    expected.append(["WfRuleUpdated", {"id": web_id, "category": 2, "domain": "example.net"}])
    checks.equal("the changed web rule", fw.WfGetRule(0).category, 2)
    fw.WfDeleteRule(web_id)
    expected.append(["WfRuleDeleted", web_id])
    checks.equal("web rules after the removal", fw.WfGetRulesCount(), 0)
    return expected


def log_frames(service, checks, program):
    def read():
        with open(service.path("var/log/korvelav/ovrcorp.rpc.log"), errors="replace") as source:
            return source.read()

    harness.wait_until(lambda: "[SetSysGroupMode] FINISHED" in read(), 10)
    text = read()
    for line in ["[IsFirewallEnabled] STARTED: {  }", "[IsFirewallEnabled] FINISHED { RET=1 }",
                 "[EnableFirewall] STARTED: { Enable=0 }", "[EnableFirewall] FINISHED",
                 "[SetFirewallMode] STARTED: { Mode=2 }",
                 "[SetFirewallMode] FAILED: code=2 text=Invalid firewall mode",
                 "[GetFirewallMode] FINISHED { RET=1 }",
                 "[AddApplication] STARTED: { Path=%s Mode=3 CustomRules=2 }" % program,
                 "[AddApplication] FAILED: code=2 text=Invalid direction",
                 "[ModifyApplication] STARTED: { Id=",
                 "[SetApplicationMode] STARTED: { AppId=",
                 "[AddRule] FINISHED { RET=-1 }",
                 "[EnableRule] STARTED: { Group=2 AppId=5 RuleId=3 Enable=0 }",
                 "[GetApplication] FAILED: code=4 text=Application not found",
                 "[GetRuleByPos] STARTED: { Group=0 AppId=5 Pos=-1 }",
                 "[GetRulesCount] FINISHED { RET=2 }",
                 "[GetQueuedNotification] STARTED: {  }",
                 "[ReplyNotification] STARTED: { Id=77 }", "[ReplyNotification] FINISHED { RET=1 }",
                 "[ReadAppDescription] STARTED: { Path=", "[ReadAppIcon] FINISHED",
                 "[GetSysGroups] FINISHED", "[EnableSysGroup] STARTED: { Id=2 Enable=0 }",
                 "[SetSysGroupMode] STARTED: { Id=4 Allow=1 }",
                 "CFwServiceRpcHandler created", "CFwServiceRpcHandler destroyed"]:
        checks.true("the rpc log holds %r" % line, line in text)
    checks.true("the web-filter methods log nothing", "[Wf" not in text)


def unknown_method(service, checks):
    from thrift.Thrift import TApplicationException, TMessageType
    from korvelav import FireWallRpc
    client, transport = harness.connect(service, set(), FW_PIPE, FireWallRpc)
    protocol = client._client._oprot
    protocol.writeMessageBegin("NoSuchMethod", TMessageType.CALL, 7)
    protocol.writeStructBegin("args")
    protocol.writeFieldStop()
    protocol.writeStructEnd()
    protocol.writeMessageEnd()
    protocol.trans.flush()
    name, kind, seqid = protocol.readMessageBegin()
    answer = TApplicationException()
    answer.read(protocol)
    protocol.readMessageEnd()
    checks.equal("answer to an unknown method", (name, kind, seqid, answer.message),
                 ("NoSuchMethod", TMessageType.EXCEPTION, 7, "Invalid method name: 'NoSuchMethod'"))
    checks.equal("the connection goes on", client.GetFirewallMode(), 0)
    transport.close()


def modes(service, checks, core):
    from korvelav import FireWallRpc
    first, first_transport = harness.connect(service, set(), FW_PIPE, FireWallRpc)
    first.SetFirewallMode(1)
    second, second_transport = harness.connect(service, set(), FW_PIPE, FireWallRpc)
    checks.equal("the second connection keeps the stored mode", second.GetFirewallMode(), 1)
    first_transport.close()
    checks.equal("the stored mode holds while one connection is open", second.GetFirewallMode(), 1)
    second_transport.close()
    checks.equal("option 19 outlives the connections", core.GetOption(19), "1")
    third, third_transport = harness.connect(service, set(), FW_PIPE, FireWallRpc)
    checks.equal("a new connection restores the stored mode", third.GetFirewallMode(), 1)
    checks.fails("SetFirewallMode(2) on the new connection", lambda: third.SetFirewallMode(2), 2,
                 "Invalid firewall mode")
    checks.equal("option 19 kept", core.GetOption(19), "1")
    third.SetFirewallMode(0)
    third_transport.close()


def pool(fw, service, checks):
    """Five connections are served at once (fw and four more); a sixth waits until one of them
    leaves."""
    from korvelav import FireWallRpc
    four = [harness.connect(service, set(), FW_PIPE, FireWallRpc) for _ in range(4)]
    for client, _ in four:
        client.IsFirewallEnabled()  # each holds a worker now
    sixth, sixth_transport = harness.connect(service, set(), FW_PIPE, FireWallRpc)
    answered = threading.Event()

    def call():
        sixth.IsFirewallEnabled()
        answered.set()

    caller = threading.Thread(target=call)
    caller.start()
    checks.true("the sixth connection waits while five are served", not answered.wait(1.0))
    four[0][1].close()
    checks.true("the sixth connection is served once one leaves", answered.wait(60))
    caller.join(60)
    for _, transport in four[1:]:
        transport.close()
    sixth_transport.close()


def burst(fw, checks, receivers, service):
    """A receiver that never reads is dropped while the others get every event."""
    stalled = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    stalled.connect(service.path("run/korvelav", EVENTS_PIPE))
    marks = sync(fw, receivers)
    for i in range(BURST):
        fw.EnableFirewall(i % 2 == 1)
        # The readers are let catch up now and then, so that a loaded machine never leaves them a
        # queue's length behind; the stalled receiver falls behind for good.
        if i % 256 == 255:
            harness.wait_until(lambda: all(r.count() >= m + i - 255 for r, m in zip(receivers, marks)), 60)
    total = [m + BURST for m in marks]
    harness.wait_until(lambda: all(len(r.events()) >= t for r, t in zip(receivers, total)), 180, 0.1)
    for index, receiver in enumerate(receivers):
        got = receiver.events()[marks[index]:]
        checks.equal("receiver %d got the whole burst" % (index + 1), len(got), BURST)
        checks.true("receiver %d got it in order" % (index + 1),
                    got == [["FirewallEnabled", i % 2 == 1] for i in range(BURST)])
    # The stalled connection was closed by the service: what it holds ends, well short of the burst.
    stalled.settimeout(30)
    held = 0
    try:
        while True:
            chunk = stalled.recv(65536)
            if not chunk:
                break
            held += len(chunk)
        print("the stalled receiver held %d bytes when it was dropped" % held)
        checks.true("the stalled receiver got only part of the burst (%d bytes)" % held,
                    held < BURST * len("FirewallEnabled"))
    except socket.timeout:
        checks.true("the stalled receiver was dropped", False)
    stalled.close()


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--receive":
        receive(sys.argv[2], sys.argv[3], sys.argv[4])
        return
    args = harness.arguments(["--mkpkg"])
    from korvelav import FireWallRpc

    def prepare(service):
        config = service.path("opt/korvelav/packages.conf")
        with open(config, "w") as out:
            out.write("key = %s\niv = %s\n" % (PACKAGE_KEY, PACKAGE_IV))
        plain_rules = service.path("FwSysRules.xml")
        with open(plain_rules, "w") as out:
            out.write(SYS_RULES)
        subprocess.run([args.mkpkg, "--config", config, plain_rules,
                        service.path("var/lib/korvelav/FwSysRules.dat")], check=True)
        harness.set_machine_dwords(service, {"DebugLog": 1})

    service = harness.DebugService(args, prepare)
    checks = harness.Checks()
    receivers = []
    called = set()
    try:
        program = service.path("bin/korvel-tool")
        os.makedirs(os.path.dirname(program))
        with open(program, "w") as out:
            out.write("#!/bin/sh\n")
        core, _ = harness.connect(service, set())
        fw, fw_transport = harness.connect(service, called, FW_PIPE, FireWallRpc)
        receivers = [Receiver(service, args.gen, "first"), Receiver(service, args.gen, "second")]
        marks = sync(fw, receivers)

        refusals(fw, checks, core, program)
        reading(fw, checks, service)
        expected = changes(fw, checks, core, program)
        harness.wait_until(lambda: all(len(r.events()) >= m + len(expected) for r, m in zip(receivers, marks)), 30)
        for index, receiver in enumerate(receivers):
            checks.equal("events of receiver %d" % (index + 1), receiver.events()[marks[index]:], expected)

        unknown_method(service, checks)
        modes(service, checks, core)
        pool(fw, service, checks)
        log_frames(service, checks, program)
        burst(fw, checks, receivers, service)
        fw_transport.close()
    finally:
        for receiver in receivers:
            receiver.stop()
        service.stop()

    print("called:", ", ".join(sorted(called)))
    missing = harness.service_methods(FireWallRpc) - called
    checks.equal("FireWallRpc methods not called", sorted(missing), [])
    checks.finish()


if __name__ == "__main__":
    main()
