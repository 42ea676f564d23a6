/*
 * Checks the scheduled-task list through its stored value, its due queue, its scan check and its
 * timer. Byte builders put stored blobs together by hand, so loading is tested against a layout
 * that the list's own saving code had no part in. The fixture points the config directory at a
 * temporary root for each test, and its helpers write and read the raw value behind the list. The
 * later tests add tasks built in memory, then compare the queue order or count timer callbacks
 * while a driver advances the time.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/testing/testkit.h"
#include "gui/scheduler/ScheduledTaskList.h"
#include "platform/registry/registry.h"
#include "platform/ui/driver.h"

namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;
using Bytes = std::vector<std::uint8_t>;

// Low byte first whatever the host's byte order: 0xFFFFFFFE goes in as FE FF FF FF, the bytes the
// save test expects after its zero count.
void Put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put64(Bytes& b, std::int64_t v)
{
    // The shift works on the unsigned form, so a negative value gives its two's-complement bytes.
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
}
// Grows b by exactly field bytes. Shorter text is padded with zeros; text of field bytes or more
// fills the field and leaves no closing zero, which the field-end test relies on.
void PutField(Bytes& b, const std::string& text, std::size_t field)
{
    const std::size_t at = b.size();
    b.resize(at + field, 0);
    std::memcpy(b.data() + at, text.data(), std::min(text.size(), field));
}

// One stored task record with its targets, written byte by byte as the stored form lays it out.
Bytes TaskBytes(const std::string& name, std::uint32_t kind, std::int64_t nextRun, std::vector<std::string> paths,
    std::uint32_t pointerBytes = 0, long long targetCount = -1)
{
    // The fixed part comes to 200 bytes (20 up to the kind, then 76, 16, 80 and 8) and each target
    // adds 268, so a task with two targets takes 736. The cuts in the load test depend on these
    // sizes.
    Bytes b;
    // A negative targetCount stands for the real number of paths. The parameter is a long long so
    // that 0xFFFFFFFF arrives as 4294967295 and is written as a huge count instead of being taken
    // for the default of -1.
    Put32(b, static_cast<std::uint32_t>(targetCount < 0 ? static_cast<long long>(paths.size()) : targetCount));
    Put32(b, pointerBytes);
    Put32(b, 1);  // flag
    Put32(b, 0x11111111);  // reserved, kept
    Put32(b, kind);
    b.resize(b.size() + 76, 0);  // the rest of the schedule record
    Put64(b, 0);  // lower bound
    Put64(b, nextRun);
    PutField(b, name, 80);
    Put32(b, 1);  // full scan
    Put32(b, 0x22222222);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Put32(b, 0x33333333);
        PutField(b, paths[i], 264);
    }
    return b;
}

// The count is written as given and need not match the tasks, so a test can claim more records
// than follow the 8-byte header.
Bytes Blob(std::uint32_t count, std::uint32_t marker, std::initializer_list<Bytes> tasks)
{
    Bytes b;
    Put32(b, count);
    Put32(b, marker);
    for (const Bytes& t : tasks)
        b.insert(b.end(), t.begin(), t.end());
    return b;
}

class TaskListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            hadConfig_ = true;
            // Copied into a string because the setenv below may invalidate the pointer that getenv
            // returned.
            savedConfig_ = old;
        }
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        ASSERT_TRUE(RegistryKey::CreateKey(Hive::CurrentUser, kSchedTasksKey));
    }
    void TearDown() override
    {
        if (hadConfig_)
            ::setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    // ASSERT macros need a function that returns void. A failure here leaves only Store; the
    // calling test goes on.
    static void Store(const Bytes& b)
    {
        ASSERT_TRUE(RegistryKey::WriteBinary(Hive::CurrentUser, kSchedTasksKey, kSchedTasksValue, b));
    }
    static Bytes Stored()
    {
        Bytes b;
        // EXPECT, since a function that returns a value cannot use ASSERT; after a failed read the
        // caller still gets b.
        EXPECT_TRUE(RegistryKey::ReadBinary(Hive::CurrentUser, kSchedTasksKey, kSchedTasksValue, b));
        return b;
    }
    static std::unique_ptr<SCHED_TASK> Task(
        const std::string& name, DWORD kind, std::int64_t nextRun, std::int64_t lowerBound = 0)
    {
        auto t = std::make_unique<SCHED_TASK>();
        t->name = name;
        t->schedule.dwKind = kind;
        t->nextRun = nextRun;
        t->lowerBound = lowerBound;
        return t;
    }

    korvelav::testing::TempRoot root_ {"kvtasks"};
    bool hadConfig_ = false;
    std::string savedConfig_;
};

TEST_F(TaskListTest, LoadsStoredFormsAsTheyAreAndRefusesBrokenOnes)
{
    const Bytes first = TaskBytes("Weekly", SCHED_WEEKLY, 1800000000, {"/home", "/srv/data", "/"}, 0xDEADBEEF);
    const Bytes second = TaskBytes("Quick", SCHED_DAILY, 1800003600, {}, 0xCAFEF00D);
    Bytes both = Blob(2, 0xFFFFFFFE, {first, second});
    const Bytes firstWithTargets = TaskBytes("A", SCHED_DAILY, 1, {"/a"});
    const Bytes secondWithTargets = TaskBytes("B", SCHED_DAILY, 2, {"/b", "/c"});
    Bytes cutInTargets = Blob(2, 0xFFFFFFFE, {firstWithTargets, secondWithTargets});
    // Takes off the whole last target (268 bytes) and 32 bytes of the one before it. The first
    // task is still complete, yet the list must come up empty: one broken record refuses the
    // entire value.
    cutInTargets.resize(cutInTargets.size() - 300);
    Bytes cutInRecord = Blob(1, 0xFFFFFFFE, {TaskBytes("A", SCHED_DAILY, 1, {})});
    cutInRecord.resize(cutInRecord.size() - 1);

    // Each case is a whole stored value and the number of tasks it must load as. For the far too
    // large N, 0x7FFFFFFF records of 200 bytes come to about 429 GB, a size that would wrap in 32
    // bits.
    const struct {
        const char* what;
        Bytes blob;
        int tasks;
    } cases[] = {
        {"two tasks with 3 and 0 targets and junk at offset 4", both, 2},
        {"marker 0", Blob(2, 0, {first, second}), 0},
        {"cut in the second task's targets", cutInTargets, 0},
        {"cut inside a record", cutInRecord, 0},
        {"N beyond the bytes", Blob(3, 0xFFFFFFFE, {second, second}), 0},
        {"N far beyond the bytes", Blob(0x7FFFFFFF, 0xFFFFFFFE, {second}), 0},
        {"a target count beyond the bytes", Blob(1, 0xFFFFFFFE, {TaskBytes("A", SCHED_DAILY, 1, {"/a"}, 0, 2)}), 0},
        {"a huge target count", Blob(1, 0xFFFFFFFE, {TaskBytes("A", SCHED_DAILY, 1, {}, 0, 0xFFFFFFFF)}), 0},
        {"N = 0", Blob(0, 0xFFFFFFFE, {}), 0},
        {"no marker", Bytes {1, 0, 0, 0}, 0},
        {"size 0", Bytes {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Store(c.blob);
        CScheduledTaskList list;
        ASSERT_EQ(list.GetCount(), c.tasks);
        EXPECT_EQ(Stored(), c.blob) << "loading never writes the value";
        if (c.tasks == 0)
            continue;
        // Only the first case gets this far, so the checks below can name its two tasks.
        const SCHED_TASK* a = list.GetAt(0);
        const SCHED_TASK* b = list.GetAt(1);
        EXPECT_EQ(a->name, "Weekly");
        ASSERT_EQ(a->targets.size(), 3u);
        EXPECT_EQ(a->targets[1].path, "/srv/data");
        EXPECT_EQ(a->targets[2].reserved, 0x33333333u);
        EXPECT_EQ(a->schedule.dwKind, SCHED_WEEKLY);
        EXPECT_EQ(a->nextRun, 1800000000);
        EXPECT_EQ(a->reserved1, 0x11111111u);
        EXPECT_EQ(a->reserved2, 0x22222222u);
        EXPECT_EQ(a->scanType, 1u);
        EXPECT_EQ(b->name, "Quick");
        EXPECT_TRUE(b->targets.empty());
        EXPECT_EQ(list.GetAt(2), nullptr);
        EXPECT_EQ(list.GetAt(-1), nullptr);
    }

    // A value of another type, and no value at all.
    ASSERT_TRUE(RegistryKey::WriteDword(Hive::CurrentUser, kSchedTasksKey, kSchedTasksValue, 7));
    // Loading happens in the constructor, so each stored state needs a new list.
    EXPECT_EQ(CScheduledTaskList().GetCount(), 0);
    ASSERT_EQ(RegistryKey::DeleteKeyTree(Hive::CurrentUser, kSchedTasksKey), 0);
    EXPECT_EQ(CScheduledTaskList().GetCount(), 0);
}

TEST_F(TaskListTest, FieldsWithoutTheirZeroAreCutAtTheFieldEnd)
{
    const std::string name(80, 'N'), path(264, 'p');
    Store(Blob(1, 0xFFFFFFFE, {TaskBytes(name, SCHED_DAILY, 5, {path})}));
    CScheduledTaskList list;
    ASSERT_EQ(list.GetCount(), 1);
    // The byte right after the name field is the 1 of the full-scan value, so reading past the
    // field would give a name of 81 characters or more.
    EXPECT_EQ(list.GetAt(0)->name, name);
    EXPECT_EQ(list.GetAt(0)->targets.at(0).path, path);
    // Saved again, each keeps its closing zero: 79 and 263 bytes.
    list.SaveAndRebuild();
    CScheduledTaskList again;
    ASSERT_EQ(again.GetCount(), 1);
    EXPECT_EQ(again.GetAt(0)->name, std::string(79, 'N'));
    EXPECT_EQ(again.GetAt(0)->targets.at(0).path, std::string(263, 'p'));
}

TEST_F(TaskListTest, SavesTheEmptyListAsItsHeaderAndATaskListThatPythonReads)
{
    {
        CScheduledTaskList list;
        list.SaveAndRebuild();
        EXPECT_EQ(Stored(), (Bytes {0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
    }
    // Also drops the header saved above, so that the first Add below starts without a key.
    ASSERT_EQ(RegistryKey::DeleteKeyTree(Hive::CurrentUser, kSchedTasksKey), 0);
    CScheduledTaskList list;
    auto weekly = Task("Weekly scan", SCHED_WEEKLY, 1800000000, 17);
    weekly->scanType = 1;
    weekly->flag = 1;
    // The two reserved values differ so that the reload below can tell that a target keeps its
    // own, here the 9.
    weekly->targets = {{0, "/home/user"}, {9, "/media/usb stick"}};
    EXPECT_EQ(list.Add(std::move(weekly)), 0) << "Add creates the key when it is missing";
    EXPECT_EQ(list.Add(Task("Once", SCHED_NONE, 0)), 1);
    EXPECT_EQ(list.Add(nullptr), -1);

    const std::string file = (root_.path() / "tasks.bin").string();
    const Bytes stored = Stored();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
    // Error output joins the normal output, so a failing script's message ends up in out and is
    // printed by the pclose check.
    const std::string command = std::string(KORVELAV_PYTHON3) + " " + KORVELAV_TASKS_SCRIPT + " " + file + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    // A line longer than 511 characters comes in pieces, which are simply joined. Reading runs to
    // the end before pclose collects the exit status.
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << out;
    // The fourth field is the kind (16 for SCHED_WEEKLY, 1 for SCHED_NONE), followed by the next
    // run, the lower bound and one field for each target path.
    EXPECT_EQ(out, "Weekly scan|1|1|16|1800000000|17|/home/user|/media/usb stick\nOnce|0|0|1|0|0\n");

    CScheduledTaskList again;
    ASSERT_EQ(again.GetCount(), 2);
    EXPECT_EQ(again.GetAt(0)->targets.at(1).reserved, 9u);
    EXPECT_EQ(again.GetAt(0)->lowerBound, 17);
    EXPECT_EQ(Stored(), stored) << "loading does not write";
}

TEST_F(TaskListTest, TheDueQueueHoldsActiveTasksInNextRunOrder)
{
    CScheduledTaskList list;
    list.Add(Task("daily later", SCHED_DAILY, 3000));
    list.Add(Task("none", SCHED_NONE, 1000));
    list.Add(Task("count", SCHED_COUNT, 1000));
    list.Add(Task("minutes", SCHED_MINUTES, 1000));
    list.Add(Task("once first", SCHED_ONCE, 1500));
    list.Add(Task("weekly without a next run", SCHED_WEEKLY, 0));
    list.Add(Task("monthly at its lower bound", SCHED_MONTHLY, 2000, 2000));
    list.Add(Task("hourly second", SCHED_HOURLY, 2500));
    list.Add(Task("monthly past its bound", SCHED_MONTHLY, 2001, 2000));
    list.Add(Task("kind 0", 0, 900));
    // Numbers are list indexes, sorted by next run: 1500, 2001, 2500, 3000. Left out are the kinds
    // none, count, minutes and 0, the weekly task with next run 0, and index 6, whose next run
    // equals its lower bound: it must be greater, as 2001 is for index 8.
    EXPECT_EQ(list.DueQueue(), (std::vector<int> {4, 8, 7, 0}));
    EXPECT_EQ(list.FirstDue(), 4);

    EXPECT_TRUE(list.MoveToBack(list.GetAt(4)));
    EXPECT_EQ(list.DueQueue(), (std::vector<int> {8, 7, 0, 4})) << "moved to the end, not sorted again";
    EXPECT_FALSE(list.MoveToBack(list.GetAt(1))) << "a task not in the queue";
    SCHED_TASK stranger;
    EXPECT_FALSE(list.MoveToBack(&stranger));
    EXPECT_FALSE(list.MoveToBack(nullptr));
    // The change to the task and the rebuild share one lock. SaveAndRebuild is also called without
    // it elsewhere, so it has to work both ways.
    list.Lock();
    list.GetAt(0)->nextRun = 100;
    list.SaveAndRebuild();
    list.Unlock();
    EXPECT_EQ(list.DueQueue(), (std::vector<int> {0, 4, 8, 7})) << "a rebuild sorts again";

    EXPECT_TRUE(CScheduledTaskList::IsActive(*list.GetAt(0)));
    EXPECT_FALSE(CScheduledTaskList::IsActive(*list.GetAt(6)));
}

// Stands in for the scan queue with a settable answer and counts how often it is asked.
struct FakeScans : ScanRunningSeam {
    bool running = false;
    int asked = 0;
    bool IsCurrentRunning() override
    {
        ++asked;
        return running;
    }
};

TEST_F(TaskListTest, CanRunNowAsksTheScanQueue)
{
    CScheduledTaskList alone;
    EXPECT_TRUE(alone.CanRunNow());
    FakeScans scans;
    CScheduledTaskList list(&scans);
    EXPECT_TRUE(list.CanRunNow());
    scans.running = true;
    EXPECT_FALSE(list.CanRunNow());
    // One question for each CanRunNow on the second list, so the answer is not remembered between
    // calls. The first list has no seam and says yes by itself.
    EXPECT_EQ(scans.asked, 2);
}

// The timer procedure is a plain function pointer with no room for a context, so its calls are
// collected in a global that the test clears first.
std::vector<std::pair<HWND, UINT_PTR>> ticks;
void CountTick(HWND window, UINT, UINT_PTR id, DWORD) { ticks.emplace_back(window, id); }

TEST_F(TaskListTest, TimerRunsOnTheOwnerWindowOnlyWhileTheQueueHasTasks)
{
    ui::testing::Driver driver;
    HWND owner = CreateWindowEx(0, "Static", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    ticks.clear();
    {
        CScheduledTaskList list;
        list.SetTimerProc(&CountTick);
        list.Add(Task("daily", SCHED_DAILY, 3000));
        driver.Advance(kSchedulerTimerPeriodMs * 2);
        EXPECT_TRUE(ticks.empty()) << "no owner window, no timer";

        list.SetOwnerWindow(owner);
        // One millisecond short of the period must give nothing; the next one gives the first
        // tick.
        driver.Advance(kSchedulerTimerPeriodMs - 1);
        EXPECT_TRUE(ticks.empty());
        driver.Advance(1);
        ASSERT_EQ(ticks.size(), 1u);
        EXPECT_EQ(ticks[0], std::make_pair(owner, kSchedulerTimerId));
        driver.Advance(kSchedulerTimerPeriodMs);
        EXPECT_EQ(ticks.size(), 2u);

        list.Lock();
        list.GetAt(0)->schedule.dwKind = SCHED_NONE;
        list.SaveAndRebuild();
        list.Unlock();
        driver.Advance(kSchedulerTimerPeriodMs * 3);
        EXPECT_EQ(ticks.size(), 2u) << "an empty queue stops the timer";

        list.Lock();
        list.GetAt(0)->schedule.dwKind = SCHED_DAILY;
        list.SaveAndRebuild();
        list.Unlock();
        driver.Advance(kSchedulerTimerPeriodMs);
        EXPECT_EQ(ticks.size(), 3u) << "the owner window is kept: a rebuild arms it again";

        list.StopTimer();
        EXPECT_EQ(list.OwnerWindow(), nullptr);
        driver.Advance(kSchedulerTimerPeriodMs * 3);
        EXPECT_EQ(ticks.size(), 3u) << "StopTimer kills the timer and forgets the window";
        // With the window forgotten, a rebuild has nothing to arm the timer on, although the daily
        // task is still queued.
        list.SaveAndRebuild();
        driver.Advance(kSchedulerTimerPeriodMs * 3);
        EXPECT_EQ(ticks.size(), 3u);

        list.SetOwnerWindow(owner);
        // A refused move must leave the running timer alone; the tick after one period shows it.
        EXPECT_FALSE(list.MoveToBack(nullptr));
        driver.Advance(kSchedulerTimerPeriodMs);
        EXPECT_EQ(ticks.size(), 4u);
    }
    // The owner window still exists here, so a timer left behind by the destroyed list would go on
    // ticking.
    driver.Advance(kSchedulerTimerPeriodMs * 3);
    EXPECT_EQ(ticks.size(), 4u) << "a list that goes leaves no timer behind";
    DestroyWindow(owner);
}

}  // namespace
