/*
 * Checks that the active threats list follows what other components report once the manager is
 * connected to a task manager or a file monitor. Apart from one Add that prepares the list, the
 * tests change it only by running a ReportingTask or firing a FakeFileMonitor signal, and then
 * compare the paths that are left.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ovrcorp/activethreats/tests/ActiveThreatsFixture.h"
#include "ovrcorp/activethreats/tests/TaskSources.h"

namespace {

class ActiveThreatsWiring : public ActiveThreatsFixture {
protected:
    std::shared_ptr<CActiveThreatsManager> MakeManager()
    {
        return std::make_shared<CActiveThreatsManager>(Db(), [](const std::string&) { return false; });
    }
    std::vector<std::string> Paths(const CActiveThreatsManager& m)
    {
        std::vector<ActiveThreatEntry> entries;
        m.GetEntries(entries);
        std::vector<std::string> paths;
        for (const auto& e : entries)
            paths.push_back(e.path);
        return paths;
    }
};

TEST_F(ActiveThreatsWiring, TaskEndsReachTheListThroughTheTaskManager)
{
    auto tasks = std::make_shared<CTaskManager>();
    auto m = MakeManager();
    m->SetTaskManager(tasks);

    auto left = FileThreat("left.exe");
    left.id = 1;
    auto quarantined = FileThreat("quarantined.exe");
    quarantined.id = 2;
    auto inner = FileThreat("archive.zip");
    inner.id = 3;
    inner.isContainer = true;
    // Listed beforehand so that the quarantined report below has an entry to remove; without it
    // the final list would look the same even if that report were ignored.
    ASSERT_GT(m->Add(quarantined), 0);

    auto scan = std::make_shared<ReportingTask>();
    // Three outcomes in one report: left is untreated and gets listed, quarantined leaves the
    // list, and inner is untreated too but stays out because it is a container.
    scan->report = {{left, AvCore::ACTION_STATUS_NONE}, {quarantined, AvCore::ACTION_STATUS_QUARANTINED},
        {inner, AvCore::ACTION_STATUS_NONE}};
    ASSERT_TRUE(RunTask(*tasks, scan));
    EXPECT_EQ(Paths(*m), std::vector<std::string> {left.path});

    // A performer over the active list that failed leaves the entry, and adds nothing.
    auto other = FileThreat("other.exe");
    other.id = 4;
    auto performer = std::make_shared<ReportingTask>();
    performer->report = {{left, AvCore::ACTION_STATUS_QUARANTINE_FAILED}, {other, AvCore::ACTION_STATUS_NONE}};
    ASSERT_TRUE(RunTask(*tasks, performer, CActiveThreatsManager::kActiveThreatsCollection));
    EXPECT_EQ(Paths(*m), std::vector<std::string> {left.path});
}

TEST_F(ActiveThreatsWiring, FileMonitorSignalsAddAndRemove)
{
    auto monitor = std::make_shared<FakeFileMonitor>();
    auto m = MakeManager();
    m->SetFileMonitor(monitor);
    const auto t = FileThreat("a.exe");
    monitor->ThreatDetected(t);
    EXPECT_EQ(Paths(*m).size(), 1u);
    // The same threat is reported twice: with false the entry stays, with true it goes.
    monitor->ActionPerformed(t, 4, false);
    EXPECT_EQ(Paths(*m).size(), 1u);
    monitor->ActionPerformed(t, 2, true);
    EXPECT_TRUE(Paths(*m).empty());

    m.reset();
    monitor->ThreatDetected(t);  // a destroyed manager is no longer connected
}

}  // namespace
