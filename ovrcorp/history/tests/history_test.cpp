/*
 * Runs CHistory against a real database file in a temporary folder. Events go in through its
 * public methods, totals come back through GetTotals, and Shell runs SQL on the same file to check
 * the rows, schema and version behind them. The later tests cover reopening, a database that
 * cannot be opened, a query that fails and events from several threads.
 */
#include "ovrcorp/history/History.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <vector>

#include "ovrcorp/statistics/tests/StoreTestKit.h"

namespace {

using StoreTestKit::Shell;
using Totals = std::tuple<int32_t, int32_t, int32_t>;

// Starts from -1, a value the totals do not take in these tests, so outputs that GetTotals left
// untouched would show up.
Totals TotalsOf(CHistory& history)
{
    int32_t q = -1, d = -1, f = -1;
    history.GetTotals(q, d, f);
    return {q, d, f};
}

class HistoryStore : public StoreTestKit::TempRoot {
protected:
    std::string Db() const { return File("history.db"); }
};

TEST_F(HistoryStore, FreshFileHasEmptyTableAndZeroTotals)
{
    {
        CHistory history(Db());
        ASSERT_TRUE(history.HasStorage());
        EXPECT_EQ(TotalsOf(history), Totals(0, 0, 0));
    }
    // SQLite keeps the text of the CREATE statement, so this must equal the constructor's string
    // down to the spacing.
    EXPECT_EQ(Shell(Db(), ".schema"),
        "CREATE TABLE general_stats (id INTEGER PRIMARY KEY, total_quarantined INTEGER, total_deleted "
        "INTEGER, total_disinfected INTEGER);\n");
    EXPECT_EQ(Shell(Db(), "PRAGMA user_version"), "1\n");
}

TEST_F(HistoryStore, EachTaskEndAddsOneRow)
{
    CHistory history(Db());
    history.OnTaskEnded({});  // a scan that found nothing
    history.OnTaskEnded({11, 11, 7});  // two quarantined, one deleted
    history.OnTaskEnded({9, 3, 0, 14, 4, 12, 17});  // only the disinfection counts
    EXPECT_EQ(Shell(Db(), "SELECT total_quarantined, total_deleted, total_disinfected FROM general_stats ORDER BY id"),
        "0|0|0\n2|1|0\n0|0|1\n");
    EXPECT_EQ(TotalsOf(history), Totals(2, 1, 1));
}

TEST_F(HistoryStore, OnlySuccessfulCountingActionsAddRows)
{
    // The field "added" is the expected change of the totals, not their value.
    struct Case {
        int32_t action;
        bool succeeded;
        Totals added;
    };
    const Case cases[] = {
        {1, true, {0, 0, 1}},
        {2, true, {0, 1, 0}},
        {4, true, {1, 0, 0}},
        {4, false, {0, 0, 0}},
        {1, false, {0, 0, 0}},
        {64, true, {0, 0, 0}},
        {128, true, {0, 0, 0}},
        {0, true, {0, 0, 0}},
    };
    CHistory history(Db());
    AvCore::Threat threat;
    threat.path = "/data/x.exe";
    for (const auto& c : cases) {
        // One history serves all cases and its totals keep growing, so each case compares the
        // difference before and after.
        const auto before = TotalsOf(history);
        history.OnActionDone(threat, c.action, c.succeeded);
        const auto after = TotalsOf(history);
        EXPECT_EQ(Totals(std::get<0>(after) - std::get<0>(before), std::get<1>(after) - std::get<1>(before),
                      std::get<2>(after) - std::get<2>(before)),
            c.added)
            << "action " << c.action << " succeeded " << c.succeeded;
    }
    // Just the first three cases may write. A row of zeros for the others would not change the
    // totals, so the rows are counted too.
    EXPECT_EQ(Shell(Db(), "SELECT COUNT(*) FROM general_stats"), "3\n");
}

TEST_F(HistoryStore, RowsSurviveReopenAndOldVersionStartsFresh)
{
    {
        CHistory history(Db());
        history.AddStats(3, 2, 1);
    }
    {
        CHistory history(Db());
        EXPECT_EQ(TotalsOf(history), Totals(3, 2, 1));
    }
    // Version 0 makes the file look new, so the next open drops the table holding 3, 2 and 1 and
    // starts from zero.
    Shell(Db(), "PRAGMA user_version=0");
    CHistory history(Db());
    EXPECT_EQ(TotalsOf(history), Totals(0, 0, 0));
    EXPECT_EQ(Shell(Db(), "PRAGMA user_version"), "1\n");
}

TEST_F(HistoryStore, MissingDatabaseGivesZerosAndIgnoresEvents)
{
    // SQLite creates a missing file but not a missing folder, so opening fails.
    CHistory history(File("missing/history.db"));
    EXPECT_FALSE(history.HasStorage());
    history.OnTaskEnded({11});
    history.OnActionDone(AvCore::Threat(), 4, true);
    EXPECT_EQ(TotalsOf(history), Totals(0, 0, 0));
}

TEST_F(HistoryStore, FailingQueryLeavesTheCallersValues)
{
    CHistory history(Db());
    // The table goes after the history has opened the file, so storage exists and the failure
    // comes from the query itself.
    Shell(Db(), "DROP TABLE general_stats");
    int32_t q = 5, d = 6, f = 7;
    history.GetTotals(q, d, f);
    EXPECT_EQ(Totals(q, d, f), Totals(5, 6, 7));
    // AddStats reports its error on standard output, so that is captured; rfind with position 0
    // then tests that the text starts with the prefix.
    testing::internal::CaptureStdout();
    history.AddStats(1, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("[ERROR] ", 0), 0u);
}

TEST_F(HistoryStore, ConcurrentEventsAreAllCounted)
{
    CHistory history(Db());
    constexpr int kThreads = 8, kPerThread = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                // Each round adds one quarantined object here and one deleted and one disinfected
                // below, in separate rows. Reading the totals in between mixes queries with the
                // inserts on the shared connection.
                history.OnActionDone(AvCore::Threat(), 4, true);
                history.OnTaskEnded({7, 3});
                (void)TotalsOf(history);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // 8 threads with 40 rounds make 320 of each kind; a lost insert would leave a total below
    // that.
    const int n = kThreads * kPerThread;
    EXPECT_EQ(TotalsOf(history), Totals(n, n, n));
}

}  // namespace
