/*
 * Checks how CTaskWrapper runs a task on its own thread and collects its progress, threats and
 * times, and how CTaskManager numbers, limits and drops wrappers. A scripted task sends its
 * reports from the body and then blocks until Release, which gives each test a steady point in
 * mid-run. Once a task has ended, the wrapper lets go of it, so the tests poll GetTask() for null
 * to learn of the end. Objects that the task's thread uses must outlive that thread or be shared
 * with it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>

#include "ovrcorp/Tasks/TaskWrapper.h"
#include "ovrcorp/Tasks/tests/FakeTask.h"
#include "common/testing/testkit.h"

namespace {

// A task that reports what the test scripts, then waits at its check point until released.
class ScriptedTask : public CSimpleTask {
public:
    // Runs on the task's thread, so it must be set before Start.
    std::function<void(ScriptedTask&)> body;
    std::atomic<int> runs {0};
    std::mutex m;
    std::condition_variable cv;
    // Guarded by m and not reset, so a task released before its start runs straight through.
    bool release = false;

    void Release()
    {
        {
            // Setting the flag under the mutex keeps the waiting thread from missing the wake-up
            // between its check of the flag and its sleep.
            std::lock_guard g(m);
            release = true;
        }
        cv.notify_all();
    }
    using CTask::ActionDone;
    using CTask::ObjectDone;
    using CTask::Progress;
    using CTask::ThreatFound;

protected:
    TaskResult Execute() override
    {
        ++runs;
        if (body)
            body(*this);
        // Only Release ends this wait. A stop does not wake it and is noticed just afterwards, so
        // a started task that is not released keeps its thread blocked.
        std::unique_lock g(m);
        cv.wait(g, [&] { return release; });
        return CheckStop() ? TASK_RESULT_ABORTED : TASK_RESULT_FINISHED;
    }
};

AvCore::Threat MakeThreat(int32_t id, AvCore::ObjectType type = AvCore::OBJECT_FILE)
{
    AvCore::Threat t;
    t.id = id;
    t.name = "Test.Threat";
    t.path = "/x/" + std::to_string(id);
    t.type = type;
    return t;
}

struct ManualClock {
    std::atomic<int64_t> now {1000};
    // The returned function keeps a pointer to this clock, so the clock must outlive the wrapper
    // that calls it. The value is atomic because the test moves the time while the task's thread
    // may read it.
    TaskClock Fn()
    {
        return [this] { return now.load(); };
    }
};

TEST(TaskWrapper, TaskInfoDuringAndAfterTheRun)
{
    ManualClock clock;
    auto task = std::make_shared<ScriptedTask>();
    task->body = [](ScriptedTask& t) {
        t.Progress(12.7);
        t.ObjectDone("/a", AvCore::OBJECT_FILE, false);
        t.ObjectDone("/b", AvCore::OBJECT_FILE, true);  // skipped: not a scanned file
        t.ObjectDone("proc", AvCore::OBJECT_PROCESS, false);
    };
    CTaskWrapper wrapper(task, TASK_TYPE_CUSTOM_SCAN, 0, nullptr, 0, clock.Fn());
    wrapper.Start();  // returns once the task has begun: the start time is set
    // The body runs right after the start; wait until it has reported.
    for (int i = 0; i < 2000; ++i) {
        TaskReport probe;
        wrapper.GetTaskInfo(probe);
        // The process report is the last one the body sends, so once it is counted the earlier
        // ones are in as well.
        if (probe.statistics.procScanned == 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Moved only after Start has recorded 1000 as the start time, which makes the elapsed time 10.
    clock.now = 1010;

    TaskReport info;
    wrapper.GetTaskInfo(info);
    EXPECT_EQ(info.state, TASK_STATE_RUNNING);
    // The progress of 12.7 is cut to 12, not rounded to 13.
    EXPECT_EQ(info.progress, 12);
    EXPECT_EQ(info.startTime, 1000);
    EXPECT_EQ(info.timeElapsed, 10);
    // The estimate uses the uncut progress: 10 * 87.3 / 12.7 is about 68.7, stored as 68. Working
    // from the cut 12 would give 73.
    EXPECT_EQ(info.timeLeft, static_cast<int64_t>(10 * (100 - 12.7) / 12.7));
    EXPECT_EQ(info.statistics.filesScanned, 1);
    EXPECT_EQ(info.statistics.itemsSkipped, 1);
    EXPECT_EQ(info.statistics.procScanned, 1);
    EXPECT_EQ(info.taskType, TASK_TYPE_CUSTOM_SCAN);

    // Must come before Release, so that the run ends at 1015 and lasts 15. The later jump to 2000
    // shows that the elapsed time stops growing at the end.
    clock.now = 1015;
    task->Release();
    korvelav::testing::Eventually([&] { return !(wrapper.GetTask()); });
    clock.now = 2000;
    TaskReport after;
    after.timeLeft = -7;  // left as the caller set it once the task is idle
    wrapper.GetTaskInfo(after);
    EXPECT_EQ(after.state, 0);
    EXPECT_EQ(after.result, TASK_RESULT_FINISHED);
    EXPECT_EQ(after.timeElapsed, 15);
    EXPECT_EQ(after.timeLeft, -7);
}

TEST(TaskWrapper, TimeLeftIsZeroBeforeAnyProgress)
{
    auto task = std::make_shared<ScriptedTask>();
    CTaskWrapper wrapper(task, TASK_TYPE_QUICK_SCAN, 0, nullptr, 0);
    wrapper.Start();
    TaskReport info;
    // A value other than zero shows that the wrapper itself writes the 0. With no progress
    // reported there is no rate to reckon from.
    info.timeLeft = 99;
    wrapper.GetTaskInfo(info);
    EXPECT_EQ(info.timeLeft, 0);
    task->Release();
}

TEST(TaskWrapper, StartWhileRunningStartsNoSecondRun)
{
    auto task = std::make_shared<ScriptedTask>();
    CTaskWrapper wrapper(task, TASK_TYPE_CUSTOM_SCAN, 0, nullptr, 0);
    wrapper.Start();
    wrapper.Start();
    // Comes after both starts, so the first run is sure to be still going when the second Start is
    // called.
    task->Release();
    korvelav::testing::Eventually([&] { return !(wrapper.GetTask()); });
    wrapper.Start();  // after the end: nothing to run
    EXPECT_EQ(task->runs.load(), 1);
}

TEST(TaskWrapper, ThreatsAndActionResults)
{
    auto task = std::make_shared<ScriptedTask>();
    task->body = [](ScriptedTask& t) {
        t.ThreatFound(MakeThreat(7));
        t.ThreatFound(MakeThreat(7));  // same id: one record, counted twice
        t.ThreatFound(MakeThreat(9, AvCore::OBJECT_PROCESS));
        t.ActionDone(MakeThreat(7), AvCore::ACTION_QUARANTINE, AvCore::ACTION_STATUS_QUARANTINED);
        t.ActionDone(MakeThreat(42), AvCore::ACTION_DELETE, AvCore::ACTION_STATUS_DELETED);  // unknown id
    };
    // This threat is known before the run. It adds to the number of records but not to the found
    // statistics.
    std::vector<AvCore::Threat> initial {MakeThreat(1)};
    CTaskWrapper wrapper(task, TASK_TYPE_PERFORMER, 0, &initial, kCollectionActiveThreats);
    int actionsSeen = 0;
    // Connected before Start, so that no action reported by the body is missed. The plain counter
    // is read only after the task has ended.
    wrapper.ActionDone.connect([&](const AvCore::Threat&, AvCore::Action, AvCore::ActionStatus) { ++actionsSeen; });
    wrapper.Start();
    task->Release();
    korvelav::testing::Eventually([&] { return !(wrapper.GetTask()); });

    // The records are 1 from the initial list, 7 once despite two reports, and 9. Id 42 came only
    // with an action result, which creates no record.
    EXPECT_EQ(wrapper.GetThreatsCount(), 3);
    TaskThreat t;
    ASSERT_TRUE(wrapper.GetThreat(7, t));
    EXPECT_EQ(t.status, AvCore::ACTION_STATUS_QUARANTINED);
    EXPECT_FALSE(wrapper.GetThreat(42, t));
    EXPECT_EQ(actionsSeen, 2);  // re-emitted even for an id the wrapper never saw

    TaskReport info;
    wrapper.GetTaskInfo(info);
    // Both reports of id 7 count here, while the initial threat does not.
    EXPECT_EQ(info.statistics.filesFound, 2);
    EXPECT_EQ(info.statistics.procFound, 1);
    EXPECT_EQ(wrapper.GetSourceCollection(), kCollectionActiveThreats);
}

TEST(TaskManager, IdsRunningTasksAndReemittedEvents)
{
    // Declared before the manager and the tasks: the tasks' threads write here until they end.
    std::mutex m;
    std::vector<std::pair<int64_t, int>> finished;
    std::vector<StatItem> counted;
    auto manager = std::make_shared<CTaskManager>([&](StatItem i) { counted.push_back(i); });
    // A null wrapper is refused without using up an id or reaching the counter: the next task
    // still gets 1, and only three tasks are counted.
    EXPECT_EQ(manager->AddTask(nullptr), -1);

    auto idle = std::make_shared<ScriptedTask>();
    auto running = std::make_shared<ScriptedTask>();
    auto done = std::make_shared<ScriptedTask>();
    // Released in advance, so this task ends by itself soon after its start while the other one
    // stays blocked.
    done->Release();
    auto wIdle = MakeTaskWrapper(idle, TASK_TYPE_CUSTOM_SCAN, 0, 0);
    auto wRunning = MakeTaskWrapper(running, TASK_TYPE_CUSTOM_SCAN, 0, 0);
    auto wDone = MakeTaskWrapper(done, TASK_TYPE_CUSTOM_SCAN, 0, 0);

    std::vector<int64_t> added;
    manager->TaskAdded.connect([&](int64_t id) { added.push_back(id); });
    manager->TaskFinished.connect([&](int64_t id, TaskResult r) {
        std::lock_guard g(m);
        finished.emplace_back(id, r);
    });

    EXPECT_EQ(manager->AddTask(wIdle), 1);
    EXPECT_EQ(manager->AddTask(wRunning), 2);
    EXPECT_EQ(manager->AddTask(wDone), 3);
    EXPECT_EQ(added, (std::vector<int64_t> {1, 2, 3}));
    EXPECT_EQ(counted.size(), 3u);
    EXPECT_EQ(manager->FindTask(2), wRunning);
    EXPECT_EQ(manager->FindTask(4), nullptr);

    wRunning->Start();
    wDone->Start();
    // The wrapper lets go of its task before the manager's own slot on the same signal has run.
    auto finishedCount = [&] {
        std::lock_guard g(m);
        return finished.size();
    };
    korvelav::testing::Eventually([&] { return !(finishedCount() == 0); });

    std::vector<int64_t> runningIds, ids;
    manager->GetRunningTasks(runningIds);
    manager->GetTaskIds(ids);
    EXPECT_EQ(runningIds, (std::vector<int64_t> {2}));
    // Task 3 has ended and is no longer listed, while task 1 is listed although it was never
    // started.
    EXPECT_EQ(ids, (std::vector<int64_t> {1, 2}));
    {
        std::lock_guard g(m);
        EXPECT_EQ(finished, (std::vector<std::pair<int64_t, int>> {{3, TASK_RESULT_FINISHED}}));
    }
    // The remaining run must end before the test returns, since the listener writes to locals of
    // this function.
    running->Release();
    korvelav::testing::Eventually([&] { return !(finishedCount() < 2); });
    EXPECT_EQ(finishedCount(), 2u);
}

TEST(TaskManager, LiveTasksPerUidAndEndedTasksKeptStayWithinTheLimits)
{
    // The two limits are live tasks per uid and ended tasks kept, both 2 here.
    auto manager = std::make_shared<CTaskManager>(CTaskManager::StatCounter {}, TaskLimits {2, 2});
    std::vector<int64_t> removed;
    manager->TaskRemoved.connect([&](int64_t id) { removed.push_back(id); });
    auto live = [](std::optional<uid_t> owner) {
        // Never started, but it still holds its task, so it counts as live.
        auto w = MakeTaskWrapper(std::make_shared<ScriptedTask>(), TASK_TYPE_CUSTOM_SCAN, 0, 0);
        w->SetOwner(owner);
        return w;
    };
    auto ended = [](std::optional<uid_t> owner) {
        auto w = MakeTaskWrapper(nullptr, TASK_TYPE_CUSTOM_SCAN, 0, 0);  // a task that has ended
        w->SetOwner(owner);
        return w;
    };

    EXPECT_GT(manager->AddTask(live(1000)), 0);
    EXPECT_GT(manager->AddTask(live(1000)), 0);
    try {
        manager->AddTask(live(1000));
        // Reached only if AddTask did not throw; without it a missing limit would go unnoticed.
        ADD_FAILURE() << "a third task of uid 1000 was taken";
    } catch (const TaskLimitError& e) {
        EXPECT_EQ(
            std::string(e.what()), "Too many tasks: uid 1000 already has 2 tasks that have not ended (the limit is 2)");
    }
    EXPECT_GT(manager->AddTask(ended(1000)), 0) << "ended tasks are not counted";
    EXPECT_GT(manager->AddTask(live(1001)), 0) << "another uid has its own limit";
    // Three rounds go past the limit of two, both for uid 0 and for tasks with no owner.
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(manager->AddTask(live(0)), 0) << "root has no limit";
        EXPECT_GT(manager->AddTask(live(std::nullopt)), 0) << "nor has the service";
    }
    std::vector<int64_t> ids;
    manager->GetTaskIds(ids);
    // Ten wrappers were taken: three for uid 1000, one for uid 1001 and six in the loop. The ended
    // one is not listed, which leaves nine.
    EXPECT_EQ(ids.size(), 9u);
    EXPECT_TRUE(removed.empty());

    // Ended tasks beyond the two kept go when the next task comes, the oldest first.
    const int64_t second = manager->AddTask(ended(1001));
    // Two ended tasks are kept when this one arrives, and the newcomer is not counted against the
    // limit, so nothing is removed yet. The next AddTask finds three and drops the oldest, id 3.
    const int64_t third = manager->AddTask(ended(std::nullopt));
    EXPECT_TRUE(removed.empty());
    manager->AddTask(live(std::nullopt));
    EXPECT_EQ(removed, (std::vector<int64_t> {3})) << "the oldest ended task";
    EXPECT_EQ(manager->FindTask(3), nullptr);
    EXPECT_NE(manager->FindTask(second), nullptr);
    EXPECT_NE(manager->FindTask(third), nullptr);
}

// A listener of the task's end may drop the last reference to the wrapper, on the task's own
// thread; the thread must not touch the wrapper afterwards.
TEST(TaskWrapper, MayBeReleasedOnItsOwnThreadWhenTheTaskEnds)
{
    auto task = std::make_shared<ScriptedTask>();
    auto wrapper = MakeTaskWrapper(task, TASK_TYPE_CUSTOM_SCAN, 0, 0);
    // Shared with the listener: the task's thread may still be leaving the listener (unlocking
    // the mutex) after this test has seen the release and returned.
    struct Sync {
        std::mutex m;
        std::condition_variable cv;
        bool released = false;
        std::shared_ptr<CTaskWrapper> holder;
    };
    auto sync = std::make_shared<Sync>();
    // Until the listener resets it, this closes a cycle: the wrapper holds the task, whose signal
    // holds the listener, which holds sync.
    sync->holder = wrapper;
    task->Finished.connect([sync](TaskResult) {
        std::lock_guard g(sync->m);
        sync->holder.reset();
        sync->released = true;
        sync->cv.notify_all();
    });
    wrapper->Start();
    wrapper.reset();  // only the listener's reference is left
    task->Release();
    std::unique_lock g(sync->m);
    // The predicate covers a release that happened before this wait began, and the time limit
    // turns a hang into a failure.
    ASSERT_TRUE(sync->cv.wait_for(g, std::chrono::seconds(10), [&] { return sync->released; }));
}

// Finished tasks leave no thread behind, so a long-running service does not pile them up.
TEST(TaskWrapper, FinishedTasksKeepNoThread)
{
    auto threads = [] {
        std::size_t n = 0;
        // On Linux this directory has one entry for each thread of the process.
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
            (void)e;
            ++n;
        }
        return n;
    };
    const std::size_t before = threads();
    // The wrappers stay alive to the end, so a drop in the thread count cannot come from
    // destroying them.
    std::vector<std::shared_ptr<CTaskWrapper>> wrappers;
    for (int i = 0; i < 50; ++i) {
        auto task = std::make_shared<ScriptedTask>();
        task->Release();
        wrappers.push_back(MakeTaskWrapper(task, TASK_TYPE_CUSTOM_SCAN, 0, 0));
        wrappers.back()->Start();
    }
    for (auto& w : wrappers)
        korvelav::testing::Eventually([&] { return !(w->GetTask()); });
    // A wrapper lets go of its task while the thread is still on its way out, so the count needs a
    // wait of its own.
    korvelav::testing::Eventually([&] { return !(threads() > before); });
    // Not an equality, because threads left from earlier tests may be in the first count and end
    // in the meantime.
    EXPECT_LE(threads(), before);
}

}  // namespace
