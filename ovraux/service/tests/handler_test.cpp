// The aux request handler's own work, called as the pipe's callers would: downloads, the
// customer message, the internet check, power, autorun, the outside tools, delayed commands.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>

#include "common/access/MachineSwitch.h"
#include "common/testing/logcapture.h"
#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "ovraux/launcher/tests/FakeLogin.h"
#include "ovraux/net/tests/LoopbackFixture.h"
#include "ovraux/Rpc/AuxRpcHandler.h"
#include "ovraux/service/Power.h"
#include "platform/registry/registry.h"
#include "platform/scm/service_control.h"

namespace {

namespace fs = std::filesystem;
using aux_test::PyFixture;
using aux_test::RecordLines;
using KorvelAV::Contract::PeerCredentials;
using KorvelAV::Contract::ScopedCurrentPeer;
using korvelav::testing::Eventually;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

constexpr uid_t kNobody = 65534;

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program that appends its arguments, one line per start, to <folder>/<name>.calls.
fs::path WriteRecorderScript(const fs::path& folder, const std::string& name)
{
    const fs::path script = folder / name;
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> \"" << (folder / (name + ".calls")).string() << "\"\n";
    fs::permissions(script, fs::perms(0755));
    return script;
}

class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        RegistryKey::CreateKey(Hive::LocalMachine, AuxNet::kNetworkKey);
        components_->programFolder = (root_.path() / "program").string();
        fs::create_directories(components_->programFolder);
        fs::permissions(root_.path(), fs::perms(0755));
    }
    void TearDown() override
    {
        ::unsetenv("XDG_CONFIG_HOME");
        AuxPower::SetActiveLoginSourceForTesting(nullptr);
    }

    void SetNet(const char* name, const std::string& value)
    {
        ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, AuxNet::kNetworkKey, name, value));
    }

    // Calls as the peer uid/gid would over the pipe.
    template <class F>
    auto As(uid_t uid, F&& call)
    {
        PeerCredentials peer {uid, uid, 0};
        ScopedCurrentPeer current(&peer);
        return call();
    }

    // Downloads and waits for the counter to leave 0 and the running download to end.
    std::int32_t Download(const std::string& url, const fs::path& path, uid_t uid = 0)
    {
        As(uid, [&] {
            handler_.DownloadFile(url, path.string());
            return 0;
        });
        EXPECT_TRUE(Eventually([&] { return !components_->downloader->Busy(); }, std::chrono::seconds(60)));
        return As(uid, [&] { return handler_.GetDownloadedSize(); });
    }

    korvelav::testing::TempRoot root_ {"kva"};
    fs::path record_ = root_.path() / "server.jsonl";
    std::shared_ptr<AuxComponents> components_ = std::make_shared<AuxComponents>();
    AuxRpcHandler handler_ {components_};
};

TEST_F(HandlerTest, DownloadCounterEndsAtTheSizeOrAtMinusOneWithNoFileLeft)
{
    aux_test::TestCa ca(root_.path());
    PyFixture http({"server", record_.string()});
    PyFixture https({"server", record_.string(), ca.serverCert.string(), ca.serverKey.string()});
    PyFixture rogue({"server", record_.string(), ca.rogueCert.string(), ca.rogueKey.string()});
    SetNet("CAFile", ca.caCert.string());
    const fs::path folder = root_.path() / "downloads";
    fs::create_directories(folder);
    EXPECT_EQ(handler_.GetDownloadedSize(), 0) << "before any download";

    struct Case {
        const char* what;
        std::string url;
        fs::path path;
        std::int32_t counter;
    };
    const Case cases[] = {
        {"http", http.url("http", "/bytes/300000"), folder / "http.bin", 300000},
        {"https with the test CA", https.url("https", "/bytes/4096"), folder / "https.bin", 4096},
        {"a certificate the CA did not sign", rogue.url("https", "/bytes/4096"), folder / "rogue.bin", -1},
        {"404", http.url("http", "/missing"), folder / "missing.bin", -1},
        {"unwritable path", http.url("http", "/bytes/10"), folder / "no-folder" / "x.bin", -1},
        {"server drops the connection", http.url("http", "/drop/100000"), folder / "dropped.bin", -1},
        {"a folder as the path", http.url("http", "/bytes/10"), folder, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Download(c.url, c.path), c.counter);
        if (c.counter >= 0) {
            EXPECT_EQ(fs::file_size(c.path), static_cast<std::uintmax_t>(c.counter));
        } else if (c.path != folder) {
            EXPECT_FALSE(fs::exists(c.path));
        }
    }
    // Nothing half-written stays behind, and the rogue server got no plain retry.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_TRUE(entry.path().filename() == "http.bin" || entry.path().filename() == "https.bin") << entry.path();
    EXPECT_EQ(ReadAll(folder / "http.bin").substr(0, 3), std::string("\x00\x01\x02", 3));
    for (const std::string& line : RecordLines(record_))
        EXPECT_NE(line.find("\"version\": \"HTTP/1.0\""), std::string::npos) << line;
}

