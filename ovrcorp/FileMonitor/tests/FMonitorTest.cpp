// On-access threat handling over the simulated driver: default actions, questions, answers.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "ovrcorp/FileMonitor/FMonitor.h"
#include "ovrcorp/MemRescanner/MemRescanner.h"
#include "ovrcorp/FileMonitor/tests/TestKit.h"
#include "ovrcorp/settings/Settings.h"
#include "ovrcorp/statistics/StatStorage.h"
#include "platform/qsc/qsc.h"
#include "platform/qsc/qsc_sim.h"

namespace {

using namespace fmtest;

// The folder is made once per process and shared by every test in this file. The lambda given to
// atexit captures nothing, because atexit takes a plain function pointer, so the path has to be
// static. That static string is built before atexit is called, and exit work runs in reverse
// order, so the handler still finds the string alive.
std::string TempDir()
{
    static const std::string dir = [] {
        char name[] = "/tmp/fmonXXXXXX";
        std::string made = ::mkdtemp(name);
        static std::string removeAtExit = made;
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        CStatStorage::Instance().Open(made + "/stat.db");
        return made;
    }();
    return dir;
}

// Stands in for the quarantine by keeping a list of paths and origins. The monitor's threads call
// Add while the test reads through Added, so both take the mutex.
class FakeQuarantine : public Filemon::IQuarantine {
public:
    int32_t Add(const AvCore::Threat& threat, int32_t origin) override
    {
        std::lock_guard lock(mutex);
        // Throws before anything is recorded, so a failing quarantine leaves the list empty. That
        // is why the table row for word 4 with quarantineFails expects status 12 and no entries.
        if (fail)
            throw std::runtime_error("Quarantine error: disk full");
        added.emplace_back(threat.path, origin);
        // The id is the new size of the list, so the first file gets 1, the second 2.
        return static_cast<int32_t>(added.size());
    }
    // What was added so far, read under the lock the monitor's thread writes under.
    std::vector<std::pair<std::string, int32_t>> Added()
    {
        std::lock_guard lock(mutex);
        return added;
    }
    std::mutex mutex;
    bool fail = false;
    std::vector<std::pair<std::string, int32_t>> added;
};

// Matches the whole path exactly and ignores the second argument. Tests add paths while the
// monitor may be asking, so they must hold the mutex when they insert.
class FakeSkipList : public AvCore::ISkipList {
public:
    bool IsSkipped(const std::string& path, const char*) override
    {
        std::lock_guard lock(mutex);
        return paths.count(path) != 0;
    }
    std::mutex mutex;
    std::set<std::string> paths;
};

// Keeps one monitor at a time together with its fakes. The monitor's signals arrive on other
// threads, so callbacks only bump atomic counters or append to lists under mutex_, and the tests
// wait on those counters instead of on the calls themselves.
class FMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QscSim::Reset();
        QscSim::Enable(true);
        dir_ = TempDir();
    }
    void TearDown() override
    {
        // The monitor has to be destroyed before the check, since a running one holds a driver
        // connection open. The simulation is switched off last for the same reason.
        monitor_.reset();
        EXPECT_EQ(QscSim::OpenDrivers(), 0);
        QscSim::Enable(false);
    }

    // Makes a fresh monitor, not yet started, with the given default action. It may be called
    // again within one test, as the table test does for each row. script_, freed_, started_ and
    // stopped_ carry over between calls, which is why StartMonitor compares with an earlier count.
    void Build(int32_t defaultAction)
    {
        // The old monitor goes first: its callbacks write to performed_ and finished_, which are
        // cleared below without the lock, and it may still be using the simulated driver that is
        // about to be reset.
        monitor_.reset();
        QscSim::Reset();
        settings_ = std::make_shared<CSettings>(std::shared_ptr<Settings::ISettingsStorage>());
        settings_->SetInt(Settings::FileMonitorDefaultAction, defaultAction);
        quarantine_ = std::make_shared<FakeQuarantine>();
        finished_ = 0;
        performed_.clear();
        // The last argument is asked to free a file before an action on it. This one notes the
        // path and answers with releaseOk_, so a test can play a file that cannot be freed.
        monitor_ = std::make_unique<CFMonitor>(
            Factory(script_), quarantine_, settings_, &skipList_, nullptr, [this](const std::string& path) {
                std::lock_guard lock(mutex_);
                freed_.push_back(path);
                return releaseOk_.load();
            });
        monitor_->SetStatCounter([](int32_t item) { CStatStorage::Instance().IncrementItem(item); });
        // finished_ grows for each detected threat and again for an action that succeeded. A
        // failed action adds nothing, so a wait on such a case ends through this signal alone.
        monitor_->ThreatDetected.connect([this](const AvCore::Threat&) { ++finished_; });
        monitor_->ActionPerformed.connect([this](const AvCore::Threat&, int32_t word, bool ok) {
            std::lock_guard lock(mutex_);
            performed_.emplace_back(word, ok);
            if (ok)
                ++finished_;
        });
        monitor_->Started.connect([this] { ++started_; });
        monitor_->Stopped.connect([this] { ++stopped_; });
    }

    void StartMonitor()
    {
        // The count is read before Start because the signal may come from another thread before
        // Start has even returned. Comparing with it also works for a second or third start in the
        // same test.
        int before = started_.load();
        monitor_->Start();
        ASSERT_TRUE(Eventually([&] { return started_.load() > before; })) << "the monitor did not start";
    }

    // A file that the scanner finds infected, opened by another process.
    std::string InfectedFile(const std::string& name, bool canDisinfect = false)
    {
        // The file really exists on disk, since the monitor drops a question whose file has gone.
        // The infection itself lives only in the script, keyed by this path; the content does not
        // matter.
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << "content";
        script_->Infect(path, "Test.Threat", canDisinfect);
        return path;
    }

    // Opens the file through the driver and waits until the monitor has dealt with the threat.
    void OpenInfected(const std::string& path)
    {
        // Read before the open is injected, otherwise a threat handled quickly would already be
        // counted and the wait below would run out. The verdict comes back before the handling is
        // known to be over, so both are awaited.
        int before = finished_.load();
        EXPECT_EQ(QscSim::WaitVerdict(QscSim::Inject(QSC_KIND_OPEN, path), 2s), QscSim::Verdict::Denied);
        ASSERT_TRUE(Eventually([&] { return finished_.load() > before; })) << "the threat was not handled";
    }

    // Notifications up to and including the first that waits for an answer.
    std::vector<CFMonitor::Notification> Notifications()
    {
        std::vector<CFMonitor::Notification> out;
        CFMonitor::Notification next;
        // Information notifications have a negative id and are taken off the queue by reading
        // them. A question stays at the head until it is answered, so without the break this loop
        // would read the same one forever.
        while (monitor_->GetThreatNotification(next)) {
            out.push_back(next);
            if (next.id >= 0)
                break;
        }
        return out;
    }

    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    std::string dir_;
    std::shared_ptr<CSettings> settings_;
    std::shared_ptr<FakeQuarantine> quarantine_;
    FakeSkipList skipList_;
    // The monitor is given a raw pointer to skipList_ and callbacks that use the members declared
    // below it, which would be destroyed before it. TearDown therefore resets it while the whole
    // fixture still exists.
    std::unique_ptr<CFMonitor> monitor_;
    std::mutex mutex_;
    std::vector<std::string> freed_;
    std::atomic<bool> releaseOk_ {true};
    std::vector<std::pair<int32_t, bool>> performed_;
    std::atomic<int> finished_ {0}, started_ {0}, stopped_ {0};
};

