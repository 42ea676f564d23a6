// The scan task monitor against a core service in process: creates that fail, the signals of
// pause, resume and the end of a task, the mode after the end, the change marks of the task's
// information and the kind of an attached task.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "gui/pages/scan/ScanTaskMonitor.h"
#include "scan_core.h"

namespace {

using namespace KorvelAV;
using namespace KorvelAV::Gui;
using namespace KorvelAV::Shell;

// Custom scans get a path and action runs one target, 7 with action 4, so that no kind is started
// with an empty request. The flag asks for the summary.
Shell::CScanRequest Request(std::int32_t kind, bool summary)
{
    Shell::CScanRequest request;
    request.kind = kind;
    request.flag = summary ? 1 : 0;
    if (kind == kCustomScan)
        request.paths = {"/home/u/a"};
    if (kind == kActionRun)
        request.actions = {{7, static_cast<Action>(4)}};
    return request;
}

// Shows which fields are marked as changed, always in the same three places: "-p-" is a change of
// progress alone.
std::string Marks(const TaskInfo& info)
{
    return std::string(info.__isset.nowProcessing ? "n" : "-") + (info.__isset.progress ? "p" : "-") +
        (info.__isset.timeElapsed ? "t" : "-");
}

class ScanMonitorTest : public ::testing::Test {
protected:
    // The slots are connected before a test can start a task, so the first signals are caught too.
    // All write to one list, which is what lets the tests check the order between different
    // signals.
    ScanMonitorTest()
    {
        monitor_.Started.connect([this](const CScanRequest& task, std::shared_ptr<CThreatsCache> cache) {
            // The cache's collection id is logged because it must be the task's id; the threats
            // are fetched from the core under it.
            log_.push_back("Started(" + std::to_string(task.kind) + "," + std::to_string(cache->CollectionId()) + ")");
        });
        monitor_.Finished.connect([this](const CScanRequest&, std::int32_t result) {
            log_.push_back("Finished(" + std::to_string(result) + ")");
        });
        monitor_.Paused.connect([this] { log_.push_back("Paused"); });
        monitor_.Resumed.connect([this] { log_.push_back("Resumed"); });
        monitor_.TaskInfoChanged.connect([this](const TaskInfo& info) { log_.push_back("Info(" + Marks(info) + ")"); });
        monitor_.ThreatsChanged.connect([this] { log_.push_back("Threats"); });
    }
    scantest::ScanCore& Core() { return *served_.core; }
    std::string Log()
    {
        std::string out;
        for (const auto& entry : log_)
            out += (out.empty() ? "" : " ") + entry;
        // Cleared on reading, so a call whose result is dropped serves to discard the signals so
        // far.
        log_.clear();
        return out;
    }
    // Writes the result along with the state, so a call without a result sets it back to 0.
    void SetState(std::int64_t task, std::int32_t state, std::int32_t result = 0)
    {
        Core().Task(task, [&](TaskInfo& info) {
            info.state = state;
            info.result = static_cast<TaskResult>(result);
        });
    }

