"""The updates page end to end, as root: the real ovrcorp and ovraux run with /debug in one machine
root, the signed loopback update server of test_update.py serves a new bases set, and the updates
page program (the main window over the sample skin, headless, on page 15, with the update client on
the application's real proxies and the GUIRpc server) is driven through its commands: a click on
"update bases" runs the update to its end on the page; an unsigned answer ends in message 7030,
which hides 36 s later on the layer's clock."""

import os
import select
import shlex
import subprocess

import members

members.enter_private_group()

import harness  # noqa: E402
import test_gui_update  # noqa: E402
import test_update  # noqa: E402

PAGE = os.environ.get("E2E_UPDATES_PAGE", "")
SKIN = os.environ.get("E2E_SAMPLE_SKIN", "")
UPDATE_BASES_LINK = 255
HIDE_AFTER_MS = 36000


class PageProgram:
    """The updates page program as root, with a home in the root; `state()` reads the page."""

    def __init__(self, service):
        home = service.path("home", "0")
        runtime = service.path("run/user", "0")
        for folder in (home, runtime):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        env = dict(service.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        env.pop("DISPLAY", None)
        self.log_path = service.path("updates-page.log")
        log = open(self.log_path, "wb")
        self.process = subprocess.Popen([PAGE, SKIN, service.path("opt/korvelav")], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=log)
        log.close()
        self.pending = b""
        line = self.read_line(90)
        if line != "ready":
            raise AssertionError("the page program said %r\n%s" % (line, self.log()))

    def read_line(self, limit):
        deadline = harness.time.monotonic() + limit
        while b"\n" not in self.pending:
            left = deadline - harness.time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise AssertionError("the page program did not answer\n%s" % self.log())
            data = os.read(self.process.stdout.fileno(), 65536)
            if not data:
                raise AssertionError("the page program ended\n%s" % self.log())
            self.pending += data
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def command(self, text):
        self.process.stdin.write((text + "\n").encode())
        self.process.stdin.flush()
        answer = self.read_line(30)
        if answer.startswith("state "):
            return answer
        if answer != "done":
            raise AssertionError("%s: %s" % (text, answer))
        return answer

    def state(self):
        fields = dict(part.split("=", 1) for part in shlex.split(self.command("state"))[1:])
        for name in ("link255", "link256", "position", "link"):
            fields[name] = int(fields[name])
        return fields

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")[-6000:]
        except FileNotFoundError:
            return ""

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        return self.process.returncode


class UpdatesPageTest(harness.unittest.TestCase):
    def setUp(self):
        why = harness.requirements_missing()
        if why:
            self.skipTest(why)
        for name, path in (("E2E_OVRAUX", test_update.OVRAUX), ("E2E_UPDATE_SERVER", test_update.UPDATE_SERVER),
                           ("E2E_UPDATES_PAGE", PAGE), ("E2E_SAMPLE_SKIN", SKIN)):
            if not path or not os.path.exists(path):
                self.skipTest("%s is not set" % name)
        self.service = harness.Service()
        self.addCleanup(self.service.close)
        self.server = test_update.UpdateServer(self.service)
        self.addCleanup(self.server.stop)
        harness.set_registry(self.service, ("Software", "Ulmara Devive"), {"UpdateServer": self.server.url})
        self.services_log = open(self.service.path("services.log"), "wb")
        self.addCleanup(self.services_log.close)
        self.core = test_gui_update.DebugProgram(self.service, harness.OVRCORP, harness.CORE_PIPE, self.services_log)
        self.addCleanup(self.stop_program, self.core)
        self.aux = test_gui_update.DebugProgram(self.service, test_update.OVRAUX, test_update.AUX_PIPE,
                                                self.services_log)
        self.addCleanup(self.stop_program, self.aux)
        self.page = PageProgram(self.service)
        self.addCleanup(self.stop_page)

    def stop_program(self, program):
        self.assertEqual(program.stop(), 0)

    def stop_page(self):
        self.assertEqual(self.page.stop(), 0, self.page.log())

    def context(self, states):
        return "%r\n%s\n%s" % (states[-12:], self.page.log(), self.service.log("update.log")[-4000:])

    def follow(self, states, done, limit, what):
        """Reads the page's state until `done` holds for the latest; every state is kept."""
        def reached():
            states.append(self.page.state())
            return done(states[-1])
        try:
            harness.wait_until(reached, limit, what)
        except AssertionError as e:
            raise AssertionError("%s\n%s" % (e, self.context(states)))
        return states[-1]

    def test_a_click_on_update_bases_runs_the_update_to_its_end_on_the_page(self):
        before = self.page.state()
        self.assertEqual(before["link255"], 1, before)
        self.assertEqual(before["panel"], "hidden", before)
        self.assertEqual(before["last"], "-", before)
        test_gui_update.GuiUpdateTest.offer_new_bases(self)

        self.page.command("click %d" % UPDATE_BASES_LINK)
        states = [self.page.state()]
        self.assertEqual(states[0]["link255"], 0, "the click disables the link at once")
        self.follow(states, lambda s: s["panel"] == "progress", 120, "the progress panel")
        self.follow(states, lambda s: s["panel"] == "hidden", 180, "the end of the run")
        progress = [s["position"] for s in states if s["panel"] == "progress"]
        context = self.context(states)
        # The download counts 0 to 100, the script 90 to 100 after it: the last position is 100.
        self.assertTrue(progress and all(0 <= p <= 100 for p in progress), context)
        self.assertEqual(states[-1]["position"], 100, "the run's progress reached its end: %s" % context)
        self.assertNotIn("message", [s["panel"] for s in states], context)
        end = self.follow(states, lambda s: s["link255"] == 1 and s["bases"] == "1.0.0.1" and s["last"] != "-",
                          60, "the page on the new bases")
        self.assertRegex(end["last"], r"^\d{4}-\d\d-\d\d \d\d:\d\d$", context)
        self.assertEqual(end["link256"], 1, context)

    def test_an_unsigned_answer_ends_in_the_message_that_hides_36_seconds_later(self):
        body = "ReturnCode:0\r\nProductVersion:1.0.0.1\r\n"
        with open(os.path.join(self.server.folder, "answer"), "w", newline="") as f:
            f.write(body)
        self.page.command("click %d" % UPDATE_BASES_LINK)
        states = []
        shown = self.follow(states, lambda s: s["panel"] == "message", 120, "the message panel")
        context = self.context(states)
        self.assertEqual(shown["link"], 1, "message 7030, with its link: %s" % context)
        self.assertEqual(shown["link255"], 1, "the link is back: %s" % context)
        self.assertEqual(shown["last"], "-", context)
        self.page.command("advance %d" % (HIDE_AFTER_MS - 1))
        self.assertEqual(self.page.state()["panel"], "message")
        self.page.command("advance 1")
        self.assertEqual(self.page.state()["panel"], "hidden")


if __name__ == "__main__":
    harness.main()
