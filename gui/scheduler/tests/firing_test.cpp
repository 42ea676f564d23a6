// The scheduler's timer on the virtual clocks: tasks fire through the real scan request queue
// (against a core service in process), missed tasks go to a scripted prompt, reminders count
// down on the qualifying ticks only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "gui/scheduler/ScheduledTaskList.h"
#include "gui/scheduler/SkinScheduler.h"
#include "gui/shell/ScanRequestQueue.h"
#include "gui/shell/tests/FakeCore.h"
#include "gui/skin/SkinScheme.h"
#include "platform/registry/registry.h"
#include "platform/systime/systime.h"
#include "platform/ui/driver.h"

namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;
using Platform::SysTime::VirtualWallClock;

constexpr std::int64_t kStart = 1780308000;  // 2026-06-01 10:00:00 UTC
// Wall time the scheduler sees on the first Tick(), one period after kStart. Due times are counted
// back from here, not from kStart, so a task's lateness on that tick is the number written in its
// TaskSpec.
constexpr std::int64_t kFirstTick = kStart + kSchedulerTimerPeriodMs / 1000;

// One scripted reply. A case that gives just a code, such as {kMissedRunNow}, leaves the remind
// box clear and the delay at 300.
struct Answer {
    int code = kMissedRunNow;
    bool remind = false;
    int delay = 300;
};

// Stands in for the dialog: replies come off the front of answers in order, and each text is kept,
// so texts.size() is the number of times the scheduler asked.
class ScriptedPrompt : public MissedTaskPrompt {
public:
    int Ask(const std::string& text, bool& remind, int& delaySeconds) override
    {
        texts.push_back(text);
        // With the script used up, the reply is 0 and remind and delaySeconds stay untouched. An
        // unplanned prompt therefore doesn't block the test and still shows in the count of texts.
        if (answers.empty())
            return 0;
        const Answer a = answers.front();
        answers.pop_front();
        remind = a.remind;
        delaySeconds = a.delay;
        return a.code;
    }
    std::deque<Answer> answers;
    std::vector<std::string> texts;
};

struct TaskSpec {
    const char* name;
    DWORD kind;
    std::int64_t dueBeforeFirstTick;  // seconds the next run lies before the first tick
    DWORD scanType;
};

class FiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept for TearDown, which takes an empty string to mean the variable was not set.
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            savedConfig_ = old;
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ASSERT_TRUE(RegistryKey::CreateKey(Hive::CurrentUser, kSchedTasksKey));
        // The scheduler reads time through this process-wide clock, so the one it replaces is held
        // and put back in TearDown.
        previous_ = Platform::SysTime::SetWallClock(clock_);
        owner_ = CreateWindowEx(0, "Static", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(owner_);
        Platform::SysTime::SetWallClock(previous_);
        if (savedConfig_.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    }
    static std::unique_ptr<SCHED_TASK> Task(const TaskSpec& spec)
    {
        auto t = std::make_unique<SCHED_TASK>();
        t->name = spec.name;
        t->schedule.dwKind = spec.kind;
        t->schedule.dwDays = 1;
        t->schedule.dwHours = 1;
        t->schedule.stTime.wHour = 9;
        t->schedule.stTime.wMinute = 30;
        // Set directly rather than computed from the 9:30 above. With dueBeforeFirstTick = 3 the
        // task is 3 s late on the first tick and, at 5 s a period, 8 s late on the second.
        t->nextRun = kFirstTick - spec.dueBeforeFirstTick;
        t->scanType = spec.scanType;
        return t;
    }
    // One period on both clocks: the layer's timers and the wall clock.
    void Tick()
    {
        // The wall clock must move first: advancing the driver runs the timer handler, which would
        // otherwise still read the time of the previous tick.
        clock_->Advance(kSchedulerTimerPeriodMs);
        driver_.Advance(kSchedulerTimerPeriodMs);
    }
    // The kinds the scheduler queued, in order ("" for none).
    std::string Pushed()
    {
        std::string out;
        KorvelAV::Shell::CScanRequest request;
        // Popping empties the queue, so a second call returns "" until something new is queued.
        // Kinds 0 and then 1 come out as "0 1".
        while (queue_.Pop(request))
            out += (out.empty() ? "" : " ") + std::to_string(request.kind);
        return out;
    }

    korvelav::testing::TempRoot root_ {"kvfire"};
    std::string savedConfig_;
    std::shared_ptr<VirtualWallClock> clock_ = std::make_shared<VirtualWallClock>(kStart);
    std::shared_ptr<Platform::SysTime::WallClock> previous_;
    ui::testing::Driver driver_;
    HWND owner_ = nullptr;
    shelltest::ServedCore served_ {"sched-fire"};
    // Built from served_.proxy, so it has to be declared after served_.
    KorvelAV::Shell::CScanRequestQueue queue_ {served_.proxy};
    ScriptedPrompt prompt_;
};

