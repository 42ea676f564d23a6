// The program's start-up and exit as runs of build/bin/ulmara, headless, each under a temporary
// machine root and user profile: what its log says, which instance objects it leaves, how it
// ends on each session-end signal, and how a second start hands over to the first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "gui/scheduler/ScheduledTaskList.h"
#include "gui/ulmara/tests/program_run.h"
#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;
using korvelav::testing::Eventually;
using korvelav::testing::TempRoot;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;
using ulmaratest::ProgramRun;

constexpr auto kStartLimit = std::chrono::seconds(60);

// Sets an environment variable for a scope and restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

class UlmaraStart : public ::testing::Test {
protected:
    fs::path LogPath() const { return ulmaratest::LogPath(root_.path()); }
    std::string Log() const { return ulmaratest::ReadLog(root_.path()); }
    bool Logged(const std::string& line) const { return Log().find(line) != std::string::npos; }
    bool WaitLogged(const std::string& line) const
    {
        return Eventually([&] { return Logged(line); }, kStartLimit, std::chrono::milliseconds(20));
    }
    std::size_t Mutexes() const
    {
        std::size_t count = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root_.path() / "run", ec); !ec && it != fs::end(it);
             it.increment(ec))
            if (const std::string name = it->path().filename().string();
                name.rfind("mutex.", 0) == 0 && name.find(".owner") == std::string::npos)
                ++count;
        return count;
    }

    TempRoot root_ {"ulm"};
};

TEST_F(UlmaraStart, EmptyEndsBeforeTheSkinWithNoWindowTrayOrMutex)
{
    ProgramRun run(root_.path(), {"/empty"});
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_TRUE(Logged("Started with /empty")) << Log();
    EXPECT_FALSE(Logged("Start-up complete"));
    EXPECT_EQ(Mutexes(), 0u);
}

// Each session-end signal ends a running program through its exit, with code 0.
TEST_F(UlmaraStart, EachSessionEndSignalLeavesThroughTheExit)
{
    const struct {
        int signal;
        const char* logged;
    } cases[] = {
        {SIGTERM, "Session end (signal 15)"}, {SIGINT, "Session end (signal 2)"}, {SIGHUP, "Session end (signal 1)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        fs::remove(LogPath());
        ProgramRun run(root_.path(), {});
        ASSERT_TRUE(WaitLogged("Start-up complete")) << Log();
        EXPECT_EQ(Mutexes(), 2u);  // the instance mutex and the started mutex
        run.Signal(c.signal);
        EXPECT_EQ(run.Wait(), 0);
        const std::string log = Log();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        const auto ends = log.find("The session ends");
        ASSERT_NE(ends, std::string::npos);
        EXPECT_NE(log.find("Exit", ends), std::string::npos) << "through the exit, without asking";
        const auto last = log.rfind("Application exited (0)");
        ASSERT_NE(last, std::string::npos) << log;
        EXPECT_EQ(log.find('\n', last), log.size() - 1) << "the exit is the log's last line";
    }
}

TEST_F(UlmaraStart, FullLogFollowsTheMachineSetting)
{
    const struct {
        const char* name;
        bool write;
        std::uint32_t value;
        bool debugLines;
    } cases[] = {{"no value", false, 0, false}, {"value 1", true, 1, true}, {"value 0", true, 0, false}};
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.write) {
            ASSERT_TRUE(
                RegistryKey::WriteDword(Hive::LocalMachine, "Software\\Ulmara Devive", "EnableFullLog", c.value));
        }
        fs::remove(LogPath());
        ProgramRun run(root_.path(), {"/empty"});
        EXPECT_EQ(run.Wait(), 0);
        EXPECT_TRUE(Logged("Application started"));
        EXPECT_EQ(Logged("DEBUG"), c.debugLines) << Log();
    }
}