TEST_F(FMonitorTest, OutcomeOfEveryDefaultAction)
{
    // One row per default action word and outcome. The words combine as bits: 1 disinfects, 2
    // deletes, 4 quarantines and 128 asks. Word 5 on a file that fails to disinfect falls through
    // to quarantine, hence statuses 4 and then 11; word 132 tries the quarantine first and asks
    // once that has failed.
    struct Case {
        int32_t word;
        bool canDisinfect, disinfectOk, deleteOk, quarantineFails;
        std::vector<int32_t> statuses;  // information notifications, in order
        bool question;
        // Words 2 and 4 release with flag 1, words containing bit 1 with flag 0. The flag follows
        // the word and not the step that worked: word 3 on a file that cannot be disinfected
        // deletes it (status 7) and still releases with 0.
        int releaseFlag;  // -1: not released
        bool performedOk;
        // Counts entries in the fake quarantine, not successful actions. Word 6 with a failing
        // delete has already stored its copy, so one entry is expected although the action fails
        // with status 12.
        size_t quarantined;
    } cases[] = {
        {0, false, true, true, false, {1}, false, -1, false, 0},
        {1, true, true, true, false, {3}, false, 0, true, 0},
        {1, true, false, true, false, {4}, false, -1, false, 0},
        {1, false, true, true, false, {}, false, -1, false, 0},
        {2, false, true, true, false, {7}, false, 1, true, 0},
        {2, false, true, false, false, {8}, false, -1, false, 0},
        {4, false, true, true, false, {11}, false, 1, true, 1},
        {4, false, true, true, true, {12}, false, -1, false, 0},
        {6, false, true, false, false, {12}, false, -1, false, 1},
        {5, true, false, true, false, {4, 11}, false, 0, true, 1},
        {7, true, true, true, false, {3}, false, 0, true, 0},
        {3, false, true, true, false, {7}, false, 0, true, 0},
        {3, true, false, false, false, {4, 8}, false, -1, false, 0},
        {128, false, true, true, false, {}, true, -1, false, 0},
        {132, false, true, true, true, {12}, true, -1, false, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("word " + std::to_string(c.word) + ", case " + std::to_string(n));
        Build(c.word);
        script_->disinfectOk = c.disinfectOk;
        script_->deleteOk = c.deleteOk;
        quarantine_->fail = c.quarantineFails;
        StartMonitor();
        // The statistics are shared by the whole process and keep what earlier rows and tests
        // added, so the checks below compare with these starting values.
        const int32_t threats = CStatStorage::Instance().GetItem(4);
        const int32_t actions = CStatStorage::Instance().GetItem(0);
        // Each row gets its own file name, so a block or verdict left from an earlier row cannot
        // affect it. The number is raised only here, after the trace above has used it.
        std::string path = InfectedFile("case" + std::to_string(n++), c.canDisinfect);
        OpenInfected(path);

        auto notifications = Notifications();
        std::vector<int32_t> statuses;
        bool question = false;
        for (const auto& item : notifications) {
            if (item.id < 0) {
                statuses.push_back(item.status);
                EXPECT_EQ(item.threat.path, path);
            } else {
                question = true;
                // Question ids begin at 1 for every monitor, and Build made a new one for this
                // row.
                EXPECT_EQ(item.id, 1);
                EXPECT_EQ(item.blockedName, path);
            }
        }
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(question, c.question);
        // Counting and releasing follow the signals the test waited for.
        Eventually(
            [&] {
                // Item 4 counts threats and item 0 successful actions, which are the rows that
                // release the file. The result of the wait is not used: the separate checks below
                // test the same values and show which one differs.
                return CStatStorage::Instance().GetItem(4) == threats + 1
                    && CStatStorage::Instance().GetItem(0) == actions + (c.releaseFlag >= 0 ? 1 : 0)
                    && QscSim::LastReleaseFlag() == c.releaseFlag;
            },
            500ms);
        EXPECT_EQ(QscSim::LastReleaseFlag(), c.releaseFlag);
        const auto added = quarantine_->Added();
        EXPECT_EQ(added.size(), c.quarantined);
        if (c.quarantined) {
            EXPECT_EQ(added[0].second, 1) << "on-access quarantine origin";
        }
        {
            std::lock_guard lock(mutex_);
            // A bare 128 performs nothing until it is answered, so no signal is expected. Word 132
            // does signal once, as failed, because its quarantine step ran before the question.
            if (c.word == 128) {
                EXPECT_TRUE(performed_.empty());
            } else {
                // One threat gives one signal that carries the whole word, however many steps were
                // tried. Word 5 reports (5, true) although disinfecting failed, because the
                // quarantine step succeeded.
                ASSERT_EQ(performed_.size(), 1u);
                EXPECT_EQ(performed_[0], std::make_pair(c.word, c.performedOk));
            }
        }
        EXPECT_EQ(CStatStorage::Instance().GetItem(4), threats + 1);
        EXPECT_EQ(CStatStorage::Instance().GetItem(0), actions + (c.releaseFlag >= 0 ? 1 : 0));
        // A released file is checked again; one still held is denied at once.
        script_->Set(path, {});
        // The script now calls the path clean, so a denial can only come from the block the
        // monitor still remembers. The row for word 0 stays denied, while word 1 after a
        // successful disinfection is allowed.
        auto reopened = QscSim::WaitVerdict(QscSim::Inject(QSC_KIND_OPEN, path), 2s);
        EXPECT_EQ(reopened, c.releaseFlag >= 0 ? QscSim::Verdict::Allowed : QscSim::Verdict::Denied);
    }
}

// Eight openers of eight different files are checked at once, not one after another: every check
// is held inside the engine until all eight are.
TEST_F(FMonitorTest, EightOpenersAreCheckedAtOnce)
{
    Build(Filemon::kIgnore);
    StartMonitor();
    script_->CloseGate();
    std::vector<std::uint64_t> tickets;
    for (int i = 0; i < 8; ++i) {
        const std::string path = dir_ + "/parallel-" + std::to_string(i);
        std::ofstream(path) << "content";
        tickets.push_back(QscSim::Inject(QSC_KIND_OPEN, path, 100 + i, 100 + i));
    }
    // With fewer than eight workers the closed gate would keep the count below eight until the
    // time runs out. A failed check here does not end the test, so the gate is still opened and
    // the held scans can finish before the monitor is destroyed.
    EXPECT_TRUE(script_->WaitForWaiting(8, 10s)) << "fewer than eight checks were in flight";
    script_->OpenGate();
    for (std::uint64_t t : tickets)
        EXPECT_EQ(QscSim::WaitVerdict(t, 10s), QscSim::Verdict::Allowed);
}

TEST_F(FMonitorTest, QuestionsWaitInOrderUntilAnswered)
{
    Build(128);
    StartMonitor();
    std::string first = InfectedFile("q1");
    std::string second = InfectedFile("q2");
    OpenInfected(first);
    OpenInfected(second);

    // Asking again returns the same question, and the second one stays hidden behind it.
    for (int i = 0; i < 3; ++i) {
        auto pending = Notifications();
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0].id, 1);
        EXPECT_EQ(pending[0].threat.path, first);
    }
    monitor_->ApplyAction(2, 4);  // not the first in the queue: nothing happens
    EXPECT_EQ(Notifications().at(0).id, 1);

    monitor_->ApplyAction(1, 4);
    ASSERT_TRUE(Eventually([&] { return quarantine_->Added().size() == 1; }));
    // The answer is carried out on another thread, so both the quarantine entry and the release
    // have to be waited for. Flag 1 is the same as for a default action of 4.
    ASSERT_TRUE(Eventually([&] { return QscSim::LastReleaseFlag() == 1; }));
    // The outcome of the answer queues behind the second question.
    auto next = Notifications();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].id, 2);
    EXPECT_EQ(next[0].threat.path, second);

    // Answered with "ignore": the threat stays and the user is told.
    int before = finished_.load();
    monitor_->ApplyAction(2, 0);
    ASSERT_TRUE(Eventually([&] { return finished_.load() > before; }));
    auto last = Notifications();
    // With both questions gone the queued outcomes come out in order: 11 for the first file, which
    // was quarantined, then 1 for the second, which was ignored. Reading them empties the queue.
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(std::make_pair(last[0].id, last[0].status), std::make_pair(int64_t {-1}, 11));
    EXPECT_EQ(std::make_pair(last[1].id, last[1].status), std::make_pair(int64_t {-1}, 1));
    EXPECT_TRUE(Notifications().empty());
}

