"""The auxiliary service's virus statistics and banners end to end: the real ovraux beside the
real ovrcorp in one machine root, a loopback statistics and banner server (stat_fixture.py) and
python3-thrift clients. The names the core service finds reach ovraux once it runs, wait in its
cache (read with the sqlite3 shell) and are posted when an update starts; a package answered with
don't show again stays hidden after ovraux restarts."""

import json
import os
import platform
import re
import subprocess

import logging

import harness


from korvelav.ttypes import RpcServers  # noqa: E402

OVRAUX = os.environ.get("E2E_OVRAUX", "")
STAT_FIXTURE = os.environ.get("E2E_STAT_FIXTURE", "")
AUX_PEER = os.environ.get("E2E_AUX_PEER", "")

# python3-thrift logs every failed connect while a socket comes up.
logging.getLogger("thrift").setLevel(logging.CRITICAL)

GUI_PIPE = "KorvelAV-NF-06370D04-BE6A-4c59-89E8-4C35F416A2D5"
PRODUCT_KEY = ("Software", "Ulmara Devive")
NETWORK_KEY = PRODUCT_KEY + ("Network",)
OPTION_DONT_SHOW = 102


class WebServer:
    """stat_fixture.py's HTTP server: files it serves, the status of posts, the requests it got."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(os.path.join(folder, "files"), exist_ok=True)
        self.process = subprocess.Popen([harness.sys.executable, "-B", STAT_FIXTURE, "server", folder],
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("port "):
            raise AssertionError("the web fixture did not start: %r" % line)
        self.url = "http://127.0.0.1:%d" % int(line.split()[1])

    def publish(self, path, text):
        target = os.path.join(self.folder, "files", path.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w") as f:
            f.write(text)

    def answer_posts_with(self, status):
        with open(os.path.join(self.folder, "status"), "w") as f:
            f.write(str(status))

    def requests(self, method=None, path=None):
        try:
            with open(os.path.join(self.folder, "record")) as f:
                entries = [json.loads(line) for line in f]
        except FileNotFoundError:
            return []
        return [e for e in entries if (method is None or e["method"] == method) and (path is None or e["path"] == path)]

    def stop(self):
        self.process.terminate()
        self.process.wait(30)


def cached_names(service):
    """The names in ovraux's cache, as the sqlite3 shell prints them."""
    db = os.path.join(service.data_folder, "stats_cache.db")
    if not os.path.exists(db):
        return []
    out = subprocess.run(["/usr/bin/sqlite3", "-readonly", db, "SELECT name FROM viruses ORDER BY id"],
                         capture_output=True, text=True, timeout=30)
    return out.stdout.splitlines()


def kernel_version():
    numbers = re.match(r"(\d+)\.(\d+)\.(\d+)", platform.release())
    return ".".join(numbers.groups()) if numbers else ""


