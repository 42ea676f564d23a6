"""The home view's status panels and the protection status panel end to end, as root: the real
ovrcorp and ovraux run with /debug in one machine root, and the status program (the main window
over the sample skin, headless, with its own pages on the application's real proxies) reports the
status list, the panel shown and the bodies of the protection status bars. Stopping the core
shows the danger panel and body 9370, a restart brings the OK panel back; switching the mail
monitor off through body 9373 turns the service's feature off and the item active; an EICAR file
(put together at run time) found by a scan raises the active-threats item with its count."""

import os
import select
import shlex
import subprocess

import harness
import test_gui_update
import test_update

PROGRAM = os.environ.get("E2E_STATUS_PROGRAM", "")
SKIN = os.environ.get("E2E_SAMPLE_SKIN", "")
FEATURE_MAIL_MONITOR = 2
FEATURE_STATUS_ON, FEATURE_STATUS_OFF = 1, 2
CORE_ITEM, MAIL_ITEM, THREAT_ITEM = 8, 2, 7
MAIL_MONITOR_ON = 9378  # body 9373's control shown while the mail monitor is on
OPTION_MAIL_MONITOR = 6


class StatusProgram:
    """The status program as root, with a home in the root; `state()` reads the list and panels."""

    def __init__(self, service):
        home = service.path("home", "0")
        runtime = service.path("run/user", "0")
        for folder in (home, runtime):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        env = dict(service.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        env.pop("DISPLAY", None)
        self.log_path = service.path("status-program.log")
        log = open(self.log_path, "wb")
        self.process = subprocess.Popen([PROGRAM, SKIN, service.path("opt/korvelav")], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
        log.close()
        self.pending = b""
        line = self.read_line(90)
        if line != "ready":
            raise AssertionError("the status program said %r\n%s" % (line, self.log()))

    def read_line(self, limit):
        deadline = harness.time.monotonic() + limit
        while b"\n" not in self.pending:
            left = deadline - harness.time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise AssertionError("the status program did not answer\n%s" % self.log())
            data = os.read(self.process.stdout.fileno(), 65536)
            if not data:
                raise AssertionError("the status program ended\n%s" % self.log())
            self.pending += data
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def command(self, text):
        self.process.stdin.write((text + "\n").encode())
        self.process.stdin.flush()
        return self.read_line(30)

    def state(self):
        answer = self.command("state")
        if not answer.startswith("state "):
            raise AssertionError("state: %s" % answer)
        return {name: int(value) for name, value in (part.split("=", 1) for part in shlex.split(answer)[1:])}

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


class GuiStatusTest(harness.unittest.TestCase):
    def setUp(self):
        why = harness.requirements_missing()
        if why:
            self.skipTest(why)
        for name, path in (("E2E_OVRAUX", test_update.OVRAUX), ("E2E_STATUS_PROGRAM", PROGRAM),
                           ("E2E_SAMPLE_SKIN", SKIN)):
            if not path or not os.path.exists(path):
                self.skipTest("%s is not set" % name)
        self.service = harness.Service()
        self.addCleanup(self.service.close)
        self.services_log = open(self.service.path("services.log"), "wb")
        self.addCleanup(self.services_log.close)
        self.core = self.start_core()
        self.aux = test_gui_update.DebugProgram(self.service, test_update.OVRAUX, test_update.AUX_PIPE,
                                                self.services_log)
        self.addCleanup(self.stop_program, self.aux)
        self.program = StatusProgram(self.service)
        self.addCleanup(self.stop_status_program)

    def start_core(self):
        core = test_gui_update.DebugProgram(self.service, harness.OVRCORP, harness.CORE_PIPE, self.services_log)
        self.addCleanup(self.stop_program, core)
        return core

    def stop_program(self, program):
        self.assertIn(program.stop(), (0, None))

    def stop_status_program(self):
        self.assertEqual(self.program.stop(), 0, self.program.log())

    def follow(self, done, limit, what):
        """Reads the program's state until `done` holds; the last states go into a failure."""
        states = []

        def reached():
            states.append(self.program.state())
            return done(states[-1])
        try:
            harness.wait_until(reached, limit, what, step=0.1)
        except AssertionError as e:
            raise AssertionError("%s\n%r\n%s" % (e, states[-6:], self.program.log()))
        return states[-1]

    def test_a_stopped_core_shows_the_danger_panel_and_a_restart_brings_back_the_ok_panel(self):
        self.follow(lambda s: s["core"] == 0 and s["aux"] == 0 and s["components"] != 9370, 60, "both services up")
        self.core.stop()
        down = self.follow(lambda s: s["core"] == 1, 30, "the core item active")
        self.assertEqual((down["ok"], down["danger"]), (0, 1), down)
        self.follow(lambda s: s["components"] == 9370, 30, "body 9370")

        self.core = self.start_core()
        up = self.follow(lambda s: s["core"] == 0 and s["components"] != 9370, 60, "the core item after the restart")
        # The OK panel comes back once no other item stands; in this root the file monitor (off
        # unless asked for) and the network features (no filters reach them) still do.
        if up["active"] == 0:
            self.assertEqual((up["ok"], up["danger"]), (1, 0), up)
        else:
            self.assertEqual(up["danger"], 1, up)
            self.assertNotEqual(up["current"], CORE_ITEM, up)

    def test_switching_the_mail_monitor_off_through_body_9373_turns_the_feature_off(self):
        with self.service.client() as client:
            client.EnableFeature(FEATURE_MAIL_MONITOR, True)
            harness.wait_until(lambda: client.GetOption(OPTION_MAIL_MONITOR) == "1", 30, "the mail monitor switched on")
            # Without network filters in the root the service may report the monitor off already.
            before = client.GetFeatureStatus(FEATURE_MAIL_MONITOR)
            state = self.follow(lambda s: s["components"] == 9373 and s["mail"] == int(before != FEATURE_STATUS_ON),
                                60, "body 9373 with the service's mail state")
            self.assertEqual(self.program.command("bar %d" % MAIL_MONITOR_ON), "done", state)
            harness.wait_until(lambda: client.GetOption(OPTION_MAIL_MONITOR) == "0", 30, "the mail monitor switched off")
            self.assertEqual(client.GetFeatureStatus(FEATURE_MAIL_MONITOR), FEATURE_STATUS_OFF)
        off = self.follow(lambda s: s["mail"] == 1, 30, "the mail item active")
        self.assertGreater(off["active"], 0, off)
        self.assertEqual((off["ok"], off["danger"], off["components"]), (0, 1, 9373), off)

    def test_an_eicar_file_found_by_a_scan_raises_the_active_threats_item(self):
        self.follow(lambda s: s["threat"] == 0 and s["threats"] == 9380, 60, "no active threat")
        folder = self.service.path("scanned")
        os.makedirs(folder)
        harness.write_file(os.path.join(folder, "eicar.com"), harness.eicar(), 0o640)
        with self.service.client() as client:
            task = client.CreateCustomScanner([folder])
            self.assertGreater(task, 0)
            info = harness.run_task(client, task)
            self.assertEqual(info.result, harness.RESULT_FINISHED, info)
        raised = self.follow(lambda s: s["threat"] == 1 and s["count"] == 1, 60, "the active-threats item")
        self.assertEqual(raised["danger"], 1, raised)
        self.follow(lambda s: s["threats"] in (9381, 9382), 30, "the threats bar's body")


if __name__ == "__main__":
    harness.main()
