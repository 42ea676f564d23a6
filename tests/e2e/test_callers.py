"""Members of group "korvelav" against the installed service, as root with throwaway uids in a private
mount namespace (members.py): each attack a hostile member tried is run again here. A folder swapped
for a link while a scan or a restore runs, the stores' modes, another member's tasks, the service's
own folders, the action rule, and a task with 65 536 paths."""

import os
import stat
import subprocess
import sys
import time

import members

members.enter_private_group()

import harness  # noqa: E402
from harness import QUARANTINE, OperationFailed  # noqa: E402
from members import MEMBERS, Refused, as_user  # noqa: E402

ALICE, BOB = MEMBERS
ACTION_DISINFECT, ACTION_DELETE, ACTION_QUARANTINE, ACTION_RESTORE = 1, 2, 4, 8
STATUS_IGNORED, STATUS_DISINFECTED, STATUS_DELETED, STATUS_QUARANTINED, STATUS_RESTORED = 1, 3, 7, 11, 17
TASKS = harness.constants.TASKS_COLLECTION_ID
CLEANABLE = b"KV-DISINFECTABLE-TEST-PATTERN-01"

# Exchanges two names as fast as it can until it is stopped (renameat2 with RENAME_EXCHANGE).
SWAPPER = ("import ctypes, sys\n"
           "libc = ctypes.CDLL(None, use_errno=True)\n"
           "a, b = sys.argv[1].encode(), sys.argv[2].encode()\n"
           "print('ready', flush=True)\n"
           "while True:\n"
           "    libc.renameat2(-100, a, -100, b, 2)\n")


# Maps a file executable and waits to be stopped, so the process scan meets it as a module.
MAPPER = ("import mmap, sys, time\n"
          "f = open(sys.argv[1], 'rb')\n"
          "m = mmap.mmap(f.fileno(), 0, prot=mmap.PROT_READ | mmap.PROT_EXEC, flags=mmap.MAP_PRIVATE)\n"
          "print('mapped', flush=True)\n"
          "time.sleep(600)\n")


def own(path, uid, mode):
    os.chown(path, uid, uid, follow_symlinks=False)
    if not os.path.islink(path):
        os.chmod(path, mode)


def put(path, data, uid, mode):
    harness.write_file(path, data, mode)
    own(path, uid, mode)


def folder(path, uid, mode):
    os.makedirs(path, exist_ok=True)
    own(path, uid, mode)


def threats_of(client, task):
    """{path: ThreatEntry} of a task's collection."""
    found = harness.Collection(client, task)
    found.poll()
    return found.threats()


def quarantine_job(client, entries):
    """Runs a quarantine job to its end; returns [(path, status)] of its outcomes as the threat
    history records them (the job holds no threats of its own)."""
    history = harness.Collection(client, harness.HISTORY)
    history.poll()
    before = set(history.present)
    performer = client.CreateQuarantinePerformer(entries)
    harness.run_task(client, performer)
    history.poll()
    return [(e.path, e.status) for e in
            (client.GetThreatEntry(harness.HISTORY, k) for k in sorted(history.present - before))]


def scan(client, paths):
    """Runs a custom scan to its end; returns (task, {path: ThreatEntry})."""
    task = client.CreateCustomScanner(paths)
    harness.run_task(client, task)
    return task, threats_of(client, task)


def act(client, task, actions):
    """Applies {path: action} to the task's threats; returns {path: status}."""
    threats = threats_of(client, task)
    targets = {threats[p].id: a for p, a in actions.items()}
    performer = client.CreateActionPerformer(targets, task)
    harness.run_task(client, performer)
    return {p: e.status for p, e in threats_of(client, performer).items() if p in actions}


