"""Firewall questions between members: ovrcorp /debug diverting the connections of a private network
namespace (tests/netns/run; exit 77 elsewhere), as root with throwaway members A and B of group
"korvelav" in a private mount namespace (members.py), and curl run as B. B's question is B's: A sees
none and its reply is refused; a question whose program ended, and one nobody answers within
"FwQuestionSeconds", is dropped and its connection blocked."""

import os
import shutil
import subprocess
import sys
import time

import members

members.enter_private_group()

import harness  # noqa: E402
import test_network  # noqa: E402
from members import MEMBERS, Refused, as_user  # noqa: E402

ALICE, BOB = MEMBERS
FW_PIPE = "KorvelAV-FW-45EE6FE9-0BCC-4360-9BD6-5B2F9AB0FBAB"
QUESTION_SECONDS = 3


def asked(program, mark):
    """curl as bob, asking for a page of asked.test (loopback, where nothing listens)."""
    return members.run_user(BOB, [program, "-sS", "--max-time", "60", "--resolve", "asked.test:80:127.0.0.1",
                                  "-o", "/dev/null", "http://asked.test/?ask=" + mark],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def main():
    if os.geteuid() != 0 or shutil.which("curl") is None:
        print("skipped: needs root in a private network namespace and curl")
        sys.exit(77)
    args = harness.arguments(["--mkpkg"])
    from korvelav import FireWallRpc
    from korvelav.ttypes import FwResponse

    folder = os.path.realpath(__import__("tempfile").mkdtemp(prefix="kvfwm", dir="/tmp"))
    os.chmod(folder, 0o755)
    checks = harness.Checks()
    service = None
    waiting = []
    try:
        service = test_network.start(args, folder)
        harness.set_machine_dwords(service, {"FwQuestionSeconds": QUESTION_SECONDS})
        program = os.path.join(folder, "bin", "curl-of-bob")
        os.makedirs(os.path.dirname(program))
        os.chmod(os.path.dirname(program), 0o755)
        shutil.copy(os.path.realpath(shutil.which("curl")), program)
        os.chmod(program, 0o755)
        pipe = members.Pipe(os.path.join(service.root, "run/korvelav", FW_PIPE), FireWallRpc)
        fw, _ = harness.connect(service, set(), FW_PIPE, FireWallRpc)
        fw.SetFirewallMode(1)

        def question():
            note = fw.GetQueuedNotification()
            return note if note.id >= 0 else None

        # Bob's question is bob's alone.
        first = asked(program, "first")
        waiting.append(first)
        note = harness.wait_until(question, 20, "bob's question")
        checks.equal("the question is about bob's program", (note.processPath, note.port), (program, 80))
        checks.equal("bob sees it", as_user(BOB, lambda c: c.GetQueuedNotification().id, pipe), note.id)
        checks.equal("alice sees none", as_user(ALICE, lambda c: c.GetQueuedNotification().id, pipe), -1)
        try:
            as_user(ALICE, lambda c: c.ReplyNotification(note.id, FwResponse(mode=1, customRules=[])), pipe)
            checks.true("alice's reply to bob's question is refused", False)
        except Refused as e:
            checks.equal("alice's reply is refused", e.args[0],
                         "Access denied: question %d is about another user's process" % note.id)
        checks.true("bob's program still waits", first.poll() is None)
        checks.equal("the question is still there", question() and question().id, note.id)

        # The program ends: its question goes with it.
        first.kill()
        first.wait(30)
        checks.true("the question of an ended program is dropped",
                    harness.wait_until(lambda: question() is None, 10))
        checks.true("and logged", "Question %d of process %d expired" % (note.id, first.pid)
                    in service_log(service))

        # Nobody answers: the connection is blocked once the question's time is up.
        begun = time.monotonic()
        second = asked(program, "second")
        waiting.append(second)
        later = harness.wait_until(question, 20, "the second question")
        _, err = second.communicate(timeout=60)
        took = time.monotonic() - begun
        print("the unanswered connection ended after %.1f s (FwQuestionSeconds %d)" % (took, QUESTION_SECONDS))
        checks.true("curl fails (%s)" % err.decode().strip(), second.returncode != 0)
        checks.true("it ended by the question's time, not curl's (%.1f s)" % took, took < 30)
        checks.true("the expired question is dropped", question() is None)
        checks.true("the expiry is logged", "Question %d of process %d expired" % (later.id, second.pid)
                    in service_log(service))
        fw.SetFirewallMode(0)
    finally:
        for process in waiting:
            if process.poll() is None:
                process.kill()
                process.wait(30)
        if service:
            if checks.failures:
                test_network.show_logs(service)
            service.stop()
        shutil.rmtree(folder, ignore_errors=True)
    checks.finish()


def service_log(service):
    try:
        with open(service.path("var/log/korvelav", "firewall.log"), errors="replace") as source:
            return source.read()
    except FileNotFoundError:
        return ""


if __name__ == "__main__":
    main()