TEST_F(FiringTest, DueAndMissedTasksStartOrAskAsTheClockSays)
{
    const struct {
        const char* what;
        std::vector<TaskSpec> tasks;
        bool scanRunning;
        std::vector<Answer> answers;
        // Often more ticks than the first reaction needs, to show what does not follow. A dropped
        // task gets two ticks and one prompt, while the unknown end code, also given two, is asked
        // about twice.
        int ticks;
        std::string pushed;
        std::size_t prompts;
        // Expected kind of each task afterwards, in the order added. A finished or dropped task
        // stays in the list as SCHED_NONE, so the size also equals the number of tasks.
        std::vector<DWORD> kinds;
    } cases[] = {
        {"due 3 s ago starts without a prompt", {{"a", SCHED_DAILY, 3, 0}}, false, {}, 1, "0", 0, {SCHED_DAILY}},
        {"due 6 s ago asks first", {{"a", SCHED_DAILY, 6, 0}}, false, {{kMissedRunNow}}, 1, "0", 1, {SCHED_DAILY}},
        {"two tasks due in one second: the first starts, the second is asked about later",
            {{"a", SCHED_DAILY, 3, 0}, {"b", SCHED_DAILY, 3, 1}}, false, {{kMissedRunNow}}, 2, "0 1", 1,
            {SCHED_DAILY, SCHED_DAILY}},
        {"a started once-task stays with kind 1 and never fires again", {{"a", SCHED_ONCE, 1, 0}}, false, {}, 4,
            "0", 0, {SCHED_NONE}},
        {"a running scan holds both starting and asking", {{"a", SCHED_DAILY, 2, 0}, {"b", SCHED_DAILY, 600, 1}},
            true, {{kMissedRunNow}}, 3, "", 0, {SCHED_DAILY, SCHED_DAILY}},
        {"type 1 answered 6 starts a full scan", {{"a", SCHED_WEEKLY, 3600, 1}}, false, {{kMissedRunNow}}, 1, "1",
            1, {SCHED_WEEKLY}},
        {"answered 2 drops the schedule", {{"a", SCHED_DAILY, 60, 0}}, false, {{kMissedDrop}}, 2, "", 1,
            {SCHED_NONE}},
        {"not now without the remind box drops the schedule", {{"a", SCHED_DAILY, 60, 0}}, false,
            {{kMissedNotNow, false}}, 2, "", 1, {SCHED_NONE}},
        {"an unknown end code leaves the task to ask again", {{"a", SCHED_HOURLY, 60, 0}}, false, {{0}, {0}}, 2, "",
            2, {SCHED_HOURLY}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one fixture, so the clock goes back to kStart. Left where the last case
        // ended, it would make a task meant to be 3 s late later still and turn a start into a
        // prompt.
        clock_->Set(kStart);
        // A new list loads the tasks stored under this key, so those of the previous case have to
        // go before the list is built.
        ASSERT_EQ(RegistryKey::DeleteKeyTree(Hive::CurrentUser, kSchedTasksKey), 0);
        ASSERT_TRUE(RegistryKey::CreateKey(Hive::CurrentUser, kSchedTasksKey));
        // Both halves are needed for a running scan: the core reports state 1 for task 100, and
        // the queue names 100 as its current task. Current task 0 means none.
        served_.core->taskStates[100] = c.scanRunning ? 1 : 0;
        queue_.SetCurrentTask(c.scanRunning ? 100 : 0);
        prompt_.answers.assign(c.answers.begin(), c.answers.end());
        prompt_.texts.clear();
        // Throws away requests left over from an earlier case.
        Pushed();

        CScheduledTaskList list(&queue_);
        for (const TaskSpec& spec : c.tasks)
            list.Add(Task(spec));
        list.StartFiring(&prompt_);
        list.SetOwnerWindow(owner_);
        for (int i = 0; i < c.ticks; ++i)
            Tick();

        EXPECT_EQ(Pushed(), c.pushed);
        EXPECT_EQ(prompt_.texts.size(), c.prompts);
        // Fatal on mismatch, because the loop below indexes c.kinds by the list's count.
        ASSERT_EQ(list.GetCount(), static_cast<int>(c.kinds.size()));
        for (int i = 0; i < list.GetCount(); ++i)
            EXPECT_EQ(list.GetAt(i)->schedule.dwKind, c.kinds[static_cast<std::size_t>(i)]) << "task " << i;
        // driver_ outlives this list and is advanced again by the next case, so the timer is
        // stopped before the list goes out of scope.
        list.StopTimer();
    }
}

TEST_F(FiringTest, AfterARunTheNextRunMovesOnByTheRunnerFormAndIsStored)
{
    CScheduledTaskList list(&queue_);
    list.Add(Task({"daily", SCHED_DAILY, 2, 0}));
    list.Add(Task({"weekly", SCHED_WEEKLY, 2, 1}));
    // One answer is enough: the daily task starts on the first tick without asking, and just the
    // weekly one, held over to the second, needs a reply.
    prompt_.answers = {{kMissedRunNow}};
    list.StartFiring(&prompt_);
    list.SetOwnerWindow(owner_);
    Tick();
    Tick();
    EXPECT_EQ(Pushed(), "0 1");
    EXPECT_EQ(prompt_.texts.size(), 1u) << "the second task is 7 s overdue on the second tick";

    for (int i = 0; i < 2; ++i) {
        const SCHED_TASK* task = list.GetAt(i);
        SYSTEMTIME at {};
        // Task i ran on tick i + 1, so its run time is kFirstTick or 5 s after it. The expected
        // next run is worked out from that moment, not from the time the task was due.
        ASSERT_TRUE(Platform::SysTime::TimeToLocalSystemTime(kFirstTick + 5 * i, &at));
        SYSTEMTIME next {};
        ASSERT_TRUE(ComputeScheduleNextRun(task->schedule, at, true, next));
        EXPECT_EQ(task->nextRun, Platform::SysTime::LocalSystemTimeToTime(next)) << task->name;
        EXPECT_GT(task->nextRun, kFirstTick) << task->name;
    }
    // Loaded while the first list is still alive and its timer running, so the new times must have
    // been stored at the run itself and not on shutdown.
    CScheduledTaskList reloaded;
    ASSERT_EQ(reloaded.GetCount(), 2);
    EXPECT_EQ(reloaded.GetAt(0)->nextRun, list.GetAt(0)->nextRun);
    EXPECT_EQ(reloaded.GetAt(1)->nextRun, list.GetAt(1)->nextRun);
    EXPECT_EQ(reloaded.GetAt(0)->schedule.stNextRun.wYear, 2026);
    list.StopTimer();
}

TEST_F(FiringTest, ARemindedTaskIsQuietUntilItsDelayHasCountedDownOnQualifyingTicks)
{
    CScheduledTaskList list(&queue_);
    list.Add(Task({"later", SCHED_DAILY, 60, 0}));
    // The 600 s delay equals 120 ticks of 5 s. The second answer is used when the reminder runs
    // out.
    prompt_.answers = {{kMissedNotNow, true, 600}, {kMissedRunNow}};
    list.StartFiring(&prompt_);
    list.SetOwnerWindow(owner_);
    Tick();
    ASSERT_EQ(prompt_.texts.size(), 1u);
    ASSERT_EQ(list.Reminders().size(), 1u);
    EXPECT_EQ(list.Reminders()[0].second, 600);
    // Unlike "not now" without the remind box, which leaves SCHED_NONE, a reminded task keeps its
    // schedule.
    EXPECT_EQ(list.GetAt(0)->schedule.dwKind, SCHED_DAILY);

    // A running scan stops the ticks before the countdown: they do not count.
    served_.core->taskStates[100] = 1;
    queue_.SetCurrentTask(100);
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(list.Reminders()[0].second, 600);
    // Clearing the current task is enough for ticks to count again, although the core still holds
    // state 1 for task 100.
    queue_.SetCurrentTask(0);

    // Runs 119 ticks, one short of the full delay: 600 - 119 * 5 leaves 5 s.
    for (int i = 1; i < 120; ++i)
        Tick();
    EXPECT_EQ(prompt_.texts.size(), 1u) << "quiet while the reminder counts down";
    ASSERT_EQ(list.Reminders().size(), 1u);
    EXPECT_EQ(list.Reminders()[0].second, 5);
    Tick();
    EXPECT_EQ(prompt_.texts.size(), 2u) << "asked again when the reminder reaches 0";
    EXPECT_TRUE(list.Reminders().empty());
    // The second prompt was answered with run now on the same tick that removed the reminder, so
    // exactly one scan of type 0 is queued.
    EXPECT_EQ(Pushed(), "0");
    list.StopTimer();
}

TEST_F(FiringTest, TheMissedTextTakesTheNameAsAnArgumentOnlyAndTheLocaleTime)
{
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
    SCHED_TASK task;
    task.nextRun = kStart;
    char expected[128];
    const std::time_t t = kStart;
    // Broken down as UTC, which matches the scheduler's local time because SetUp sets TZ to UTC.
    std::tm parts {};
    ::gmtime_r(&t, &parts);
    ::strftime(expected, sizeof expected, "%c", &parts);
    // The second name would be altered, or read arguments that don't exist, if it ever became part
    // of a format string. The empty name must still give a pair of quotes.
    for (const char* name : {"Nightly", "100% of %s and %n", ""}) {
        task.name = name;
        EXPECT_EQ(CScheduledTaskList::FormatMissedText(task),
            std::string("The scheduled scan \"") + name + "\" was due on " + expected + " and did not run.\nRun it now?");
    }
}

}  // namespace