TEST_F(FMonitorTest, AnswerForASkippedFileIsDropped)
{
    Build(128);
    StartMonitor();
    std::string path = InfectedFile("skipped");
    OpenInfected(path);
    {
        // The path is added only after the question has been raised. The detection has therefore
        // passed the skip list, and it is the later check in ApplyAction that is tested.
        std::lock_guard lock(skipList_.mutex);
        skipList_.paths.insert(path);
    }
    LogCapture log("filemon");
    monitor_->ApplyAction(1, 2);
    EXPECT_TRUE(log.Contains("Alert action skipped: " + path));
    // There is no event to wait for when nothing should happen, so the pause gives an action
    // performed by mistake time to show up. The empty queue afterwards shows that the question
    // went away with its answer.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(performed_.empty());
    EXPECT_TRUE(Notifications().empty());
}

TEST_F(FMonitorTest, QuestionForAVanishedFileIsRemoved)
{
    Build(128);
    StartMonitor();
    std::string path = InfectedFile("vanishing");
    OpenInfected(path);
    std::filesystem::remove(path);
    LogCapture log("filemon");
    CFMonitor::Notification item;
    // The file is looked up when the notification is asked for, not when it is removed. This call
    // logs and drops the question; the second call finds an empty queue.
    EXPECT_FALSE(monitor_->GetThreatNotification(item));
    EXPECT_TRUE(log.Contains("Queued threat not found: " + path));
    EXPECT_FALSE(monitor_->GetThreatNotification(item));
}