    korvelav::testing::TempRoot root_ {"ksm"};
    // The queue and the monitor below hold references to this proxy, so it is declared before them
    // and destroyed after them.
    scantest::ServedScanCore served_ {"scan-monitor"};
    CScanRequestQueue queue_ {served_.proxy};
    CScanTaskMonitor monitor_ {served_.proxy, queue_};
    std::vector<std::string> log_;
};

TEST_F(ScanMonitorTest, ACreateOrStartThatFailsLeavesTheMonitorIdleWithoutASignal)
{
    struct Case {
        const char* name;
        bool refuseCreate, refuseStart, stopped;
    };
    for (const Case c : {Case {"create refused", true, false, false}, Case {"start refused", false, true, false},
             Case {"service stopped", false, false, true}}) {
        SCOPED_TRACE(c.name);
        // Both switches are written for every case, which also undoes the one before.
        Core().refuseCreate = c.refuseCreate;
        Core().refuseStart = c.refuseStart;
        if (c.stopped)
            served_.Stop();
        // Start returns true even though no task came of it, so its result alone does not tell
        // that a scan runs; the mode and the task id do.
        EXPECT_TRUE(monitor_.Start(Request(kQuickScan, true)));
        EXPECT_EQ(monitor_.GetMode(), 0);
        EXPECT_EQ(monitor_.TaskId(), 0);
        EXPECT_EQ(monitor_.GetThreatsCache(), nullptr);
        monitor_.Poll();
        EXPECT_EQ(Log(), "");
        if (c.stopped)
            served_.Start();
    }
}

TEST_F(ScanMonitorTest, PauseGivesOnePausedAndResumeGivesResumedThenAForcedInformation)
{
    ASSERT_TRUE(monitor_.Start(Request(kFullScan, true)));
    const std::int64_t task = monitor_.TaskId();
    ASSERT_GT(task, 0);
    EXPECT_EQ(monitor_.GetMode(), 1);
    EXPECT_EQ(queue_.GetCurrentTask(), task);
    EXPECT_EQ(Core().Calls(), "CreateFullScanner() StartTask(" + std::to_string(task) + ")");
    // The first information carries all three marks although nothing has changed yet, so that a
    // listener fills in every field at the start.
    EXPECT_EQ(Log(), "Started(1," + std::to_string(task) + ") Info(npt)");

    monitor_.Poll();
    EXPECT_EQ(Log(), "Threats Info(---)") << "the collection's first update reports the connection";
    SetState(task, 2);
    monitor_.Poll();
    // The poll that finds the pause still passes the information on, ahead of the signal. The
    // polls after it stay silent until the state changes.
    EXPECT_EQ(Log(), "Info(---) Paused");
    monitor_.Poll();
    monitor_.Poll();
    EXPECT_EQ(Log(), "") << "a paused task is reported once and its information not passed on";
    SetState(task, 1);
    monitor_.Poll();
    // After a pause the order turns round: Resumed comes first, and then information with all
    // marks set, although the values are the ones from before.
    EXPECT_EQ(Log(), "Resumed Info(npt)");
    EXPECT_EQ(monitor_.State(), 1);
}

TEST_F(ScanMonitorTest, AStoppedServiceOrAnUnknownStateEndsTheTaskWithResultThree)
{
    struct Case {
        const char* name;
        int how;  // 0 the service stops, 1 state 5, 2 the service no longer knows the task
    };
    for (const Case c : {Case {"service stopped", 0}, Case {"state 5", 1}, Case {"task refused", 2}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(monitor_.Start(Request(kQuickScan, true)));
        const std::int64_t task = monitor_.TaskId();
        // Takes the signals of the first poll out of the way, so the log below holds the end
        // alone.
        monitor_.Poll();
        Log();
        if (c.how == 0)
            served_.Stop();
        else if (c.how == 1)
            SetState(task, 5);
        else
            Core().refuseInfo = true;
        monitor_.Poll();
        const std::string log = Log();
        EXPECT_NE(log.find("Finished(3)"), std::string::npos) << log;
        // The first and the last match being the same place means there is exactly one end. The
        // signals around it may differ between the three ways and are left open.
        EXPECT_EQ(log.find("Finished(3)"), log.rfind("Finished("));
        EXPECT_EQ(monitor_.GetMode(), 0);
        EXPECT_EQ(monitor_.TaskId(), 0);
        monitor_.Poll();
        EXPECT_EQ(Log().find("Finished"), std::string::npos) << "the end is reported once";
        // The same core is served again, so the next case can create its task.
        if (c.how == 0)
            served_.Start();
        Core().refuseInfo = false;
    }
}

TEST_F(ScanMonitorTest, TheModeAfterTheEndKeepsOnlyTheThreatsOfASummaryScan)
{
    struct Case {
        std::int32_t kind;
        bool summary;
        int threats;
        std::int32_t mode;
    };
    // The mode stays 1 only when all three hold: a scan and not an action run, the summary asked
    // for, and at least one threat. The full scan lacks threats, the action run is not a scan, and
    // the last case has no summary.
    for (const Case c : {Case {kQuickScan, true, 1, 1}, Case {kCustomScan, true, 2, 1}, Case {kFullScan, true, 0, 0},
             Case {kActionRun, true, 1, 0}, Case {kQuickScan, false, 1, 0}}) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.summary) + "/" + std::to_string(c.threats));
        // Some passes leave the monitor in mode 1 with the threats of the last scan; a new start
        // must work from there as well.
        ASSERT_TRUE(monitor_.Start(Request(c.kind, c.summary)));
        const std::int64_t task = monitor_.TaskId();
        EXPECT_EQ(monitor_.GetMode(), c.kind == kActionRun ? 2 : 1);
        // The first poll reports threats even for an empty collection. It is dropped here, so a
        // later "Threats" can come only from those added below.
        monitor_.Poll();
        Log();
        for (int n = 0; n < c.threats; ++n)
            Core().AddThreat(task, task * 10 + n, "/home/u/a/eicar" + std::to_string(n) + ".com");
        monitor_.Poll();
        EXPECT_EQ(monitor_.GetThreatsCache()->GetCount(), c.threats);
        EXPECT_EQ(Log(), c.threats > 0 ? "Threats Info(---)" : "Info(---)");
        // Result 1 differs from the 3 used for a lost task, so the log shows that the core's own
        // result is handed on.
        SetState(task, 0, 1);
        monitor_.Poll();
        EXPECT_EQ(Log(), "Info(---) Finished(1)");
        EXPECT_EQ(monitor_.GetMode(), c.mode);
        EXPECT_EQ(monitor_.TaskId(), 0);
    }
}