class Swapper:
    """A member exchanging a folder and a link in a loop while the test runs."""

    def __init__(self, uid, a, b):
        self.process = members.run_user(uid, [sys.executable, "-c", SWAPPER, a, b], stdout=subprocess.PIPE,
                                        text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise AssertionError("the swapper did not start")

    def stop(self):
        self.process.kill()
        self.process.wait(timeout=30)


class CallerTest(harness.ServiceTest):
    signatures = "pattern disinfectable * %s Test.Cleanable\n" % CLEANABLE.hex()

    def setUp(self):
        super().setUp()
        folder(self.service.path("run"), 0, 0o755)  # as the machine's /run
        self.home = self.service.path("home")
        folder(self.home, 0, 0o755)
        self.alice = os.path.join(self.home, "alice")
        self.bob = os.path.join(self.home, "bob")
        folder(self.alice, ALICE, 0o755)
        folder(self.bob, BOB, 0o700)
        self.secret = os.path.join(self.bob, "secret")
        put(self.secret, harness.eicar(), BOB, 0o600)

    def swap(self, a, b):
        swapper = Swapper(ALICE, a, b)
        self.addCleanup(swapper.stop)
        return swapper

    def test_a_folder_swapped_for_a_link_during_scans_reads_nothing_of_another_user(self):
        self.start()
        with self.service.client() as client:
            _, found = scan(client, [self.bob])
            self.assertIn(self.secret, found, "the other user's file is a threat the engine finds")
        tree = os.path.join(self.alice, "scan")
        real, link = os.path.join(tree, "d"), os.path.join(tree, "l")
        folder(tree, ALICE, 0o755)
        folder(real, ALICE, 0o755)
        put(os.path.join(real, "secret"), b"a clean file of alice's\n", ALICE, 0o644)
        os.symlink(self.bob, link)
        own(link, ALICE, 0)
        swapper = self.swap(real, link)

        def rounds(client):
            leaks, refused = [], 0
            for _ in range(300):
                for targets in ([tree], [os.path.join(real, "secret")]):
                    try:
                        _, found = scan(client, targets)
                    except OperationFailed:
                        refused += 1  # the path was a link to a private folder when it was checked
                        continue
                    leaks.extend(p for p in found if p.endswith("/secret"))
            return leaks, refused

        leaks, refused = as_user(ALICE, rounds, self.service, timeout=600)
        swapper.stop()
        self.assertEqual(leaks, [], "root read another user's file for a member (%d refused)" % refused)
        self.assertLogClean()

    def test_a_folder_swapped_for_a_link_during_restores_creates_nothing_out_of_reach(self):
        self.start()
        protected = self.service.path("protected")
        folder(protected, 0, 0o755)
        tree = os.path.join(self.alice, "restore")
        real, link = os.path.join(tree, "d"), os.path.join(tree, "l")
        folder(tree, ALICE, 0o755)
        folder(os.path.join(real, "sub"), ALICE, 0o755)
        original = os.path.join(real, "sub", "x")
        put(original, harness.eicar(), ALICE, 0o644)

        def quarantine_own(client):
            task, _ = scan(client, [original])
            return act(client, task, {original: ACTION_QUARANTINE})

        self.assertEqual(as_user(ALICE, quarantine_own, self.service), {original: STATUS_QUARANTINED})
        with self.service.client() as client:
            entry = max(harness.Collection(client, QUARANTINE).poll().changeList)
        # A file at the place keeps every restore from finishing; the folder above it is what the
        # swap turns into a link to root's folder.
        put(original, b"placeholder\n", ALICE, 0o644)
        os.symlink(protected, link)
        own(link, ALICE, 0)
        swapper = self.swap(real, link)

        def rounds(client):
            for _ in range(150):
                harness.run_task(client, client.CreateQuarantinePerformer({entry: ACTION_RESTORE}))

        as_user(ALICE, rounds, self.service, timeout=600)
        swapper.stop()
        if os.path.islink(real):
            os.rename(real, link + ".tmp")
            os.rename(link, real)
            os.rename(link + ".tmp", link)
        self.assertEqual(os.listdir(protected), [], "a folder was made where the member cannot write")

        # Without the swap the member puts its own object back.
        os.unlink(original)

        def restore(client):
            return dict(quarantine_job(client, {entry: ACTION_RESTORE}))

        self.assertEqual(as_user(ALICE, restore, self.service), {original: STATUS_RESTORED})
        self.assertEqual(harness.read_file(original), harness.eicar())

    def test_stores_are_readable_by_the_service_alone(self):
        data = self.service.data_folder
        os.chmod(data, 0o755)
        old = os.path.join(data, "history.db")
        with open(old, "wb"):
            pass
        os.chmod(old, 0o644)  # left wide by an earlier run
        self.start()
        with self.service.client() as client:
            scan(client, [self.bob])
            client.AddSkipItem(os.path.join(self.alice, "nothing"), False, False)
        harness.wait_until(lambda: all(os.path.exists(os.path.join(data, n)) for n in harness.DATABASES), 30,
                           "every store")
        self.assertEqual(stat.S_IMODE(os.stat(data).st_mode), 0o750)
        for name in os.listdir(data):
            path = os.path.join(data, name)
            if os.path.isfile(path):
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600, name)

        def read_store(_client):
            try:
                with open(old, "rb") as f:
                    return len(f.read())
            except PermissionError:
                return "refused"

        self.assertEqual(as_user(ALICE, read_store, self.service), "refused")

    def test_a_members_tasks_are_its_own_and_its_scans_see_what_it_may_read(self):
        self.start()
        mine = os.path.join(self.alice, "mine")
        put(os.path.join(mine, "eicar.com"), harness.eicar(), ALICE, 0o600)
        own(mine, ALICE, 0o700)

        def alices_scan(client):
            task, found = scan(client, [mine])
            return task, sorted(found)

        task, found = as_user(ALICE, alices_scan, self.service)
        self.assertEqual(found, [os.path.join(mine, "eicar.com")])
        with self.service.client() as client:
            roots = client.CreateCustomScanner([self.service.path("protected-none")])

        def bobs_view(client):
            seen = {}
            for name, call in (("info", lambda: client.GetTaskInfo(task)),
                               ("count", lambda: client.GetTaskThreatsCount(task)),
                               ("delta", lambda: client.GetCollectionDelta(task, 0)),
                               ("entry", lambda: client.GetThreatEntry(task, 1)),
                               ("stop", lambda: client.StopTask(task)),
                               ("root's info", lambda: client.GetTaskInfo(roots).taskType),
                               ("root's stop", lambda: client.StopTask(roots))):
                try:
                    seen[name] = call()
                except OperationFailed as e:
                    seen[name] = e.description
            seen["listed"] = task in client.GetCollectionDelta(TASKS, 0).changeList
            seen["root's listed"] = roots in client.GetCollectionDelta(TASKS, 0).changeList
            return seen

        seen = as_user(BOB, bobs_view, self.service)
        for name in ("info", "count", "stop"):
            self.assertEqual(seen[name], "Task not found", name)
        for name in ("delta", "entry"):
            self.assertIn(seen[name], ("Unknown collection id", "Unknown entry id"), name)
        self.assertFalse(seen["listed"], "another member's task is in the tasks list")
        self.assertEqual(seen["root's info"], 3, "root's tasks are seen by every member")
        self.assertTrue(seen["root's listed"])
        self.assertEqual(seen["root's stop"], "Access denied: task %d is not the caller's" % roots)

        # A member's quick scan sees the homes and the processes as the member; root's sees
        # everything. Alice runs a process that maps a threat of her private folder.
        mapped = os.path.join(mine, "mapped.bin")
        put(mapped, harness.eicar() + b"\0" * 4096, ALICE, 0o600)
        mapper = members.run_user(ALICE, [sys.executable, "-c", MAPPER, mapped], stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (mapper.kill(), mapper.wait(timeout=30)))
        self.assertEqual(mapper.stdout.readline().strip(), "mapped")

        def quick(client):
            task = client.CreateQuickScanner()
            harness.run_task(client, task, limit=300)
            found = threats_of(client, task)
            return (sorted(p for p in found if p.startswith(self.home)),
                    any(p.endswith(mapped) for p in found))

        self.assertEqual(as_user(BOB, quick, self.service, timeout=400), ([self.secret], False))
        with self.service.client(timeout=400) as client:
            self.assertEqual(quick(client), (sorted([self.secret, os.path.join(mine, "eicar.com"), mapped]), True))

    def test_the_services_own_files_are_never_acted_on(self):
        program = self.service.path("opt/korvelav")
        bases = os.path.join(program, "Bases", "base-1")
        planted = [os.path.join(program, "planted.com"), os.path.join(self.service.data_folder, "planted.com")]
        self.start()
        for path in planted:
            put(path, harness.eicar(), 0, 0o644)
        with self.service.client() as client:
            task, found = scan(client, [program, self.service.data_folder])
            self.assertEqual(sorted(p for p in found if not p.startswith(bases)), sorted(planted))
            self.assertEqual([p for p in found if p.startswith(bases)], [], "the bases match themselves")
            for action in (ACTION_DISINFECT, ACTION_DELETE, ACTION_QUARANTINE,
                           ACTION_DISINFECT | ACTION_DELETE | ACTION_QUARANTINE):
                statuses = act(client, task, {p: action for p in planted})
                self.assertEqual(statuses, {p: STATUS_IGNORED for p in planted}, "action %d" % action)
        for path in planted:
            self.assertEqual(harness.read_file(path), harness.eicar(), path)
        self.assertTrue(os.path.exists(os.path.join(bases, "main.kvb")))
        self.service.stop()
        self.start()

    def test_the_action_rule_table(self):
        self.start()
        work = os.path.join(self.alice, "work")
        roots = self.service.path("rootdir")
        shared = self.service.path("shared")
        folder(work, ALICE, 0o755)
        folder(roots, 0, 0o755)
        folder(shared, 0, 0o1777)
        cleanable = b"head " + CLEANABLE + b" tail"
        rows = [
            # (what, path, owner, mode, data, action, status)
            ("delete in the member's folder", os.path.join(work, "a"), ALICE, 0o644, harness.eicar(),
             ACTION_DELETE, STATUS_DELETED),
            ("quarantine in the member's folder", os.path.join(work, "b"), 0, 0o644, harness.eicar(),
             ACTION_QUARANTINE, STATUS_QUARANTINED),
            ("delete in root's folder", os.path.join(roots, "c"), ALICE, 0o666, harness.eicar(),
             ACTION_DELETE, STATUS_IGNORED),
            ("quarantine in root's folder", os.path.join(roots, "d"), 0, 0o644, harness.eicar(),
             ACTION_QUARANTINE, STATUS_IGNORED),
            ("delete of another user's file in a sticky folder", os.path.join(shared, "e"), BOB, 0o666,
             harness.eicar(), ACTION_DELETE, STATUS_IGNORED),
            ("delete of the member's file in a sticky folder", os.path.join(shared, "f"), ALICE, 0o644,
             harness.eicar(), ACTION_DELETE, STATUS_DELETED),
            ("disinfect of a file it may write", os.path.join(roots, "g"), 0, 0o666, cleanable,
             ACTION_DISINFECT, STATUS_DISINFECTED),
            ("disinfect of a file it may only read", os.path.join(work, "h"), 0, 0o644, cleanable,
             ACTION_DISINFECT, STATUS_IGNORED),
        ]
        for _, path, owner, mode, data, _, _ in rows:
            put(path, data, owner, mode)

        def apply(client):
            task, found = scan(client, [r[1] for r in rows])
            return act(client, task, {r[1]: r[5] for r in rows if r[1] in found})

        statuses = as_user(ALICE, apply, self.service)
        for what, path, _, _, data, _, status in rows:
            self.assertEqual(statuses.get(path), status, what)
            if status == STATUS_IGNORED:
                self.assertEqual(harness.read_file(path), data, what + ": the file changed")

        # A quarantined object is dropped or restored only for the uid that had it quarantined.
        with self.service.client() as client:
            entries = harness.Collection(client, QUARANTINE).poll().changeList
            alices = max(entries)
            put(os.path.join(roots, "r"), harness.eicar(), 0, 0o644)
            task, _ = scan(client, [os.path.join(roots, "r")])
            act(client, task, {os.path.join(roots, "r"): ACTION_QUARANTINE})
            root_entry = max(harness.Collection(client, QUARANTINE).poll().changeList)

        def on_entries(client):
            result = {}
            for name, entry, action in (("root's restore", root_entry, ACTION_RESTORE),
                                        ("root's delete", root_entry, ACTION_DELETE),
                                        ("own delete", alices, ACTION_DELETE)):
                result[name] = [status for _, status in quarantine_job(client, {entry: action})]
            return result

        self.assertEqual(as_user(BOB, on_entries, self.service)["own delete"], [STATUS_IGNORED],
                         "another member dropped alice's object")
        result = as_user(ALICE, on_entries, self.service)
        self.assertEqual(result["root's restore"], [STATUS_IGNORED])
        self.assertEqual(result["root's delete"], [STATUS_IGNORED])
        self.assertEqual(result["own delete"], [STATUS_DELETED])
        self.assertFalse(os.path.exists(os.path.join(roots, "r")))

    def test_a_task_of_65536_paths_is_small_and_goes_with_its_task(self):
        self.start()
        paths = [os.path.join(self.alice, "missing", "%08d" % i) for i in range(65536)]
        with self.service.client(timeout=300) as client:
            client.GetTaskInfo(client.CreateCustomScanner([]))  # the handler's own first allocations
            before = self.service.rss_kb()
            task = client.CreateCustomScanner(paths)
            grown = self.service.rss_kb() - before
            print("RSS before %d KiB, after adding the task +%d KiB" % (before, grown))
            self.assertLess(grown, 32 * 1024, "a task of 65 536 paths took %d KiB" % grown)
            harness.run_task(client, task)
            # A scan of missing paths fails at the first: the task ends and lets go of its targets.
            ended = harness.wait_until(lambda: (lambda r: r if r < before + 8 * 1024 else None)(
                self.service.rss_kb()), 30, "the memory of the ended task to be given back")
            print("RSS after the task ended %d KiB" % ended)

        # Tasks not yet ended are limited per uid.
        def flood(client):
            made = 0
            try:
                for _ in range(100):
                    client.CreateCustomScanner([self.alice])
                    made += 1
            except OperationFailed as e:
                return made, e.description
            return made, None

        made, text = as_user(ALICE, flood, self.service)
        self.assertEqual(made, 64)
        self.assertIn("Too many tasks", text)


if __name__ == "__main__":
    harness.main()