TEST_F(FMonitorTest, DefaultActionFollowsTheSetting)
{
    Build(0);
    StartMonitor();
    // Changed while the monitor is running. Had the value been fixed at construction or start, the
    // signal would carry 0 instead of 2.
    settings_->SetInt(Settings::FileMonitorDefaultAction, 2);
    OpenInfected(InfectedFile("after-change"));
    std::lock_guard lock(mutex_);
    ASSERT_EQ(performed_.size(), 1u);
    EXPECT_EQ(performed_[0], std::make_pair(2, true));
}

TEST_F(FMonitorTest, FileHeldByTheServiceCannotBeActedOn)
{
    Build(2);
    // Set before the start, so that the first threat already meets a refusal. The action is then
    // reported as failed, and freed_ shows that the releaser was asked exactly once.
    releaseOk_ = false;
    StartMonitor();
    std::string path = InfectedFile("in-use");
    OpenInfected(path);
    std::lock_guard lock(mutex_);
    EXPECT_EQ(performed_.at(0), std::make_pair(2, false));
    EXPECT_EQ(freed_, std::vector<std::string> {path});
}

TEST_F(FMonitorTest, FailedStartEndsStoppedAndTheMonitorStartsAgain)
{
    Build(0);
    // Only the next opening of the driver fails. Start itself does not throw here: the failure
    // shows as the Stopped signal, and the same monitor can be started again afterwards.
    QscSim::FailNext(QscSim::Call::DriverOpen);
    monitor_->Start();
    ASSERT_TRUE(Eventually([&] { return stopped_.load() == 1; }));
    EXPECT_FALSE(monitor_->IsRunning());
    EXPECT_FALSE(monitor_->AddSkipThread(5));

    StartMonitor();
    EXPECT_TRUE(monitor_->IsRunning());
    EXPECT_TRUE(monitor_->AddSkipThread(5));
    monitor_->Stop();
    ASSERT_TRUE(Eventually([&] { return stopped_.load() == 2 && !monitor_->IsRunning(); }));
    EXPECT_EQ(QscSim::OpenDrivers(), 0);
    StartMonitor();
    OpenInfected(InfectedFile("again"));
}

