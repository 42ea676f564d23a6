// The program with the real services: ovrcorp and ovraux run with /debug in a temporary machine
// root; the program's three proxies connect, and its "/scan" of a folder becomes a core task that
// finds the test file in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "common/testing/testkit.h"
#include "engine/tests/testkit.h"
#include "gui/connections/RpcProxy.h"
#include "gui/ulmara/tests/program_run.h"
#include "ovrcorp/settings/Settings.h"

namespace {

using namespace KorvelAV;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvelav::testing::Eventually;
using ulmaratest::ProgramRun;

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
    ASSERT_TRUE(Eventually(
        [&] {
            proxy.TryConnect();
            return proxy.IsConnected();
        },
        90s, 20ms));
    ASSERT_TRUE(Eventually(
        [&] { return fs::exists(root.runtime() / "KorvelAV-Aux-CE897A7D-C088-436e-BA58-2BFCCB13EC4F"); }, 90s, 20ms));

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
    EXPECT_EQ(ulmara.Wait(), 0);
    aux.Signal(SIGINT);
    EXPECT_EQ(aux.Wait(std::chrono::seconds(60)), 0);
    core.Signal(SIGINT);
    EXPECT_EQ(core.Wait(std::chrono::seconds(60)), 0);
}

}  // namespace
