#include "common/qcl/Executor.h"
#include "common/qcl/ManualWaiter.h"

#include <gtest/gtest.h>

#include <boost/thread/condition_variable.hpp>

#include <atomic>
#include <chrono>
#include <stdexcept>

using namespace QCL::Thread;

namespace {

enum class Ending { Return, ThrowStd, ThrowOther, BlockUntilInterrupted };

class TestExecutor : public Executor {
public:
    explicit TestExecutor(Ending ending) : Executor("TestExecutor"), ending_(ending) { }
    ~TestExecutor() override { Stop(true); }

    std::atomic<int> runs {0};
    std::atomic<bool> entered {false};

protected:
    void Run() override
    {
        ++runs;
        entered = true;
        switch (ending_) {
        case Ending::Return:
            return;
        case Ending::ThrowStd:
            throw std::runtime_error("body failed");
        case Ending::ThrowOther:
            throw 42;
        case Ending::BlockUntilInterrupted: {
            boost::unique_lock<boost::mutex> lock(mutex_);
            for (;;)
                wake_.wait(lock);  // only an interruption ends this
        }
        }
    }

private:
    Ending ending_;
    boost::mutex mutex_;
    boost::condition_variable wake_;
};

void WaitUntilEntered(TestExecutor& e)
{
    for (int i = 0; i < 5000 && !e.entered; ++i)
        boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
    ASSERT_TRUE(e.entered) << "the body never started";
}

}  // namespace

