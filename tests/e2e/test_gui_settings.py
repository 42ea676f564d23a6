"""The interface program's settings pages end to end: the real ovrcorp and ovraux run with /debug
in one machine root, and the settings client program (the pages and the proxy dialog of the
sample skin on the real proxies) changes values the way a user does. What the pages wrote is read
back through the harness's own client of the core service and from the machine registry."""

import os
import sqlite3
import subprocess

import harness
import test_update
from test_gui_update import DebugProgram

CLIENT = os.environ.get("E2E_SETTINGS_CLIENT", "")
SKIN = os.environ.get("E2E_SAMPLE_SKIN", "")
PAGE_OPTIONS = (502, 7, 9, 3, 503, 504, 16, 19, 21)
RUN_KEY = ("SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Run")


class GuiSettingsTest(harness.unittest.TestCase):
    def setUp(self):
        why = harness.requirements_missing()
        if why:
            self.skipTest(why)
        for name, path in (("E2E_OVRAUX", test_update.OVRAUX), ("E2E_SETTINGS_CLIENT", CLIENT),
                           ("E2E_SAMPLE_SKIN", SKIN)):
            if not path or not os.path.exists(path):
                self.skipTest("%s is not set" % name)
        self.service = harness.Service()
        self.addCleanup(self.service.close)
        self.services_log = open(self.service.path("services.log"), "wb")
        self.addCleanup(self.services_log.close)
        self.core = DebugProgram(self.service, harness.OVRCORP, harness.CORE_PIPE, self.services_log)
        self.addCleanup(self.stop_program, self.core)
        home = self.service.path("home", "0")
        os.makedirs(home, mode=0o700, exist_ok=True)
        self.env = dict(self.service.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_STATE_HOME=os.path.join(home, ".state"))

    def stop_program(self, program):
        self.assertEqual(program.stop(), 0)

    def start_aux(self):
        self.aux = DebugProgram(self.service, test_update.OVRAUX, test_update.AUX_PIPE, self.services_log)
        self.addCleanup(self.stop_program, self.aux)

    def run_client(self, *args):
        """Runs the settings client; the values its window shows at the end."""
        out = subprocess.run([CLIENT, SKIN] + list(args), env=self.env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=120)
        context = "%s\n%s\n%s" % (out.stdout.decode(), out.stderr.decode()[-4000:], self.service.log()[-3000:])
        self.assertEqual(out.returncode, 0, context)
        shown = [line[6:] for line in out.stdout.decode().splitlines() if line.startswith("shown ")]
        self.assertEqual(len(shown), 1, context)
        return dict(item.split("=", 1) for item in shown[0].split())

    def options(self, ids):
        with self.service.client() as core:
            return {option: core.GetOption(option) for option in ids}

    def stored_option(self, option):
        db = sqlite3.connect(os.path.join(self.service.data_folder, "settings.db"))
        try:
            row = db.execute("SELECT data FROM settings WHERE id = ?", (option,)).fetchone()
        finally:
            db.close()
        return row[0] if row else None

    def machine_value(self, key_path, name):
        db = sqlite3.connect(self.service.path("etc/korvelav/registry.db"))
        try:
            key = 1
            for part in key_path:
                row = db.execute("SELECT id FROM reg_keys WHERE parent = ? AND name = ?", (key, part)).fetchone()
                if not row:
                    return None
                key = row[0]
            row = db.execute("SELECT data FROM reg_values WHERE key_id = ? AND name = ?", (key, name)).fetchone()
        finally:
            db.close()
        return row[0] if row else None

    def test_applied_settings_reach_the_service_and_a_reset_gives_its_defaults(self):
        self.start_aux()
        defaults = self.options(PAGE_OPTIONS)
        shown = self.run_client("settings", "237=1", "239=0", "3524=1", "2544=4", "2545=1", "apply")
        self.assertEqual(shown["237"], "1")
        now = self.options(PAGE_OPTIONS)
        self.assertEqual((now[7], now[3], now[504], now[16], now[19]), ("1", "0", "1", "4", "1"), now)

        shown = self.run_client("settings", "reset")
        self.assertEqual(self.options(PAGE_OPTIONS), defaults)
        self.assertEqual(shown["235"], "0", "the splash setting is cleared too")

    def test_the_mail_monitor_switched_off_on_the_features_page_is_off_in_the_service(self):
        with self.service.client() as core:
            before = core.GetFeatureStatus(2)
        shown = self.run_client("features", "mail=0")
        self.assertEqual(shown["273"], "0")
        with self.service.client() as core:
            after = core.GetFeatureStatus(2)
        self.assertNotIn(after, (1, 3), "status %d before, %d after" % (before, after))
        self.assertEqual(self.options((6,)), {6: "0"})

    def test_the_proxy_dialog_saves_a_login_and_the_password_stays_hidden_and_kept(self):
        self.run_client("proxy", "proxy.lan", "3128", "ann", "s3cret pass")
        got = self.options((8, 10, 11, 12, 13, 14))
        self.assertEqual(got, {8: "1", 10: "proxy.lan", 11: "3128", 12: "ann", 13: "********", 14: "0"})
        self.assertEqual(self.stored_option(13), "s3cret pass")

        shown = self.run_client("proxy", "unchanged")
        self.assertEqual(shown["user"], "ann")
        self.assertEqual(self.options((12, 13)), {12: "ann", 13: "********"})
        self.assertEqual(self.stored_option(13), "s3cret pass", "saving the placeholder keeps the password")

    def test_the_autorun_box_writes_the_autorun_entry(self):
        if os.geteuid() != 0:
            self.skipTest("the autorun switch needs root")
        self.start_aux()
        self.run_client("settings", "234=1", "apply")
        entry = self.machine_value(RUN_KEY, "Ulmara Devive")
        self.assertIsNotNone(entry, self.service.log()[-3000:])
        self.assertTrue(entry.endswith(" /min"), entry)
        self.run_client("settings", "234=0", "apply")
        self.assertIsNone(self.machine_value(RUN_KEY, "Ulmara Devive"))


if __name__ == "__main__":
    harness.main()
