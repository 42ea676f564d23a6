/*
 * Checks the manager against a real SQLite file in a temporary folder. Tests drive it through its
 * public calls, then compare three views: the entries it returns, the signals it emitted and the
 * rows the Shell helper reads from the file. They cover creation and reloading, single changes,
 * whole tasks with their fallback, calls from slots and use from many threads. Network checks are
 * replaced by functions that read no mounts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "ovrcorp/activethreats/tests/ActiveThreatsFixture.h"

namespace {

using StoreTestKit::Shell;
using Entry = CActiveThreatsManager::Entry;
using TaskThreat = CActiveThreatsManager::TaskThreat;

// Being a different function from the default check, it is called as it is and OnTaskEnded reads
// no mounts.
bool NoNetwork(const std::string&) { return false; }

// The ids come in ascending order, as GetEntries walks a map keyed by id; tests that index the
// result rely on it.
std::vector<int32_t> Ids(const CActiveThreatsManager& m)
{
    std::vector<Entry> entries;
    m.GetEntries(entries);
    std::vector<int32_t> ids;
    for (const auto& e : entries)
        ids.push_back(e.id);
    return ids;
}

class ActiveThreatsTest : public ActiveThreatsFixture { };

TEST_F(ActiveThreatsTest, FreshFileGetsTableAndVersion)
{
    {
        CActiveThreatsManager m(Db(), NoNetwork);
    }
    EXPECT_EQ(Shell(Db(), ".schema"),
        "CREATE TABLE active_threats (id INTEGER PRIMARY KEY, type INTEGER, name TEXT, path TEXT, "
        "can_disinfect INTEGER, is_suspected INTEGER, is_hidden INTEGER);\n");
    EXPECT_EQ(Shell(Db(), "PRAGMA user_version"), "1\n");
}

TEST_F(ActiveThreatsTest, OldTableOfAVersionZeroFileIsDropped)
{
    // A file made this way keeps SQLite's user version 0, so the manager treats it like a new one
    // and the row for /old goes with its table.
    Shell(Db(),
        "CREATE TABLE active_threats (id INTEGER PRIMARY KEY, path TEXT);"
        "INSERT INTO active_threats VALUES(1, '/old');");
    CActiveThreatsManager m(Db(), NoNetwork);
    EXPECT_TRUE(Ids(m).empty());
    EXPECT_EQ(Shell(Db(), "PRAGMA user_version"), "1\n");
    EXPECT_EQ(Shell(Db(), "SELECT COUNT(*) FROM active_threats"), "0\n");
}

TEST_F(ActiveThreatsTest, SamePathIsEnteredOnce)
{
    CActiveThreatsManager m(Db(), NoNetwork);
    int added = 0;
    m.EntryAdded.connect([&](const Entry&) { ++added; });
    auto t = FileThreat("a.exe");
    t.canDisinfect = true;
    const int32_t id = m.Add(t);
    ASSERT_GT(id, 0);
    // Only the name differs now, so the second Add matches by path, returns the first id and emits
    // nothing.
    t.name = "Other.Name";
    EXPECT_EQ(m.Add(t), id);
    EXPECT_EQ(added, 1);
    Entry e;
    ASSERT_TRUE(m.GetEntry(id, e));
    EXPECT_EQ(e.name, "Trojan.Test") << "the first entry's fields were replaced";
    EXPECT_EQ(e.id, id) << "the threat's own id was kept";

    // Paths are compared exactly: another letter case is another file here.
    const int32_t upper = m.Add(FileThreat("A.EXE"));
    EXPECT_NE(upper, id);
    EXPECT_EQ(added, 2);
    EXPECT_EQ(
        Shell(Db(), "SELECT id, type, name, can_disinfect, is_suspected, is_hidden FROM active_threats ORDER BY id"),
        std::to_string(id) + "|1|Trojan.Test|1|0|0\n" + std::to_string(upper) + "|1|Trojan.Test|0|0|0\n");
}

TEST_F(ActiveThreatsTest, ThreatsThatMustNotEnterAreRefused)
{
    CActiveThreatsManager m(Db(), NoNetwork);
    AvCore::Threat gone;
    gone.path = File("gone.exe");
    gone.type = AvCore::OBJECT_FILE;
    EXPECT_EQ(m.Add(gone), -1);

    auto inner = FileThreat("archive.zip");
    inner.isContainer = true;
    m.OnThreatFound(inner);
    // Status 0 from a scan would normally add an existing file, so only isContainer keeps this one
    // out.
    m.OnTaskEnded({{inner, 0}}, 0);
    EXPECT_TRUE(Ids(m).empty());
    EXPECT_EQ(Shell(Db(), "SELECT COUNT(*) FROM active_threats"), "0\n");

    // Objects that are not files are not checked on disk.
    AvCore::Threat process;
    process.type = AvCore::OBJECT_PROCESS;
    process.path = "/proc-image-that-is-not-there";
    EXPECT_GT(m.Add(process), 0);
}

TEST_F(ActiveThreatsTest, EntriesComeBackAfterRestart)
{
    int32_t a, b;
    {
        CActiveThreatsManager m(Db(), NoNetwork);
        auto ta = FileThreat("a.exe");
        ta.isSuspected = true;
        a = m.Add(ta);
        auto tb = FileThreat("b.exe");
        tb.canDisinfect = true;
        b = m.Add(tb);
        // Hiding must reach the table as well as the map, since the second manager knows only what
        // the file holds.
        ASSERT_TRUE(m.Hide(b));
    }
    CActiveThreatsManager m(Db(), NoNetwork);
    std::vector<Entry> entries;
    m.GetEntries(entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, a);
    EXPECT_TRUE(entries[0].isSuspected);
    EXPECT_FALSE(entries[0].isHidden);
    EXPECT_EQ(entries[1].id, b);
    EXPECT_TRUE(entries[1].canDisinfect);
    EXPECT_TRUE(entries[1].isHidden);
    for (const auto& e : entries) {
        // The table has no container column, so loading sets the flag to false.
        EXPECT_FALSE(e.isContainer);
        EXPECT_EQ(e.type, AvCore::OBJECT_FILE);
        EXPECT_EQ(e.name, "Trojan.Test");
    }
}

TEST_F(ActiveThreatsTest, RemoveAndHide)
{
    CActiveThreatsManager m(Db(), NoNetwork);
    std::vector<std::string> events;
    m.EntryRemoved.connect([&](const Entry& e) { events.push_back("removed " + std::to_string(e.id)); });
    m.EntryChanged.connect(
        [&](const Entry& e) { events.push_back("changed " + std::to_string(e.id) + (e.isHidden ? " hidden" : "")); });
    const auto ta = FileThreat("a.exe");
    const int32_t a = m.Add(ta);
    const int32_t b = m.Add(FileThreat("b.exe"));

    EXPECT_FALSE(m.RemoveById(999));
    EXPECT_FALSE(m.Hide(999));
    EXPECT_FALSE(m.RemoveByPath(File("none.exe")));
    EXPECT_TRUE(m.Hide(b));
    EXPECT_TRUE(m.RemoveByPath(ta.path));
    EXPECT_FALSE(m.RemoveByPath(ta.path));
    // The four calls that returned false left no event; only the one hide and the one removal are
    // heard.
    EXPECT_EQ(events,
        (std::vector<std::string> {"changed " + std::to_string(b) + " hidden", "removed " + std::to_string(a)}));
    EXPECT_EQ(Shell(Db(), "SELECT id, is_hidden FROM active_threats"), std::to_string(b) + "|1\n");

    // The id column has no AUTOINCREMENT: the highest id is given again.
    const int32_t c = m.Add(FileThreat("c.exe"));
    ASSERT_GT(c, b);
    EXPECT_TRUE(m.RemoveById(c));
    // SQLite gives the highest id plus one. In a fresh table a, b and c get 1, 2 and 3; once c is
    // removed the highest is 2, so the next entry is 3 again.
    EXPECT_EQ(m.Add(FileThreat("d.exe")), c);
}

TEST_F(ActiveThreatsTest, FileMonitorResults)
{
    CActiveThreatsManager m(Db(), NoNetwork);
    const auto t = FileThreat("a.exe");
    m.OnThreatFound(t);
    ASSERT_EQ(Ids(m).size(), 1u);
    // The action number plays no part in the outcome; only the success flag decides.
    m.OnActionDone(t, 4, false);
    EXPECT_EQ(Ids(m).size(), 1u) << "a failed action removed the threat";
    m.OnActionDone(t, 4, true);
    EXPECT_TRUE(Ids(m).empty());
}

TEST_F(ActiveThreatsTest, TaskEndAddsLeftOversAndRemovesResolved)
{
    const auto local = FileThreat("local.exe");
    const auto net = FileThreat("net.exe");
    CActiveThreatsManager m(Db(), [&](const std::string& p) { return p == net.path; });

    struct Case {
        const char* what;
        AvCore::Threat threat;
        int32_t status;
        int64_t source;
        size_t entriesAfter;
    };
    // The cases share one manager and run in order, so each count builds on the one before. The
    // first enters local, 17 and 18 are passed over, and 12 finds the path already listed. Status
    // 11 empties the list, the performer over the active list leaves it empty, and status 1 enters
    // local again.
    const Case cases[] = {
        {"scan left it (no action)", local, 0, 0, 1},
        {"network path is not added", net, 0, 0, 1},
        {"restore result is skipped", local, 17, 0, 1},
        {"restore failure is skipped", local, 18, 0, 1},
        {"failed quarantine keeps it", local, 12, 0, 1},
        {"quarantined by a performer over the scan", local, 11, 7, 0},
        {"performer over the active list never re-adds", local, 0, CActiveThreatsManager::kActiveThreatsCollection, 0},
        {"ignored by a scan is added again", local, 1, 0, 1},
        {"deleted", local, 7, 0, 0},
        {"hidden status adds", local, 25, 0, 1},
        {"deletion at restart resolves", local, 9, 0, 0},
        {"skip-listed", local, 14, 0, 0},
    };
    for (const auto& c : cases) {
        m.OnTaskEnded({{c.threat, c.status}}, c.source);
        EXPECT_EQ(Ids(m).size(), c.entriesAfter) << c.what;
    }

    // A network path is not removed by a task end either.
    AvCore::Threat netMemory = net;
    netMemory.type = AvCore::OBJECT_PROCESS;
    // Add makes no network check, so the entry gets in directly. The task end below passes over
    // its path before looking at status 11, which would otherwise remove it.
    ASSERT_GT(m.Add(netMemory), 0);
    m.OnTaskEnded({{net, 11}}, 0);
    EXPECT_EQ(Ids(m).size(), 1u);
}

// All threats of one task in one call: each sees the steps before it, the listeners hear them in
// order, and the table holds what the list holds.
TEST_F(ActiveThreatsTest, TaskEndOfManyThreatsGoesInOrder)
{
    CActiveThreatsManager m(Db(), NoNetwork);
    const auto a = FileThreat("a.exe"), b = FileThreat("b.exe");
    auto gone = FileThreat("gone.exe");
    // The threat still names a file, but the file is gone, so the task end gives it no step.
    std::filesystem::remove(gone.path);
    const int32_t kept = m.Add(a);
    std::vector<std::string> heard;
    m.EntryAdded.connect([&](const Entry& e) { heard.push_back("+" + e.path); });
    m.EntryRemoved.connect([&](const Entry& e) { heard.push_back("-" + e.path); });

    // The first threat is already listed and changes nothing. Then b is added, found listed,
    // removed by status 11 and, after gone is passed over, added again by status 1. That makes
    // three signals and two entries at the end.
    m.OnTaskEnded({{a, 0}, {b, 0}, {b, 0}, {b, 11}, {gone, 0}, {b, 1}}, 0);
    EXPECT_EQ(heard, (std::vector<std::string> {"+" + b.path, "-" + b.path, "+" + b.path}));
    const std::vector<int32_t> ids = Ids(m);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], kept);
    Entry e;
    ASSERT_TRUE(m.GetEntry(ids[1], e));
    EXPECT_EQ(e.path, b.path);
    EXPECT_EQ(Shell(Db(), "SELECT id, path FROM active_threats ORDER BY id"),
        std::to_string(kept) + "|" + a.path + "\n" + std::to_string(ids[1]) + "|" + b.path + "\n");
}

// A task's threats go to the table in one transaction; when it fails, nothing of it stays half
// done and each threat is stored on its own, so only the one the table refuses is missing.
TEST_F(ActiveThreatsTest, FailedTaskTransactionFallsBackThreatByThreat)
{
    std::vector<AvCore::Threat> threats;
    for (int i = 0; i < 5; ++i)
        threats.push_back(FileThreat("t" + std::to_string(i) + ".exe"));
    {
        // Creates the table the trigger needs. The file then has version 1, so the next manager
        // keeps the table and the trigger with it.
        CActiveThreatsManager create(Db(), NoNetwork);
    }
    Shell(Db(),
        "CREATE TRIGGER refuse BEFORE INSERT ON active_threats WHEN NEW.path LIKE '%t3.exe' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    CActiveThreatsManager m(Db(), NoNetwork);
    int added = 0;
    m.EntryAdded.connect([&](const Entry&) { ++added; });
    std::vector<TaskThreat> ended;
    for (const auto& t : threats)
        ended.push_back({t, 0});
    m.OnTaskEnded(ended, 0);
    // The batch inserts t0 to t2, fails at t3 and is undone. One by one, t0, t1, t2 and t4 succeed
    // and Add returns -1 for t3. The count is 4 and not 7 because the undone inserts emitted no
    // signal.
    EXPECT_EQ(added, 4);
    EXPECT_EQ(Ids(m).size(), 4u);
    EXPECT_EQ(Shell(Db(), "SELECT COUNT(*) FROM active_threats"), "4\n");
    EXPECT_EQ(Shell(Db(), "SELECT COUNT(*) FROM active_threats WHERE path LIKE '%t3.exe'"), "0\n");
}

TEST_F(ActiveThreatsTest, UnopenableDatabaseEntersNothing)
{
    // SQLite creates a missing file but not a missing folder, so opening fails and the manager has
    // no storage.
    CActiveThreatsManager m(File("missing/athreats.db"), NoNetwork);
    EXPECT_FALSE(m.HasStorage());
    EXPECT_EQ(m.Add(FileThreat("a.exe")), -1);
    EXPECT_FALSE(m.RemoveById(1));
    EXPECT_FALSE(m.Hide(1));
    EXPECT_TRUE(Ids(m).empty());
}

TEST_F(ActiveThreatsTest, SlotsMayCallBack)
{
    CActiveThreatsManager m(Db(), NoNetwork);
    bool seen = false;
    // The slot runs on the thread inside Add, which still holds m_changeLock but has released
    // m_lock. GetEntry can therefore lock, and Hide enters the recursive lock a second time.
    m.EntryAdded.connect([&](const Entry& e) {
        Entry copy;
        seen = m.GetEntry(e.id, copy);
        m.Hide(e.id);
    });
    const int32_t id = m.Add(FileThreat("a.exe"));
    EXPECT_TRUE(seen);
    Entry e;
    ASSERT_TRUE(m.GetEntry(id, e));
    EXPECT_TRUE(e.isHidden);
}

// Eight threads add, match, hide and remove for a while; a listener follows the signals.
// Afterwards the listener's view, the list and the table agree and no path is listed twice.
TEST_F(ActiveThreatsTest, ConcurrentUseKeepsListTableAndListenersInStep)
{
    CActiveThreatsManager m(Db(), NoNetwork);
    std::vector<AvCore::Threat> threats;
    for (int i = 0; i < 24; ++i)
        threats.push_back(FileThreat("f" + std::to_string(i) + ".exe"));

    std::mutex viewLock;
    std::set<int32_t> view;
    std::atomic<int> badEvents {0};
    m.EntryAdded.connect([&](const Entry& e) {
        std::lock_guard l(viewLock);
        // Ids are given again after a removal, so an addition heard before the removal of the same
        // id would find it still in the view and count as a bad event.
        if (!view.insert(e.id).second)
            ++badEvents;
    });
    m.EntryRemoved.connect([&](const Entry& e) {
        std::lock_guard l(viewLock);
        if (view.erase(e.id) != 1)
            ++badEvents;
    });

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&, w] {
            // A fixed seed for each worker repeats its sequence of draws, though the threads still
            // interleave differently from run to run.
            std::mt19937 rng(w);
            while (std::chrono::steady_clock::now() < until) {
                const auto& t = threats[rng() % threats.size()];
                switch (rng() % 5) {
                case 0:
                case 1:
                    m.OnThreatFound(t);
                    break;
                case 2:
                    m.RemoveByPath(t.path);
                    break;
                case 3: {
                    std::vector<Entry> entries;
                    m.GetEntries(entries);
                    // The copy may be out of date by now: another worker can have removed the
                    // entry, in which case Hide returns false and the result is ignored.
                    if (!entries.empty())
                        m.Hide(entries[rng() % entries.size()].id);
                    break;
                }
                default:
                    // Status 11 takes the path off the list and 0 enters it, so the transaction
                    // path competes with the single changes above.
                    m.OnTaskEnded({{t, (rng() % 2) ? 11 : 0}}, 0);
                }
            }
        });
    }
    // Once all workers have joined, no slot can run, so view is read below without its lock.
    for (auto& w : workers)
        w.join();

    EXPECT_EQ(badEvents.load(), 0);
    std::vector<Entry> entries;
    m.GetEntries(entries);
    std::set<int32_t> listIds;
    std::set<std::string> paths;
    for (const auto& e : entries) {
        listIds.insert(e.id);
        EXPECT_TRUE(paths.insert(e.path).second) << e.path << " is listed twice";
    }
    // Compares the ids the listener collected with those in memory; the query below then compares
    // the same ids with the table.
    EXPECT_EQ(listIds, view);
    std::string rows;
    for (int32_t id : listIds)
        rows += std::to_string(id) + "\n";
    EXPECT_EQ(Shell(Db(), "SELECT id FROM active_threats ORDER BY id"), rows);
}

}  // namespace
