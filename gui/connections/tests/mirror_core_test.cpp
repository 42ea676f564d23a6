// The collection mirrors against the real core service, run with /debug in a temporary machine
// root and restarted in the middle.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <map>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "engine/tests/testkit.h"
#include "gui/connections/CollectionMirror.h"
#include "ovrcorp/settings/Settings.h"

namespace {

using namespace KorvelAV;
using korvelav::testing::Eventually;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both the mirrors and the action performer below use this collection. The ids the test takes from
// a mirror are valid targets only while both name the same one.
constexpr std::int64_t kActive = Gui::kActiveThreatsCollectionId;

// Runs the service as a child process that a test can stop and start again. The temporary root and
// the proxy live as long as the fixture, so a second Start() meets the files of the first run and
// the mirror keeps using the same proxy.
class MirrorCoreTest : public ::testing::Test {
protected:
    // Everything here is on disk before the first Start(), while no service runs: the bases with
    // the EICAR signature, option 15 written straight into the settings database, and the folder
    // for the scanned files.
    void SetUp() override
    {
        testkit::MakeBasesFolder(root_.path() / "opt/korvelav/Bases/base-1", testkit::EicarSignature());
        // The on-access monitor would check the opens of every other test on this machine.
        fs::create_directories(root_.data());
        CSettings(CSettings::DefaultDatabasePath()).SetOption(15, "0");
        fs::create_directories(root_.path() / "scan");
    }
    // Also reached after a failed assertion in the test body, so the child does not outlive its
    // test.
    void TearDown() override { Stop(); }

