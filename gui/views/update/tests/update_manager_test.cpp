/*
 * Tests the update manager with a fake environment and a recording auxiliary service, so no update
 * program is started. Schedules and times go through the real settings store, kept in a temporary
 * folder, with a virtual clock that moves only when a test advances it. Events set by a test wake
 * the started manager, which queues a task, and the resulting command line arrives in the
 * recorder. Other tests call the manager directly, without starting it, to check command lines,
 * schedules and the last update time. Settings that a manager reads when it is built must be
 * written before that.
 */
#include "contract/gen-cpp/AuxServiceRpc.h"
#include "gui/views/update/UpdateManager.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/testkit.h"
#include "gui/scheduler/SkinScheduler.h"
#include "gui/shell/AppSettings.h"
#include "gui/shell/UpdateRequests.h"
#include "platform/events/named_event.h"
#include "platform/registry/registry.h"
#include "platform/systime/systime.h"

namespace KorvelAV::Update {
namespace {

namespace SysTime = Platform::SysTime;
using korvelav::testing::Eventually;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

// One object stands in for the manager's environment, the client's environment and the alerts, so
// the fixture passes it three times. A test changes the public fields between calls to steer the
// next result.
class FakeEnvironment : public UpdateManagerEnvironment, public UpdateClientEnvironment, public UpdateAlerts {
public:
    bool VirusbaseUpdatesEnabled() override { return true; }
    bool ProgramUpdatesEnabled() override { return true; }
    std::int64_t SecondsSinceActivity() override { return activity; }
    // The proxy options are told apart by id: 8 is the use, 10 the host, 11 the port, 12 the user
    // and 13 the password. An id not handled here gives the caller's fallback.
    std::int32_t GetOptionNumber(int id, std::int32_t fallback) override
    {
        return id == 8 ? proxyUse : id == 11 ? 3128 : fallback;
    }
    // Option 8 answers both as a number and as a flag from the same field, so the two readings
    // cannot disagree.
    bool GetOptionBool(int id, bool fallback) override { return id == 8 ? proxyUse != 0 : fallback; }
    std::string GetOptionString(int id, const std::string& fallback) override
    {
        return id == 10 ? host : id == 12 ? user : id == 13 ? pass : fallback;
    }
    std::string BasesVersion() override { return "3.2.1"; }
    std::string UpdateServer() override { return server; }
    std::string TargetDir() override { return "/tmp/Ulmara Devive"; }
    std::string Text(unsigned id) override { return id == 13668 ? "ZURIZAPP" : "title " + std::to_string(id); }

    bool HasInternetConnection() override { return true; }
    void ShowUpdateInTray(const std::string&) override { }
    void HideUpdateInTray() override { }
    void SetLastProgramUpdateNow() override { }
    void SetLastBasesUpdateNow() override { }
    void SetLastFailureNow() override { }
    void ReloadCore() override { }
    bool SetupProgramExists() override { return false; }
    std::string ReadTempVersion() override { return ""; }
    bool NotInstalledReminderEnabled() override { return false; }
    void Dispatch(std::function<void()>) override { }
    bool IsFullScreenAppActive() override { return false; }
    bool UpdateNotificationsEnabled() override { return true; }
    void ShowUpdateInfoAlert(const IM_TASK2&, const std::string&) override { }
    void ShowUpdateCompleteAlert(const IM_TASK2&) override { }

