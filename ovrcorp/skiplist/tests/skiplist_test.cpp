/*
 * Runs CSkipList on a real SQLite file in a temporary folder and checks it from two sides: the
 * answers of IsSkipped and GetItems, and the rows that the sqlite3 shell reads from the same file.
 * Shell also prepares stored states, either before the list opens the file or behind the back of
 * an open list. Where a test looks at what outlives a list, an inner block destroys that list
 * first. One test passes a real CActiveThreatsManager to see what Add clears there; the others
 * pass null.
 */
#include "ovrcorp/skiplist/SkipList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "ovrcorp/activethreats/ActiveThreats.h"
#include "ovrcorp/statistics/tests/StoreTestKit.h"

namespace {

using StoreTestKit::Shell;

class SkipListTest : public StoreTestKit::TempRoot {
protected:
    // The path stays the same throughout one test, so lists opened one after another and the shell
    // all work on one file.
    std::string Db() const { return File("skiplist.db"); }
};

TEST_F(SkipListTest, FreshFileGetsTableAndVersionTwo)
{
    {
        CSkipList list(Db(), nullptr);
    }
    // The shell prints the stored CREATE text, so column order and spacing count here, and any
    // further table or index would fail the comparison too.
    EXPECT_EQ(Shell(Db(), ".schema"),
        "CREATE TABLE skip_list (id INTEGER PRIMARY KEY, filename_path TEXT, dosname TEXT, recursive INTEGER, "
        "isfolder INTEGER);\n");
    EXPECT_EQ(Shell(Db(), "PRAGMA user_version"), "2\n");
}

TEST_F(SkipListTest, VersionOneFileIsEmptied)
{
    // The row for /a would match the IsSkipped call below if it were loaded, so the test notices a
    // row that survives in memory as well as one that survives in the table.
    Shell(Db(),
        "CREATE TABLE skip_list (id INTEGER PRIMARY KEY, filename_path TEXT, dosname TEXT, recursive INTEGER, "
        "isfolder INTEGER); INSERT INTO skip_list VALUES(1, '/a', '/a', 0, 0); PRAGMA user_version=1;");
    CSkipList list(Db(), nullptr);
    std::vector<CSkipList::SkipItem> items;
    list.GetItems(items);
    EXPECT_TRUE(items.empty());
    EXPECT_FALSE(list.IsSkipped("/a", nullptr));
    EXPECT_EQ(Shell(Db(), "PRAGMA user_version"), "2\n");
    EXPECT_EQ(Shell(Db(), "SELECT COUNT(*) FROM skip_list"), "0\n");
}

TEST_F(SkipListTest, MatchingOfFilesFoldersAndNames)
{
    CSkipList list(Db(), nullptr);
    // A successful Add answers a positive id. The second argument is the recursive flag and the
    // third the folder flag. ASSERT stops the test here because the table below means nothing
    // without these items.
    ASSERT_GT(list.Add("/data/a.exe", false, false), 0);
    ASSERT_GT(list.Add("/data/tree", true, true), 0);
    ASSERT_GT(list.Add("/data/flat/", false, true), 0);
    ASSERT_GT(list.Add("/mnt/share/tool.exe", false, false), 0);
    // Names match as case-insensitive parts of the threat name: "eicar" covers "EICAR-Test-File",
    // and "Adware.Toolbar" covers "Win32.adware.toolbar.B".
    list.SetSkipItemsNames({"eicar", "Adware.Toolbar"});

    struct Case {
        const char* path;
        const char* name;
        bool skipped;
    };
    // A path or a name match alone is enough, and a null name leaves only the path to decide.
    // Paths are case-sensitive and match at separators: /data/tree covers /data/tree/x.exe but not
    // /data/treex. The non-recursive /data/flat covers its direct children, so
    // /data/flat/sub/x.exe is one level too deep.
    const Case cases[] = {
        {"/data/a.exe", nullptr, true},
        {"/data/./a.exe", nullptr, true},
        {"/data/a.exe.bak", nullptr, false},
        {"/data/A.EXE", nullptr, false},
        {"/data/a.exe/inner", nullptr, false},  // a file item covers nothing below it
        {"/data/tree", nullptr, true},
        {"/data/tree/x.exe", nullptr, true},
        {"/data/tree/deep/er/x.exe", nullptr, true},
        {"/data/tree2/x.exe", nullptr, false},
        {"/data/treex", nullptr, false},
        {"/data/flat/x.exe", nullptr, true},
        {"/data/flat/sub/x.exe", nullptr, false},
        {"/other/data/a.exe", nullptr, false},
        {"/data", nullptr, false},
        {"/mnt/share/tool.exe", nullptr, true},
        {"/x/y.exe", "EICAR-Test-File", true},
        {"/x/y.exe", "Win32.adware.toolbar.B", true},
        {"/x/y.exe", "Trojan.Generic", false},
        {"/x/y.exe", nullptr, false},
        {"/data/a.exe", "Trojan.Generic", true},
    };
    // The failure text carries path and name because every case fails on the same source line.
    for (const auto& c : cases)
        EXPECT_EQ(list.IsSkipped(c.path, c.name), c.skipped) << c.path << " / " << (c.name ? c.name : "(no name)");
}

TEST_F(SkipListTest, EmptyNameDoesNotCoverEverything)
{
    CSkipList list(Db(), nullptr);
    // An empty string is part of every name, so a plain substring search would skip each named
    // threat.
    list.SetSkipItemsNames({""});
    EXPECT_FALSE(list.IsSkipped("/x", "Trojan.Generic"));
}

TEST_F(SkipListTest, RootFolderItem)
{
    CSkipList list(Db(), nullptr);
    // The root is the one folder whose separator cannot be dropped as in "/data/tree/". Without
    // recursion it covers /top.exe but nothing inside /usr.
    list.Add("/", false, true);
    EXPECT_TRUE(list.IsSkipped("/top.exe", nullptr));
    EXPECT_FALSE(list.IsSkipped("/usr/bin/x", nullptr));
}

TEST_F(SkipListTest, DuplicateAddAnswersMinusOneAndWritesNoRow)
{
    CSkipList list(Db(), nullptr);
    const int32_t id = list.Add("/data/tree", true, true);
    EXPECT_GT(id, 0);
    // The path alone decides what a duplicate is: other flags do not make a new item, and neither
    // does a trailing slash.
    EXPECT_EQ(list.Add("/data/tree", false, false), -1);
    EXPECT_EQ(list.Add("/data/tree/", true, true), -1);
    EXPECT_EQ(Shell(Db(), "SELECT COUNT(*) FROM skip_list"), "1\n");
    std::vector<CSkipList::SkipItem> items;
    list.GetItems(items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, id);
}

TEST_F(SkipListTest, ItemsSurviveReopenButNamesDoNot)
{
    // Declared outside the block so that the ids can be compared after the first list is gone.
    int32_t a, b;
    {
        CSkipList list(Db(), nullptr);
        a = list.Add("/data/a.exe", false, false);
        b = list.Add("/data/tree/", true, true);
        list.SetSkipItemsNames({"eicar"});
    }
    // filename_path keeps the spelling given to Add, while dosname loses the trailing slash. With
    // id 2 the second row reads "2|/data/tree/|/data/tree|1|1".
    EXPECT_EQ(Shell(Db(), "SELECT id, filename_path, dosname, recursive, isfolder FROM skip_list ORDER BY id"),
        std::to_string(a) + "|/data/a.exe|/data/a.exe|0|0\n" + std::to_string(b) + "|/data/tree/|/data/tree|1|1\n");
    CSkipList list(Db(), nullptr);
    std::vector<CSkipList::SkipItem> items;
    list.GetItems(items);
    ASSERT_EQ(items.size(), 2u);
    // The index checks rely on GetItems returning the items in the order they were added.
    EXPECT_EQ(items[0].id, a);
    EXPECT_EQ(items[0].filename_path, "/data/a.exe");
    EXPECT_FALSE(items[0].isrecursive);
    EXPECT_FALSE(items[0].isfolder);
    EXPECT_EQ(items[1].filename_path, "/data/tree/");
    EXPECT_EQ(items[1].dos_name, "/data/tree");
    EXPECT_TRUE(items[1].isrecursive);
    EXPECT_TRUE(items[1].isfolder);
    EXPECT_TRUE(list.IsSkipped("/data/tree/x", nullptr));
    // Names live in memory only, so SetSkipItemsNames has to be called again on each new list.
    EXPECT_FALSE(list.IsSkipped("/x", "EICAR-Test-File"));
}

TEST_F(SkipListTest, RemoveForgetsTheItemAndAlwaysRunsTheDelete)
{
    CSkipList list(Db(), nullptr);
    const int32_t id = list.Add("/data/a.exe", false, false);
    list.Remove(id);
    EXPECT_FALSE(list.IsSkipped("/data/a.exe", nullptr));
    std::vector<CSkipList::SkipItem> items;
    list.GetItems(items);
    EXPECT_TRUE(items.empty());

    // A row this list never loaded still goes when its id is removed; memory is unchanged.
    const int32_t keep = list.Add("/data/b.exe", false, false);
    // Inserted past the open list, so the row exists in the table but not in the list's memory.
    Shell(Db(), "INSERT INTO skip_list VALUES(77, '/x', '/x', 0, 0)");
    list.Remove(77);
    // Only the kept id may remain, which shows that Remove ran its DELETE although the list had no
    // item 77.
    EXPECT_EQ(Shell(Db(), "SELECT id FROM skip_list"), std::to_string(keep) + "\n");
    list.GetItems(items);
    EXPECT_EQ(items.size(), 1u);
    EXPECT_TRUE(list.IsSkipped("/data/b.exe", nullptr));
}

TEST_F(SkipListTest, FailedInsertLeavesNothingBehind)
{
    CSkipList list(Db(), nullptr);
    // Without the table the INSERT fails while the connection itself stays open.
    Shell(Db(), "DROP TABLE skip_list");
    EXPECT_THROW(list.Add("/data/a.exe", false, false), sqlitepp::exception);
    EXPECT_FALSE(list.IsSkipped("/data/a.exe", nullptr)) << "a path that was never stored is skipped";
}

TEST_F(SkipListTest, AddClearsCoveredActiveThreatsAndReleasesTheFile)
{
    auto manager
        = std::make_shared<CActiveThreatsManager>(File("athreats.db"), [](const std::string&) { return false; });
    std::filesystem::create_directories(root_ / "dir" / "sub");
    std::filesystem::create_directories(root_ / "dir2");
    // Creates a real file and records a threat for it; the result is the threat's id.
    auto add = [&](const std::string& rel) {
        std::ofstream(File(rel)) << "x";
        AvCore::Threat t;
        t.path = File(rel);
        t.name = "Trojan.Test";
        return manager->Add(t);
    };
    add("dir/a.exe");
    add("dir/sub/b.exe");
    // dir2 shares its first letters with dir but is no part of it, so this threat has to stay.
    const int32_t other = add("dir2/c.exe");
    const int32_t single = add("single.exe");

    CSkipList list(Db(), manager);
    std::vector<std::string> released;
    // The vector is read below without any waiting, so the release has to happen before Add
    // returns.
    list.SetBlockedFileRelease([&](const std::string& p) { released.push_back(p); });
    list.Add(File("dir") + "/", true, true);
    list.Add(File("single.exe"), false, false);

    std::vector<ActiveThreatEntry> entries;
    manager->GetEntries(entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, other);
    EXPECT_NE(single, other);
    // One call per added item, not per cleared threat: the two threats below dir give a single
    // entry, and its path comes without the trailing slash.
    EXPECT_EQ(released, (std::vector<std::string> {File("dir"), File("single.exe")}));
}

TEST_F(SkipListTest, CurrentListIsTheLiveOne)
{
    {
        CSkipList list(Db(), nullptr);
        // The constructor registers the list and the destructor takes it back, so the pointer is
        // valid only while the list lives.
        EXPECT_EQ(CSkipList::Current(), &list);
    }
    EXPECT_EQ(CSkipList::Current(), nullptr);
}

// Eight threads add, match and remove for a few seconds. Each thread owns its paths and knows
// what it listed; afterwards the list, its matching and the table agree with every thread.
TEST_F(SkipListTest, ConcurrentUseLosesNothing)
{
    CSkipList list(Db(), nullptr);
    constexpr int kThreads = 8, kPaths = 12;
    // Sized before the threads start and never resized, so each thread's reference to its own map
    // stays valid and needs no lock.
    std::vector<std::map<std::string, int32_t>> listed(kThreads);
    std::atomic<int> wrong {0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads run; the rest may be
        // references since the threads are joined before those objects go.
        workers.emplace_back([&, t] {
            // The fixed seed repeats each thread's sequence of choices, though not how the threads
            // interleave.
            std::mt19937 rng(t);
            auto& mine = listed[t];
            while (std::chrono::steady_clock::now() < until) {
                // Twelve paths per thread make the three actions meet often. They also include p1
                // and p10, where a listed p1 must not cover p10/inner.exe.
                const std::string path = "/stress/t" + std::to_string(t) + "/p" + std::to_string(rng() % kPaths);
                const auto it = mine.find(path);
                switch (rng() % 3) {
                case 0:
                    if (it == mine.end()) {
                        // A path this thread does not hold must be accepted; one it holds must
                        // answer -1, even with other flags.
                        const int32_t id = list.Add(path, true, true);
                        if (id < 0)
                            ++wrong;
                        else
                            mine[path] = id;
                    } else if (list.Add(path, false, false) != -1) {
                        ++wrong;
                    }
                    break;
                case 1:
                    if (it != mine.end()) {
                        list.Remove(it->second);
                        mine.erase(it);
                    }
                    break;
                default:
                    // No other thread touches this path, so the thread's own map gives the exact
                    // answer at any moment.
                    if (list.IsSkipped(path + "/inner.exe", nullptr) != (it != mine.end()))
                        ++wrong;
                }
            }
        });
    }
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(wrong.load(), 0);

    // Keyed by id on both sides, so the comparison does not depend on the order of GetItems; the
    // ascending keys also match ORDER BY id below.
    std::map<int32_t, std::string> expected;
    for (const auto& mine : listed)
        for (const auto& [path, id] : mine)
            expected[id] = path;
    std::vector<CSkipList::SkipItem> items;
    list.GetItems(items);
    std::map<int32_t, std::string> actual;
    for (const auto& i : items)
        actual[i.id] = i.filename_path;
    EXPECT_EQ(actual, expected);
    std::string rows;
    for (const auto& [id, path] : expected)
        rows += std::to_string(id) + "|" + path + "\n";
    EXPECT_EQ(Shell(Db(), "SELECT id, filename_path FROM skip_list ORDER BY id"), rows);

    // Loads from the table alone, so matching must work without anything the first list holds in
    // memory.
    CSkipList reopened(File("skiplist.db"), nullptr);
    for (const auto& [id, path] : expected)
        EXPECT_TRUE(reopened.IsSkipped(path + "/x", nullptr)) << path;
}

}  // namespace