// The splash shows only when the settings allow it and the start is not "/auto"; either way the
// start completes and the program ends through its exit.
TEST_F(UlmaraStart, TheSplashShowsUnlessAutoOrDisabled)
{
    const struct {
        const char* name;
        bool write;
        std::uint32_t disable;
        std::vector<std::string> args;
        bool splash;
    } cases[] = {
        {"default setting", false, 0, {}, false},
        {"enabled", true, 0, {}, true},
        {"enabled, /auto", true, 0, {"/auto"}, false},
        {"disabled", true, 1, {}, false},
    };
    // The program's user profile, as ProgramRun sets it.
    const std::string config = (root_.path() / "home/config").string();
    const char* before = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = before ? before : "";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.write) {
            ASSERT_TRUE(RegistryKey::CreateKey(Hive::CurrentUser, "Software\\Ulmara Devive\\Settings"));
            ASSERT_TRUE(RegistryKey::WriteDword(
                Hive::CurrentUser, "Software\\Ulmara Devive\\Settings", "DisableSplashScreen", c.disable));
        }
        fs::remove(LogPath());
        ProgramRun run(root_.path(), c.args);
        ASSERT_TRUE(WaitLogged("Start-up complete")) << Log();
        EXPECT_EQ(Logged("Splash shown"), c.splash) << Log();
        run.Signal(SIGTERM);
        EXPECT_EQ(run.Wait(), 0);
        EXPECT_TRUE(Logged("Application exited (0)"));
    }
    if (before)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

// Without the auxiliary service the start still completes; the core is then started through
// the service layer itself.
TEST_F(UlmaraStart, WithoutTheAuxiliaryServiceStartUpCompletesAndStartsTheCoreItself)
{
    ProgramRun run(root_.path(), {"/auto"});
    ASSERT_TRUE(WaitLogged("Start-up complete")) << Log();
    const std::string log = Log();
    const auto aux = log.find("Starting service UlmaraDORidSvc");
    const auto core = log.find("Starting service UlmaraAVCoreSvc");
    ASSERT_NE(aux, std::string::npos) << log;
    ASSERT_NE(core, std::string::npos) << log;
    EXPECT_LT(aux, core);
    EXPECT_TRUE(Logged("Connections: core 0, auxiliary 0, firewall 0"));
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 0);
}

// A second start finds the first, restores it and hands over its "/scan" path, which becomes a
// custom scan there; the second ends without a window of its own.
TEST_F(UlmaraStart, ASecondStartHandsItsScanPathToTheFirst)
{
    ProgramRun first(root_.path(), {});
    ASSERT_TRUE(WaitLogged("Start-up complete")) << Log();
    const fs::path folder = root_.path() / "to scan";
    fs::create_directories(folder);
    ProgramRun second(root_.path(), {"/scan", folder.string(), "/auto"});
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_TRUE(Logged("Another instance runs; handed over"));
    EXPECT_TRUE(WaitLogged("Restored by another start")) << Log();
    EXPECT_TRUE(WaitLogged("Handed-over scan of " + folder.string())) << Log();
    // Without a core service the queue's request starts no task.
    EXPECT_TRUE(WaitLogged("Scan request of kind 2 started task 0")) << Log();
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
}

// A scheduled scan starts without a question when it falls due while the program runs: the
// main window's timer serves the stored task list. It falls due a little after start-up, which
// takes about a second; a tick within five seconds of its time starts it.
TEST_F(UlmaraStart, AScheduledScanFallingDueStartsAsAQuickScan)
{
    std::vector<std::unique_ptr<SCHED_TASK>> tasks;
    auto task = std::make_unique<SCHED_TASK>();
    task->name = "Morning scan";
    task->schedule.dwKind = SCHED_DAILY;
    task->schedule.dwDays = 1;
    task->nextRun = static_cast<std::int64_t>(std::time(nullptr)) + 10;
    task->scanType = 0;
    tasks.push_back(std::move(task));
    const std::vector<std::uint8_t> stored = CScheduledTaskList::Serialise(tasks);
    {
        // The program's user profile, as the run sets it up.
        ScopedEnv home("HOME", (root_.path() / "home").string());
        ScopedEnv config("XDG_CONFIG_HOME", (root_.path() / "home/config").string());
        ScopedEnv state("XDG_STATE_HOME", (root_.path() / "home/state").string());
        ASSERT_TRUE(RegistryKey::CreateKey(Hive::CurrentUser, kSchedTasksKey));
        ASSERT_TRUE(RegistryKey::WriteBinary(Hive::CurrentUser, kSchedTasksKey, kSchedTasksValue, stored));
    }

    ProgramRun run(root_.path(), {"/auto"});
    ASSERT_TRUE(WaitLogged("Start-up complete")) << Log();
    // Without a core service the quick scan's request starts no task.
    EXPECT_TRUE(WaitLogged("Scan request of kind 0 started task 0")) << Log();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 0);
}

}  // namespace