TEST_F(HandlerTest, EachCallerReadsTheCounterOfItsOwnLastDownload)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act for another uid";
    PyFixture http({"server", record_.string()});
    const fs::path folder = root_.path() / "downloads";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0777));
    EXPECT_EQ(Download(http.url("http", "/bytes/3000"), folder / "a.bin", 1001), 3000);
    EXPECT_EQ(Download(http.url("http", "/missing"), folder / "b.bin", 1002), -1);
    EXPECT_EQ(As(1001, [&] { return handler_.GetDownloadedSize(); }), 3000) << "another caller's failure";
    EXPECT_EQ(As(1003, [&] { return handler_.GetDownloadedSize(); }), 0) << "a caller that never downloaded";
    EXPECT_EQ(Download(http.url("http", "/bytes/70"), folder / "c.bin", 1002), 70);
    EXPECT_EQ(As(1001, [&] { return handler_.GetDownloadedSize(); }), 3000);
}

TEST_F(HandlerTest, ADownloadWritesOnlyWhereItsCallerCould)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act for another uid";
    PyFixture http({"server", record_.string()});
    const fs::path closed = root_.path() / "root-only";
    const fs::path open = root_.path() / "shared";
    fs::create_directories(closed);
    fs::create_directories(open);
    fs::permissions(closed, fs::perms(0755));
    fs::permissions(open, fs::perms(0777));
    std::ofstream(closed / "existing.bin") << "keep";

    EXPECT_EQ(Download(http.url("http", "/bytes/64"), closed / "new.bin", kNobody), -1);
    EXPECT_FALSE(fs::exists(closed / "new.bin"));
    EXPECT_EQ(Download(http.url("http", "/bytes/64"), closed / "existing.bin", kNobody), -1);
    EXPECT_EQ(ReadAll(closed / "existing.bin"), "keep");

    EXPECT_EQ(Download(http.url("http", "/bytes/64"), open / "mine.bin", kNobody), 64);
    struct stat st { };
    ASSERT_EQ(::stat((open / "mine.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
}

TEST_F(HandlerTest, CustomerMessageIsPostedAsAFormInOrder)
{
    PyFixture server({"server", record_.string()});
    SetNet("StatServer", server.url("http", ""));
    KorvelAV::CustomerSupportInfo info;
    info.FirstName = "Ada";
    info.LastName = "Lovelace";
    info.Email = "ada@example.org";
    info.Description = "line one\r\nline two; $(not a command)";
    info.ProductId = -2;
    EXPECT_TRUE(handler_.SendCustomerInfo(info));
    const auto lines = RecordLines(record_);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"path\": \"/pmail/\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"version\": \"HTTP/1.0\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"fields\": [[\"firstname\", \"Ada\"], [\"lastname\", \"Lovelace\"], "
                            "[\"email\", \"ada@example.org\"], "
                            "[\"description\", \"line one\\r\\nline two; $(not a command)\"], "
                            "[\"productid\", \"4294967294\"]]"),
        std::string::npos)
        << lines[0];

    SetNet("StatServer", server.url("http", "/status/500#"));
    EXPECT_FALSE(handler_.SendCustomerInfo(info)) << "an error answer is no delivery";
    server.Stop();
    SetNet("StatServer", server.url("http", ""));
    EXPECT_FALSE(handler_.SendCustomerInfo(info));
}

