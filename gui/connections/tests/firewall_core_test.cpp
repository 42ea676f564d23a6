// The firewall proxy and settings model against the real core service, run with /debug in a
// temporary machine root, killed and started again in the middle.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "engine/tests/testkit.h"
#include "gui/connections/FirewallRpcProxy.h"
#include "gui/connections/FirewallRuleHandler.h"
#include "ovrcorp/settings/Settings.h"

namespace {

using namespace KorvelAV;
using korvelav::testing::Eventually;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Group 2 is enabled and allows, group 4 is disabled and blocks, and application 0 holds one
// outgoing UDP rule. The test looks these ids up after connecting, so a change here has to be
// matched there.
constexpr char kSysRules[]
    = "<firewall version=\"1\"><applications>"
      "<application id=\"0\" path=\"\">"
      "<rule id=\"1\" protocol=\"udp\" direction=\"out\" ports=\"53\" enabled=\"1\" allow=\"1\"/></application>"
      "</applications><groups><group id=\"2\" enabled=\"1\" allow=\"1\"/><group id=\"4\" enabled=\"0\" "
      "allow=\"0\"/></groups>"
      "</firewall>";

class NoAlerts : public Gui::FirewallAlertPresenter {
public:
    FwApplicationMode AlertFirewall(const FwNotification&) override { return FW_APP_ALLOW_ALL; }
    void AlertFirewallRule(const Gui::CFirewallSettings&) override { }
};

// Returns the program's exit status, 127 also when execv could not start it, and -1 when it did
// not exit normally, for example when a signal ended it. argv must hold at least the program path.
int RunProgram(const std::vector<std::string>& argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // _exit ends the forked copy without running the test program's exit handlers or flushing
        // its copied stdio buffers a second time.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FirewallCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testkit::MakeBasesFolder(root_.path() / "opt/korvelav/Bases/base-1", testkit::EicarSignature());
        fs::create_directories(root_.data());
        CSettings(CSettings::DefaultDatabasePath()).SetOption(15, "0");  // no on-access checks
        const std::string config = (root_.path() / "opt/korvelav/packages.conf").string();
        testkit::WriteFile(config, "key = 2b7e151628aed2a6abf7158809cf4f3c\niv = 000102030405060708090a0b0c0d0e0f\n");
        const std::string plain = (root_.path() / "FwSysRules.xml").string();
        testkit::WriteFile(plain, kSysRules);
        ASSERT_EQ(RunProgram({MKPKG_PATH, "--config", config, plain, (root_.data() / "FwSysRules.dat").string()}), 0);
        fs::create_directories(root_.path() / "bin");
        for (const char* name : {"first-tool", "second-tool"})
            testkit::WriteFile((root_.path() / "bin" / name).string(), "#!/bin/sh\n", 0755);

        model_.AttachService(firewall_, [this] { return firewall_.IsConnected(); });
        // core_ is connected first because ReadAll() also asks it, through coreSettings_, for the
        // firewall state and mode. reads_ grows last, so a test that sees the new count knows that
        // the reading has returned.
        firewall_.Connected.connect([this] {
            core_.TryConnect();
            model_.ReadAll();
            ++reads_;
        });
        model_.applicationAdded.connect([this](Gui::CFirewallSettings* record) {
            std::lock_guard lock(mutex_);
            added_.push_back(record->path);
        });
    }
    void TearDown() override
    {
        // Both proxies stop while the service still runs, so that its exit is not taken for a lost
        // connection to be restored during the teardown.
        firewall_.Stop();
        core_.Stop();
        Stop(SIGINT);
    }

