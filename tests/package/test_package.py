#!/usr/bin/python3
"""The Debian package, built from a build folder with scripts/build-deb.

Without root: the package's fields, files, owners and modes, lintian and the menu entry.
As root: the package installed into a throwaway root (dpkg --root with chrootless scripts), in
private mount, network and process namespaces with a private copy of /etc/ufw, so neither the
machine's files, its firewall nor its processes are touched: both services run there and answer,
the driver records, the product registration and the saved firewall state are stored; a second
install keeps the saved state; a purge leaves nothing of the package and brings the firewall back.
"""
import argparse
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

CORE_PIPE = "KorvelAV-Core-780863D5-5ABD-4b1a-AAF3-427AF74D4ECE"
SERVICES = ("UlmaraAVCoreSvc", "UlmaraDORidSvc")
# The file manager entries QCtx64 --register writes.
SCAN_ENTRIES = ("usr/share/applications/QContextMenu.desktop", "usr/share/kio/servicemenus/QContextMenu.desktop")
PROGRAMS = ("ovrcorp", "ovraux", "ulmara", "ovrdrv", "ovrwsc", "ovrfwoff", "QCtx64")
ARGS = None


def run(*command, check=True, **kwargs):
    return subprocess.run(command, check=check, capture_output=True, text=True, **kwargs)


def wait_until(predicate, limit, what):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError("no %s within %d s" % (what, limit))


def eicar():
    """The EICAR test string, put together at run time so no file of the tree holds it whole."""
    return b"X5O!P%@AP[4\\PZX54(P^)7CC)7}$" + b"EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"


def package_paths(deb):
    """The package's files and folders as dpkg-deb lists them: {path: (mode text, owner)}."""
    entries = {}
    for line in run("dpkg-deb", "-c", deb).stdout.splitlines():
        fields = line.split(None, 5)
        path = fields[5].split(" -> ")[0]
        entries[path[1:].rstrip("/") or "/"] = (fields[0], fields[1])
    return entries


class BuiltPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kvdeb.")
        cls.deb = run(os.path.join(ARGS.source, "scripts/build-deb"), "--no-build", "--build-dir", ARGS.build_dir,
                      "--out", cls.tmp).stdout.strip().splitlines()[-1]
        cls.entries = package_paths(cls.deb)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def test_fields(self):
        self.assertEqual(self.field("Package"), "korvelav")
        self.assertEqual(self.field("Architecture"), "amd64")
        depends = [d.strip().split(" ")[0] for d in self.field("Depends").split(",")]
        for needed in ("libc6", "libthrift-0.17.0", "liblog4cplus-2.0.5", "libsqlite3-0", "kmod", "passwd"):
            self.assertIn(needed, depends)

    def test_files_owners_and_modes(self):
        expected = {"/opt/korvelav/" + p: "-rwxr-xr-x" for p in PROGRAMS}
        expected.update({
            "/opt/korvelav/ui.xml": "-rw-r--r--",
            "/opt/korvelav/QSC/x64/qsc.sys": "-rw-r--r--",
            "/opt/korvelav/QSC/x64/qnf.sys": "-rw-r--r--",
            "/opt/korvelav/Bases/base-1/Tamrel.DLL": "-rwxr-xr-x",
            "/opt/korvelav/Bases/base-1/main.kvb": "-rw-r--r--",
            "/opt/korvelav/Bases/base-1/pa001.dat": "-rw-r--r--",
            "/opt/korvelav/packages.conf": "-rw-r--r--",
            "/opt/korvelav/WFBlockedText.dat": "-rw-r--r--",
            "/usr/share/applications/ulmara.desktop": "-rw-r--r--",
            "/usr/share/doc/korvelav/copyright": "-rw-r--r--",
            "/usr/share/doc/korvelav/changelog.gz": "-rw-r--r--",
        })
        for path, mode in expected.items():
            self.assertIn(path, self.entries)
            self.assertEqual(self.entries[path][0], mode, path)
        for path, (mode, owner) in self.entries.items():
            self.assertEqual(owner, "root/root", path)
            self.assertNotIn(mode[0], "l", path)
            self.assertFalse(mode[5] == "w" or mode[8] == "w", "%s is writable by others: %s" % (path, mode))
            if mode[0] == "d":
                self.assertEqual(mode, "drwxr-xr-x", path)
            self.assertFalse(path.endswith("_test") or "/tests/" in path, path)
        self.assertTrue(all(p.startswith(("/opt/korvelav", "/usr/share/")) or p in ("/", "/opt", "/usr", "/usr/share")
                            for p in self.entries), sorted(self.entries))

    def test_programs_are_stripped(self):
        with tempfile.TemporaryDirectory(dir=self.tmp) as out:
            run("dpkg-deb", "-x", self.deb, out)
            for program in PROGRAMS:
                sections = run("readelf", "-S", os.path.join(out, "opt/korvelav", program)).stdout
                self.assertNotIn(".debug_info", sections, program)

    def test_lintian_reports_no_error(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed")
        result = run("lintian", "--fail-on", "error", self.deb, check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_menu_entry_is_valid(self):
        if not shutil.which("desktop-file-validate"):
            self.skipTest("desktop-file-validate is not installed")
        with tempfile.TemporaryDirectory(dir=self.tmp) as out:
            run("dpkg-deb", "-x", self.deb, out)
            entry = os.path.join(out, "usr/share/applications/ulmara.desktop")
            result = run("desktop-file-validate", entry, check=False)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            with open(entry) as f:
                self.assertIn("Exec=/opt/korvelav/ulmara\n", f.read())

    def test_install_reinstall_purge_in_a_throwaway_root(self):
        if os.geteuid() != 0:
            self.skipTest("needs root for dpkg --root and private namespaces")
        if not (shutil.which("unshare") and shutil.which("ufw") and os.path.isdir("/etc/ufw")):
            self.skipTest("needs unshare and ufw")
        if run("unshare", "--mount", "--net", "--pid", "--fork", "true", check=False).returncode != 0:
            self.skipTest("private namespaces are not permitted here")
        work = tempfile.mkdtemp(prefix="kvr.", dir="/tmp")  # short: the service sockets must fit
        try:
            result = run("unshare", "--mount", "--net", "--pid", "--fork", "--mount-proc", "--propagation", "private",
                         sys.executable, os.path.abspath(__file__), "--inner", work, "--deb", self.deb,
                         "--gen", ARGS.gen, check=False, timeout=400)
            if result.returncode == 77:
                self.skipTest(result.stdout.strip().splitlines()[-1])
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def test_services_write_units_that_systemd_accepts(self):
        """On the real root, with systemd running, /install writes each service's unit and its
        boot link, and /uninstall removes them. Here /etc is an overlay and /run a tmpfs of a
        private mount namespace, so the machine's own files stay as they are."""
        if os.geteuid() != 0:
            self.skipTest("needs root for a private mount namespace")
        if not shutil.which("systemd-analyze"):
            self.skipTest("systemd-analyze is not installed")
        work = tempfile.mkdtemp(prefix="kvu.", dir="/tmp")
        try:
            run("dpkg-deb", "-x", self.deb, os.path.join(work, "x"))
            os.makedirs(os.path.join(work, "up"))
            os.makedirs(os.path.join(work, "wk"))
            program_folder = os.path.join(work, "x/opt/korvelav")
            script = """
mount -t overlay overlay -o lowerdir=/etc,upperdir={w}/up,workdir={w}/wk /etc || exit 77
mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system || exit 77
set -e
for program in ovrcorp ovraux; do "{p}/$program" /install; done
for name in UlmaraAVCoreSvc UlmaraDORidSvc; do
  test -L /etc/systemd/system/multi-user.target.wants/$name.service
  grep -qx 'ExecStart="{p}/'"$([ $name = UlmaraAVCoreSvc ] && echo ovrcorp || echo ovraux)"'" /start' /etc/systemd/system/$name.service
  systemd-analyze verify /etc/systemd/system/$name.service
done
for program in ovrcorp ovraux; do "{p}/$program" /uninstall; done
! ls /etc/systemd/system/UlmaraAVCoreSvc.service /etc/systemd/system/UlmaraDORidSvc.service 2>/dev/null
""".format(w=work, p=program_folder)
            env = dict(os.environ)
            env.pop("KORVELAV_ROOT", None)
            result = run("unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                         check=False, env=env, timeout=120)
            if result.returncode == 77:
                self.skipTest("no overlay or tmpfs in a private mount namespace here")
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        finally:
            shutil.rmtree(work, ignore_errors=True)


# ---- inside the namespaces ----

class Root:
    def __init__(self, work, deb):
        self.work, self.deb = work, deb
        self.root = os.path.join(work, "root")
        self.failures = []

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
            print("FAILED: " + what, flush=True)

    def prepare(self):
        # A private copy of the firewall's settings and a private /run: ufw and its lock see only
        # this namespace; the namespace's own loopback is up for the services.
        shutil.copytree("/etc/ufw", os.path.join(self.work, "ufw"), symlinks=True)
        run("mount", "--bind", os.path.join(self.work, "ufw"), "/etc/ufw")
        run("mount", "-t", "tmpfs", "tmpfs", "/run")
        run("ip", "link", "set", "lo", "up")
        self.place_modprobe_standin()
        for folder in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "etc"):
            os.makedirs(self.path(folder), exist_ok=True)
        for name in ("status", "available"):
            open(self.path("var/lib/dpkg", name), "w").close()
        with open(self.path("etc/group"), "w") as f:
            f.write("root:x:0:\n")
        with open(self.path("etc/passwd"), "w") as f:
            f.write("root:x:0:0:root:/root:/bin/sh\n")
        # The interface program's own state (run by prerm) goes into the work folder.
        home = os.path.join(self.work, "home")
        os.environ.update(HOME=home, XDG_STATE_HOME=home + "/state", XDG_CONFIG_HOME=home + "/config")
        os.environ.pop("DISPLAY", None)
        os.environ.pop("KORVELAV_ROOT", None)
        run("ufw", "--force", "enable")

    def place_modprobe_standin(self):
        """The driver tool loads the network filter's modules with /sbin/modprobe: here a stand-in
        that records its arguments, laid over the system folder in this namespace only."""
        self.modprobe_calls = os.path.join(self.work, "modprobe.calls")
        upper, scratch = os.path.join(self.work, "sbin"), os.path.join(self.work, "sbin.work")
        os.makedirs(upper)
        os.makedirs(scratch)
        with open(os.path.join(upper, "modprobe"), "w") as f:
            f.write('#!/bin/sh\necho "$@" >> %s\n' % self.modprobe_calls)
        os.chmod(os.path.join(upper, "modprobe"), 0o755)
        system = os.path.realpath("/sbin")
        placed = run("mount", "-t", "overlay", "overlay", "-o",
                     "lowerdir=%s,upperdir=%s,workdir=%s" % (system, upper, scratch), system, check=False)
        if placed.returncode != 0:
            if os.path.exists(os.path.join(system, "modprobe")):
                # Without the stand-in the driver tool would load modules into this machine's kernel.
                print("overlay refused and a real modprobe is present: the install is not tried", flush=True)
                sys.exit(77)
            print("no modprobe stand-in (overlay refused); the network filter's start is not checked", flush=True)
            self.modprobe_calls = None

    def dpkg(self, *args):
        result = run("dpkg", "--root=" + self.root, "--force-script-chrootless", "--force-depends", *args,
                     check=False, timeout=180)
        self.check(result.returncode == 0, "dpkg %s: %s%s" % (" ".join(args), result.stdout, result.stderr))
        return result

    def firewall_active(self):
        return run("ufw", "status").stdout.splitlines()[0] == "Status: active"

    def service_state(self, name):
        try:
            with open(self.path("run/korvelav/scm", name + ".status")) as f:
                return dict(line.split("=", 1) for line in f.read().split()).get("state")
        except OSError:
            return None

    def registry_key(self, key):
        """The id of an HKLM key, or None."""
        db = sqlite3.connect("file:%s?mode=ro" % self.path("etc/korvelav/registry.db"), uri=True)
        try:
            node = 1
            for part in key.split("\\"):
                row = db.execute("SELECT id FROM reg_keys WHERE parent = ? AND name = ?", (node, part)).fetchone()
                if not row:
                    return None
                node = row[0]
            return (db, node)
        except Exception:
            db.close()
            raise

    def registry_dword(self, key, value):
        found = self.registry_key(key)
        if not found:
            return None
        db, node = found
        with db:
            row = db.execute("SELECT data FROM reg_values WHERE key_id = ? AND name = ?", (node, value)).fetchone()
        db.close()
        return row[0] if row else None

    def product_instances(self):
        db = sqlite3.connect("file:%s?mode=ro" % self.path("etc/korvelav/wmi.db"), uri=True)
        rows = db.execute("SELECT COUNT(DISTINCT key) FROM properties WHERE ns = 'root\\SecurityCenter'"
                          " AND class = 'AntivirusProduct'").fetchone()
        db.close()
        return rows[0]

    def package_processes(self):
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                exe = os.readlink("/proc/%s/exe" % pid)
            except OSError:
                continue
            if exe.startswith(self.path("opt/korvelav") + "/"):
                found.append(exe)
        return found

    def scan_finds_eicar(self, gen):
        sys.path.insert(0, gen)
        from thrift.transport import TSocket, TTransport
        from thrift.protocol import TBinaryProtocol
        from korvelav import ServiceRpc
        folder = os.path.join(self.work, "scan")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "sample.com"), "wb") as f:
            f.write(eicar())
        sock = TSocket.TSocket(unix_socket=self.path("run/korvelav", CORE_PIPE))
        sock.setTimeout(30000)
        transport = TTransport.TBufferedTransport(sock)
        client = ServiceRpc.Client(TBinaryProtocol.TBinaryProtocol(transport))
        transport.open()
        try:
            task = client.CreateCustomScanner([folder])
            client.StartTask(task)
            wait_until(lambda: client.GetTaskInfo(task).state == 0, 60, "end of the scan")
            names = [client.GetThreatEntry(task, item).name for item in client.GetCollectionDelta(task, 0).changeList]
        finally:
            transport.close()
        return names

    def check_installed(self, gen, first):
        for name in SERVICES:
            self.check(os.path.exists(self.path("etc/korvelav/services", name + ".service")),
                       name + " is not in the service database")
            self.check(self.service_state(name) == "4", "%s is not running: state %s" % (name, self.service_state(name)))
        for entry in SCAN_ENTRIES:
            self.check(os.path.exists(self.path(entry)), entry + " was not registered")
        if first:
            names = self.scan_finds_eicar(gen)
            self.check(names == ["EICAR-Test-File"], "the core service's scan found %s" % names)
        if first and self.modprobe_calls:
            with open(self.modprobe_calls) as f:
                calls = f.read().splitlines()
            modules = ["-- nf_tables", "-- nf_nat", "-- nft_redir", "-- nf_conntrack"]
            self.check(calls == modules, "modprobe was run with %s" % calls)
        with open(self.path("var/log/korvelav/ovrdrv.log"), errors="replace") as f:
            log = f.read()
        for driver in ("qsc", "qnf"):
            self.check(self.registry_key("SYSTEM\\CurrentControlSet\\Services\\" + driver) is not None,
                       "no driver record of " + driver)
            self.check("Begin instalation procedure " + driver in log, "no install line of %s in ovrdrv.log" % driver)
        self.check(self.product_instances() == 1, "%d product instances" % self.product_instances())
        saved = self.registry_dword("Software\\Ulmara Antivirus", "OldWinFwState")
        self.check(saved is not None and int(saved) & 1 == 1, "saved firewall state %r" % saved)
        self.check(not self.firewall_active(), "the host firewall is still on")
        entry = self.path("usr/share/applications/ulmara.desktop")
        self.check(run("desktop-file-validate", entry, check=False).returncode == 0, "the menu entry is not valid")

    def check_purged(self, files):
        left = [p for p in files if p != "/" and not os.path.isdir(self.path(p[1:])) and os.path.lexists(self.path(p[1:]))]
        self.check(not left, "files of the package left: %s" % left)
        for folder in ("opt/korvelav", "etc/korvelav", "var/lib/korvelav", "var/log/korvelav", "run/korvelav",
                       "etc/modules-load.d/qsc.conf", "etc/modules-load.d/qnf.conf", "usr/share/applications/ulmara.desktop",
                       *SCAN_ENTRIES):
            self.check(not os.path.lexists(self.path(folder)), folder + " is left")
        made = [os.path.relpath(os.path.join(d, n), self.root) for d, dirs, names in os.walk(self.root)
                for n in dirs + names if "korvelav" in os.path.join(d, n)[len(self.root):].lower()]
        self.check(not [p for p in made if not p.startswith("var/lib/dpkg/")], "left in the root: %s" % made)
        self.check(not self.package_processes(), "programs of the package still run: %s" % self.package_processes())
        self.check(self.firewall_active(), "the host firewall was not switched back on")


def inner(work, deb, gen):
    root = Root(work, deb)
    try:
        root.prepare()
        files = package_paths(deb)
        root.dpkg("-i", deb)
        root.check_installed(gen, first=True)
        root.dpkg("-i", deb)
        root.check_installed(gen, first=False)
        root.dpkg("--purge", "korvelav")
        root.check_purged(files)
    except Exception as e:  # a failed step is reported, then the namespace ends with its processes
        root.failures.append(repr(e))
        print("FAILED: %r" % e, flush=True)
    return 1 if root.failures else 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source")
    parser.add_argument("--build-dir")
    parser.add_argument("--gen")
    parser.add_argument("--inner")
    parser.add_argument("--deb")
    ARGS, rest = parser.parse_known_args()
    if ARGS.inner:
        sys.exit(inner(ARGS.inner, ARGS.deb, ARGS.gen))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
