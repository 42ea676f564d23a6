// The update schedules on a virtual wall clock under TZ=UTC0, with the user's registry hive in a
// temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "FakeCore.h"
#include "common/testing/testkit.h"
#include "gui/scheduler/ScheduledTaskList.h"
#include "gui/shell/AppSettings.h"
#include "gui/shell/ScanRequestQueue.h"
#include "gui/shell/UpdateScheduleStore.h"
#include "platform/registry/registry.h"
#include "platform/systime/systime.h"

namespace {

using namespace KorvelAV::Shell;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;
namespace SysTime = Platform::SysTime;

// Seconds and the remaining fields keep the type's own initial values; the expected texts read the
// seconds as 00.
SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute)
{
    SYSTEMTIME t;
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    return t;
}

// Lets one comparison cover date and time down to the second and makes a failure readable.
// Milliseconds and the day of the week are not compared.
std::string Text(const SYSTEMTIME& t)
{
    char b[64];
    std::snprintf(
        b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return b;
}

class UpdateScheduleTest : public ::testing::Test {
protected:
    UpdateScheduleTest()
    {
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        // The earlier clock is kept for the destructor to put back. SetNow has to come after the
        // time zone is in force, because it converts from local time.
        previous_ = SysTime::SetWallClock(clock_);
        SetNow(At(2026, 3, 10, 13, 10));
    }
    ~UpdateScheduleTest() override
    {
        // The clock outlives the fixture as process-wide state, so it is put back here; tzset then
        // makes the C library drop UTC0.
        SysTime::SetWallClock(previous_);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("TZ");
        ::tzset();
    }
    void SetNow(const SYSTEMTIME& local) { clock_->Set(SysTime::LocalSystemTimeToTime(local)); }

    // The stored record of a value; kind 0 when it is not 80 bytes.
    SCHEDULE_DATA Stored(const char* name)
    {
        // Reads the registry directly and not through a store, so a test can tell what was written
        // from what a store holds in memory.
        std::vector<std::uint8_t> data;
        SCHEDULE_DATA record;
        if (RegistryKey::ReadBinary(Hive::CurrentUser, kSettingsKey, name, data) && data.size() == sizeof record)
            std::memcpy(&record, data.data(), sizeof record);
        return record;
    }

    korvelav::testing::TempRoot root_ {"kst"};
    std::shared_ptr<SysTime::VirtualWallClock> clock_ = std::make_shared<SysTime::VirtualWallClock>();
    std::shared_ptr<SysTime::WallClock> previous_;
};

TEST_F(UpdateScheduleTest, AFreshProfileWritesBothDefaultsWithNextRunsFromTheClock)
{
    // The constructor itself writes the defaults: the registry is read below while the store is
    // still alive.
    CUpdateScheduleStore store;
    const SCHEDULE_DATA program = Stored("UpdateDataBin");
    const SCHEDULE_DATA bases = Stored("UpdateData");
    EXPECT_EQ(program.dwKind, SCHED_DAILY);
    EXPECT_EQ(program.dwDays, 1u);
    EXPECT_EQ(Text(program.stTime), "2026-03-10 13:10:00");
    // The daily time 13:10:00 equals the present time, so today's run no longer counts and the
    // next is on the 11th. The hourly schedule adds its 3 hours to 13:10 and gives 16:10.
    EXPECT_EQ(Text(program.stNextRun), "2026-03-11 13:10:00") << "not a whole second after now: a day later";
    EXPECT_EQ(bases.dwKind, SCHED_HOURLY);
    EXPECT_EQ(bases.dwHours, 3u);
    EXPECT_EQ(Text(bases.stNextRun), "2026-03-10 16:10:00") << "the runner form moves on from the present second";
    EXPECT_EQ(Text(store.GetSchedule(CUpdateScheduleStore::kBasesSlot).stNextRun), Text(bases.stNextRun));
    EXPECT_EQ(store.GetWaitPeriod(), -1) << "no \"!ArchTimeout\"";
    EXPECT_TRUE(store.StatisticsParticipation());

    // The time of day moves to the present one and the next run follows; nothing is written.
    SetNow(At(2026, 3, 10, 14, 5));
    // 14:05 plus 3 hours gives 17:05 in memory, while the registry keeps 16:10.
    store.RecalculateSchedule(CUpdateScheduleStore::kBasesSlot);
    EXPECT_EQ(Text(store.GetSchedule(CUpdateScheduleStore::kBasesSlot).stNextRun), "2026-03-10 17:05:00");
    EXPECT_EQ(Text(Stored("UpdateData").stNextRun), "2026-03-10 16:10:00");
}

TEST_F(UpdateScheduleTest, StoredValuesAreTakenWholeOrNotAtAll)
{
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::CurrentUser, kSettingsKey));
    // Weekly is the default of neither slot (daily for 0, hourly for 1), so a loaded record cannot
    // be mistaken for a default.
    SCHEDULE_DATA weekly;
    weekly.dwKind = SCHED_WEEKLY;
    weekly.dwWeeks = 2;
    std::vector<std::uint8_t> whole(sizeof weekly);
    std::memcpy(whole.data(), &weekly, sizeof weekly);
    RegistryKey::WriteBinary(Hive::CurrentUser, kSettingsKey, "UpdateDataBin", whole);
    // One byte short of a record, with the rest still weekly: a partial load into slot 1 would
    // show up as weekly.
    whole.resize(79);
    RegistryKey::WriteBinary(Hive::CurrentUser, kSettingsKey, "UpdateData", whole);

    struct Case {
        const char* what;
        bool present;
        std::uint32_t seconds;
        std::int32_t period;
    };
    // The registry holds seconds, the store answers milliseconds: 10 becomes 10000. 0xFFFFFFFF
    // seconds would be 4294967295000 ms, beyond 2147483647, so the result stops at that limit.
    // Zero stays 0 and differs from a missing value, which gives -1.
    const Case cases[] = {
        {"ten seconds", true, 10, 10000},
        {"zero", true, 0, 0},
        {"too many for 32 bits of milliseconds", true, 0xFFFFFFFF, std::numeric_limits<std::int32_t>::max()},
        {"missing", false, 0, -1},
    };
    for (const Case& c : cases) {
        if (c.present)
            RegistryKey::WriteDword(Hive::CurrentUser, kSettingsKey, "!ArchTimeout", c.seconds);
        else
            RegistryKey::DeleteValue(Hive::CurrentUser, kSettingsKey, "!ArchTimeout");
        // A new store in each round has to read the value again. From the second round on, slot 1
        // finds the hourly record that replaced the 79 bytes.
        CUpdateScheduleStore store;
        EXPECT_EQ(store.GetWaitPeriod(), c.period) << c.what;
        EXPECT_EQ(store.GetSchedule(0).dwKind, SCHED_WEEKLY) << "an 80-byte record is loaded as stored";
        EXPECT_EQ(store.GetSchedule(0).dwWeeks, 2u);
        EXPECT_EQ(store.GetSchedule(1).dwKind, SCHED_HOURLY) << "79 bytes are no record: the default";
    }
    EXPECT_EQ(Stored("UpdateData").dwKind, SCHED_HOURLY) << "the default replaced the short value";
}