    void Start()
    {
        pid_ = fork();
        if (pid_ == 0) {
            execl(OVRCORP_PATH, OVRCORP_PATH, "/debug", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit ends the child without the exit handlers and
            // stream buffers copied from the parent, and the parent's wait then sees the child end
            // through Ended().
            _exit(127);
        }
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(Eventually(
            [&] {
                // Connecting is retried until the service listens. Ended() breaks off the wait
                // when the child dies early, so a failed start shows its log at once and not after
                // 90 seconds.
                proxy_.TryConnect();
                return proxy_.IsConnected() || Ended();
            },
            90s, 20ms));
        ASSERT_TRUE(proxy_.IsConnected()) << "the service ended: " << Log();
    }

    // Ctrl+C of a /debug run; true when it ended in time with code 0.
    bool Stop()
    {
        if (pid_ <= 0)
            return true;
        kill(pid_, SIGINT);
        const bool ended = Eventually([&] { return Ended(); }, 60s, 10ms);
        // The blocking waitpid reaps the killed child, leaving no zombie. It stores no status, and
        // none is read, because the result is already false here.
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        // Makes a second Stop() do nothing, as in TearDown after a stop in the test; the old pid
        // may belong to another process by then.
        pid_ = 0;
        return ended && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
    }

    // Reaps the child and fills status_ when it has ended. waitpid gives 0 while the child runs
    // and an error once it is reaped, so this is true only once for each child.
    bool Ended() { return waitpid(pid_, &status_, WNOHANG) == pid_; }

    std::string Log() const { return testkit::ReadFile((root_.logs() / "ovrcorp.log").string()); }

    // Scans new EICAR files and waits for the task's end.
    void ScanThreats(const std::vector<std::string>& names)
    {
        std::vector<std::string> paths;
        for (const std::string& name : names) {
            paths.push_back((root_.path() / "scan" / name).string());
            testkit::WriteFile(paths.back(), testkit::Eicar());
        }
        Run(proxy_.CreateCustomScanner(paths));
    }

    // State 0 alone does not mean finished: a fresh TaskInfo has state 0 and result 0 too. Only a
    // result other than 0 together with state 0 counts as the end.
    void Run(std::int64_t task)
    {
        ASSERT_GT(task, 0);
        proxy_.StartTask(task);
        TaskInfo info;
        EXPECT_TRUE(Eventually(
            [&] {
                proxy_.GetTaskInfo(info, task);
                return info.state == 0 && info.result != 0;
            },
            60s, 10ms))
            << "task " << task << " did not end";
    }

    // Builds the path just as ScanThreats does, so it can be compared with the path a threat
    // reports.
    std::string Scanned(const char* name) const { return (root_.path() / "scan" / name).string(); }

    // Two items with the same path become one entry in the set, so the tests check the number of
    // items separately.
    static std::set<std::string> Paths(const Gui::CThreatCollectionMirror& mirror)
    {
        std::set<std::string> paths;
        for (const auto& [id, item] : mirror.items)
            paths.insert(item->threat.path);
        return paths;
    }

    korvelav::testing::TempRoot root_ {"kgr"};
    Gui::CRpcProxy proxy_;
    pid_t pid_ = 0;
    int status_ = 0;
};

TEST_F(MirrorCoreTest, AScanFillsTheActiveThreatsAndAThreatFoundAfterARestartAppears)
{
    Start();
    Gui::CThreatCollectionMirror mirror(kActive, false);
    mirror.Update(proxy_);
    EXPECT_TRUE(mirror.items.empty());

    ScanThreats({"a.com", "b.com", "c.com"});
    // The stores take in a task's threats a moment after its end.
    ASSERT_TRUE(Eventually([&] { return mirror.Update(proxy_), mirror.items.size() == 3; }, 30s, 10ms)) << Log();
    const std::set<std::string> three {Scanned("a.com"), Scanned("b.com"), Scanned("c.com")};
    ASSERT_EQ(Paths(mirror), three);
    for (const auto& [id, item] : mirror.items) {
        EXPECT_EQ(item->threat.name, "EICAR-Test-File");
        EXPECT_NE(item->chosenAction, 0) << "a threat found on disk can be acted on";
    }
    EXPECT_EQ(mirror.order.size(), 3u);

    // Two deleted: the service's snapshot climbs above what its next run counts to.
    std::map<std::int64_t, Action> targets;
    for (const auto& [id, item] : mirror.items)
        if (item->threat.path != Scanned("a.com"))
            targets.emplace(id, Action::ACTION_DELETE);
    Run(proxy_.CreateActionPerformer(targets, kActive));
    ASSERT_TRUE(Eventually([&] { return mirror.Update(proxy_), mirror.items.size() == 1; }, 30s, 10ms)) << Log();
    EXPECT_EQ(Paths(mirror), std::set<std::string> {Scanned("a.com")});
    const std::int64_t before = mirror.StoredSnapshot();

    ASSERT_TRUE(Stop()) << Log();
    // The first update after the stop reports the lost connection as a change. The second has
    // nothing new to report and returns false, and neither drops the items.
    EXPECT_TRUE(mirror.Update(proxy_)) << "the loss is seen";
    EXPECT_FALSE(proxy_.IsConnected());
    EXPECT_FALSE(mirror.Update(proxy_));
    EXPECT_EQ(Paths(mirror), std::set<std::string> {Scanned("a.com")}) << "kept while the service is down";
    Start();

    ScanThreats({"d.com"});
    const std::string second = Scanned("d.com");
    ASSERT_TRUE(Eventually(
        [&] {
            mirror.Update(proxy_);
            return Paths(mirror).count(second) == 1;
        },
        30s, 10ms))
        << "stored snapshot " << mirror.StoredSnapshot() << " (" << before << " before the restart)\n"
        << Log();
    // The new run counts its snapshots from the start again; the mirror shows what it holds now.
    Gui::CThreatCollectionMirror fresh(kActive, false);
    // A new mirror has no snapshot from the earlier run, so it shows the service's present
    // content. Equal paths mean the old mirror neither missed a change nor kept a stale threat
    // over the restart.
    fresh.Update(proxy_);
    EXPECT_EQ(Paths(mirror), Paths(fresh));
    EXPECT_EQ(mirror.items.size(), mirror.order.size());
}

}  // namespace