    std::int64_t activity = 1000;
    std::int32_t proxyUse = 0;
    std::string host, user, pass;
    std::string server = "http://127.0.0.1:8080/";
};

// Keeps the command lines in the order the manager starts them. The mutex lets a test read the
// list while the started manager may still add to it.
class RecordingAux : public AuxServiceRpcNull {
public:
    // The manual flag is not part of the command line, so it is appended as " [manual]" to let a
    // test see it in the same string.
    void StartUpdate(const std::string& cmdLine, bool, bool manual) override
    {
        std::lock_guard lock(mutex_);
        started_.push_back(cmdLine + (manual ? " [manual]" : ""));
    }
    bool IsUpdateRunning() override { return running; }
    std::vector<std::string> Started()
    {
        std::lock_guard lock(mutex_);
        return started_;
    }
    // Atomic because a test sets it while the manager may read it from another thread. While it is
    // true, each poll reports an update still running.
    std::atomic<bool> running {false};

private:
    std::mutex mutex_;
    std::vector<std::string> started_;
};

// Fields not given, among them the seconds and the day of the week, stay zero.
SYSTEMTIME At(int y, int mo, int d, int h, int mi)
{
    SYSTEMTIME t {};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(mo);
    t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h);
    t.wMinute = static_cast<WORD>(mi);
    return t;
}

class UpdateManagerTest : public ::testing::Test {
protected:
    // The temporary configuration folder keeps the settings written here apart from the user's
    // own. The time zone is set before the clock because the conversion below reads its argument
    // as local time; with UTC0, local time and UTC agree.
    UpdateManagerTest()
    {
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        previous_ = SysTime::SetWallClock(clock_);
        // Each test begins at 13:10 on 10 March 2026.
        clock_->Set(SysTime::LocalSystemTimeToTime(At(2026, 3, 10, 13, 10)));
    }
    ~UpdateManagerTest() override
    {
        // The clock is shared by the whole process, so the earlier one is put back for the tests
        // that follow.
        SysTime::SetWallClock(previous_);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("TZ");
        ::tzset();
    }

    // Bundles a manager with the store and data it works on. Two of these built in one test share
    // the fixture's settings folder, so the second sees what the first stored, as a restarted
    // program would. No main window is given.
    struct Manager {
        explicit Manager(UpdateManagerTest& t)
            : data(store, (t.root_.path() / "core").string()),
              manager(store, data, t.env_, t.aux_, nullptr, t.env_, t.env_)
        {
        }
        // The order of these three members matters: data is built from the store and the manager
        // from both, and destruction runs in reverse, so the manager goes first.
        Shell::CUpdateScheduleStore store;
        CUpdateData data;
        CBaseUpdate manager;
    };

