/*
 * Checks CStatStorage through its own calls and through the sqlite3 shell, which shows the schema,
 * version and rows really stored. The cases cover a new file, older schema versions, a store that
 * is closed or failed to open, and increments from several threads. Stores are left to go out of
 * scope before a test reopens the file or checks an upgrade.
 */
#include "ovrcorp/statistics/StatStorage.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ovrcorp/statistics/tests/StoreTestKit.h"

namespace {

using StoreTestKit::Shell;

class StatStore : public StoreTestKit::TempRoot {
protected:
    std::string Db() const { return File("stat.db"); }
};

TEST_F(StatStore, FreshFileCountsFromOne)
{
    {
        CStatStorage stats;
        stats.Open(Db());
        ASSERT_TRUE(stats.IsOpen());
        // Reading an item that was never counted answers 0.
        EXPECT_EQ(stats.GetItem(3), 0);
        stats.IncrementItem(3);
        EXPECT_EQ(stats.GetItem(3), 1);
        stats.IncrementItem(3);
        EXPECT_EQ(stats.GetItem(3), 2);
        // SetItem creates the row, the increment continues from it (10 to 11), and a second
        // SetItem replaces the total with 4.
        stats.SetItem(5, 10);
        stats.IncrementItem(5);
        EXPECT_EQ(stats.GetItem(5), 11);
        stats.SetItem(5, 4);
        EXPECT_EQ(stats.GetItem(5), 4);
    }
    EXPECT_EQ(Shell(Db(), ".schema"),
        "CREATE TABLE stat_storage (id INTEGER PRIMARY KEY, stat_item INTEGER UNIQUE, stat_value INTEGER);\n");
    EXPECT_EQ(Shell(Db(), "PRAGMA user_version"), "2\n");
    EXPECT_EQ(Shell(Db(), "SELECT stat_item, stat_value FROM stat_storage ORDER BY stat_item"), "3|2\n5|4\n");

    // A file already at version 2 keeps its counts when opened again.
    CStatStorage again;
    again.Open(Db());
    EXPECT_EQ(again.GetItem(3), 2);
    EXPECT_EQ(again.GetItem(5), 4);
}

TEST_F(StatStore, OlderFilesAreUpgraded)
{
    struct Case {
        const char* what;
        const char* setup;
        const char* rows;
    };
    // The first file sets no user_version and so reads as 0. In the last one the copy fails for
    // want of a source table, and the store falls back to a fresh one.
    const Case cases[] = {
        {"version 0 loses its table",
            "CREATE TABLE stat_storage (id INTEGER PRIMARY KEY, stat_item INTEGER, stat_value INTEGER);"
            "INSERT INTO stat_storage(stat_item, stat_value) VALUES(3, 9);",
            ""},
        {"version 1 keeps each item's first row",
            "CREATE TABLE stat_storage (id INTEGER PRIMARY KEY, stat_item INTEGER, stat_value INTEGER);"
            "INSERT INTO stat_storage(stat_item, stat_value) VALUES(3, 9);"
            "INSERT INTO stat_storage(stat_item, stat_value) VALUES(4, 2);"
            "INSERT INTO stat_storage(stat_item, stat_value) VALUES(3, 8);"
            "PRAGMA user_version=1;",
            "3|9\n4|2\n"},
        {"version 1 without its table starts empty", "PRAGMA user_version=1;", ""},
    };
    for (const auto& c : cases) {
        // Each case needs its own new file; removing one that does not exist yet is no error.
        std::filesystem::remove(Db());
        Shell(Db(), c.setup);
        {
            CStatStorage stats;
            stats.Open(Db());
            ASSERT_TRUE(stats.IsOpen()) << c.what;
            // Shows that the upgraded table accepts upserts. Item 7 is left out of the row
            // comparison and checked by itself.
            stats.IncrementItem(7);
        }
        EXPECT_EQ(Shell(Db(), "PRAGMA user_version"), "2\n") << c.what;
        EXPECT_EQ(
            Shell(Db(), "SELECT stat_item, stat_value FROM stat_storage WHERE stat_item<>7 ORDER BY stat_item"), c.rows)
            << c.what;
        EXPECT_EQ(Shell(Db(), "SELECT stat_value FROM stat_storage WHERE stat_item=7"), "1\n") << c.what;
    }
}

TEST_F(StatStore, ClosedStoreAnswersZeroWithoutRaising)
{
    CStatStorage stats;
    EXPECT_NO_THROW(stats.IncrementItem(0));
    EXPECT_NO_THROW(stats.SetItem(0, 5));
    EXPECT_EQ(stats.GetItem(0), 0);

    CStatStorage broken;
    // SQLite creates a missing file but not a missing folder, so this open fails.
    broken.Open(File("missing/stat.db"));
    EXPECT_FALSE(broken.IsOpen());
    EXPECT_EQ(broken.GetItem(0), 0);
}

TEST_F(StatStore, ConcurrentIncrementsLoseNothing)
{
    CStatStorage stats;
    stats.Open(Db());
    constexpr int kThreads = 8, kPerThread = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                stats.IncrementItem(3);
                // Even threads count item 0 and odd ones item 4: four threads with 60 rounds each
                // give 240 per item, while item 3 reaches 8 * 60 = 480.
                stats.IncrementItem(t % 2 == 0 ? 0 : 4);
                (void)stats.GetItem(3);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(stats.GetItem(3), kThreads * kPerThread);
    EXPECT_EQ(stats.GetItem(0), kThreads / 2 * kPerThread);
    EXPECT_EQ(stats.GetItem(4), kThreads / 2 * kPerThread);
    // One row per item, even though several threads may race to count it first.
    EXPECT_EQ(Shell(Db(), "SELECT COUNT(*) FROM stat_storage"), "3\n");
}

TEST(StatStoreInstance, OneStoreServesTheProcess)
{
    EXPECT_EQ(&CStatStorage::Instance(), &CStatStorage::Instance());
    // The variable belongs to the whole process, so it is removed again below. EXPECT lets that
    // happen even when the comparison fails.
    setenv("KORVELAV_ROOT", "/tmp/kvroot-test", 1);
    EXPECT_EQ(CStatStorage::DefaultDatabasePath(), "/tmp/kvroot-test/var/lib/korvelav/stat.db");
    unsetenv("KORVELAV_ROOT");
}

}  // namespace