TEST_F(HandlerTest, InternetIsThereWhenOneProbeShowsItsTitle)
{
    PyFixture server({"server", record_.string()});
    const std::string dead = "http://127.0.0.1:9/";
    struct Case {
        const char* what;
        std::string site, vendor, search;
        std::int32_t result;
    };
    const Case cases[] = {
        {"none answers", dead, dead + "v", dead + "s", 0},
        {"only the vendor", dead, server.url("http", "/page/%3Ctitle%3EMicrosoft%20Corporation%3C/title%3E"),
            dead + "s", 1},
        {"only the maker", server.url("http", "/page/%3Ctitle%3EUlmara%20home"), dead, dead + "s", 1},
        {"answers with another title", server.url("http", "/page/%3Ctitle%3EGoogle%3C/title%3E"),
            server.url("http", "/page/nothing"), dead, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetNet("ProbeSite", c.site);
        SetNet("ProbeVendor", c.vendor);
        SetNet("ProbeSearch", c.search);
        EXPECT_EQ(handler_.CheckInternetConnection(), c.result);
    }
}

TEST_F(HandlerTest, PowerActionsReachTheProgramOnlyForAllowedCallers)
{
    const fs::path program = WriteRecorderScript(root_.path() / "program", "power");
    RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive");
    RegistryKey::WriteString(Hive::LocalMachine, "Software\\Ulmara Devive", "PowerProgram", program.string());
    const fs::path calls = root_.path() / "program" / "power.calls";
    struct Case {
        const char* what;
        uid_t caller;
        std::optional<uid_t> activeLogin;
        bool allowed;
    };
    const Case cases[] = {
        {"root", 0, std::nullopt, true},
        {"nobody logged in", kNobody, std::nullopt, false},
        {"another user is at the machine", kNobody, 1000, false},
        {"the user at the machine", kNobody, kNobody, true},
    };
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AuxPower::SetActiveLoginSourceForTesting([&] { return c.activeLogin; });
        EXPECT_EQ(As(c.caller, [&] { return handler_.ShutdowsSystem(); }), c.allowed);
        EXPECT_EQ(As(c.caller, [&] { return handler_.RebootSystem(); }), c.allowed);
        if (c.allowed)
            expected += "poweroff\nreboot\n";
        EXPECT_EQ(ReadAll(calls), expected);
    }
    // Outside a call nobody is asking.
    EXPECT_FALSE(handler_.ShutdowsSystem());
}

TEST_F(HandlerTest, MachineWideSwitchesAreRefusedToMembersOtherThanTheUserAtTheMachine)
{
    // Each switch is refused before it does anything: no service is touched, no tool started.
    const fs::path folder = root_.path() / "switch-tools";
    fs::create_directories(folder);
    components_->programFolder = folder.string();
    WriteRecorderScript(folder, "Pelbin");
    struct Switch {
        const char* name;
        std::function<void()> call;
    };
    const Switch switches[] = {
        {"StopAvKernelService", [&] { handler_.StopAvKernelService(); }},
        {"StartAvKernelService", [&] { handler_.StartAvKernelService(); }},
        {"StopAvFirewallService", [&] { handler_.StopAvFirewallService(); }},
        {"StartAvFirewallService", [&] { handler_.StartAvFirewallService(); }},
        {"AutoRunEnable", [&] { handler_.AutoRunEnable(false); }},
        {"StartRepair", [&] { handler_.StartRepair(0); }},
    };
    korvelav::testing::LogCapture log("rpc");
    RpcAccess::ForgetLoggedRefusalsForTesting();
    for (const std::optional<uid_t> active : {std::optional<uid_t>(), std::optional<uid_t>(1000)}) {
        AuxPower::SetActiveLoginSourceForTesting([active] { return active; });
        for (const Switch& s : switches) {
            SCOPED_TRACE(s.name);
            try {
                As(kNobody, [&] {
                    s.call();
                    return 0;
                });
                ADD_FAILURE() << "not refused";
            } catch (const KorvelAV::OperationFailed& e) {
                EXPECT_EQ(e.description,
                    std::string("Access denied: ") + s.name
                        + " belongs to root and the user of the active local login");
            }
        }
    }
    int refusals = 0;
    for (const auto& line : log.Lines())
        refusals += line.find("to uid 65534") != std::string::npos;
    EXPECT_EQ(refusals, 1) << "one refusal line per caller and minute";
    EXPECT_FALSE(fs::exists(folder / "Pelbin.calls"));

    // The user at the machine starts the repair tool.
    AuxPower::SetActiveLoginSourceForTesting([] { return std::optional<uid_t>(kNobody); });
    EXPECT_TRUE(As(kNobody, [&] { return handler_.StartRepair(0); }));
    EXPECT_TRUE(Eventually([&] { return ReadAll(folder / "Pelbin.calls") == "-r\n"; }));
}

