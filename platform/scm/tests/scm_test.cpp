#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/scm/scm_internal.h"
#include "platform/scm/service_control.h"

namespace fs = std::filesystem;
using namespace Platform::Scm;

namespace {

class ScmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/scmXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("KORVELAV_ROOT", root_.c_str(), 1);
        unsetenv("KORVELAV_SCMTEST_MODE");
    }

    void TearDown() override
    {
        // Never leave a test service running.
        for (const auto& name : started_) {
            ServiceStatusProcess s;
            if (detail::ReadStoredStatus(name, &s) == 0 && s.processId > 0
                && detail::ProcessAlive(s.processId, s.processStartTime))
                kill(s.processId, SIGKILL);
        }
        unsetenv("KORVELAV_ROOT");
        unsetenv("KORVELAV_SCMTEST_MODE");
        fs::remove_all(root_);
    }

    ServiceConfig Config(const std::string& name, const std::string& program = SCM_TEST_SERVICE)
    {
        ServiceConfig c;
        c.name = name;
        c.displayName = "Display " + name;
        c.description = "First line\nsecond line with \\ and =";
        c.binaryPath = "\"" + program + "\" " + name;
        c.startType = kStartDemand;
        return c;
    }

    void Install(const std::string& name)
    {
        ASSERT_EQ(CreateService(Config(name)), 0u);
        started_.push_back(name);
    }

    // Polls until the service reaches `state`; false after ten seconds.
    bool WaitForState(const std::string& name, uint32_t state, ServiceStatusProcess* out = nullptr)
    {
        ServiceStatusProcess s;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (QueryServiceStatus(name, &s) == 0 && s.currentState == state) {
                if (out)
                    *out = s;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string root_;
    std::vector<std::string> started_;
};

TEST_F(ScmTest, DatabaseCreateQueryAndDelete)
{
    ASSERT_EQ(CreateService(Config("svc")), 0u);
    EXPECT_EQ(CreateService(Config("svc")), kErrorServiceExists);

    ServiceConfig read;
    ASSERT_EQ(QueryServiceConfig("svc", &read), 0u);
    EXPECT_EQ(read.displayName, "Display svc");
    EXPECT_EQ(read.description, "First line\nsecond line with \\ and =");
    EXPECT_EQ(read.binaryPath, std::string("\"") + SCM_TEST_SERVICE + "\" svc");
    EXPECT_EQ(read.startType, kStartDemand);

    ASSERT_EQ(SetServiceDescription("svc", "other"), 0u);
    ASSERT_EQ(QueryServiceConfig("svc", &read), 0u);
    EXPECT_EQ(read.description, "other");

    ServiceStatusProcess status;
    ASSERT_EQ(QueryServiceStatus("svc", &status), 0u);
    EXPECT_EQ(status.currentState, kServiceStopped);
    EXPECT_EQ(status.win32ExitCode, 0u);

    EXPECT_EQ(DeleteService("svc"), 0u);
    EXPECT_EQ(DeleteService("svc"), kErrorServiceDoesNotExist);
    EXPECT_EQ(OpenService("svc"), kErrorServiceDoesNotExist);
    EXPECT_EQ(QueryServiceStatus("svc", &status), kErrorServiceDoesNotExist);
    EXPECT_EQ(StartService("svc"), kErrorServiceDoesNotExist);
}

TEST_F(ScmTest, StartTypeChangeKeepsTheRestOfTheConfiguration)
{
    ServiceConfig c = Config("svc");
    c.dependencies = {"base"};
    ASSERT_EQ(CreateService(c), 0u);
    ASSERT_EQ(ChangeServiceStartType("svc", kStartAuto), 0u);
    ServiceConfig read;
    ASSERT_EQ(QueryServiceConfig("svc", &read), 0u);
    EXPECT_EQ(read.startType, kStartAuto);
    EXPECT_EQ(detail::SerializeConfig(read), detail::SerializeConfig([&] {
        ServiceConfig expected = c;
        expected.startType = kStartAuto;
        return expected;
    }()));
    EXPECT_EQ(ChangeServiceStartType("svc", 9), kErrorInvalidParameter);
    EXPECT_EQ(ChangeServiceStartType("missing", kStartAuto), kErrorServiceDoesNotExist);
    c.name = "loop";
    c.dependencies = {"loop"};
    EXPECT_EQ(CreateService(c), kErrorInvalidParameter);
    c.dependencies = {"bad,name"};
    EXPECT_EQ(CreateService(c), kErrorInvalidParameter);
}

TEST_F(ScmTest, DependentsAreListedBeforeWhatTheyNeed)
{
    // top -> mid -> base, side -> base; other stands alone.
    auto make = [&](const std::string& name, std::vector<std::string> deps) {
        ServiceConfig c = Config(name);
        c.dependencies = std::move(deps);
        ASSERT_EQ(CreateService(c), 0u);
        started_.push_back(name);
    };
    make("base", {});
    make("mid", {"base"});
    make("top", {"mid", "other"});
    make("side", {"base"});
    make("other", {});
    std::vector<std::string> list;
    ASSERT_EQ(EnumDependentServices("base", false, &list), 0u);
    ASSERT_EQ(list.size(), 3u);
    auto at = [&](const std::string& n) { return std::find(list.begin(), list.end(), n) - list.begin(); };
    EXPECT_LT(at("top"), at("mid"));
    EXPECT_LT(at("side"), 3);
    EXPECT_EQ(at("other"), 3) << "a service top needs is no dependent of base";

    // Only running dependents when asked.
    ASSERT_EQ(EnumDependentServices("base", true, &list), 0u);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(StartService("mid"), 0u);
    ASSERT_TRUE(WaitForState("mid", kServiceRunning));
    ASSERT_EQ(EnumDependentServices("base", true, &list), 0u);
    EXPECT_EQ(list, std::vector<std::string> {"mid"});
    ServiceStatus status;
    ASSERT_EQ(ControlService("mid", kControlStop, &status), 0u);
    ASSERT_TRUE(WaitForState("mid", kServiceStopped));

    EXPECT_EQ(EnumDependentServices("missing", false, &list), kErrorServiceDoesNotExist);
}

TEST_F(ScmTest, RefusesNamesThatLeaveTheFolder)
{
    for (const char* bad : {"", "../x", "a/b", ".hidden", "with space", "semi;colon", "a\\b"}) {
        ServiceConfig c = Config("placeholder");
        c.name = bad;
        EXPECT_EQ(CreateService(c), kErrorInvalidName) << "name '" << bad << "'";
        EXPECT_EQ(StartService(bad), kErrorInvalidName) << "name '" << bad << "'";
    }
    ServiceConfig c = Config("svc");
    c.startType = 9;
    EXPECT_EQ(CreateService(c), kErrorInvalidParameter);
}

TEST_F(ScmTest, StartRunsDetachedAndAnswersControls)
{
    Install("svc");
    ASSERT_EQ(StartService("svc"), 0u);
    ServiceStatusProcess status;
    ASSERT_TRUE(WaitForState("svc", kServiceRunning, &status));
    EXPECT_EQ(status.controlsAccepted, kAcceptStop | kAcceptShutdown);
    ASSERT_GT(status.processId, 0);
    // Detached: another session, and not a child of ours.
    EXPECT_NE(getsid(status.processId), getsid(0));
    std::string stat = ReadFile("/proc/" + std::to_string(status.processId) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    pid_t ppid = 0;
    fields >> state >> ppid;
    EXPECT_NE(ppid, getpid());

    EXPECT_EQ(StartService("svc"), kErrorServiceAlreadyRunning);

    ServiceStatus answer;
    EXPECT_EQ(ControlService("svc", kControlInterrogate, &answer), 0u);
    EXPECT_EQ(answer.currentState, kServiceRunning);
    EXPECT_EQ(ControlService("svc", kControlPause, &answer), kErrorInvalidServiceControl);
    EXPECT_EQ(ControlService("svc", 77, &answer), kErrorInvalidServiceControl);

    uint32_t handlerResult = 0;
    ASSERT_EQ(SendDeviceEvent("svc", 0x8000, {0x01, 0xab, 0x00, 0xff}, &handlerResult), 0u);
    EXPECT_EQ(handlerResult, 0x55u);
    EXPECT_EQ(ReadFile(root_ + "/events.log"), "type=8000 payload=01ab00ff\n");
    EXPECT_EQ(
        SendDeviceEvent("svc", 0x8000, std::vector<uint8_t>(kMaxControlPayload + 1), nullptr), kErrorInvalidParameter);

    ASSERT_EQ(ControlService("svc", kControlStop, &answer), 0u);
    ASSERT_TRUE(WaitForState("svc", kServiceStopped, &status));
    EXPECT_EQ(status.win32ExitCode, 0u);
    EXPECT_EQ(status.processId, 0);
    EXPECT_EQ(ControlService("svc", kControlStop, &answer), kErrorServiceNotActive);
}

TEST_F(ScmTest, RestartRightAfterStopKeepsTheNewControlSocket)
{
    Install("svc");
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(StartService("svc"), 0u) << "round " << round;
        ASSERT_TRUE(WaitForState("svc", kServiceRunning));
        EXPECT_EQ(ControlService("svc", kControlInterrogate, nullptr), 0u) << "round " << round;
        ASSERT_EQ(ControlService("svc", kControlStop, nullptr), 0u);
        ServiceStatusProcess s;
        while (QueryServiceStatus("svc", &s) == 0 && s.currentState != kServiceStopped) { }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(StartService("svc"), 0u);
    ASSERT_TRUE(WaitForState("svc", kServiceRunning));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the previous process has gone
    EXPECT_EQ(ControlService("svc", kControlStop, nullptr), 0u);
    EXPECT_TRUE(WaitForState("svc", kServiceStopped));
}

TEST_F(ScmTest, ThePublicPartHoldsOnlyThePathAndTheNameAndGoesWithTheService)
{
    ServiceConfig config = Config("pub");
    config.displayName = "Public\nName";
    config.description = "not for everyone";
    ASSERT_EQ(CreateService(config), 0u);
    struct stat st { };
    ASSERT_EQ(stat(detail::PublicConfigPath("pub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    std::string text;
    ASSERT_EQ(detail::ReadWholeFile(detail::PublicConfigPath("pub"), &text), 0u);
    EXPECT_EQ(text.find("not for everyone"), std::string::npos) << text;

    // Without the root-only record (an unprivileged reader) the public part answers.
    ASSERT_EQ(::chmod(detail::ConfigPath("pub").c_str(), 0), 0);
    ServicePublicConfig seen;
    if (::geteuid() != 0) {
        ASSERT_EQ(QueryServicePublicConfig("pub", &seen), 0u);
        EXPECT_EQ(seen.binaryPath, config.binaryPath);
        EXPECT_EQ(seen.displayName, "Public\nName");
    }
    ASSERT_EQ(detail::ReadPublicConfig("pub", &seen), 0u);
    EXPECT_EQ(seen.name, "pub");
    EXPECT_EQ(seen.binaryPath, config.binaryPath);
    EXPECT_EQ(seen.displayName, "Public\nName");
    ::chmod(detail::ConfigPath("pub").c_str(), 0600);

    ASSERT_EQ(ChangeServiceStartType("pub", kStartAuto), 0u);
    EXPECT_TRUE(fs::exists(detail::PublicConfigPath("pub")));
    ASSERT_EQ(DeleteService("pub"), 0u);
    EXPECT_FALSE(fs::exists(detail::PublicConfigPath("pub")));
    EXPECT_EQ(QueryServicePublicConfig("pub", &seen), kErrorServiceDoesNotExist);
}

TEST_F(ScmTest, FilesAreOwnerOnlyExceptTheStatus)
{
    Install("svc");
    ASSERT_EQ(StartService("svc"), 0u);
    ASSERT_TRUE(WaitForState("svc", kServiceRunning));
    struct Case {
        std::string path;
        mode_t mode;
    } cases[] = {
        {detail::DatabaseDir(), 0711},
        {detail::ConfigPath("svc"), 0600},
        {detail::PublicConfigPath("svc"), 0644},
        {detail::StatusPath("svc"), 0644},
        {detail::SocketPath("svc"), 0600},
    };
    for (const auto& c : cases) {
        struct stat st { };
        ASSERT_EQ(stat(c.path.c_str(), &st), 0) << c.path;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
    }
    EXPECT_FALSE(fs::exists(detail::StartTokenPath("svc"))) << "the start token is used once";
    ASSERT_EQ(ControlService("svc", kControlStop, nullptr), 0u);
    ASSERT_TRUE(WaitForState("svc", kServiceStopped));
}

TEST_F(ScmTest, DeadProcessReadsAsStopped)
{
    Install("svc");
    ASSERT_EQ(StartService("svc"), 0u);
    ServiceStatusProcess status;
    ASSERT_TRUE(WaitForState("svc", kServiceRunning, &status));
    ASSERT_EQ(kill(status.processId, SIGKILL), 0);
    ASSERT_TRUE(WaitForState("svc", kServiceStopped, &status));
    EXPECT_EQ(status.win32ExitCode, kErrorProcessAborted);
    EXPECT_EQ(status.processId, 0);

    // A record naming a live pid whose start time differs (a reused pid).
    ServiceStatusProcess stale;
    stale.serviceType = kServiceWin32OwnProcess;
    stale.currentState = kServiceRunning;
    stale.processId = getpid();
    stale.processStartTime = *detail::ProcessStartTime(getpid()) + 1;
    ASSERT_EQ(detail::WriteStatus("svc", stale), 0u);
    ASSERT_EQ(QueryServiceStatus("svc", &status), 0u);
    EXPECT_EQ(status.currentState, kServiceStopped);
    EXPECT_EQ(status.win32ExitCode, kErrorProcessAborted);

    // Once restarted it runs again normally.
    ASSERT_EQ(StartService("svc"), 0u);
    ASSERT_TRUE(WaitForState("svc", kServiceRunning));
    ASSERT_EQ(ControlService("svc", kControlStop, nullptr), 0u);
    ASSERT_TRUE(WaitForState("svc", kServiceStopped));
}

TEST_F(ScmTest, AbortInHandlerAndBodyWithoutFinalReportEndStoppedWithError)
{
    Install("svc");
    ASSERT_EQ(StartService("svc"), 0u);
    ASSERT_TRUE(WaitForState("svc", kServiceRunning));
    EXPECT_NE(ControlService("svc", 201, nullptr), 0u);  // the process aborts
    ServiceStatusProcess status;
    ASSERT_TRUE(WaitForState("svc", kServiceStopped, &status));
    EXPECT_EQ(status.win32ExitCode, kErrorProcessAborted);

    setenv("KORVELAV_SCMTEST_MODE", "no-report", 1);
    ASSERT_EQ(StartService("svc"), 0u);
    ASSERT_TRUE(WaitForState("svc", kServiceRunning));
    ASSERT_EQ(ControlService("svc", kControlStop, nullptr), 0u);
    ASSERT_TRUE(WaitForState("svc", kServiceStopped, &status));
    EXPECT_EQ(status.win32ExitCode, kErrorProcessAborted);
}

TEST_F(ScmTest, StartFailures)
{
    ServiceConfig missing = Config("missing", root_ + "/no-such-program");
    ASSERT_EQ(CreateService(missing), 0u);
    EXPECT_EQ(StartService("missing"), kErrorFileNotFound);

    Install("early");
    setenv("KORVELAV_SCMTEST_MODE", "no-dispatch", 1);
    EXPECT_EQ(StartService("early"), kErrorProcessAborted);
    unsetenv("KORVELAV_SCMTEST_MODE");

    ServiceConfig disabled = Config("disabled");
    disabled.startType = kStartDisabled;
    ASSERT_EQ(CreateService(disabled), 0u);
    EXPECT_EQ(StartService("disabled"), kErrorServiceDisabled);

    ServiceConfig relative = Config("relative");
    relative.binaryPath = "scm_test_service relative";
    ASSERT_EQ(CreateService(relative), 0u);
    EXPECT_EQ(StartService("relative"), kErrorInvalidParameter);
}

TEST_F(ScmTest, DispatcherNeedsTheStartToken)
{
    ASSERT_EQ(CreateService(Config("svc")), 0u);
    bool ran = false;
    auto body = [&](int, char**) { ran = true; };
    unsetenv(detail::kStartTokenEnv);
    EXPECT_EQ(RunServiceDispatcher("svc", body), kErrorFailedServiceControllerConnect);
    // A made-up token is refused as well.
    setenv(detail::kStartTokenEnv, "0123456789abcdef0123456789abcdef", 1);
    setenv(detail::kStartFdEnv, "1", 1);
    EXPECT_EQ(RunServiceDispatcher("svc", body), kErrorFailedServiceControllerConnect);
    EXPECT_EQ(getenv(detail::kStartTokenEnv), nullptr) << "the token is taken out of the environment";
    EXPECT_FALSE(ran);
    uint32_t error = 0;
    EXPECT_EQ(RegisterServiceCtrlHandler(
                  "svc", [](uint32_t, uint32_t, void*, size_t) { return 0u; }, &error),
        nullptr);
    EXPECT_EQ(error, kErrorServiceNotInExe);
    EXPECT_EQ(SetServiceStatus(nullptr, ServiceStatus {}), kErrorInvalidHandle);
}

TEST_F(ScmTest, DeleteOfRunningServiceTakesEffectWhenItStops)
{
    Install("svc");
    ASSERT_EQ(StartService("svc"), 0u);
    ASSERT_TRUE(WaitForState("svc", kServiceRunning));
    EXPECT_EQ(DeleteService("svc"), 0u);
    EXPECT_EQ(DeleteService("svc"), kErrorServiceMarkedForDelete);
    EXPECT_EQ(CreateService(Config("svc")), kErrorServiceMarkedForDelete);
    EXPECT_EQ(OpenService("svc"), 0u);
    ASSERT_EQ(ControlService("svc", kControlStop, nullptr), 0u);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (OpenService("svc") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(OpenService("svc"), kErrorServiceDoesNotExist);
    EXPECT_EQ(CreateService(Config("svc")), 0u);
}

// Runs ControlService as uid 65534 in a child; returns its result.
uint32_t ControlAsNobody(const std::string& name)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0xFFFFFFFF;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        uint32_t result = 0xFFFFFFFE;
        if (setgid(65534) == 0 && setuid(65534) == 0)
            result = ControlService(name, kControlStop, nullptr);
        ssize_t n = write(fds[1], &result, sizeof result);
        _exit(n == sizeof result ? 0 : 1);
    }
    close(fds[1]);
    uint32_t result = 0xFFFFFFFF;
    if (read(fds[0], &result, sizeof result) != sizeof result)
        result = 0xFFFFFFFF;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return result;
}

TEST_F(ScmTest, ClientOfAnotherUidCannotSendAControl)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client under another uid";
    Install("svc");
    ASSERT_EQ(StartService("svc"), 0u);
    ASSERT_TRUE(WaitForState("svc", kServiceRunning));

    // As laid out, the socket is out of reach.
    EXPECT_EQ(ControlAsNobody("svc"), kErrorAccessDenied);

    // Opened up on purpose, the service itself still refuses the peer.
    for (const std::string& dir : {root_, root_ + "/run", root_ + "/run/korvelav"})
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0) << dir;
    ASSERT_EQ(chmod(detail::SocketPath("svc").c_str(), 0666), 0);
    EXPECT_EQ(ControlAsNobody("svc"), kErrorAccessDenied);

    ServiceStatusProcess status;
    ASSERT_EQ(QueryServiceStatus("svc", &status), 0u);
    EXPECT_EQ(status.currentState, kServiceRunning) << "the refused stop must not reach the service";
    ASSERT_EQ(ControlService("svc", kControlStop, nullptr), 0u);
    ASSERT_TRUE(WaitForState("svc", kServiceStopped));
}

TEST(ScmRecords, StatusRoundTripAndRejectsDamage)
{
    ServiceStatusProcess s;
    s.serviceType = kServiceWin32OwnProcess;
    s.currentState = kServiceStopPending;
    s.controlsAccepted = 5;
    s.win32ExitCode = kErrorServiceSpecificError;
    s.serviceSpecificExitCode = 0xFFFFFFFF;
    s.checkPoint = 7;
    s.waitHint = 5000;
    s.processId = 1234;
    s.processStartTime = 987654321012ull;
    ServiceStatusProcess back;
    ASSERT_TRUE(detail::ParseStatus(detail::SerializeStatus(s), &back));
    EXPECT_EQ(back.serviceSpecificExitCode, 0xFFFFFFFFu);
    EXPECT_EQ(back.checkPoint, 7u);
    EXPECT_EQ(back.processStartTime, 987654321012ull);

    std::string text = detail::SerializeStatus(s);
    EXPECT_FALSE(detail::ParseStatus(text.substr(0, text.size() / 2), &back)) << "truncated";
    std::string badState = text;
    badState.replace(badState.find("state=3"), 7, "state=9");
    EXPECT_FALSE(detail::ParseStatus(badState, &back));
    std::string negative = text;
    negative.replace(negative.find("pid=1234"), 8, "pid=-5");
    EXPECT_FALSE(detail::ParseStatus(negative, &back));
}

TEST(ScmSystemd, UnitRunsTheSwitchesAndKeepsSettingsOnTheirLines)
{
    ServiceConfig c;
    c.name = "svc";
    c.displayName = "Name 100%\nExecStart=/bin/evil";
    c.binaryPath = "\"/opt/korvelav/my prog\"";
    c.startType = kStartAuto;
    EXPECT_EQ(detail::SystemdUnitText(c),
        "[Unit]\nDescription=Name 100%% ExecStart=/bin/evil\n\n"
        "[Service]\nType=oneshot\nRemainAfterExit=yes\n"
        "ExecStart=\"/opt/korvelav/my prog\" /start\nExecStop=\"/opt/korvelav/my prog\" /stop\n\n"
        "[Install]\nWantedBy=multi-user.target\n");
    // Never outside the real root.
    setenv("KORVELAV_ROOT", "/tmp", 1);
    EXPECT_FALSE(SystemdAvailable());
    EXPECT_EQ(WriteSystemdUnit(c), 0u);
    unsetenv("KORVELAV_ROOT");
}

}  // namespace
