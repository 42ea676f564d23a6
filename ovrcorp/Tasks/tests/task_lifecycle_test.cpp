/*
 * Drives single and complex tasks through run, pause, resume, stop and failure, and checks the
 * returned result, the status and the order of events. Run blocks until the task ends, so tests
 * that act in mid-run put it on a std::async thread and steer it with step permits: Allow hands
 * them out and WaitTaken waits until they are used. A log attached before the run records signals
 * as strings such as "finished:2", where the number is the TaskResult.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "ovrcorp/Tasks/ComplexTask.h"
#include "ovrcorp/Tasks/tests/FakeTask.h"
#include "common/testing/testkit.h"

namespace {

using Strings = std::vector<std::string>;

// The task threads make their moves on their own: tests wait (bounded) for them.
using korvelav::testing::Eventually;

TEST(SimpleTask, ResultIsZeroDuringRunAndStatusIdleWhenFinishedIsSeen)
{
    FakeTask task(2);
    int32_t statusSeen = -1, resultSeen = -1;
    // Both values are read inside the signal, which pins the order at the end of a run: the result
    // is stored and the status is back to idle before listeners hear of it.
    task.Finished.connect([&](TaskResult) {
        statusSeen = task.GetStatus();
        resultSeen = task.GetResult();
    });
    auto run = std::async(std::launch::async, [&] { return task.Run(); });
    task.Allow(1);
    task.WaitTaken(1);
    // One of two steps is taken and the second has no permit yet, so the task is certain to be in
    // mid-run for these two checks.
    EXPECT_EQ(task.GetResult(), 0);
    EXPECT_EQ(task.GetStatus(), TASK_STATE_RUNNING);
    task.Allow(1);
    EXPECT_EQ(run.get(), TASK_RESULT_FINISHED);
    EXPECT_EQ(statusSeen, TASK_STATE_IDLE);
    EXPECT_EQ(resultSeen, TASK_RESULT_FINISHED);
}

TEST(SimpleTask, StopWakesAPausedTask)
{
    FakeTask task(3);
    EventLog log;
    log.Attach(task);
    auto run = std::async(std::launch::async, [&] { return task.Run(); });
    task.Allow(1);
    task.WaitTaken(1);
    task.Pause();
    task.Pause();  // several pauses are one
    // Without this permit the body would keep waiting for its second step and not reach the point
    // where it sees the pause. Only two of the three steps are ever permitted, so the run can end
    // only through the stop.
    task.Allow(1);
    // A stop sent before the pause has taken hold could end the run with no "paused" and "resumed"
    // in the log.
    ASSERT_TRUE(Eventually([&] { return task.GetStatus() == TASK_STATE_PAUSED; }));
    task.Stop();
    EXPECT_EQ(run.get(), TASK_RESULT_ABORTED);
    EXPECT_EQ(log.Events(), (Strings {"started", "paused", "resumed", "finished:2"}));
}

TEST(SimpleTask, StopBeforeRunIsForgottenAndPauseBeforeRunHoldsTheFirstStep)
{
    FakeTask stopped(1);
    // Run forgets a stop that came before it, hence FINISHED below; a pause set before Run is
    // kept.
    stopped.Stop();
    stopped.AllowAll();
    EXPECT_EQ(stopped.Run(), TASK_RESULT_FINISHED);

    FakeTask paused(1);
    EventLog log;
    log.Attach(paused);
    paused.Pause();
    paused.AllowAll();
    auto run = std::async(std::launch::async, [&] { return paused.Run(); });
    ASSERT_TRUE(Eventually([&] { return paused.GetStatus() == TASK_STATE_PAUSED; }));
    // All steps are permitted by now, so a count of zero shows that the pause, not a lack of
    // permits, holds the body.
    EXPECT_EQ(paused.Taken(), 0);
    paused.Resume();
    EXPECT_EQ(run.get(), TASK_RESULT_FINISHED);
    EXPECT_EQ(log.Events(), (Strings {"started", "paused", "resumed", "finished:1"}));
}

TEST(SimpleTask, ExceptionInTheBodyEndsTheRunAsFailed)
{
    FakeTask task(1);
    EventLog log;
    log.Attach(task);
    task.throwInside = true;
    task.AllowAll();
    // The exception does not leave Run: it becomes the FAILED result, and listeners still get
    // their finished event, with 3.
    EXPECT_EQ(task.Run(), TASK_RESULT_FAILED);
    EXPECT_EQ(task.GetResult(), TASK_RESULT_FAILED);
    EXPECT_EQ(task.GetStatus(), TASK_STATE_IDLE);
    EXPECT_EQ(log.Events(), (Strings {"started", "finished:3"}));
}

TEST(SimpleTask, SecondRunClearsTheStopFlagAndResult)
{
    FakeTask task(1);
    auto run = std::async(std::launch::async, [&] { return task.Run(); });
    task.Stop();
    // If the stop came before Run and was forgotten, the body still needs its permit, or run.get()
    // would block.
    task.AllowAll();
    // Depending on timing the stop lands before or after the first check point.
    const auto first = run.get();
    EXPECT_TRUE(first == TASK_RESULT_ABORTED || first == TASK_RESULT_FINISHED);
    // A stop flag left over from the first run would give ABORTED here.
    EXPECT_EQ(task.Run(), TASK_RESULT_FINISHED);
}

TEST(ComplexTask, WithoutSubTasksReportsProgress100AndResultZero)
{
    CComplexTask task;
    EventLog log;
    log.Attach(task);
    // An empty run ends with 0, not with TASK_RESULT_FINISHED, which is 1, yet it still reports
    // 100 percent, exactly once.
    EXPECT_EQ(task.Run(), 0);
    EXPECT_EQ(task.GetResult(), 0);
    EXPECT_EQ(log.Events(), (Strings {"started", "finished:0"}));
    EXPECT_EQ(log.progress, (std::vector<double> {100.0}));
}

TEST(ComplexTask, ProgressIsScaledByWeightAndNeverGoesDown)
{
    CComplexTask task;
    std::vector<std::shared_ptr<FakeTask>> subs;
    // The weights add up to 105 on purpose, so they are shares and not percentages: the first
    // sub-task covers 0 to about 4.76, the second goes on to about 52.38 and the third to 100.
    for (double w : {5.0, 50.0, 50.0}) {
        subs.push_back(std::make_shared<FakeTask>(2));
        subs.back()->AllowAll();
        task.AddSubTask(subs.back(), w);
    }
    EventLog log;
    log.Attach(task);
    EXPECT_EQ(task.Run(), TASK_RESULT_FINISHED);

    // Boundaries at 5/105, 55/105 and 100 percent.
    auto has = [&](double v) {
        // Compares with a tolerance, as the scaled values may differ from the expected quotients
        // in their last bits.
        for (double p : log.progress)
            if (std::abs(p - v) < 1e-9)
                return true;
        return false;
    };
    EXPECT_TRUE(has(5.0 * 100 / 105));
    EXPECT_TRUE(has(55.0 * 100 / 105));
    EXPECT_DOUBLE_EQ(log.progress.back(), 100.0);
    // Equal neighbours are allowed, and the small slack keeps rounding from counting as a step
    // back.
    for (std::size_t i = 1; i < log.progress.size(); ++i)
        EXPECT_LE(log.progress[i - 1], log.progress[i] + 1e-9) << "at " << i;
}

struct EndCase {
    // Also becomes the suffix of the generated test name, so it must be unique and made of
    // characters GoogleTest accepts there.
    const char* name;
    TaskResult secondEndsWith;
    bool stopBetween;  // stop the complex task right after the first sub-task ends
    TaskResult expected;
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failure would show the
// parameter as raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ComplexTaskEnd : public ::testing::TestWithParam<EndCase> { };

TEST_P(ComplexTaskEnd, FirstSubTaskNotFinishedEndsTheRunAndLaterOnesNeverRun)
{
    const EndCase& c = GetParam();
    CComplexTask task;
    auto first = std::make_shared<FakeTask>(1);
    auto second = std::make_shared<FakeTask>(1, c.secondEndsWith);
    auto third = std::make_shared<FakeTask>(1);
    for (auto& t : {first, second, third}) {
        t->AllowAll();
        task.AddSubTask(t, 10.0);
    }
    bool thirdStarted = false;
    third->Started.connect([&] { thirdStarted = true; });
    // Connected only for the stop case; the stop then arrives while the first sub-task is still
    // announcing its end.
    if (c.stopBetween)
        first->Finished.connect([&](TaskResult) { task.Stop(); });

    EXPECT_EQ(task.Run(), c.expected);
    EXPECT_EQ(task.GetResult(), c.expected);
    EXPECT_FALSE(thirdStarted);
}

// In the stop case the second sub-task is set to end as FINISHED, so the expected ABORTED can come
// only from the stop.
INSTANTIATE_TEST_SUITE_P(Cases, ComplexTaskEnd,
    ::testing::Values(EndCase {"SubTaskFails", TASK_RESULT_FAILED, false, TASK_RESULT_FAILED},
        EndCase {"SubTaskAborted", TASK_RESULT_ABORTED, false, TASK_RESULT_ABORTED},
        EndCase {"StopBetweenSubTasks", TASK_RESULT_FINISHED, true, TASK_RESULT_ABORTED}),
    [](const auto& info) { return std::string(info.param.name); });

// A sub-task whose run is preceded by a hook, standing for a stop that arrives between the
// complex task's check and the sub-task's own start.
class HookedTask : public FakeTask {
public:
    using FakeTask::FakeTask;
    std::function<void()> beforeRun;
    TaskResult Run() override
    {
        // A stop passed on to this sub-task by the hook comes before its own Run, which forgets
        // it, so the complex task has to make the stop count again later.
        if (beforeRun)
            beforeRun();
        return FakeTask::Run();
    }
};

TEST(ComplexTask, StopJustBeforeASubTaskStartsStillEndsIt)
{
    CComplexTask task;
    auto first = std::make_shared<FakeTask>(1);
    auto second = std::make_shared<HookedTask>(50);
    first->AllowAll();
    second->AllowAll();
    second->beforeRun = [&] { task.Stop(); };
    task.AddSubTask(first, 1.0);
    task.AddSubTask(second, 1.0);
    EXPECT_EQ(task.Run(), TASK_RESULT_ABORTED);
    // With all 50 steps permitted, a lost stop would let the count reach 50.
    EXPECT_LT(second->Taken(), 50);
}

TEST(ComplexTask, PauseShowsOnlyOnceTheRunningSubTaskReachesItsGate)
{
    CComplexTask task;
    auto sub = std::make_shared<FakeTask>(2);
    task.AddSubTask(sub, 1.0);
    auto run = std::async(std::launch::async, [&] { return task.Run(); });
    sub->Allow(1);
    sub->WaitTaken(1);
    task.Pause();
    // The sub-task is waiting for its second permit and cannot reach its gate, so the status
    // cannot have changed yet.
    EXPECT_EQ(task.GetStatus(), TASK_STATE_RUNNING);
    sub->Allow(1);
    ASSERT_TRUE(Eventually([&] { return task.GetStatus() == TASK_STATE_PAUSED; }));
    task.Resume();
    EXPECT_EQ(run.get(), TASK_RESULT_FINISHED);
    EXPECT_EQ(task.GetStatus(), TASK_STATE_IDLE);
}

}  // namespace