TEST_F(FMonitorTest, CurrentMonitorReleasesBlockedFiles)
{
    Build(128);
    // Construction alone makes the monitor the current one; it need not be started. Destroying it
    // clears the pointer, after which ReleaseOnCurrent answers false.
    EXPECT_EQ(CFMonitor::Current(), monitor_.get());
    StartMonitor();
    std::string path = InfectedFile("held");
    OpenInfected(path);
    EXPECT_TRUE(CFMonitor::ReleaseOnCurrent(path, 0));
    EXPECT_EQ(QscSim::LastReleaseFlag(), 0);
    monitor_.reset();
    EXPECT_EQ(CFMonitor::Current(), nullptr);
    EXPECT_FALSE(CFMonitor::ReleaseOnCurrent(path, 0));
}

TEST_F(FMonitorTest, MemoryRescannerThreatsTakeTheSameRoadUnlessSkipped)
{
    const std::string loaded = InfectedFile("loaded-module");
    const std::string skipped = InfectedFile("skipped-module");
    {
        std::lock_guard lock(skipList_.mutex);
        skipList_.paths.insert(skipped);
    }
    MemRescan::ProcessSource processes;
    // One made-up process, 4242, with two infected modules, only one of them on the skip list.
    // self gives a different id, so the listed process is not taken for the service.
    processes.list = [] { return std::vector<platform::proc::ProcessKey> {{4242, 1}}; };
    processes.modules = [&](const platform::proc::ProcessKey&) {
        std::vector<platform::proc::Module> modules(2);
        modules[0].path = modules[0].openPath = loaded;
        modules[1].path = modules[1].openPath = skipped;
        return modules;
    };
    processes.self = [] { return pid_t {1}; };
    // The interval of a minute is far longer than the test, so only the first walk counts. Build
    // is not used because it passes no rescanner.
    auto rescanner = std::make_shared<CMemRescanner>(
        [this]() -> std::shared_ptr<AvCore::IScanner> { return std::make_shared<FakeScanner>(script_); }, nullptr,
        std::chrono::milliseconds(60000), processes);

    settings_ = std::make_shared<CSettings>(std::shared_ptr<Settings::ISettingsStorage>());
    settings_->SetInt(Settings::FileMonitorDefaultAction, 2);
    monitor_ = std::make_unique<CFMonitor>(
        Factory(script_), nullptr, settings_, &skipList_, rescanner, [](const std::string&) { return true; });
    std::mutex mutex;
    std::vector<std::string> acted;
    // Connected before Start, since the first walk begins there and its signals would otherwise be
    // missed.
    monitor_->ActionPerformed.connect([&](const AvCore::Threat& threat, int32_t word, bool ok) {
        std::lock_guard lock(mutex);
        acted.push_back(threat.path + " " + std::to_string(word) + " " + (ok ? "ok" : "failed"));
    });
    monitor_->Start();  // also starts the rescanner, whose first walk covers every process
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(mutex);
        return !acted.empty();
    }));
    // Leaves time for the skipped module to be reported by mistake before the list is compared.
    std::this_thread::sleep_for(100ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(acted, std::vector<std::string> {loaded + " 2 ok"});
}