TEST(QclExecutor, StateAfterTheBodyEnds)
{
    enum class Stopper { None, StopWait, StopNoWaitThenJoin };
    struct Case {
        const char* what;
        Ending ending;
        Stopper stopper;
        bool runningAfter;  // IsRunning once the thread has ended
        bool restartable;  // Start answers true again
    };
    const Case cases[] = {
        {"body returns", Ending::Return, Stopper::None, false, true},
        {"body throws std::exception", Ending::ThrowStd, Stopper::None, false, true},
        {"body throws a non-standard object", Ending::ThrowOther, Stopper::None, false, true},
        {"Stop(true) interrupts the body", Ending::BlockUntilInterrupted, Stopper::StopWait, true, false},
        {"Stop(false) then Join", Ending::BlockUntilInterrupted, Stopper::StopNoWaitThenJoin, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestExecutor e(c.ending);
        EXPECT_FALSE(e.IsRunning()) << "idle before Start";
        ASSERT_TRUE(e.Start());
        WaitUntilEntered(e);
        switch (c.stopper) {
        case Stopper::None:
            e.Join();
            break;
        case Stopper::StopWait:
            e.Stop(true);
            break;
        case Stopper::StopNoWaitThenJoin:
            e.Stop(false);
            e.Join();
            break;
        }
        EXPECT_TRUE(e.TimedJoin(0)) << "the thread must have ended";
        EXPECT_EQ(e.IsRunning(), c.runningAfter);
        EXPECT_EQ(e.Start(), c.restartable);
        e.Join();
        EXPECT_EQ(e.runs.load(), c.restartable ? 2 : 1);
    }
}

TEST(QclExecutor, SecondStartWhileRunningMakesNoSecondThread)
{
    TestExecutor e(Ending::BlockUntilInterrupted);
    EXPECT_TRUE(e.Start());
    EXPECT_FALSE(e.Start());
    WaitUntilEntered(e);
    EXPECT_TRUE(e.IsRunning());
    EXPECT_FALSE(e.TimedJoin(0)) << "TimedJoin(0) on a running body must time out at once";
    EXPECT_FALSE(e.TimedJoin(20));
    e.Stop(true);
    EXPECT_EQ(e.runs.load(), 1);
}

TEST(QclExecutor, ABodyThatEndsAtOnceNeverLeavesRunningSet)
{
    for (int i = 0; i < 200; ++i) {
        TestExecutor e(Ending::Return);
        ASSERT_TRUE(e.Start());
        e.Join();
        ASSERT_FALSE(e.IsRunning()) << "pass " << i;
    }
}

TEST(QclExecutor, NeverStartedExecutorStopsAndJoinsAtOnce)
{
    TestExecutor e(Ending::BlockUntilInterrupted);
    e.Stop(true);
    e.Stop(false);
    e.Join();
    EXPECT_TRUE(e.TimedJoin(0));
    EXPECT_FALSE(e.IsRunning());
    EXPECT_EQ(e.runs.load(), 0);
}

TEST(QclExecutor, DestructorInterruptsAndJoinsARunningBody)
{
    auto e = std::make_unique<TestExecutor>(Ending::BlockUntilInterrupted);
    ASSERT_TRUE(e->Start());
    WaitUntilEntered(*e);
    e.reset();  // would hang here if the body were not interrupted
    SUCCEED();
}

namespace {

// Counts runs; can be told to fail or to reach an interruption point inside a run.
class CountingPeriodic : public PeriodicExecutor {
public:
    enum class Action { Count, Throw, InterruptionPoint };
    CountingPeriodic(
        std::int32_t period, std::int32_t firstDelay, std::shared_ptr<Waiter> waiter, Action action = Action::Count)
        : PeriodicExecutor("CountingPeriodic", period, firstDelay, std::move(waiter)), action_(action)
    { }
    ~CountingPeriodic() override { Stop(true); }

    std::atomic<int> runs {0};

protected:
    void Execute() override
    {
        ++runs;
        if (action_ == Action::Throw)
            throw std::runtime_error("run failed");
        if (action_ == Action::InterruptionPoint) {
            boost::this_thread::sleep_for(boost::chrono::seconds(30));  // interrupted by Stop
        }
    }

private:
    Action action_;
};

}  // namespace

TEST(QclPeriodicExecutor, RunsAfterTheFirstDelayThenEveryPeriod)
{
    auto clock = std::make_shared<ManualWaiter>();
    CountingPeriodic p(500, 2000, clock);
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(clock->AwaitWaits(1));
    clock->Advance(1999);
    EXPECT_EQ(p.runs.load(), 0) << "ran before the first delay was over";
    clock->Advance(1);
    ASSERT_TRUE(clock->AwaitWaits(2));
    EXPECT_EQ(p.runs.load(), 1);
    for (int i = 2; i <= 4; ++i) {
        clock->Advance(500);
        ASSERT_TRUE(clock->AwaitWaits(static_cast<size_t>(i) + 1));
        EXPECT_EQ(p.runs.load(), i);
    }
    EXPECT_EQ(clock->Requests(), (std::vector<std::int32_t> {2000, 500, 500, 500, 500}));
    p.Stop(true);
    EXPECT_TRUE(p.IsRunning()) << "a periodic executor ends by interruption";
    EXPECT_FALSE(p.Start()) << "and cannot be started again";
    EXPECT_EQ(p.runs.load(), 4);
}

TEST(QclPeriodicExecutor, StopDuringTheFirstDelayNeverExecutes)
{
    auto clock = std::make_shared<ManualWaiter>();
    CountingPeriodic virtualTime(1000, 10000, clock);
    ASSERT_TRUE(virtualTime.Start());
    ASSERT_TRUE(clock->AwaitWaits(1));
    clock->Advance(1000);
    virtualTime.Stop(true);
    EXPECT_EQ(virtualTime.runs.load(), 0);

    // The same on the real clock: the interrupted sleep ends at once.
    CountingPeriodic realTime(1000, 10000, SystemWaiter());
    ASSERT_TRUE(realTime.Start());
    boost::this_thread::sleep_for(boost::chrono::milliseconds(20));
    realTime.Stop(true);
    EXPECT_EQ(realTime.runs.load(), 0);
    EXPECT_TRUE(realTime.IsRunning());
}

TEST(QclPeriodicExecutor, AFailedRunIsFollowedByTheNextOnePeriodLater)
{
    auto clock = std::make_shared<ManualWaiter>();
    CountingPeriodic p(300, 0, clock, CountingPeriodic::Action::Throw);
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(clock->AwaitWaits(2));  // first delay 0, one run, then the period
    EXPECT_EQ(p.runs.load(), 1);
    EXPECT_TRUE(p.IsRunning());
    clock->Advance(299);
    EXPECT_EQ(p.runs.load(), 1);
    clock->Advance(1);
    ASSERT_TRUE(clock->AwaitWaits(3));
    EXPECT_EQ(p.runs.load(), 2);
    EXPECT_TRUE(p.IsRunning());
}

TEST(QclPeriodicExecutor, StopReachesAnInterruptionPointInsideARun)
{
    auto clock = std::make_shared<ManualWaiter>();
    CountingPeriodic p(100, 0, clock, CountingPeriodic::Action::InterruptionPoint);
    ASSERT_TRUE(p.Start());
    for (int i = 0; i < 5000 && p.runs.load() == 0; ++i) {
        boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
    }
    ASSERT_EQ(p.runs.load(), 1);
    p.Stop(true);  // ends the 30 s sleep inside Execute
    EXPECT_EQ(clock->Requests().size(), 1u) << "no period may follow an interrupted run";
    EXPECT_TRUE(p.IsRunning());
}