TEST_F(HandlerTest, AutoRunEntryAndCoreStartType)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the service database is root's";
    Platform::Scm::ServiceConfig config;
    config.name = "UlmaraAVCoreSvc";
    config.displayName = "core";
    config.binaryPath = "\"/opt/kv/ovrcorp\"";
    ASSERT_EQ(Platform::Scm::CreateService(config), 0u);
    auto startType = [] {
        Platform::Scm::ServiceConfig now;
        EXPECT_EQ(Platform::Scm::QueryServiceConfig("UlmaraAVCoreSvc", &now), 0u);
        return now.startType;
    };
    auto value = [](Hive hive) {
        std::string text;
        return RegistryKey::ReadString(hive, kRunKey, kRunValue, text) ? std::optional<std::string>(text)
                                                                       : std::nullopt;
    };
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::CurrentUser, kRunKey));
    RegistryKey::WriteString(Hive::CurrentUser, kRunKey, kRunValue, "old");

    handler_.AutoRunEnable(true);
    EXPECT_EQ(value(Hive::LocalMachine), std::optional<std::string>("/opt/kv/ulmara /min"));
    EXPECT_EQ(value(Hive::CurrentUser), std::nullopt);
    EXPECT_EQ(startType(), Platform::Scm::kStartAuto);

    RegistryKey::WriteString(Hive::CurrentUser, kRunKey, kRunValue, "old");
    handler_.AutoRunEnable(false);
    EXPECT_EQ(value(Hive::LocalMachine), std::nullopt);
    EXPECT_EQ(value(Hive::CurrentUser), std::nullopt);
    EXPECT_EQ(startType(), Platform::Scm::kStartDemand);
}

TEST_F(HandlerTest, OutsideToolsStartWithTheirArgumentsAndMissingOnesAreNoError)
{
    EXPECT_TRUE(handler_.StartRepair(7)) << "with the tool missing";
    // Another folder: the start above may still be on its way to the missing tool.
    const fs::path folder = root_.path() / "tools";
    fs::create_directories(folder);
    components_->programFolder = folder.string();
    WriteRecorderScript(folder, "Pelbin");
    WriteRecorderScript(folder, "Lomrix");
    EXPECT_TRUE(handler_.StartRepair(0));
    handler_.StartUpdate("-x", true, false);
    EXPECT_TRUE(Eventually([&] { return ReadAll(folder / "Pelbin.calls") == "-r\n"; }));
    EXPECT_TRUE(Eventually([&] { return ReadAll(folder / "Lomrix.calls") == "--send\n"; }));
}

TEST_F(HandlerTest, OnlyTheInterfaceProgramRegisters)
{
    EXPECT_FALSE(As(0, [&] { return handler_.RegisterConnection(static_cast<KorvelAV::RpcServers>(2), "x"); }));
    // Type 3 without a GUI connection of a running server: nothing to register with.
    EXPECT_FALSE(As(0, [&] { return handler_.RegisterConnection(KorvelAV::RPC_SERVER_GUI, "x"); }));
}

TEST_F(HandlerTest, ADelayedCommandRunsAsItsCallerInTheCallersLogin)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start programs as another user";
    const fs::path out = root_.path() / "out";
    fs::create_directories(out);
    fs::permissions(out, fs::perms(0777));
    const fs::path record = out / "record.txt";
    const std::vector<std::string> environment {"KV_RECORD=" + record.string(), "LOGIN_MARK=x", "PATH=/usr/bin:/bin"};
    aux_test::FakeLogin login(root_.path() / "shell", kNobody, environment);

    // Outside a call nobody asked: nothing is kept.
    handler_.ExecuteDelayed(LAUNCH_RECORDER, 0);
    EXPECT_EQ(components_->delayedExecutor->PendingCount(), 0u);

    As(kNobody, [&] {
        handler_.ExecuteDelayed(std::string(LAUNCH_RECORDER) + " a;b \"$(id)\" 'q r'", 1);
        return 0;
    });
    ASSERT_TRUE(Eventually([&] { return fs::exists(record); }, std::chrono::seconds(30)));
    const auto lines = aux_test::ReadRecord(record);
    EXPECT_EQ(aux_test::RecordValues(lines, "uid"), std::vector<std::string> {"65534 65534"});
    EXPECT_EQ(aux_test::RecordValues(lines, "groups"), std::vector<std::string> {"65534"});
    EXPECT_EQ(aux_test::RecordValues(lines, "env"), environment);
    EXPECT_EQ(
        aux_test::RecordValues(lines, "arg"), (std::vector<std::string> {LAUNCH_RECORDER, "a;b", "$(id)", "'q", "r'"}));
}