TEST(ProcessFileReleaser, EndsOtherProcessesButRefusesAFileThisServiceRuns)
{
    const std::string dir = TempDir();
    // A module only this process maps.
    const std::string module = dir + "/own-module.so";
    std::filesystem::copy_file(TAMREL_MODULE_PATH, module, std::filesystem::copy_options::overwrite_existing);
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    // A program only the child runs.
    const std::string program = dir + "/own-sleep";
    std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
    pid_t child = ::fork();
    if (child == 0) {
        char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    // Until execv has run, the child is still a copy of the test program and nobody runs the
    // copied file. readlink adds no terminating zero, so the string is built from the returned
    // length.
    ASSERT_TRUE(Eventually([&] {
        char exe[4096];
        ssize_t n = ::readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), exe, sizeof exe);
        return n > 0 && std::string(exe, static_cast<size_t>(n)) == program;
    }));

    auto release = Filemon::ProcessFileReleaser();
    // The library has to stay loaded until this check, as it is the mapping in this process that
    // makes the releaser refuse.
    EXPECT_FALSE(release(module)) << "the service cannot free a file it has loaded itself";
    EXPECT_TRUE(release(program));
    int status = 0;
    // Reaps the child and tells a kill from a normal end: had sleep run its 30 seconds,
    // WIFSIGNALED would be false.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the process running the file must be ended";
    EXPECT_TRUE(release("/nonexistent/file/nobody/runs"));
    ::dlclose(handle);
}

}  // namespace
