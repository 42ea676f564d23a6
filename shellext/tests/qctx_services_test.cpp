// QCtx64 end to end: the real core and auxiliary services with /debug in a temporary machine root,
// the core installed through the service layer so that its program folder is known. QCtx64 first
// starts the interface program from that folder and hands it the paths once its mark exists, then
// hands paths to the running program; each hand-over is one custom scan that finds the test file.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "common/testing/testkit.h"
#include "engine/tests/testkit.h"
#include "contract/gen-cpp/KorvelAV_constants.h"
#include "gui/connections/RpcProxy.h"
#include "gui/ulmara/tests/program_run.h"
#include "ovrcorp/settings/Settings.h"
#include "platform/instance/instance.h"
#include "platform/registry/registry.h"

namespace {

using namespace KorvelAV;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvelav::testing::Eventually;
using ulmaratest::ProgramRun;

// The interface program QCtx64 started: the process of that program whose root is `root`.
pid_t FindProgram(const fs::path& program, const fs::path& root)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec) != program)
            continue;
        std::ifstream env(entry.path() / "environ");
        const std::string text((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
        if (text.find("KORVELAV_ROOT=" + root.string() + '\0') != std::string::npos)
            return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

std::vector<std::int64_t> StartedTasks(const fs::path& root)
{
    const std::string log = ulmaratest::ReadLog(root);
    const std::regex started("Scan request of kind 2 started task ([0-9]+)");
    std::vector<std::int64_t> tasks;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), started); it != std::sregex_iterator(); ++it)
        tasks.push_back(std::stoll((*it)[1]));
    return tasks;
}

std::vector<std::string> ThreatPaths(Gui::CRpcProxy& proxy, std::int64_t task)
{
    std::vector<std::string> paths;
    CollectionDelta delta;
    proxy.GetCollectionDelta(delta, task, 0);
    for (const auto& change : delta.changeList) {
        ThreatEntry entry;
        proxy.GetThreatEntry(entry, task, change.first);
        paths.push_back(entry.path);
    }
    return paths;
}

TEST(QCtxWithServices, StartsTheProgramThenHandsEachSelectionOverAsOneCustomScan)
{
    korvelav::testing::TempRoot root("qcs");
    testkit::MakeBasesFolder(root.path() / "opt/korvelav/Bases/base-1", testkit::EicarSignature());
    fs::create_directories(root.data());
    CSettings(CSettings::DefaultDatabasePath()).SetOption(15, "0");
    const fs::path a = root.path() / "a", b = root.path() / "b", c = root.path() / "c";
    for (const fs::path& p : {a, b, c})
        fs::create_directories(p);
    testkit::WriteFile((b / "eicar.com").string(), testkit::Eicar());
    testkit::WriteFile((a / "clean.txt").string(), "nothing here\n");

    // The scan entry finds the program folder through the core service's record, and the
    // interface program drops its core connection while that service reads stopped: the core is
    // installed and started through the service layer, in a private mount namespace as a
    // service start is everywhere in the tests.
    {
        ProgramRun install(root.path(), {"/install"}, OVRCORP_PATH);
        ASSERT_EQ(install.Wait(60s), 0);
    }
    // The installed core would divert the host's connections: this test has no network namespace.
    Platform::Registry::RegistryKey::DeleteValue(
        Platform::Registry::Hive::LocalMachine, "Software\\Ulmara Devive", "DivertTraffic");
    struct InstalledCore {
        fs::path root;
        ~InstalledCore()
        {
            ProgramRun stop(root, {"/stop"}, OVRCORP_PATH);
            stop.Wait(60s);
            ProgramRun uninstall(root, {"/uninstall"}, OVRCORP_PATH);
            uninstall.Wait(60s);
        }
    } installed {root.path()};
    {
        ProgramRun start(root.path(), {"--mount", "--propagation", "private", OVRCORP_PATH, "/start"}, "/usr/bin/unshare");
        ASSERT_EQ(start.Wait(90s), 0);
    }
    ProgramRun aux(root.path(), {"/debug"}, OVRAUX_PATH);
    Gui::CRpcProxy proxy;
    ASSERT_TRUE(Eventually(
        [&] {
            proxy.TryConnect();
            return proxy.IsConnected();
        },
        90s, 20ms));
    ASSERT_TRUE(Eventually(
        [&] { return fs::exists(root.runtime() / "KorvelAV-Aux-CE897A7D-C088-436e-BA58-2BFCCB13EC4F"); }, 90s, 20ms));

    // Not running: QCtx64 starts it from the core's folder and waits for its mark.
    {
        ProgramRun qctx(root.path(), {a.string(), b.string(), c.string()}, QCTX64_PATH);
        EXPECT_EQ(qctx.Wait(60s), 0);
    }
    const fs::path program = fs::path(OVRCORP_PATH).parent_path() / "ulmara";
    const pid_t ulmara = FindProgram(program, root.path());
    ASSERT_GT(ulmara, 0) << "the interface program was not started from " << program;
    // QCtx64 started it in a process group of its own: it ends with the test, however the test ends.
    struct StartedProgram {
        fs::path program, root;
        ~StartedProgram()
        {
            for (int signal : {SIGTERM, SIGKILL}) {
                const pid_t pid = FindProgram(program, root);
                if (pid <= 0)
                    return;
                ::kill(pid, signal);
                Eventually([&] { return FindProgram(program, root) < 0; }, 30s, 10ms);
            }
        }
    } started {program, root.path()};
    std::vector<std::int64_t> tasks;
    ASSERT_TRUE(Eventually(
        [&] {
            tasks = StartedTasks(root.path());
            return !tasks.empty();
        },
        90s, 20ms))
        << ulmaratest::ReadLog(root.path());
    EXPECT_NE(ulmaratest::ReadLog(root.path()).find("Handed-over scan of " + a.string()), std::string::npos);
    ASSERT_TRUE(Eventually([&] { return !ThreatPaths(proxy, tasks[0]).empty(); }, 60s, 20ms))
        << ulmaratest::ReadLog(root.path());
    EXPECT_EQ(ThreatPaths(proxy, tasks[0]), std::vector<std::string> {(b / "eicar.com").string()});
    // The finding reaches the active threats.
    EXPECT_TRUE(Eventually(
        [&] {
            CollectionDelta delta;
            proxy.GetCollectionDelta(delta, g_KorvelAV_constants.ACTIVE_THREATS_COLLECTION_ID, 0);
            return !delta.changeList.empty();
        },
        60s, 20ms));

    // Running: the paths go to its window at once.
    {
        ProgramRun qctx(root.path(), {b.string()}, QCTX64_PATH);
        EXPECT_EQ(qctx.Wait(60s), 0);
    }
    ASSERT_TRUE(Eventually(
        [&] {
            tasks = StartedTasks(root.path());
            return tasks.size() == 2;
        },
        90s, 20ms));
    ASSERT_TRUE(Eventually([&] { return !ThreatPaths(proxy, tasks[1]).empty(); }, 60s, 20ms));
    EXPECT_EQ(ThreatPaths(proxy, tasks[1]), std::vector<std::string> {(b / "eicar.com").string()});
    EXPECT_EQ(FindProgram(program, root.path()), ulmara) << "one interface program";

    ::kill(ulmara, SIGTERM);
    EXPECT_TRUE(Eventually([&] { return FindProgram(program, root.path()) < 0; }, 30s, 10ms));
    aux.Signal(SIGINT);
    EXPECT_EQ(aux.Wait(std::chrono::seconds(60)), 0);
}

}  // namespace
