/*
 * Checks the service base at three levels: the control hooks called directly, the status waits
 * against a clock that moves only when something sleeps, and a real service program driven through
 * its switches. The wait and program tests share a fixture that puts a fresh directory into
 * KORVELAV_ROOT, through which the test process and the programs it spawns see the same service
 * records. The program tests learn what happened from exit codes, captured output, the published
 * status and the lines the service appends to its log. That log and the status are written by
 * another process, so changes that no finished command guarantees are polled for.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/service/ServiceBase.h"
#include "platform/scm/scm_internal.h"

namespace fs = std::filesystem;
namespace Scm = Platform::Scm;
using namespace QCL::Service;

namespace {

// ---- the base class on its own ----

class RecordingService : public ServiceBase {
public:
    RecordingService() : ServiceBase("Recording", Scm::kAcceptStop) { }
    void Run(int, char**) override { }
    std::uint32_t OnStop() override { return Record("OnStop", 0, 0, nullptr); }
    std::uint32_t OnPause() override { return Record("OnPause", 0, 0, nullptr); }
    std::uint32_t OnContinue() override { return Record("OnContinue", 0, 0, nullptr); }
    std::uint32_t OnShutdown() override { return Record("OnShutdown", 0, 0, nullptr); }
    std::uint32_t OnControl(std::uint32_t control, std::uint32_t type, void* data) override
    {
        return Record("OnControl", control, type, data);
    }

    std::string called;
    std::uint32_t control = 0, eventType = 0;
    void* data = nullptr;

private:
    // Keeps the last call and returns 40 plus the length of the hook's name, so OnStop gives 46
    // and OnControl 49. OnContinue and OnShutdown both give 50, which is why the test compares the
    // name as well as the result.
    std::uint32_t Record(const char* hook, std::uint32_t c, std::uint32_t t, void* d)
    {
        called = hook;
        control = c;
        eventType = t;
        data = d;
        return 40 + static_cast<std::uint32_t>(called.size());
    }
};

TEST(ServiceBaseTest, HandlerDispatchesEachControlToItsHook)
{
    int payload = 7;
    struct Case {
        std::uint32_t control;
        const char* hook;
    } cases[] = {
        {1, "OnStop"},
        {2, "OnPause"},
        {3, "OnContinue"},
        {5, "OnShutdown"},
        {4, "OnControl"},
        {11, "OnControl"},
        {200, "OnControl"},
    };
    for (const auto& c : cases) {
        // A new object for each case, so a name left by the case before cannot pass for a call.
        RecordingService service;
        std::uint32_t result = service.Handler(c.control, 0x8000, &payload);
        EXPECT_EQ(service.called, c.hook) << "control " << c.control;
        EXPECT_EQ(result, 40 + std::string(c.hook).size()) << "the hook's result goes back";
        // OnControl is the one hook that takes the control, event type and data; the overrides of
        // the others record zeros and null.
        if (std::string(c.hook) == "OnControl") {
            EXPECT_EQ(service.control, c.control);
            EXPECT_EQ(service.eventType, 0x8000u);
            EXPECT_EQ(service.data, &payload);
        }
    }
    // Stop() called directly has to end in the same hook as control 1.
    RecordingService service;
    service.Stop();
    EXPECT_EQ(service.called, "OnStop");
}

// No dispatcher has registered a handler here, so there is no status handle. Both overloads must
// return 0 and leave the stored status untouched, shown by a current state of 0 even after STOPPED
// was passed in.
TEST(ServiceBaseTest, WithoutStatusHandleReportsNothing)
{
    RecordingService service;
    EXPECT_EQ(service.ReportStatus(Scm::kServiceStartPending, 3000), 0u);
    EXPECT_EQ(service.ReportStatus(Scm::kServiceStopped, 5, 0), 0u);
    EXPECT_EQ(service.GetStatusHandle(), nullptr);
    EXPECT_EQ(service.GetStatus().currentState, 0u);
}

TEST(ServiceBaseTest, PollIntervalIsATenthOfTheWaitHintWithinLimits)
{
    struct Case {
        // A tenth of 3000 is 300, raised to 1000; a tenth of 50000 is 5000 and stays; a tenth of
        // 200000 is 20000, cut to 10000.
        std::uint32_t hint, sleep;
    } cases[] = {{0, 1000}, {3000, 1000}, {10000, 1000}, {50000, 5000}, {100000, 10000}, {200000, 10000}};
    for (const auto& c : cases)
        EXPECT_EQ(StatusPollInterval(c.hint), c.sleep) << "hint " << c.hint;
}

// ---- the status waits on a virtual clock ----

class VirtualClock : public IServiceClock {
public:
    std::uint64_t NowMs() override { return now; }
    void SleepMs(std::uint32_t ms) override
    {
        sleeps.push_back(ms);
        now += ms;
        // Runs after the time has moved and gets the number of sleeps so far, counted from 1. A
        // test can thus change the service's state between two queries without a second thread.
        if (onSleep)
            onSleep(sleeps.size());
    }
    // Not zero, so that taking the tick count itself for elapsed time would show: three 10 s
    // sleeps lead to 35000, which is past a 30000 limit although only 30000 ms went by.
    std::uint64_t now = 5000;
    std::vector<std::uint32_t> sleeps;
    std::function<void(size_t)> onSleep;
};

// Gives each test a service root of its own. Derived fixtures call this SetUp first and this
// TearDown last, because their own steps read or write below the root.
class TempRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/svcXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("KORVELAV_ROOT", root_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("KORVELAV_ROOT");
        fs::remove_all(root_);
    }
    std::string root_;
};

// Registers a service named "waited" that is never started; the tests write its status themselves
// and let the waits read it on the virtual clock.
class ServiceWaitTest : public TempRootTest {
protected:
    void SetUp() override
    {
        TempRootTest::SetUp();
        clock_ = std::make_shared<VirtualClock>();
        // The clock is shared by the whole process, so the previous one is kept and put back in
        // TearDown.
        previous_ = SetServiceClock(clock_);
        Scm::ServiceConfig config;
        config.name = "waited";
        config.binaryPath = "/bin/true";
        ASSERT_EQ(Scm::CreateService(config), 0u);
    }
    void TearDown() override
    {
        SetServiceClock(previous_);
        TempRootTest::TearDown();
    }
    // A status published under our own pid, so it reads as alive.
    void Publish(std::uint32_t state, std::uint32_t waitHint)
    {
        Scm::ServiceStatusProcess s;
        s.serviceType = Scm::kServiceWin32OwnProcess;
        s.currentState = state;
        s.waitHint = waitHint;
        s.processId = getpid();
        // The start time goes with the pid because a pid alone can be reused by a later process.
        s.processStartTime = *Scm::detail::ProcessStartTime(getpid());
        ASSERT_EQ(Scm::detail::EnsureRuntimeDir(), 0u);
        ASSERT_EQ(Scm::detail::WriteStatus("waited", s), 0u);
    }

    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<IServiceClock> previous_;
};

// Both waits query before they sleep, so a state that already satisfies them costs no sleep.
TEST_F(ServiceWaitTest, ReturnsAtOnceWhenTheStateIsAlreadyOther)
{
    Publish(Scm::kServiceRunning, 0);
    std::uint32_t state = 0;
    EXPECT_TRUE(WaitWhileServiceState("waited", Scm::kServiceStartPending, 30000, &state));
    EXPECT_EQ(state, Scm::kServiceRunning);
    EXPECT_TRUE(WaitForServiceState("waited", Scm::kServiceRunning, 30000, &state));
    EXPECT_TRUE(clock_->sleeps.empty());
}

TEST_F(ServiceWaitTest, SeesTheStateChangeBetweenQueries)
{
    Publish(Scm::kServiceStartPending, 3000);
    // The change comes during the second sleep, so the third query sees it. The hint of 3000 gives
    // sleeps of 1000 ms, hence exactly two of them.
    clock_->onSleep = [this](size_t n) {
        if (n == 2)
            Publish(Scm::kServiceRunning, 0);
    };
    std::uint32_t state = 0;
    EXPECT_TRUE(WaitWhileServiceState("waited", Scm::kServiceStartPending, 30000, &state));
    EXPECT_EQ(state, Scm::kServiceRunning);
    EXPECT_EQ(clock_->sleeps, (std::vector<std::uint32_t> {1000, 1000}));
}

TEST_F(ServiceWaitTest, GivesUpAfterTheTimeLimit)
{
    // A tenth of this hint is 20000 ms, which the upper limit cuts to 10000 for each sleep.
    Publish(Scm::kServiceStopPending, 200000);
    std::uint32_t state = 0;
    EXPECT_FALSE(WaitWhileServiceState("waited", Scm::kServiceStopPending, 30000, &state));
    // 10 s steps: the query after 40 s is the first past the 30 s limit.
    EXPECT_EQ(clock_->sleeps, (std::vector<std::uint32_t> {10000, 10000, 10000, 10000}));

    clock_->sleeps.clear();
    // The limit counts from the start of this call, not from the wait before. The sleep is not
    // shortened to the time left, so a 2500 ms limit still takes one full 10000 ms step.
    EXPECT_FALSE(WaitForServiceState("waited", Scm::kServiceStopped, 2500, &state));
    EXPECT_EQ(clock_->sleeps, (std::vector<std::uint32_t> {10000}));
}

TEST_F(ServiceWaitTest, QueryFailureIsRaisedWithItsCode)
{
    try {
        // The state pointer may be null when the caller wants only the result. The first query
        // fails here, and that must raise an exception rather than return false as a timeout does.
        WaitWhileServiceState("absent", Scm::kServiceStopPending, 30000, nullptr);
        FAIL() << "no exception";
    } catch (const QCL::Win32Exception& e) {
        EXPECT_STREQ(e.what(), "QueryServiceStatusEx failed [GetLastError() = 0x424]");
        EXPECT_EQ(e.Code(), Scm::kErrorServiceDoesNotExist);
    }
}

// ---- the test service program, end to end ----

struct Result {
    int exitCode = -1;
    std::string out, err;
};

// Runs the test service program as a separate process. Spawn and Finish are split so that a test
// can act on the program while it runs; Run does both for switches that end by themselves.
class ServiceProgramTest : public TempRootTest {
protected:
    void SetUp() override
    {
        TempRootTest::SetUp();
        // setenv in one test lasts for the whole test process and is inherited by the programs it
        // spawns, so settings of an earlier test are cleared first.
        for (const char* var : {"KORVELAV_TESTSVC_NAME", "KORVELAV_TESTSVC_MODE", "KORVELAV_TESTSVC_STOP_MS",
                 "KORVELAV_TESTSVC_CLOCK_SCALE"})
            unsetenv(var);
    }
    void TearDown() override
    {
        // Ends a service that a failed test left running. Its pid is known only from the stored
        // status, so this must come before the root is removed; the start time keeps a reused pid
        // from being killed.
        Scm::ServiceStatusProcess s;
        if (Scm::detail::ReadStoredStatus(kName, &s) == 0 && s.processId > 0
            && Scm::detail::ProcessAlive(s.processId, s.processStartTime))
            kill(s.processId, SIGKILL);
        TempRootTest::TearDown();
    }

    // Returns an empty string when the file cannot be opened, so a log that does not exist yet
    // simply counts as having no lines.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string ServiceLog() const { return Read(root_ + "/testsvc.log"); }
    // Compares whole lines: a log with "stop" and "stopped" counts one "stop".
    static size_t Count(const std::string& text, const std::string& line)
    {
        size_t n = 0;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            n += l == line;
        return n;
    }

    // Starts the program with the arguments; output goes to files in the root.
    pid_t Spawn(const std::vector<std::string>& args)
    {
        std::vector<std::string> all {TEST_SERVICE_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv points into the strings of `all`, so that vector must not change from here until
        // execv.
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string out = root_ + "/out.txt", err = root_ + "/err.txt";
        pid_t pid = fork();
        if (pid == 0) {
            // Each start truncates the same two files, so within a test one program must be
            // finished and read before the next is spawned.
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit leaves without running the exit handlers or
            // flushing the buffers copied from the test process.
            _exit(127);
        }
        return pid;
    }
    Result Finish(pid_t pid)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        Result r;
        // Death by a signal becomes 128 plus its number, so SIGKILL (9) reads as 137 and cannot be
        // mistaken for exit code 0 or 1.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = Read(root_ + "/out.txt");
        r.err = Read(root_ + "/err.txt");
        return r;
    }
    Result Run(const std::vector<std::string>& args) { return Finish(Spawn(args)); }

    Scm::ServiceStatusProcess Status()
    {
        Scm::ServiceStatusProcess s;
        // EXPECT and not ASSERT, since ASSERT returns without a value and works only in void
        // functions.
        EXPECT_EQ(Scm::QueryServiceStatus(kName, &s), 0u);
        return s;
    }

    template <typename Pred>
    bool Eventually(Pred pred)
    {
        // Real time, independent of the clock scale given to the program. The predicate is tried
        // before the deadline is checked, so it runs at least once.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // The name the program falls back to, as SetUp unsets KORVELAV_TESTSVC_NAME.
    static constexpr const char* kName = "KorvelTestSvc";
};

TEST_F(ServiceProgramTest, SwitchesInstallStartStopAndUninstall)
{
    // At scale 0.1 a sleep of 1000 ms takes 100 ms, and a 30 s limit passes in 3 s.
    setenv("KORVELAV_TESTSVC_CLOCK_SCALE", "0.1", 1);
    ASSERT_EQ(Run({"/install"}).exitCode, 0);
    Scm::ServiceConfig config;
    ASSERT_EQ(Scm::QueryServiceConfig(kName, &config), 0u);
    EXPECT_EQ(config.binaryPath, std::string("\"") + TEST_SERVICE_PROGRAM + "\"");
    EXPECT_EQ(config.displayName, "Korvel Test Service");
    EXPECT_EQ(config.description, "Service used by the tests");
    EXPECT_EQ(config.startType, Scm::kStartDemand);

    Result again = Run({"/install"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "CreateServiceW failed [GetLastError() = 0x431]\n");

    ASSERT_EQ(Run({"/start"}).exitCode, 0);
    Scm::ServiceStatusProcess running = Status();
    EXPECT_EQ(running.currentState, Scm::kServiceRunning);
    EXPECT_EQ(running.serviceType, Scm::kServiceWin32OwnProcess);
    // The stop and shutdown flags that TestService hands to the base, combined.
    EXPECT_EQ(running.controlsAccepted, 5u);
    EXPECT_EQ(running.checkPoint, 0u);
    EXPECT_EQ(running.waitHint, 0u);
    EXPECT_EQ(Count(ServiceLog(), "running argc=1"), 1u) << "the service main gets the service name alone";

    // Switches are matched without regard to case: this one gets as far as StartService, which
    // refuses because the service is running.
    Result twice = Run({"/START"});
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_EQ(twice.err, "StartService failed [GetLastError() = 0x420]\n");

    std::string volume = "vol";
    // Starts at 1 so that the 0 expected below proves the handler's result was written.
    std::uint32_t handlerResult = 1;
    // Sends three bytes without a terminator. The service reads them as a C string, which works
    // because the event data is followed by a zero byte.
    ASSERT_EQ(
        Scm::SendDeviceEvent(kName, 0x8000, std::vector<uint8_t>(volume.begin(), volume.end()), &handlerResult), 0u);
    EXPECT_EQ(handlerResult, 0u);
    EXPECT_EQ(Count(ServiceLog(), "control 11 32768 vol"), 1u) << ServiceLog();

    ASSERT_EQ(Run({"/Stop", "words", "ignored"}).exitCode, 0);
    Scm::ServiceStatusProcess stopped = Status();
    EXPECT_EQ(stopped.currentState, Scm::kServiceStopped);
    EXPECT_EQ(stopped.win32ExitCode, 0u);
    // The program logs its exit after the dispatcher returns, later than the STOPPED status that
    // "/stop" waits for, so the line may not be there yet.
    EXPECT_TRUE(Eventually([&] { return Count(ServiceLog(), "exit 0") == 1; })) << ServiceLog();

    EXPECT_EQ(Run({"/stop"}).exitCode, 0) << "stopping a stopped service succeeds";
    EXPECT_EQ(Count(ServiceLog(), "stop"), 1u) << "and sends no control";

    EXPECT_EQ(Run({"/uninstall"}).exitCode, 0);
    EXPECT_EQ(Scm::OpenService(kName), Scm::kErrorServiceDoesNotExist);
    EXPECT_EQ(Run({"/uninstall"}).exitCode, 0) << "a missing service counts as removed";
    Result missing = Run({"/start"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "OpenServiceW failed [GetLastError() = 0x424]\n");
}

// systemd and kill stop a service with SIGTERM: it takes the same way down as the manager's stop.
TEST_F(ServiceProgramTest, SigtermStopsTheServiceAsTheManagersStopDoes)
{
    setenv("KORVELAV_TESTSVC_CLOCK_SCALE", "0.1", 1);
    ASSERT_EQ(Run({"/install"}).exitCode, 0);
    ASSERT_EQ(Run({"/start"}).exitCode, 0);
    const Scm::ServiceStatusProcess running = Status();
    ASSERT_EQ(running.currentState, Scm::kServiceRunning);
    ASSERT_EQ(kill(static_cast<pid_t>(running.processId), SIGTERM), 0);
    ASSERT_TRUE(Eventually([&] { return Status().currentState == Scm::kServiceStopped; }));
    EXPECT_EQ(Status().win32ExitCode, 0u);
    EXPECT_TRUE(Eventually([&] { return Count(ServiceLog(), "exit 0") == 1; })) << ServiceLog();
    // This line is written by OnStop, so the signal reached that hook, and only once.
    EXPECT_EQ(Count(ServiceLog(), "stop"), 1u) << ServiceLog();
}

TEST_F(ServiceProgramTest, StopWhileStopPendingWaitsForTheEnd)
{
    // The service sleeps this long in real time; the clock scale does not shorten it.
    setenv("KORVELAV_TESTSVC_STOP_MS", "800", 1);
    setenv("KORVELAV_TESTSVC_CLOCK_SCALE", "0.1", 1);  // limit 3 s, polls every 100 ms
    ASSERT_EQ(Run({"/install"}).exitCode, 0);
    ASSERT_EQ(Run({"/start"}).exitCode, 0);
    // Sends the control directly, without the wait that "/stop" adds, so the test can catch the
    // service while it is still stopping.
    ASSERT_EQ(Scm::ControlService(kName, Scm::kControlStop, nullptr), 0u);
    Scm::ServiceStatusProcess pending;
    ASSERT_TRUE(Eventually([&] { return (pending = Status()).currentState == Scm::kServiceStopPending; }));
    EXPECT_EQ(pending.controlsAccepted, 0u);
    // The counter runs on across states: RUNNING reports 0 but does not reset it, so the next
    // pending state carries 2.
    EXPECT_EQ(pending.checkPoint, 2u) << "start pending was 1";
    EXPECT_EQ(pending.waitHint, 5000u);

    Result stop = Run({"/stop"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(Status().currentState, Scm::kServiceStopped) << "returned before the service stopped";
    EXPECT_EQ(Count(ServiceLog(), "stop"), 1u) << "no second stop control";
}

TEST_F(ServiceProgramTest, StopOfAServiceUninstalledWhileRunningSucceedsAsItIsRemoved)
{
    setenv("KORVELAV_TESTSVC_CLOCK_SCALE", "0.1", 1);
    ASSERT_EQ(Run({"/install"}).exitCode, 0);
    ASSERT_EQ(Run({"/start"}).exitCode, 0);
    ASSERT_EQ(Run({"/uninstall"}).exitCode, 0);
    EXPECT_EQ(Status().currentState, Scm::kServiceRunning) << "marked for deletion, still running";

    // The record may vanish while "/stop" is polling it. That has to count as stopped, not as a
    // failed query.
    Result stop = Run({"/stop"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(stop.err, "");
    EXPECT_TRUE(Eventually([&] { return Count(ServiceLog(), "exit 0") == 1; })) << ServiceLog();
    EXPECT_EQ(Scm::OpenService(kName), Scm::kErrorServiceDoesNotExist);
}

TEST_F(ServiceProgramTest, StopPendingBeyondTheLimitTimesOut)
{
    // The service stays pending for 1500 ms of real time, while the 30 s limit at scale 0.01 is
    // over after 300 ms.
    setenv("KORVELAV_TESTSVC_STOP_MS", "1500", 1);
    setenv("KORVELAV_TESTSVC_CLOCK_SCALE", "0.01", 1);  // limit 300 ms
    ASSERT_EQ(Run({"/install"}).exitCode, 0);
    ASSERT_EQ(Run({"/start"}).exitCode, 0);
    ASSERT_EQ(Scm::ControlService(kName, Scm::kControlStop, nullptr), 0u);
    ASSERT_TRUE(Eventually([&] { return Status().currentState == Scm::kServiceStopPending; }));
    Result stop = Run({"/stop"});
    EXPECT_EQ(stop.exitCode, 1);
    EXPECT_EQ(stop.err, "SvcStop timed out\n");
    // Giving up does not end the service: it finishes its stop by itself later.
    EXPECT_TRUE(Eventually([&] { return Status().currentState == Scm::kServiceStopped; }));
}

TEST_F(ServiceProgramTest, BodyThatThrowsEndsStoppedWithServiceCodes)
{
    setenv("KORVELAV_TESTSVC_MODE", "throw", 1);
    setenv("KORVELAV_TESTSVC_CLOCK_SCALE", "0.1", 1);
    ASSERT_EQ(Run({"/install"}).exitCode, 0);
    // The body reports START_PENDING and then throws. The wait thus sees the state change, but to
    // STOPPED and not RUNNING, which "/start" reports with the same message as a real timeout.
    Result start = Run({"/start"});
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_EQ(start.err, "SvcStart timed out\n");
    Scm::ServiceStatusProcess s = Status();
    EXPECT_EQ(s.currentState, Scm::kServiceStopped);
    EXPECT_EQ(s.win32ExitCode, 1066u);
    EXPECT_EQ(s.serviceSpecificExitCode, 0xFFFFFFFFu);
    EXPECT_TRUE(Eventually([&] { return Count(ServiceLog(), "exit 1") == 1; }))
        << "the failed service exits non-zero: " << ServiceLog();
}

TEST_F(ServiceProgramTest, WithoutTheDispatcherTokenTheDispatcherFails)
{
    ASSERT_EQ(Run({"/install"}).exitCode, 0);
    // No switch and an unknown one both make Process() return false, so both runs go on to the
    // dispatcher, which fails as the service manager did not start them.
    for (const std::vector<std::string>& args : {std::vector<std::string> {}, std::vector<std::string> {"/unknown"}}) {
        Result r = Run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "StartServiceCtrlDispatcherW failed [GetLastError() = 0x427]\n");
    }
    EXPECT_EQ(Status().currentState, Scm::kServiceStopped);
}

TEST_F(ServiceProgramTest, DebugRunsInTheForegroundUntilAConsoleSignal)
{
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        // The program appends to its log, so lines of the previous signal would spoil the counts
        // of this round.
        fs::remove(root_ + "/testsvc.log");
        pid_t pid = Spawn({"/debug"});
        // Waits until the body is running before the signal is sent. The two arguments are the
        // program and "/debug", where a start by the manager passes one.
        ASSERT_TRUE(Eventually([&] { return Count(ServiceLog(), "running argc=2") == 1; }))
            << "the console run gets the process's arguments";
        ASSERT_EQ(kill(pid, sig), 0);
        Result r = Finish(pid);
        EXPECT_EQ(r.exitCode, 0) << "signal " << sig << ": " << r.err;
        EXPECT_EQ(r.out, "Stopping KorvelTestSvc\n") << "signal " << sig;
        EXPECT_EQ(Count(ServiceLog(), "stop"), 1u) << "signal " << sig;
        EXPECT_FALSE(fs::exists(Scm::detail::StatusPath(kName))) << "console mode reports no status";
    }
}

}  // namespace