TEST(DelayedExecutor, ACallersSameSecondReplacesItsOwnAndEarliestRunsFirstOneARound)
{
    std::atomic<std::int64_t> now {1000};
    std::mutex lock;
    std::vector<std::string> launched;
    CDelayedExecutor executor([&] { return now.load(); },
        [&](const DelayedCommand& command) {
            std::lock_guard guard(lock);
            launched.push_back(command.commandLine + " as " + std::to_string(command.caller.uid));
            return true;
        },
        std::chrono::milliseconds(5));
    RpcAccess::Caller alice;
    alice.uid = 1001;
    RpcAccess::Caller bob;
    bob.uid = 1002;
    executor.Add("late", 30, alice);
    executor.Add("first", 10, alice);
    executor.Add("gone", 20, alice);
    executor.Add("replaced", 20, alice);  // the caller's own command of that second: replaced
    executor.Add("second", 20, bob);  // another caller's of the same second: both stay
    EXPECT_EQ(executor.PendingCount(), 4u);
    now = 1025;
    ASSERT_TRUE(Eventually([&] { return executor.PendingCount() == 1; }));
    now = 1030;
    ASSERT_TRUE(Eventually([&] { return executor.PendingCount() == 0; }));
    executor.Add("negative", -5, bob);
    ASSERT_TRUE(Eventually([&] { return executor.PendingCount() == 0; }));
    std::lock_guard guard(lock);
    EXPECT_EQ(
        launched, (std::vector<std::string> {
            "first as 1001", "replaced as 1001", "second as 1002", "late as 1001", "negative as 1002"}));
}

TEST(DelayedExecutor, EachCallerIsBoundedInCommandsAndBytes)
{
    korvelav::testing::TempRoot root("kvd");
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive"));
    ASSERT_TRUE(RegistryKey::WriteDword(Hive::LocalMachine, "Software\\Ulmara Devive", "DelayedCommandsPerUser", 3));
    ASSERT_TRUE(RegistryKey::WriteDword(Hive::LocalMachine, "Software\\Ulmara Devive", "DelayedBytesPerUser", 100));
    std::atomic<std::int64_t> now {1000};
    std::atomic<int> launched {0};
    CDelayedExecutor executor([&] { return now.load(); },
        [&](const DelayedCommand&) {
            ++launched;
            return true;
        },
        std::chrono::milliseconds(5));
    RpcAccess::Caller alice;
    alice.uid = 1001;
    RpcAccess::Caller bob;
    bob.uid = 1002;
    struct Step {
        const char* what;
        RpcAccess::Caller caller;
        std::string command;
        int period;
        bool taken;
    };
    const std::vector<Step> steps {
        {"a first", alice, std::string(40, 'a'), 10, true},
        {"a second", alice, std::string(40, 'b'), 11, true},
        {"past the bytes", alice, std::string(21, 'c'), 12, false},
        {"its own second again, as large", alice, std::string(40, 'd'), 11, true},
        {"within the bytes", alice, std::string(20, 'e'), 12, true},
        {"past the count", alice, "f", 13, false},
        {"another caller has room of its own", bob, std::string(100, 'g'), 10, true},
        {"one byte past", bob, "h", 14, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(executor.Add(step.command, step.period, step.caller).empty(), step.taken);
    }
    EXPECT_EQ(executor.PendingCount(), 4u);
    EXPECT_EQ(executor.PendingBytes(alice.uid), 100u);
    // Commands that ran give their room back.
    now = 1020;
    ASSERT_TRUE(Eventually([&] { return executor.PendingCount() == 0; }));
    EXPECT_EQ(launched.load(), 4);
    EXPECT_EQ(executor.PendingBytes(alice.uid), 0u);
    EXPECT_TRUE(executor.Add(std::string(100, 'i'), 5, alice).empty());
}

TEST(DelayedExecutor, ACommandOfAUserWithoutALoginIsDropped)
{
    korvelav::testing::TempRoot root("kvd");
    RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive");
    RegistryKey::WriteString(Hive::LocalMachine, "Software\\Ulmara Devive", "UserShell", "kvnoshell");
    std::atomic<int> results {0};
    std::atomic<bool> launchedAny {false};
    CDelayedExecutor executor(
        CDelayedExecutor::SystemClock,
        [&](const DelayedCommand& command) {
            const bool ok = CDelayedExecutor::Launch(command);
            launchedAny = launchedAny || ok;
            ++results;
            return ok;
        },
        std::chrono::milliseconds(5));
    RpcAccess::Caller caller;
    caller.uid = 54321;
    caller.gid = 54321;
    caller.groups = {54321};
    executor.Add("/bin/true", 0, caller);
    ASSERT_TRUE(Eventually([&] { return results.load() == 1; }));
    EXPECT_FALSE(launchedAny.load());
    EXPECT_EQ(executor.PendingCount(), 0u);
}

}  // namespace