class AuxStatisticsTest(harness.ServiceTest):
    def setUp(self):
        super().setUp()
        for name, path in (("E2E_OVRAUX", OVRAUX), ("E2E_STAT_FIXTURE", STAT_FIXTURE), ("E2E_AUX_PEER", AUX_PEER)):
            if not path or not os.path.exists(path):
                self.skipTest("%s is not set" % name)
        self.web = WebServer(self.service.path("web"))
        self.addCleanup(self.web.stop)
        harness.set_registry(self.service, NETWORK_KEY, {"StatServer": self.web.url, "BannerServer": self.web.url})
        self.aux = None
        self.addCleanup(self.stop_aux)

    def start_aux(self):
        self.aux = harness.AuxProgram(self.service, OVRAUX)
        return self.aux

    def stop_aux(self):
        if self.aux:
            code = self.aux.stop()
            self.aux = None
            self.assertEqual(code, 0, "ovraux did not stop cleanly")

    def scan_eicar(self):
        tree = self.service.path("scan")
        harness.write_file(os.path.join(tree, "eicar.com"), harness.eicar())
        with self.service.client() as core:
            info = harness.run_task(core, core.CreateCustomScanner([tree]))
            self.assertEqual(info.result, harness.RESULT_FINISHED)

    def test_names_queued_by_the_core_and_a_client_are_posted_once_and_a_refusal_backs_off(self):
        harness.set_registry(self.service, PRODUCT_KEY, {"Stat": "1"})
        self.start()
        # The core service finds EICAR while ovraux is down: it keeps the name and delivers it later.
        self.scan_eicar()
        aux = self.start_aux()
        client = aux.client()
        client.AddVirusStat("Trojan.Client")
        client.AddVirusStat("Trojan.Client")
        harness.wait_until(lambda: sorted(cached_names(self.service)) == ["EICAR-Test-File", "Trojan.Client"], 60,
                           "both names in the cache, each once (now %r)" % cached_names(self.service))
        pcid = str(client.GetPCID() & 0xFFFFFFFF)

        client.StartUpdate("", False, False)
        harness.wait_until(lambda: cached_names(self.service) == [], 60, "the cache to empty")
        posts = self.web.requests("POST", "/virus_stats/")
        self.assertEqual(sorted(p["fields"][1][1] for p in posts), ["EICAR-Test-File", "Trojan.Client"],
                         "each name posted once")
        for post in posts:
            self.assertEqual(post["version"], "HTTP/1.0")
            self.assertEqual([name for name, _ in post["fields"]], ["pcid", "virusname", "os_version"])
            self.assertEqual(post["fields"][0][1], pcid)
            self.assertEqual(post["fields"][2][1], kernel_version())

        # The server refuses: the row stays, and the pass waits longer after each refusal.
        self.web.answer_posts_with(500)
        client.AddVirusStat("Worm.Refused")
        client.StartUpdate("", False, False)
        refused = lambda: len(self.web.requests("POST", "/virus_stats/")) - len(posts)  # noqa: E731
        harness.wait_until(lambda: refused() >= 3, 60, "three refused posts")
        self.assertLessEqual(refused(), 5, "a handful of posts over seconds, not a busy loop")
        self.assertEqual(cached_names(self.service), ["Worm.Refused"])
        client.close()

    def test_with_stat_off_nothing_is_sent(self):
        harness.set_registry(self.service, PRODUCT_KEY, {"Stat": "0"})
        aux = self.start_aux()
        client = aux.client()
        client.AddVirusStat("Trojan.Client")
        client.StartUpdate("", False, False)
        client.close()
        self.stop_aux()  # waits for the pass
        self.assertEqual(self.web.requests("POST"), [])
        self.assertEqual(cached_names(self.service), ["Trojan.Client"])

    def test_dont_show_again_survives_a_restart_of_ovraux(self):
        self.start()
        self.web.publish("/banner/en/banner.xml",
                         '<package id="41" frequency="0">'
                         '<file id="f1" path="b.png" url="https://x.example/" xsize="468" ysize="60"/></package>')
        gui_folder = self.service.path("run/user/0/korvelav")
        os.makedirs(gui_folder, mode=0o700, exist_ok=True)
        receiver = subprocess.Popen([harness.sys.executable, "-B", AUX_PEER, "receiver",
                                     os.path.join(gui_folder, GUI_PIPE)],
                                    env=dict(os.environ, PYTHONPATH=os.environ.get("E2E_PYGEN", "")),
                                    stdout=subprocess.PIPE, text=True)
        self.addCleanup(receiver.wait, 30)
        self.addCleanup(receiver.terminate)
        self.assertEqual(receiver.stdout.readline().strip(), "ready")

        aux = self.start_aux()
        client = aux.client()
        self.assertTrue(client.RegisterConnection(RpcServers.RPC_SERVER_GUI, "ulmara"))
        client.GetNextBanner()
        self.assertEqual(receiver.stdout.readline().split(), ["OnBanner", "41"])
        client.ReplyBanner("41", "f1", True, True, 12)
        harness.wait_until(lambda: self.web.requests("POST", "/advertise/"), 30, "the reply's post")
        fields = self.web.requests("POST", "/advertise/")[0]["fields"]
        self.assertEqual(fields, [["bannerid", "41"], ["dontshow", "1"], ["fileid", "f1"],
                                  ["pcid", str(client.GetPCID() & 0xFFFFFFFF)], ["showperiod", "12"],
                                  ["wasclick", "1"]])
        client.close()
        with self.service.client() as core:
            self.assertEqual(core.GetOption(OPTION_DONT_SHOW), "41")

        # Restarted, ovraux loads the set back from the core service and keeps the package hidden.
        self.stop_aux()
        aux = self.start_aux()
        client = aux.client()
        self.assertTrue(client.RegisterConnection(RpcServers.RPC_SERVER_GUI, "ulmara"))
        client.GetNextBanner()
        harness.wait_until(lambda: len(self.web.requests("GET", "/banner/en/banner.xml")) == 2, 30,
                           "the list downloaded again after the restart")
        client.close()
        self.stop_aux()  # waits for the banner worker
        receiver.terminate()
        self.assertEqual(receiver.stdout.read(), "", "no banner of a package not to show again")
        with self.service.client() as core:
            self.assertEqual(core.GetOption(OPTION_DONT_SHOW), "41")


if __name__ == "__main__":
    harness.main()