    void Start()
    {
        pid_ = fork();
        if (pid_ == 0) {
            execl(OVRCORP_PATH, OVRCORP_PATH, "/debug", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid_, 0);
    }
    void Stop(int signal)
    {
        // pid_ is 0 before the first start and after a completed stop, so TearDown() can call this
        // in either state and no signal goes to a process id already reaped.
        if (pid_ <= 0)
            return;
        kill(pid_, signal);
        // WNOHANG makes each try return at once: 0 while the child lives, its pid once it is
        // reaped. After 60 seconds SIGKILL takes over, and the blocking waitpid leaves no zombie.
        if (!Eventually([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 60s, 10ms)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
    }
    bool Added(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        return std::find(added_.begin(), added_.end(), path) != added_.end();
    }
    bool Holds(const std::string& path)
    {
        bool found = false;
        model_.ForEachApplication([&](Gui::CFirewallSettings& record) { found = found || record.path == path; });
        return found;
    }
    bool AddThroughTheModel(const std::string& path)
    {
        Gui::CFirewallSettings record(FwApplication {}, false);
        // The record carries -1 because it has no id from the service yet. It is local to this
        // call; the one Holds() finds later comes with the service's event.
        record.id = -1;
        record.path = path;
        record.friendlyName = fs::path(path).filename().string();
        return model_.AddApplication(&record, {});
    }
    std::string Log() const { return testkit::ReadFile((root_.logs() / "ovrcorp.log").string()); }

    // The order of the members matters: coreSettings_ is built from core_, model_ from
    // coreSettings_ and alerts_, and firewall_ from model_. Destruction runs backwards, so root_
    // outlasts them all.
    korvelav::testing::TempRoot root_ {"kgf"};
    NoAlerts alerts_;
    Gui::CRpcProxy core_;
    Gui::CoreProxyFirewallSettings coreSettings_ {core_};
    Gui::CFirewallRuleHandler model_ {coreSettings_, nullptr, alerts_};
    Gui::CFirewallRpcProxy firewall_ {std::make_shared<Gui::CFirewallEventHandler>(model_)};
    std::atomic<int> reads_ {0};
    std::mutex mutex_;
    std::vector<std::string> added_;
    pid_t pid_ = 0;
};

TEST_F(FirewallCoreTest, TheModelFollowsTheServiceAcrossAKillAndRestart)
{
    Start();
    firewall_.SetAutoConnect(true);
    // The count must be exactly 1: a connection dropped and made again between two polls would
    // leave it at 2 and fail the wait.
    ASSERT_TRUE(Eventually([&] { return reads_ == 1; }, 90s, 10ms)) << Log();
    EXPECT_NE(model_.FindSysGroup(2), nullptr);
    ASSERT_NE(model_.FindSysGroup(4), nullptr);
    EXPECT_FALSE(model_.FindSysGroup(4)->IsEnabled());
    EXPECT_EQ(model_.FindSysGroup(4)->GetMode(), FW_APP_BLOCK_ALL);
    ASSERT_NE(model_.FindApplication(0), nullptr) << "the global rules";

    const std::string first = (root_.path() / "bin/first-tool").string();
    ASSERT_TRUE(AddThroughTheModel(first));
    ASSERT_TRUE(Eventually([&] { return Holds(first); }, 30s)) << "the record comes with ApplicationAdded";
    EXPECT_TRUE(Added(first));

    // SIGKILL gives the service no chance to close its connections in an orderly way, so firewall_
    // has to notice the loss and connect again by itself; the test does not call SetAutoConnect()
    // a second time.
    Stop(SIGKILL);
    Start();
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(Eventually([&] { return reads_ == 2; }, 90s, 10ms)) << "no new connection: " << Log();
    std::printf("reconnected and read %lld ms after the restart began\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - restarted)
                .count()));
    const std::string second = (root_.path() / "bin/second-tool").string();
    ASSERT_TRUE(Eventually([&] { return AddThroughTheModel(second); }, 30s, 50ms));
    EXPECT_TRUE(Eventually([&] { return Holds(second); }, 30s)) << "the next change arrives on the new run";
    EXPECT_EQ(firewall_.CallbackRuns(), 2u);
}

}  // namespace