    // Declared first, so the folder exists before the other members are built and is removed after
    // they are gone.
    korvelav::testing::TempRoot root_ {"kum"};
    std::shared_ptr<SysTime::VirtualWallClock> clock_ = std::make_shared<SysTime::VirtualWallClock>();
    std::shared_ptr<SysTime::WallClock> previous_;
    FakeEnvironment env_;
    RecordingAux aux_;
};

// The part shared by the expected bases commands, up to and including the server. It ends without
// a blank, so each tail begins with one.
constexpr char kBasesHead[]
    = "update -ProductVersion=\"3.2.1\" -ProductAbbreviation=ZURIZ -ProductName=\"Ulmara Devive\" "
      "-TargetDir=\"/tmp/Ulmara Devive\" -WriteVersion=1 -CheckUpdatesOnly=0 -Server=http://127.0.0.1:8080/";

// Checks the exact text, since the order and quoting of options count. A blank inside a quoted
// host is harmless to the option's bounds, so "proxy lan -Server=evil" stays one value. A quote or
// a control character in a value makes the manager drop all proxy options, even -proxy_use.
TEST_F(UpdateManagerTest, CommandLinesCarryServerAndProxyOptions)
{
    Manager m(*this);
    const struct {
        const char* name;
        int use;
        const char* host;
        const char* user;
        const char* pass;
        // A std::string and not a char pointer, so that it can be added to the character array
        // kBasesHead.
        std::string tail;
    } cases[] {
        {"proxy off", 0, "proxy", "u", "p", " -proxy_use=0"},
        {"on without user", 1, "proxy.lan", "", "", " -proxy_use=1 -proxy_host=\"proxy.lan\" -proxy_port=3128 -proxy_auth=0"},
        {"with the placeholder password", 1, "proxy.lan", "ann", "********",
            " -proxy_use=1 -proxy_host=\"proxy.lan\" -proxy_port=3128 -proxy_auth=1 -proxy_user=\"ann\" "
            "-proxy_pass=\"********\""},
        {"a host with a blank", 1, "proxy lan -Server=evil", "", "",
            " -proxy_use=1 -proxy_host=\"proxy lan -Server=evil\" -proxy_port=3128 -proxy_auth=0"},
        {"a host with a quote leaves the proxy out", 1, "p\" -Server=evil", "", "", ""},
        {"a user with a control character leaves the proxy out", 1, "p", "a\nb", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env_.proxyUse = c.use;
        env_.host = c.host;
        env_.user = c.user;
        env_.pass = c.pass;
        EXPECT_EQ(m.manager.BasesCommand(false), kBasesHead + c.tail);
    }
    env_.proxyUse = 0;
    // Dropping the six letters of "update" leaves the text from the blank on, so putting "check"
    // before it gives the same options under the other command.
    EXPECT_EQ(m.manager.BasesCommand(true), "check" + std::string(kBasesHead).substr(6) + " -proxy_use=0");
    // The program command names its version by a file: "@" followed by the path of app.ver in the
    // core folder. The file need not exist for this test.
    const std::string appVer = (root_.path() / "core" / "app.ver").string();
    EXPECT_EQ(m.manager.ApplicationCommand(),
        "update -ProductVersion=\"@" + appVer
            + "\" -ProductAbbreviation=ZURIZAPP -ProductName=\"Ulmara Devive\" -TargetDir=\"/tmp/Ulmara Devive\" "
              "-WriteVersion=0 -CheckUpdatesOnly=1 -Server=http://127.0.0.1:8080/ -proxy_use=0");
    // No server known (a user who may not read the machine's registry): the option is left out.
    env_.server = "";
    // The expected text is cut just before " -Server=", so the proxy option follows the
    // -CheckUpdatesOnly option directly.
    EXPECT_EQ(m.manager.BasesCommand(false),
        std::string(kBasesHead).substr(0, std::string(kBasesHead).find(" -Server=")) + " -proxy_use=0");
}

// Each event must lead to one start. A program update normally only checks; one call of
// AllowAppInstall turns just the next one into an install.
TEST_F(UpdateManagerTest, EventsQueueTasksAndTheInstallIsAllowedOnce)
{
    Manager m(*this);
    m.manager.Start();
    // Sets one event and waits until the total number of starts is reached and the queue is empty.
    // Waiting for both keeps the starts in the order of the calls, so the indexes below are
    // certain, and keeps an equal command from being dropped as a duplicate of one still queued.
    const auto run = [&](void (*setFlag)(), std::size_t count) {
        setFlag();
        return Eventually([&] { return aux_.Started().size() == count && m.manager.Queue().IsEmpty(); },
            std::chrono::seconds(30));
    };
    ASSERT_TRUE(run(Shell::SetUpdateApplicationFlag, 1));
    // The permission is used up by start 2, so start 3 is a check again although nothing withdrew
    // it.
    m.manager.AllowAppInstall();
    ASSERT_TRUE(run(Shell::SetUpdateApplicationFlag, 2));
    ASSERT_TRUE(run(Shell::SetUpdateApplicationFlag, 3));
    ASSERT_TRUE(run(Shell::SetCheckUpdatesFlag, 4));
    ASSERT_TRUE(run(Shell::SetUpdateManualBasesFlag, 5));
    ASSERT_TRUE(run(Shell::SetUpdateBasesFlag, 6));
    m.manager.Stop();
    // Index n holds the start made by call n + 1 above: 0 to 2 are the program updates, 3 the
    // check, 4 the manual bases update and 5 the automatic one.
    const auto started = aux_.Started();
    const auto has = [](const std::string& s, const char* part) { return s.find(part) != std::string::npos; };
    EXPECT_TRUE(has(started[0], "-WriteVersion=0 -CheckUpdatesOnly=1"));
    EXPECT_TRUE(has(started[1], "-WriteVersion=1 -CheckUpdatesOnly=0"));
    EXPECT_TRUE(has(started[2], "-WriteVersion=0 -CheckUpdatesOnly=1"));
    EXPECT_EQ(started[3].rfind("check ", 0), 0u);
    EXPECT_TRUE(has(started[3], "[manual]"));
    EXPECT_EQ(started[4].rfind("update ", 0), 0u);
    EXPECT_TRUE(has(started[4], "[manual]"));
    EXPECT_FALSE(has(started[5], "[manual]"));
    // The check-only test works from the command text alone, so real recorded lines serve as its
    // input.
    IM_TASK2 task;
    task.cmd = started[0];
    EXPECT_TRUE(CBaseUpdate::IsCheckOnlyTask(task));
    task.cmd = started[1];
    EXPECT_FALSE(CBaseUpdate::IsCheckOnlyTask(task));
}

// The other tests set events inside the manager's own process; here a forked child does it, which
// shows that the event is found by name across processes.
TEST_F(UpdateManagerTest, AnEventSetByAnotherProcessWakesTheManager)
{
    Manager m(*this);
    m.manager.Start();
    // The manager is started first, so that it is already there when the child opens the event.
    const pid_t child = ::fork();
    if (child == 0) {
        auto event = Platform::Events::NamedEvent::Open(Shell::kUpdateBasesEvent, Platform::Events::Scope::User);
        ::_exit(event && event->Set() ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Status 0 means the child opened and set the event, so a later timeout points to the manager
    // and not to the child.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(Eventually([&] { return aux_.Started().size() == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(aux_.Started()[0], kBasesHead + std::string(" -proxy_use=0"));
}

// The auxiliary service keeps reporting a running update, so the task cannot end by itself. Stop
// must still return and leave neither a running manager nor a queued task.
TEST_F(UpdateManagerTest, StopEndsARunThatDoesNotEnd)
{
    // Set before the start, so that the first poll already finds the update running.
    aux_.running = true;
    Manager m(*this);
    m.manager.Start();
    Shell::SetUpdateBasesFlag();
    ASSERT_TRUE(Eventually([&] { return aux_.Started().size() == 1; }, std::chrono::seconds(30)));
    m.manager.Stop();
    EXPECT_FALSE(m.manager.IsRunning());
    EXPECT_TRUE(m.manager.Queue().IsEmpty());
}

// The setting is in seconds and the result in milliseconds: 5 gives 5000. An absent value gives
// 30000, and zero is raised to 1000 so that the wait loop does not turn without a pause.
TEST_F(UpdateManagerTest, WaitPeriodFromArchTimeout)
{
    const struct {
        const char* name;
        bool present;
        std::uint32_t seconds;
        std::int32_t ms;
    } cases[] {{"absent", false, 0, 30000}, {"five seconds", true, 5, 5000}, {"zero would spin", true, 0, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one settings folder, so each writes or deletes the value before its
        // manager is built.
        RegistryKey::CreateKey(Hive::CurrentUser, Shell::kSettingsKey);
        if (c.present)
            RegistryKey::WriteDword(Hive::CurrentUser, Shell::kSettingsKey, "!ArchTimeout", c.seconds);
        else
            RegistryKey::DeleteValue(Hive::CurrentUser, Shell::kSettingsKey, "!ArchTimeout");
        Manager m(*this);
        EXPECT_EQ(m.manager.WaitTimeoutMs(), c.ms);
    }
}

// Every record is an hour overdue, so the outcome depends on the kind and on the activity time: 60
// seconds is too early, 120 is enough. The query also writes the record back: a one-time schedule
// that was due becomes SCHED_NONE, and repeating ones keep their kind.
TEST_F(UpdateManagerTest, ScheduleKindsDecideWhatIsDue)
{
    const std::int64_t now = SysTime::Time64();
    SYSTEMTIME past {};
    // One hour before the fixed clock, that is 12:10 on the same day.
    SysTime::TimeToLocalSystemTime(now - 3600, &past);
    const struct {
        const char* name;
        DWORD kind;
        std::int64_t activity;
        bool due;
        // Zero is only a marker in this table. It tells the check below to compare with the
        // store's default, whatever kind that is.
        DWORD storedKind;  // the kind written back; 0: the default record's
    } cases[] {
        {"none", SCHED_NONE, 1000, false, SCHED_NONE},
        {"once, 60 s after start", SCHED_ONCE, 60, false, SCHED_ONCE},
        {"once, 120 s after start: due and not repeated", SCHED_ONCE, 120, true, SCHED_NONE},
        {"hourly", SCHED_HOURLY, 120, true, SCHED_HOURLY},
        {"daily", SCHED_DAILY, 120, true, SCHED_DAILY},
        {"weekly", SCHED_WEEKLY, 120, true, SCHED_WEEKLY},
        {"monthly", SCHED_MONTHLY, 120, true, SCHED_MONTHLY},
        {"daily, 60 s after start", SCHED_DAILY, 60, false, SCHED_DAILY},
        {"unknown kind is replaced by the default", 3, 1000, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Manager m(*this);
        env_.activity = c.activity;
        // Starting from the stored record keeps valid the fields that the case does not set.
        SCHEDULE_DATA record = m.store.GetSchedule(Shell::CUpdateScheduleStore::kBasesSlot);
        record.dwKind = c.kind;
        record.stStart = past;
        record.stTime = past;
        record.dwHours = record.dwDays = record.dwWeeks = 1;
        record.stNextRun = past;
        m.store.SetSchedule(Shell::CUpdateScheduleStore::kBasesSlot, record);
        // False asks about the bases schedule, whose slot was just written; true would ask about
        // the program's.
        EXPECT_EQ(m.manager.IsUpdateDue(false), c.due);
        const SCHEDULE_DATA after = m.store.GetSchedule(Shell::CUpdateScheduleStore::kBasesSlot);
        if (c.storedKind != 0) {
            EXPECT_EQ(after.dwKind, c.storedKind);
        } else {
            // The default is found by resetting the slot and reading it again. This must come
            // after the record was copied into "after", because the reset overwrites it.
            m.store.ResetSchedule(Shell::CUpdateScheduleStore::kBasesSlot);
            EXPECT_EQ(after.dwKind, m.store.GetSchedule(Shell::CUpdateScheduleStore::kBasesSlot).dwKind);
        }
        // Only a repeating schedule has a next run to check. It started an hour in the past, so a
        // positive wait shows that it was moved beyond the present.
        if (c.due && c.storedKind != SCHED_NONE) {
            CVSSched2 s;
            SCHEDULE_DATA copy = after;
            s.ExchangeSchedule(&copy, FALSE);
            EXPECT_GT(s.SecondsUntilNextRun(), 0) << "the next run is recomputed from now";
        }
    }
}

// The interval counts from the building of the manager, not from a stored date. After 14 minutes
// nothing is due, at 15 it is, and 60 minutes later it is not due again.
TEST_F(UpdateManagerTest, MinutesKindIsDueOnceAfterItsInterval)
{
    Manager m(*this);
    SCHEDULE_DATA record = m.store.GetSchedule(Shell::CUpdateScheduleStore::kProgramSlot);
    record.dwKind = SCHED_MINUTES;
    record.dwMinutes = 15;
    m.store.SetSchedule(Shell::CUpdateScheduleStore::kProgramSlot, record);
    // Advance takes milliseconds, so 14 * 60 * 1000 is 14 minutes.
    clock_->Advance(14 * 60 * 1000);
    EXPECT_FALSE(m.manager.IsUpdateDue(true));
    clock_->Advance(60 * 1000);
    EXPECT_TRUE(m.manager.IsUpdateDue(true));
    clock_->Advance(60 * 60 * 1000);
    EXPECT_FALSE(m.manager.IsUpdateDue(true)) << "once per run";
}

// Follows what listeners hear: -1 is not announced, the new time is, the same time again is not,
// and a resend repeats it. That makes two calls, both with t.
TEST_F(UpdateManagerTest, LastUpdateTimeIsStoredAndAnnouncedOnlyWhenNew)
{
    Manager m(*this);
    std::vector<std::int64_t> fired;
    m.manager.ConnectLastUpdateTimeChanged([&](std::int64_t t) { fired.push_back(t); });
    m.manager.ResendLastUpdateTime();
    EXPECT_TRUE(fired.empty()) << "never updated: nothing to resend";
    m.manager.SetLastUpdateTime(-1);
    const std::int64_t t = SysTime::Time64() - 7200;
    m.manager.SetLastUpdateTime(t);
    m.manager.SetLastUpdateTime(t);
    m.manager.ResendLastUpdateTime();
    EXPECT_EQ(fired, (std::vector<std::int64_t> {t, t}));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(RegistryKey::ReadBinary(Hive::CurrentUser, Shell::kSettingsKey, "LastUpdateTimeDBOK", bytes));
    // The time is stored as a raw SYSTEMTIME in local time, eight 16-bit fields or 16 bytes, and
    // must convert back to the same second.
    ASSERT_EQ(bytes.size(), 16u);
    SYSTEMTIME stored;
    std::memcpy(&stored, bytes.data(), sizeof stored);
    EXPECT_EQ(SysTime::LocalSystemTimeToTime(stored), t);

    Manager again(*this);  // a new process starts with the stored time
    std::vector<std::int64_t> resent;
    again.manager.ConnectLastUpdateTimeChanged([&](std::int64_t v) { resent.push_back(v); });
    // The second listener adds 0 as its mark, so the list shows both who was called and in which
    // order: t and 0 first, then only t once this slot is disconnected.
    const int slot = again.manager.ConnectLastUpdateTimeChanged([&](std::int64_t) { resent.push_back(0); });
    again.manager.ResendLastUpdateTime();
    EXPECT_EQ(resent, (std::vector<std::int64_t> {t, 0}));
    again.manager.DisconnectLastUpdateTimeChanged(slot);
    again.manager.ResendLastUpdateTime();
    EXPECT_EQ(resent, (std::vector<std::int64_t> {t, 0, t})) << "a disconnected slot is not called";
}

// The stored value counts only if it is exactly 16 bytes long and holds a real date. Whether the
// manager knows a time is seen from the resend, which calls no listener when there is none.
TEST_F(UpdateManagerTest, AStoredTimeThatIsNoTimeReadsAsNever)
{
    SYSTEMTIME valid = At(2026, 3, 1, 8, 0);
    std::vector<std::uint8_t> whole(16);
    std::memcpy(whole.data(), &valid, 16);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool known;
    } cases[] {
        {"16 bytes", whole, true},
        {"15 bytes", std::vector<std::uint8_t>(whole.begin(), whole.end() - 1), false},
        {"17 bytes", [&] { auto b = whole; b.push_back(0); return b; }(), false},
        {"zero", std::vector<std::uint8_t>(16, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryKey::CreateKey(Hive::CurrentUser, Shell::kSettingsKey);
        // Written before the manager is built, since it takes the stored time over at its start.
        ASSERT_TRUE(RegistryKey::WriteBinary(Hive::CurrentUser, Shell::kSettingsKey, "LastUpdateTimeDBOK", c.bytes));
        Manager m(*this);
        std::vector<std::int64_t> fired;
        m.manager.ConnectLastUpdateTimeChanged([&](std::int64_t t) { fired.push_back(t); });
        m.manager.ResendLastUpdateTime();
        EXPECT_EQ(fired.size(), c.known ? 1u : 0u);
    }
}

TEST_F(UpdateManagerTest, VersionFilesAndTimeTexts)
{
    Manager m(*this);
    // The core folder is only a path until now, and the version file written below needs it to
    // exist.
    std::filesystem::create_directories(root_.path() / "core");
    EXPECT_FALSE(m.data.SetupProgramExists());
    EXPECT_TRUE(m.data.WriteTempVersion("8.0.2\r\nrest"));
    // Reading stops at the line end, so "8.0.2\r\nrest" comes back as "8.0.2" without the carriage
    // return.
    EXPECT_EQ(m.data.ReadTempVersion(), "8.0.2");
    EXPECT_TRUE(m.data.DeleteTempVersion());
    EXPECT_EQ(m.data.ReadTempVersion(), "");
    // With an empty core folder there is no place for the file, so writing reports failure.
    CUpdateData unknown(m.store, "");
    EXPECT_FALSE(unknown.WriteTempVersion("x"));
    // An all-zero time has no valid month or day and is shown as a dash. The text of a real time
    // is only required to differ from that, since its format is not fixed here.
    EXPECT_EQ(CUpdateData::FormatTime(SYSTEMTIME {}), "-");
    EXPECT_NE(CUpdateData::FormatTime(At(2026, 3, 10, 13, 10)), "-");
}

}  // namespace
}  // namespace KorvelAV::Update
