/*
 * Checks how collections report changes to a client that remembers a snapshot number, first on a
 * single collection and then through the manager that fills collections from live components. The
 * table cases apply steps to an empty collection and compare the delta with the expected one. The
 * fixture builds a manager over real settings, threats, tasks, mail monitor and firewall, and its
 * tests change these and read back deltas, feature states and threat entries. Other tests cover
 * loading and teardown while different threads are emitting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "common/testing/testkit.h"
#include "engine/tests/testkit.h"
#include "ovrcorp/Tasks/TaskWrapper.h"
#include "ovrcorp/Tasks/tests/FakeTask.h"
#include "ovrcorp/activethreats/ActiveThreats.h"
#include "ovrcorp/avcore/AvCore.h"
#include "ovrcorp/firewall/FirewallManager.h"
#include "ovrcorp/kernel/Collections.h"
#include "ovrcorp/mailmon/MailMonitor.h"
#include "ovrcorp/quarantine/Quarantine.h"
#include "ovrcorp/settings/Settings.h"

namespace {

using Changes = std::map<int64_t, bool>;

// One row of the table: the steps build a collection, snapshot is what the client last saw, and
// expectedSnapshot is the version it must be given back. In expected, true means the item is
// present and false that it was removed.
struct DeltaCase {
    const char* name;
    std::function<void(CCollection&)> steps;
    int64_t snapshot;
    int64_t expectedSnapshot;
    Changes expected;
};

// GoogleTest finds this by name and prints the case's name in failures instead of the raw bytes of
// the struct.
void PrintTo(const DeltaCase& c, std::ostream* os) { *os << c.name; }

class CollectionDelta : public ::testing::TestWithParam<DeltaCase> { };

TEST_P(CollectionDelta, AnswersTheChangesSinceTheSnapshot)
{
    const DeltaCase& c = GetParam();
    CCollection collection;
    c.steps(collection);
    CollectionChanges delta;
    delta.changeList[99] = true;  // cleared before filling
    collection.GetDelta(delta, c.snapshot);
    EXPECT_EQ(delta.snapshot, c.expectedSnapshot);
    EXPECT_EQ(delta.changeList, c.expected);
}

// Each addition raises the version by one, so a collection built by this stands at 2. The rows
// below count on from there.
auto TwoItems = [](CCollection& c) {
    c.Add(10);
    c.Add(20);
};

INSTANTIATE_TEST_SUITE_P(Cases, CollectionDelta,
    ::testing::Values(DeltaCase {"FromZero", TwoItems, 0, 2, {{10, true}, {20, true}}},
        DeltaCase {"UpToDate", TwoItems, 2, 2, {}},
        DeltaCase {"Removed",
            [](CCollection& c) {
                TwoItems(c);
                // The third change, so the version becomes 3. A client at 2 learns only that 10 is
                // gone.
                c.Remove(10);
            },
            2, 3, {{10, false}}},
        DeltaCase {"RemovedStillSeenFromZero",
            [](CCollection& c) {
                TwoItems(c);
                // The removed item is kept with its own stamp, so even a client starting from 0 is
                // told about it as false.
                c.Remove(10);
            },
            0, 3, {{10, false}, {20, true}}},
        DeltaCase {"UnknownIdsChangeNothing",
            [](CCollection& c) {
                TwoItems(c);
                // Neither call knows id 30, so no stamp is used up and the version stays at 2.
                c.Update(30);
                c.Remove(30);
            },
            2, 2, {}},
        DeltaCase {"UpdateRestamps",
            [](CCollection& c) {
                TwoItems(c);
                // The update gives item 10 the stamp 3, which puts it after snapshot 2; item 20
                // keeps its stamp 2 and is left out.
                c.Update(10);
            },
            2, 3, {{10, true}}},
        DeltaCase {"SnapshotAheadOfVersion", TwoItems, 50, 2, {}},
        DeltaCase {"ChangedAgainAndAgainCountsOnceAtItsLastState",
            [](CCollection& c) {
                // The adds take versions 1 and 2, and the five steps after them 3 to 7. From
                // snapshot 3 the removal (4) and new addition (5) of item 10 merge into one true,
                // item 20 is false from 6, and item 30 is true from 7.
                TwoItems(c);
                c.Update(10);
                c.Remove(10);
                c.Add(10);
                c.Remove(20);
                c.Add(30);
            },
            3, 7, {{10, true}, {20, false}, {30, true}}},
        DeltaCase {"OnlyTheItemsChangedAfterTheSnapshot",
            [](CCollection& c) {
                // A hundred additions bring the version to 100, the update makes it 101 and the
                // removal 102. From snapshot 100 only those last two items may appear.
                for (int64_t id = 1; id <= 100; ++id)
                    c.Add(id);
                c.Update(5);
                c.Remove(50);
            },
            100, 102, {{5, true}, {50, false}}},
        DeltaCase {"AddAgainReplacesARemovedItem",
            [](CCollection& c) {
                TwoItems(c);
                c.Remove(10);
                // The removal was version 3 and this is version 4. The item must show up once, as
                // present, with no trace of the removal.
                c.Add(10);
            },
            2, 4, {{10, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

AvCore::Threat MakeThreat(int32_t id, const std::string& path, bool canDisinfect = false, bool container = false)
{
    AvCore::Threat t;
    t.id = id;
    t.name = "EICAR-Test-File";
    t.path = path;
    t.canDisinfect = canDisinfect;
    t.isContainer = container;
    return t;
}

// A task whose body emits scripted threats and actions.
class ScriptTask : public CSimpleTask {
public:
    // Runs inside Execute once the task is started, so a test sets it beforehand; with no body the
    // task finishes at once.
    std::function<void(ScriptTask&)> body;
    using CTask::ActionDone;
    using CTask::ThreatFound;

protected:
    TaskResult Execute() override
    {
        if (body)
            body(*this);
        return TASK_RESULT_FINISHED;
    }
};

class CollectionManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_ = std::make_shared<CSettings>(std::shared_ptr<Settings::ISettingsStorage>());
        activeThreats_
            = std::make_shared<CActiveThreatsManager>(dir_ / "athreats.db", [](const std::string&) { return false; });
        taskManager_ = std::make_shared<CTaskManager>();
        mail_ = std::make_shared<Mailmon::CMailMonitor>(nullptr, AvCore::kEngineMaskAll);
        firewall_ = std::make_shared<Firewall::CFirewallManager>("", nullptr);
        // The empty pointers stand for the quarantine, the file monitor and the web filter. The
        // tests below depend on these being absent, for instance when they count features.
        manager_ = std::make_unique<CCollectionManager>(
            taskManager_, nullptr, settings_, activeThreats_, nullptr, mail_, firewall_, nullptr);
    }

    // With snapshot 0 the whole collection comes back, removed items included. An unknown
    // collection id fails the test and prints the id.
    CollectionChanges Delta(int64_t id, int64_t snapshot = 0)
    {
        CollectionChanges d;
        EXPECT_TRUE(manager_->GetCollectionDelta(d, id, snapshot)) << id;
        return d;
    }

    // Declared first and so destroyed last, after the components that have files in it; the
    // manager, declared last, goes before the components it watches.
    testkit::TempDir dir_;
    std::shared_ptr<CSettings> settings_;
    std::shared_ptr<CActiveThreatsManager> activeThreats_;
    std::shared_ptr<CTaskManager> taskManager_;
    std::shared_ptr<Mailmon::CMailMonitor> mail_;
    std::shared_ptr<Firewall::CFirewallManager> firewall_;
    std::unique_ptr<CCollectionManager> manager_;
};

// The quarantine loads its containers on threads of its own while the collections are built, as at
// every start of the service: each loaded entry reaches the collection, none is missed.
TEST(QuarantineCollection, EveryLoadedEntryIsListedAfterEachStart)
{
    testkit::TempDir disk;
    auto disks = std::make_shared<Quarantine::CListedDisks>(std::vector<std::string> {disk.path()});
    constexpr std::size_t kObjects = 40;
    {
        // This first quarantine only fills the disk. It ends with the block, so that each start
        // below has to load the containers from there.
        Quarantine::CQuarantine quarantine(disks);
        for (std::size_t i = 0; i < kObjects; ++i) {
            AvCore::Threat threat;
            threat.path = disk / ("object-" + std::to_string(i));
            threat.name = "Test.Object";
            threat.type = AvCore::OBJECT_FILE;
            testkit::WriteFile(threat.path, "object " + std::to_string(i));
            ASSERT_GT(quarantine.Add(threat, 0), 0);
        }
    }
    // Repeated because a missed entry depends on how the loading threads and the construction of
    // the collections happen to interleave.
    for (int start = 0; start < 50; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        auto quarantine = std::make_shared<Quarantine::CQuarantine>(disks);
        // Built straight after the quarantine, with no wait, so that loading may still be going
        // on. All other components are left out.
        CCollectionManager collections(nullptr, quarantine, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(korvelav::testing::Eventually([&] {
            std::map<int32_t, Quarantine::Entry> entries;
            quarantine->GetEntries(entries);
            return entries.size() == kObjects;
        }));
        // The loader announces an entry just after storing it, so the last announcements may
        // still be on their way; an entry missed for good never shows up.
        std::size_t listed = 0;
        EXPECT_TRUE(korvelav::testing::Eventually([&] {
            CollectionChanges delta;
            if (!collections.GetCollectionDelta(delta, kCollectionQuarantine, 0))
                return false;
            // Each poll asks from snapshot 0 and gets the full list again, so the count has to
            // start over.
            listed = 0;
            for (const auto& [id, present] : delta.changeList)
                listed += present ? 1 : 0;
            return listed == kObjects;
        }));
        // Ends the test at the first start that missed an entry, which the trace names;
        // EXPECT_TRUE alone would go on with the remaining starts.
        ASSERT_EQ(listed, kObjects);
    }
}

TEST_F(CollectionManagerTest, FeaturesFollowTheirComponents)
{
    // A feature answers 1 when on, 2 when off and 0 when its component does not exist, as for
    // number 3 here.
    EXPECT_EQ(manager_->GetFeatureStatus(FEATURE_FIREWALL), 2);
    EXPECT_EQ(manager_->GetFeatureStatus(3), 0);
    const auto before = Delta(kCollectionFeatures);
    EXPECT_EQ(before.changeList, (Changes {{2, true}, {4, true}})) << "no file monitor, no web filter";

    firewall_->EnableFirewall(true);
    mail_->Start();  // the worker signals Started once it has made the scanner
    EXPECT_EQ(manager_->GetFeatureStatus(FEATURE_FIREWALL), 1);
    EXPECT_TRUE(korvelav::testing::Eventually(
        [&] { return manager_->GetFeatureStatus(FEATURE_MAIL_MONITOR) == 1; }, std::chrono::seconds(20)));
    // Both features changed state after the first snapshot, so both ids are stamped again. The
    // wait above is needed because the mail monitor starts on its own thread.
    EXPECT_EQ(Delta(kCollectionFeatures, before.snapshot).changeList, (Changes {{2, true}, {4, true}}));
}

// The network features filter nothing while no connection reaches them: switched on, they still
// report off.
TEST_F(CollectionManagerTest, NetworkFeaturesReportOffWhileNothingReachesThem)
{
    // Captured by reference, so changing it later changes the manager's answer; it is declared
    // before the manager so that it outlives it.
    bool diverted = false;
    CCollectionManager collections(
        taskManager_, nullptr, settings_, activeThreats_, nullptr, mail_, firewall_, nullptr, [&] { return diverted; });
    firewall_->EnableFirewall(true);
    mail_->Start();
    EXPECT_EQ(collections.GetFeatureStatus(FEATURE_FIREWALL), 2);
    // Holds whether or not the mail worker has come up yet, because off is expected in either
    // case, so no wait is needed.
    EXPECT_EQ(collections.GetFeatureStatus(FEATURE_MAIL_MONITOR), 2);
    diverted = true;
    // The firewall goes off and on again after the flag has changed, so the manager sees a fresh
    // change while connections are being diverted.
    firewall_->EnableFirewall(false);
    firewall_->EnableFirewall(true);
    EXPECT_EQ(collections.GetFeatureStatus(FEATURE_FIREWALL), 1);
}

TEST_F(CollectionManagerTest, OptionsAreItemsAndChangesRestampThem)
{
    const auto all = Delta(kCollectionOptions);
    EXPECT_TRUE(all.changeList.count(3));
    EXPECT_TRUE(all.changeList.count(19));
    // A single change after the full snapshot, so the next delta must name option 4 and leave out
    // the options that kept their values.
    settings_->SetOption(4, "1");
    EXPECT_EQ(Delta(kCollectionOptions, all.snapshot).changeList, (Changes {{4, true}}));
}

TEST_F(CollectionManagerTest, TaskThreatsHistoryAndEntries)
{
    auto task = std::make_shared<ScriptTask>();
    const std::string path = dir_ / "infected.bin";
    // The script finds two threats and then acts on the first, giving three events for the history
    // but only two items for the task's own collection.
    task->body = [&](ScriptTask& t) {
        t.ThreatFound(MakeThreat(1, path, true));
        t.ThreatFound(MakeThreat(2, path + "/inner", false, true));
        t.ActionDone(MakeThreat(1, path, true), AvCore::ACTION_DELETE, AvCore::ACTION_STATUS_DELETED);
    };
    auto wrapper = MakeTaskWrapper(task, TASK_TYPE_CUSTOM_SCAN, 0, 0);
    const int64_t id = taskManager_->AddTask(wrapper);
    EXPECT_EQ(Delta(id).changeList, Changes {}) << "a new task has its own empty collection";
    EXPECT_EQ(Delta(kCollectionTasks).changeList, (Changes {{id, true}}));

    wrapper->Start();
    // The wrapper lets go of its task when the run is over, so an empty pointer marks the end.
    korvelav::testing::Eventually([&] { return !(wrapper->GetTask()); });

    EXPECT_EQ(Delta(id).changeList, (Changes {{1, true}, {2, true}}));
    ThreatItem e;
    ASSERT_TRUE(manager_->GetThreatEntry(e, id, 1));
    EXPECT_EQ(e.actionMask, 7);
    // The action updated the item that was already there: id 1 now shows the deleted status, and
    // no third item was added.
    EXPECT_EQ(e.status, AvCore::ACTION_STATUS_DELETED);
    ASSERT_TRUE(manager_->GetThreatEntry(e, id, 2));
    EXPECT_EQ(e.actionMask, 0) << "an object inside a container";
    EXPECT_FALSE(manager_->GetThreatEntry(e, id, 3));
    // This manager was built without a quarantine, so its collection has no entry to give.
    EXPECT_FALSE(manager_->GetThreatEntry(e, kCollectionQuarantine, 1));

    // History: two finds and one action, in order; the index past the end is no entry.
    const auto history = Delta(kCollectionHistory);
    EXPECT_EQ(history.changeList.size(), 3u);
    // History is indexed from 0: the two finds are 0 and 1, the action is 2, and 3 does not exist
    // yet.
    ASSERT_TRUE(manager_->GetThreatEntry(e, kCollectionHistory, 2));
    EXPECT_EQ(e.status, AvCore::ACTION_STATUS_DELETED);
    EXPECT_FALSE(manager_->GetThreatEntry(e, kCollectionHistory, 3));

    Mailmon::MailMessage mail;
    mail.incoming = true;
    mail.from = "a@example.org";
    // The signal is raised directly, without starting the mail monitor. The find takes index 3,
    // which had no entry a moment ago.
    mail_->ThreatFound(mail, MakeThreat(5, "x.exe"));
    ASSERT_TRUE(manager_->GetThreatEntry(e, kCollectionHistory, 3));
    // For mail, the history shows the sender in place of the attachment's path "x.exe".
    EXPECT_EQ(e.path, "<< Mail from: a@example.org");
    EXPECT_EQ(e.status, 7);

    CollectionChanges d;
    // Neither id names a collection or a task that was added, so the request is refused instead of
    // answered with an empty delta.
    EXPECT_FALSE(manager_->GetCollectionDelta(d, 0x4000000000000003LL, 0));
    EXPECT_FALSE(manager_->GetCollectionDelta(d, 12345, 0));
}

// Sources on other threads keep emitting while the collections go: nothing may reach them then.
TEST_F(CollectionManagerTest, TornDownWhileASourceEmits)
{
    std::atomic<bool> stop {false};
    std::thread source([&] {
        // No task with this id was added; the signal alone is enough to exercise the manager's
        // handlers.
        while (!stop)
            taskManager_->TaskStarted(1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The source keeps emitting during and after this reset, and the task manager stays alive in
    // the fixture. The test has no checks of its own: it passes when nothing crashes or hangs.
    manager_.reset();
    stop = true;
    source.join();
}

TEST_F(CollectionManagerTest, ActiveThreatEntriesCarryTheirActionMask)
{
    const std::string path = dir_ / "present.bin";
    testkit::WriteFile(path, "x");
    // The threat goes in with id 0 and the manager gives it an id of its own, which the later
    // calls use.
    const int32_t id = activeThreats_->Add(MakeThreat(0, path, true));
    ASSERT_GT(id, 0);
    EXPECT_EQ(Delta(kCollectionActiveThreats).changeList, (Changes {{id, true}}));
    ThreatItem e;
    ASSERT_TRUE(manager_->GetThreatEntry(e, kCollectionActiveThreats, id));
    // The mask is 199 while the threat is visible. Hiding it takes away 64, and 199 - 64 leaves
    // the 135 expected below.
    EXPECT_EQ(e.actionMask, 135 + 64);
    activeThreats_->Hide(id);
    ASSERT_TRUE(manager_->GetThreatEntry(e, kCollectionActiveThreats, id));
    EXPECT_EQ(e.actionMask, 135);
    EXPECT_TRUE(e.isHidden);
    activeThreats_->RemoveById(id);
    // Asked from snapshot 0, the collection still reports the removed threat, now as false, so a
    // client that had it can drop it.
    EXPECT_EQ(Delta(kCollectionActiveThreats).changeList, (Changes {{id, false}}));
}

}  // namespace