TEST_F(ScanMonitorTest, TheMarksAreSetOnlyWhereAValueChanged)
{
    ASSERT_TRUE(monitor_.Start(Request(kQuickScan, true)));
    const std::int64_t task = monitor_.TaskId();
    monitor_.Poll();
    Log();
    struct Step {
        const char* object;
        std::int32_t progress;
        std::int64_t elapsed;
        const char* marks;
    };
    // Marks compare with the previous step, not with the start. The first step sets progress and
    // time to the 0 they already had, so just the object is marked; a repeated step marks nothing.
    for (const Step s : {Step {"/bin/a", 0, 0, "n--"}, Step {"/bin/a", 0, 0, "---"}, Step {"/bin/a", 5, 0, "-p-"},
             Step {"/bin/a", 5, 1, "--t"}, Step {"/bin/b", 6, 2, "npt"}, Step {"/bin/b", 6, 2, "---"}}) {
        Core().Task(task, [&](TaskInfo& info) {
            info.nowProcessing = s.object;
            info.progress = s.progress;
            info.timeElapsed = s.elapsed;
        });
        monitor_.Poll();
        EXPECT_EQ(Log(), std::string("Info(") + s.marks + ")") << s.object << " " << s.progress << " " << s.elapsed;
    }
}

TEST_F(ScanMonitorTest, AttachFollowsARunningTaskAndTakesItsKindFromTheTaskType)
{
    struct Case {
        std::int32_t taskType;
        std::int32_t kind;
    };
    // The core's types 1, 2 and 3 are quick, full and custom. Type 7 is none of these and is
    // treated as a custom scan.
    for (const Case c : {Case {1, kQuickScan}, Case {2, kFullScan}, Case {3, kCustomScan}, Case {7, kCustomScan}}) {
        SCOPED_TRACE(c.taskType);
        // The same id is used on every pass, so the monitor is attached again while it still
        // follows that task, and has to announce it anew.
        Core().Task(42, [&](TaskInfo& info) {
            info.state = 1;
            info.taskType = c.taskType;
        });
        monitor_.Attach(42);
        EXPECT_EQ(monitor_.Task().kind, c.kind);
        // An attached task has no request to say whether a summary is wanted; it is treated as
        // wanting one.
        EXPECT_TRUE(CScanTaskMonitor::ShowSummary(monitor_.Task()));
        EXPECT_EQ(monitor_.GetMode(), 1);
        EXPECT_EQ(queue_.GetCurrentTask(), 42);
        EXPECT_EQ(Log(), "Started(" + std::to_string(c.kind) + ",42) Info(npt)");
    }
}

}  // namespace