TEST_F(UpdateScheduleTest, TheStoreSavesItsSlotsAndUpdateTimesWhenItGoes)
{
    const SYSTEMTIME bases = At(2026, 2, 1, 8, 30);
    {
        // The inner scope ends the store's life before the registry is read again, since it is the
        // destructor that saves.
        CUpdateScheduleStore store;
        SCHEDULE_DATA record = store.GetSchedule(0);
        record.dwDays = 4;
        store.SetSchedule(0, record);
        // The 1 is the default the constructor wrote; the new 4 is so far only in memory.
        EXPECT_EQ(Stored("UpdateDataBin").dwDays, 1u) << "SetSchedule alone does not write";
        store.SetLastBasesUpdate(bases);
    }
    EXPECT_EQ(Stored("UpdateDataBin").dwDays, 4u);
    CUpdateScheduleStore again;
    EXPECT_EQ(Text(again.GetLastBasesUpdate()), Text(bases));
    // A program update time that was not set comes back with year 0.
    EXPECT_EQ(again.GetLastProgramUpdate().wYear, 0);
}

TEST_F(UpdateScheduleTest, TheApplicationDataHoldsTheTaskListThatAsksTheScanQueue)
{
    // The queue uses the proxy and the application data points to the queue, so they are declared
    // in this order and destroyed in reverse.
    shelltest::ServedCore served("shell-appdata");
    CScanRequestQueue queue(served.proxy);
    SCHEDULE_DATA record;
    {
        CAppData data(&queue);
        EXPECT_TRUE(data.TaskList().CanRunNow()) << "no scan started";
        ASSERT_EQ(queue.Execute({kQuickScan, {}, {}, 0}), 100);
        // The fake core keeps states by the task id that Execute returned, here 100. State 1
        // counts as running and 0 as finished, and CanRunNow sees the change without any other
        // call.
        served.core->taskStates[100] = 1;
        EXPECT_FALSE(data.TaskList().CanRunNow()) << "the queue's scan still runs";
        served.core->taskStates[100] = 0;
        EXPECT_TRUE(data.TaskList().CanRunNow());
        CAppData::SetDefaultSchedule(record);
    }
    EXPECT_EQ(record.dwKind, SCHED_NONE);
    EXPECT_EQ(Text(record.stStart), "2026-03-10 13:10:00");
    EXPECT_EQ(Text(record.stTime), "2026-03-10 13:10:00");
    // The five fields are checked through their sum, which is 5 when each is 1.
    EXPECT_EQ(record.dwHours + record.dwDays + record.dwWeeks + record.dwWeekDay + record.dwDayOfMonth, 5u);
    EXPECT_EQ(record.dwMinutes, 5u);
    EXPECT_EQ(record.dwCount, 0u);
    // Year 0 again: the default has no next run.
    EXPECT_EQ(record.stNextRun.wYear, 0);
}

}  // namespace
