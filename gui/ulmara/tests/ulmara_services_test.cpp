// The program with the real services: ovrcorp and ovraux run with /debug in a temporary machine
// root; the program's three proxies connect, and its "/scan" of a folder becomes a core task that
// finds the test file in it; the program's update client runs an update on the user's request event
// and follows it through the auxiliary service's events.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "common/testing/testkit.h"
#include "engine/tests/testkit.h"
#include "gui/connections/RpcProxy.h"
#include "gui/shell/UpdateRequests.h"
#include "gui/ulmara/tests/program_run.h"
#include "ovrcorp/settings/Settings.h"
#include "platform/events/named_event.h"
#include "platform/registry/registry.h"

namespace {

using namespace KorvelAV;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvelav::testing::Eventually;
using ulmaratest::ProgramRun;

// Waits until the core service answers and the auxiliary service has made its pipe.
void WaitForServices(korvelav::testing::TempRoot& root, KorvelAV::Gui::CRpcProxy& proxy)
{
    ASSERT_TRUE(Eventually(
        [&] {
            proxy.TryConnect();
            return proxy.IsConnected();
        },
        90s, 20ms));
    ASSERT_TRUE(Eventually(
        [&] { return fs::exists(root.runtime() / "KorvelAV-Aux-CE897A7D-C088-436e-BA58-2BFCCB13EC4F"); }, 90s, 20ms));
}

TEST(UlmaraWithServices, TheProxiesConnectAndAScanArgumentFindsTheTestFile)
{
    korvelav::testing::TempRoot root("uls");
    testkit::MakeBasesFolder(root.path() / "opt/korvelav/Bases/base-1", testkit::EicarSignature());
    // The on-access monitor would check the opens of every other test on this machine.
    fs::create_directories(root.data());
    CSettings(CSettings::DefaultDatabasePath()).SetOption(15, "0");
    const fs::path folder = root.path() / "scan";
    fs::create_directories(folder / "deep");
    testkit::WriteFile((folder / "deep/eicar.com").string(), testkit::Eicar());
    testkit::WriteFile((folder / "clean.txt").string(), "nothing here\n");

    ProgramRun core(root.path(), {"/debug"}, OVRCORP_PATH);
    ProgramRun aux(root.path(), {"/debug"}, OVRAUX_PATH);
    KorvelAV::Gui::CRpcProxy proxy;
    ASSERT_NO_FATAL_FAILURE(WaitForServices(root, proxy));

    ProgramRun ulmara(root.path(), {"/scan", folder.string(), "/auto"});
    const std::regex started("Scan request of kind 2 started task ([0-9]+)");
    std::smatch match;
    std::string log;
    ASSERT_TRUE(Eventually(
        [&] {
            log = ulmaratest::ReadLog(root.path());
            return std::regex_search(log, match, started);
        },
        90s, 20ms))
        << log;
    EXPECT_NE(log.find("Connections: core 1, auxiliary 1, firewall 1"), std::string::npos) << log;
    const std::int64_t task = std::stoll(match[1]);
    ASSERT_GT(task, 0) << log;

    ASSERT_TRUE(Eventually(
        [&] {
            CollectionDelta delta;
            proxy.GetCollectionDelta(delta, task, 0);
            return !delta.changeList.empty();
        },
        60s, 20ms));
    CollectionDelta delta;
    proxy.GetCollectionDelta(delta, task, 0);
    ASSERT_EQ(delta.changeList.size(), 1u);
    ThreatEntry entry;
    proxy.GetThreatEntry(entry, task, delta.changeList.begin()->first);
    EXPECT_EQ(entry.path, (folder / "deep/eicar.com").string());
    EXPECT_EQ(entry.name, "EICAR-Test-File");

    ulmara.Signal(SIGTERM);
    EXPECT_EQ(ulmara.Wait(), 0) << ulmaratest::ReadLog(root.path());
    aux.Signal(SIGINT);
    EXPECT_EQ(aux.Wait(std::chrono::seconds(60)), 0);
    core.Signal(SIGINT);
    EXPECT_EQ(core.Wait(std::chrono::seconds(60)), 0);
}

// The program's own update manager: started with the program, it takes the user's bases-update
// event (what the updates page's link sets), has the auxiliary service run the update, receives
// that run's events through the interface server, and is joined when the program ends.
TEST(UlmaraWithServices, TheUpdateClientRunsAnUpdateAndHearsTheAuxiliaryService)
{
    using Platform::Registry::Hive;
    using Platform::Registry::RegistryKey;
    korvelav::testing::TempRoot root("ulu");
    testkit::MakeBasesFolder(root.path() / "opt/korvelav/Bases/base-1", testkit::EicarSignature());
    fs::create_directories(root.data());
    CSettings(CSettings::DefaultDatabasePath()).SetOption(15, "0");
    const char* product = "Software\\Ulmara Devive";
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, product));
    // The manager's and the client queue's lines are debug lines.
    ASSERT_TRUE(RegistryKey::WriteDword(Hive::LocalMachine, product, "EnableFullLog", 1));
    // Nothing listens on the discard port: the run fails at once instead of waiting on a name.
    ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, product, "UpdateServer", "http://127.0.0.1:9/"));

    ProgramRun core(root.path(), {"/debug"}, OVRCORP_PATH);
    ProgramRun aux(root.path(), {"/debug"}, OVRAUX_PATH);
    KorvelAV::Gui::CRpcProxy proxy;
    ASSERT_NO_FATAL_FAILURE(WaitForServices(root, proxy));

    ProgramRun ulmara(root.path(), {"/auto"});
    std::string log;
    const auto logged = [&](const std::string& line) {
        return Eventually(
            [&] {
                log = ulmaratest::ReadLog(root.path());
                return log.find(line) != std::string::npos;
            },
            90s, 20ms);
    };
    ASSERT_TRUE(logged("Start-up complete")) << log;
    ASSERT_TRUE(logged("Starting UpdateManager")) << log;
    EXPECT_NE(log.find("Connections: core 1, auxiliary 1, firewall 1"), std::string::npos) << log;

    // The manager holds the user's event; setting it from here is what the page's link does.
    ASSERT_TRUE(Eventually(
        [] { return Platform::Events::NamedEvent::Exists(Shell::kUpdateBasesEvent, Platform::Events::Scope::User); },
        30s, 20ms));
    const auto event = Platform::Events::NamedEvent::Open(Shell::kUpdateBasesEvent, Platform::Events::Scope::User);
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(event->Set());
    ASSERT_TRUE(logged("[CIMClientQueue::RunTask] Run updater core")) << log;
    const std::size_t run = log.find("[CIMClientQueue::RunTask] Run updater core");
    // The auxiliary service reports the run's end to the program's interface server.
    const std::regex ended("CIMClientQueue::On(FinishUpdate|Failed|ExecuteError|UpToDate)\\(");
    ASSERT_TRUE(Eventually(
        [&] {
            log = ulmaratest::ReadLog(root.path());
            return std::regex_search(log.substr(run), ended);
        },
        120s, 20ms))
        << log;
    EXPECT_EQ(log.find("Auxiliary service unreachable"), std::string::npos) << log;

    ulmara.Signal(SIGTERM);
    EXPECT_EQ(ulmara.Wait(), 0);
    log = ulmaratest::ReadLog(root.path());
    EXPECT_NE(log.find("CBaseUpdate::~CBaseUpdate finished"), std::string::npos) << log;
    aux.Signal(SIGINT);
    EXPECT_EQ(aux.Wait(std::chrono::seconds(60)), 0);
    core.Signal(SIGINT);
    EXPECT_EQ(core.Wait(std::chrono::seconds(60)), 0);
}

}  // namespace
