/*
 * Feeds a history with made-up task reports and file monitor actions, then reads the totals
 * straight from its database, so the signal wiring and the stored rows are checked together.
 */
#include <gtest/gtest.h>

#include "ovrcorp/activethreats/tests/TaskSources.h"
#include "ovrcorp/history/History.h"
#include "ovrcorp/statistics/tests/StoreTestKit.h"

namespace {

using StoreTestKit::Shell;

class HistoryWiring : public StoreTestKit::TempRoot { };

AvCore::Threat Numbered(int32_t id)
{
    AvCore::Threat t;
    t.id = id;
    t.name = "Test.Threat";
    t.path = "/x/" + std::to_string(id);
    return t;
}

TEST_F(HistoryWiring, TaskEndsAndFileMonitorActionsAreCountedOnce)
{
    auto tasks = std::make_shared<CTaskManager>();
    auto monitor = std::make_shared<FakeFileMonitor>();
    CHistory history(File("history.db"));
    history.SetTaskManager(tasks);
    history.SetFileMonitor(monitor);

    auto scan = std::make_shared<ReportingTask>();
    scan->report = {{Numbered(1), AvCore::ACTION_STATUS_QUARANTINED}, {Numbered(2), AvCore::ACTION_STATUS_QUARANTINED},
        {Numbered(3), AvCore::ACTION_STATUS_DELETED}, {Numbered(4), AvCore::ACTION_STATUS_NONE}};
    ASSERT_TRUE(RunTask(*tasks, scan));
    // A task that reports nothing still gets a row of its own, all zeros.
    ASSERT_TRUE(RunTask(*tasks, std::make_shared<ReportingTask>()));
    monitor->ActionPerformed(Numbered(5), 1, true);
    monitor->ActionPerformed(Numbered(6), 4, false);

    // Rows come in order of id: the scan with 2 quarantined and 1 deleted, the empty task, then
    // the monitor's one successful action. The failed action on threat 6 adds to no total.
    EXPECT_EQ(Shell(File("history.db"),
                  "SELECT total_quarantined, total_deleted, total_disinfected FROM general_stats ORDER BY id"),
        "2|1|0\n0|0|0\n0|0|1\n");
}

}  // namespace
