// The ovraux program as an administrator meets it: its switches through the service-control layer,
// the service serving the aux pipe, and "/debug" in a console.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "ovraux/net/tests/LoopbackFixture.h"
#include "ovraux/service/AuxNames.h"
#include "ovraux/service/tests/PythonPeer.h"
#include "platform/events/named_event.h"
#include "platform/registry/registry.h"
#include "platform/scm/service_control.h"

namespace {

namespace fs = std::filesystem;
namespace Scm = Platform::Scm;
using korvelav::testing::Eventually;

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A running "ovraux" with its output in files.
struct Program {
    pid_t pid = -1;
    fs::path out, err;
};

class AuxProgramTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Scm::ServiceStatusProcess status;
        if (Scm::QueryServiceStatus(kAuxServiceName, &status) == 0 && status.processId > 0)
            ::kill(status.processId, SIGKILL);
    }

    Program Launch(std::vector<std::string> args)
    {
        static int runs = 0;
        Program p;
        p.out = root_.path() / ("out" + std::to_string(++runs));
        p.err = root_.path() / ("err" + std::to_string(runs));
        std::vector<std::string> words {OVRAUX_PATH};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        p.pid = ::fork();
        if (p.pid == 0) {
            ::dup2(::open(p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            ::dup2(::open(p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return p;
    }

    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    Result Finish(const Program& p, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        Result r;
        int status = 0;
        if (!Eventually([&] { return ::waitpid(p.pid, &status, WNOHANG) == p.pid; }, limit)) {
            ::kill(p.pid, SIGKILL);
            ::waitpid(p.pid, &status, 0);
            ADD_FAILURE() << "ovraux did not end";
            return r;
        }
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = Read(p.out);
        r.err = Read(p.err);
        return r;
    }

    Result Run(std::vector<std::string> args) { return Finish(Launch(std::move(args))); }

    std::string SocketPath() const { return (root_.runtime() / kAuxServicePipeName).string(); }

    std::uint32_t State()
    {
        Scm::ServiceStatusProcess status;
        return Scm::QueryServiceStatus(kAuxServiceName, &status) == 0 ? status.currentState : 0;
    }

    // What a python3-thrift client gets from the aux socket.
    std::vector<std::string> AskDefaults(std::optional<uid_t> uid = std::nullopt)
    {
        PythonPeer client("client", SocketPath(), uid);
        auto lines = client.ReadAll();
        lines.push_back("exit " + std::to_string(client.Wait()));
        return lines;
    }

    static const std::vector<std::string>& Defaults()
    {
        static const std::vector<std::string> lines {"RegisterConnection False", "IsUpdateRunning False",
            "GetUpdaterHistorySize 0", "GetSenderInfo 0 0 0 0 0", "GetPCID 0", "exit 0"};
        return lines;
    }

    korvelav::testing::TempRoot root_ {"kvp"};
};

TEST_F(AuxProgramTest, InstallStartServeStopUninstall)
{
    Result r = Run({"/install"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Scm::ServiceConfig config;
    ASSERT_EQ(Scm::QueryServiceConfig(kAuxServiceName, &config), 0u);
    EXPECT_EQ(config.displayName, "UlmaraAV Auxilary Service");
    EXPECT_EQ(config.description, "UlmaraAV Auxilary Service");
    EXPECT_EQ(config.startType, Scm::kStartAuto);
    EXPECT_EQ(config.binaryPath, std::string("\"") + OVRAUX_PATH + "\"");

    r = Run({"/start"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(State(), Scm::kServiceRunning);
    EXPECT_EQ(AskDefaults(), Defaults());

    r = Run({"/stop"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(State(), Scm::kServiceStopped);
    // The process may still be ending when it has reported stopped.
    EXPECT_TRUE(Eventually([&] { return !fs::exists(SocketPath()); })) << "the socket outlived the service";

    r = Run({"/uninstall"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Scm::OpenService(kAuxServiceName), Scm::kErrorServiceDoesNotExist);
    r = Run({"/uninstall"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out + r.err, "") << "removing a service that is not there is no error";
}

TEST_F(AuxProgramTest, StopIsNotHeldBackByARunningUpdate)
{
    // Another component holds new runs back: the update waits inside its engine.
    auto resume
        = Platform::Events::NamedEvent::Create("PResumeUpdaterEvent", Platform::Events::ResetKind::Manual, false);
    ASSERT_TRUE(resume);
    ASSERT_EQ(Run({"/install"}).exitCode, 0);
    ASSERT_EQ(Run({"/start"}).exitCode, 0);
    PythonPeer client("update", SocketPath());
    EXPECT_EQ(client.ReadLine(), "IsUpdateRunning True");
    EXPECT_EQ(client.Wait(), 0);

    const auto control = std::chrono::steady_clock::now();
    const Program stop = Launch({"/stop"});
    ASSERT_TRUE(Eventually([&] { return State() == Scm::kServiceStopped; }));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - control);
    RecordProperty("stop_with_update_ms", static_cast<int>(ms.count()));
    EXPECT_EQ(Finish(stop).exitCode, 0);
    // The update ends with the process, stopped.
    EXPECT_TRUE(Eventually([&] { return !fs::exists(SocketPath()); }));
    const fs::path log = root_.logs() / "update.log";
    EXPECT_TRUE(Eventually([&] {
        return Read(log).find("Engine is exiting with return code of 26.") != std::string::npos;
    })) << Read(log);
    EXPECT_EQ(Run({"/uninstall"}).exitCode, 0);
}

TEST_F(AuxProgramTest, SwitchesAndTheirFailures)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* err;
    };
    const Case cases[] = {
        {{"/INSTALL", "ignored"}, 0, ""},
        {{"/install"}, 255, "CreateServiceW failed [GetLastError() = 0x431]"},
        {{}, 255, "StartServiceCtrlDispatcherW failed [GetLastError() = 0x427]"},
        {{"/bogus"}, 255, "StartServiceCtrlDispatcherW failed [GetLastError() = 0x427]"},
        {{"/uninstall"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
        Result r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(AuxProgramTest, DebugServesUntilInterruptedAndStopsOnce)
{
    Program p = Launch({"/debug"});
    ASSERT_TRUE(Eventually([&] { return fs::exists(SocketPath()); }, std::chrono::seconds(30)));
    EXPECT_EQ(AskDefaults(), Defaults());

    const auto interrupted = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(p.pid, SIGINT), 0);
    Result r = Finish(p);
    const auto ms
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - interrupted);
    RecordProperty("stop_ms", static_cast<int>(ms.count()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Stopping UlmaraDORidSvc\n");
    EXPECT_EQ(State(), 0u) << "no status is reported in a console";
}

TEST_F(AuxProgramTest, APipeThatCannotBeServedFailsTheStart)
{
    Program first = Launch({"/debug"});
    ASSERT_TRUE(Eventually([&] { return fs::exists(SocketPath()); }, std::chrono::seconds(30)));
    Result second = Run({"/debug"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(Read(root_.logs() / "ovraux.log").find("TThreadPoolServer::serve() listen(): "), std::string::npos)
        << Read(root_.logs() / "ovraux.log");
    EXPECT_EQ(AskDefaults(), Defaults()) << "the first server still serves";
    ::kill(first.pid, SIGINT);
    EXPECT_EQ(Finish(first).exitCode, 0);
}

TEST_F(AuxProgramTest, ClientOutsideTheSocketPolicyIsRefusedAndLogged)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client under another uid";
    constexpr uid_t kNobody = 65534;
    Program p = Launch({"/debug"});
    ASSERT_TRUE(Eventually([&] { return fs::exists(SocketPath()); }, std::chrono::seconds(30)));
    // As the folder and socket modes stand, such a client cannot even reach the socket.
    auto lines = AskDefaults(kNobody);
    EXPECT_NE(lines.back(), "exit 0");
    // With both opened to everyone, the server itself turns it away.
    fs::permissions(root_.path(), fs::perms(0755));
    for (fs::path folder = root_.runtime(); folder != root_.path(); folder = folder.parent_path())
        fs::permissions(folder, fs::perms(0755));
    fs::permissions(SocketPath(), fs::perms(0666));
    lines = AskDefaults(kNobody);
    EXPECT_NE(lines.back(), "exit 0");
    EXPECT_TRUE(Eventually([&] {
        return Read(root_.logs() / "ovraux.log").find("refused a peer on " + SocketPath() + ": uid=65534")
            != std::string::npos;
    }));
    EXPECT_EQ(AskDefaults(), Defaults()) << "the service goes on for others";
    ::kill(p.pid, SIGINT);
    EXPECT_EQ(Finish(p).exitCode, 0);
}

TEST_F(AuxProgramTest, EveryMethodAnswersOverThePipe)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the service database is root's";
    using Platform::Registry::Hive;
    using Platform::Registry::RegistryKey;
    const char* kRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
    fs::create_directories(root_.path() / "opt" / "korvelav");  // the program folder, without tools
    const fs::path work = root_.path() / "work";
    fs::create_directories(work);

    // The core service: a test service under the core's name.
    Scm::ServiceConfig core;
    core.name = "UlmaraAVCoreSvc";
    core.displayName = core.name;
    core.binaryPath = std::string("\"") + SVCCTL_TEST_SERVICE + "\" UlmaraAVCoreSvc";
    core.startType = Scm::kStartAuto;
    ASSERT_EQ(Scm::CreateService(core), 0u);

    // Power goes to a recorder; the servers are loopback fixtures.
    const fs::path power = work / "power";
    std::ofstream(power) << "#!/bin/sh\necho \"$@\" >> \"" << (work / "power.calls").string() << "\"\n";
    fs::permissions(power, fs::perms(0755));
    aux_test::PyFixture server({"server", (work / "server.jsonl").string()});
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive\\Network"));
    RegistryKey::WriteString(Hive::LocalMachine, "Software\\Ulmara Devive", "PowerProgram", power.string());
    RegistryKey::WriteString(
        Hive::LocalMachine, "Software\\Ulmara Devive\\Network", "StatServer", server.url("http", ""));
    RegistryKey::WriteString(
        Hive::LocalMachine, "Software\\Ulmara Devive\\Network", "ProbeSite", "http://127.0.0.1:9/");
    RegistryKey::WriteString(
        Hive::LocalMachine, "Software\\Ulmara Devive\\Network", "ProbeVendor", "http://127.0.0.1:9/");
    RegistryKey::WriteString(Hive::LocalMachine, "Software\\Ulmara Devive\\Network", "ProbeSearch",
        server.url("http", "/page/%3Ctitle%3EGoogle%3C/title%3E"));
    // Both autorun values exist before.
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        ASSERT_TRUE(RegistryKey::CreateKey(hive, kRun));
        RegistryKey::WriteString(hive, kRun, "Ulmara Devive", "old");
    }
    // The interface program's receiver of the calling uid.
    const fs::path guiFolder = root_.path() / "run" / "user" / "0" / "korvelav";
    fs::create_directories(guiFolder);
    fs::permissions(guiFolder, fs::perms(0700));
    PythonPeer receiver("receiver", (guiFolder / kGuiPipeName).string());
    ASSERT_EQ(receiver.ReadLine(), std::optional<std::string>("ready"));

    Program p = Launch({"/debug"});
    ASSERT_TRUE(Eventually([&] { return fs::exists(SocketPath()); }, std::chrono::seconds(30)));
    PythonPeer client(
        "calls", SocketPath(), std::nullopt, {server.url("http", "/bytes/5000"), (work / "download.bin").string()});
    const std::vector<std::string> lines = client.ReadAll(std::chrono::seconds(120));
    EXPECT_EQ(client.Wait(), 0);
    const std::vector<std::string> expected {
        "RegisterConnection 2 False",
        "RegisterConnection 3 True",
        "StartAvKernelService True",
        "StopAvKernelService None",
        "StartAvFirewallService True",
        "StopAvFirewallService None",
        "StartUpdate None",
        "StopUpdate None",
        "ContinueUpdate None",
        "GetLastUpdateSize 0",
        "QueryUpdateStatus None",
        "IsUpdateRunning False",
        "RebootSystem True",
        "ShutdowsSystem True",
        "AutoRunEnable None",
        "StartRepair True",
        "ExecuteDelayed None",
        "AddVirusStat None",
        "DestroySender None",
        "StartSendingFile 1",
        "StartSendingFalse 2",
        "StopSending None",
        "GetSenderInfo (0, 3, 0, 0, 0)",
        "GetUpdaterHistoryEntry False",
        "GetUpdaterHistorySize 0",
        "SendCustomerInfo True",
        "CheckInternetConnection 1",
        "GetNextBanner None",
        "GetLastUpdateTime -1",
        "ReplyBanner None",
        "DownloadFile+GetDownloadedSize 5000",
        "GetPCID True",
    };
    EXPECT_EQ(lines, expected);
    ::kill(p.pid, SIGINT);
    EXPECT_EQ(Finish(p).exitCode, 0);

    EXPECT_EQ(Read(work / "power.calls"), "reboot\npoweroff\n");
    EXPECT_EQ(fs::file_size(work / "download.bin"), 5000u);
    std::string value;
    EXPECT_FALSE(RegistryKey::ReadString(Hive::LocalMachine, kRun, "Ulmara Devive", value));
    EXPECT_FALSE(RegistryKey::ReadString(Hive::CurrentUser, kRun, "Ulmara Devive", value));
    Scm::ServiceConfig now;
    ASSERT_EQ(Scm::QueryServiceConfig("UlmaraAVCoreSvc", &now), 0u);
    EXPECT_EQ(now.startType, Scm::kStartDemand);
    // Both starts reached the test service, and so did the stops.
    EXPECT_EQ(Read(root_.path() / "stops.log"), "UlmaraAVCoreSvc\nUlmaraAVCoreSvc\n");
    Scm::ServiceStatusProcess status;
    if (Scm::QueryServiceStatus("UlmaraAVCoreSvc", &status) == 0 && status.processId > 0)
        ::kill(status.processId, SIGKILL);
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
