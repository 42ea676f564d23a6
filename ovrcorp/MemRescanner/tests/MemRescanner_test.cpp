/*
 * Drives the rescanner over made-up processes and files, and in the last test over the real /proc
 * with a child process. The fixture wires a FakeProcesses table, a FakeScanner and an analyser
 * with two rules into a CMemRescanner and gathers what ThreatFound emits. The worker runs on its
 * own thread, so the tests wait with Eventually for a count to be reached, and the fakes guard
 * their state with locks. A period of 1h keeps a worker to a single walk, while a few milliseconds
 * give many.
 */
#include "ovrcorp/MemRescanner/MemRescanner.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <system_error>

#include "ovrcorp/ProcessAnalyser/ProcessAnalyser.h"
#include "common/testing/testkit.h"

extern char** environ;

namespace fs = std::filesystem;
using platform::proc::Module;
using platform::proc::ProcessKey;
using namespace std::chrono_literals;

namespace {

using korvelav::testing::Eventually;

// A process table that a test edits while the rescanner walks it.
struct FakeProcesses {
    std::mutex lock;
    std::vector<ProcessKey> list;
    std::map<ProcessKey, std::vector<Module>> modules;  // absent: access denied
    // Counts each request for a process's modules, including those answered with an exception.
    std::map<ProcessKey, int> asked;
    // How many of the coming list calls throw; Source counts it down, and those calls do not add
    // to walks.
    int failingLists = 0;
    int walks = 0;

    void Add(ProcessKey key, std::vector<std::string> paths)
    {
        std::lock_guard guard(lock);
        list.push_back(key);
        std::vector<Module> m;
        for (auto& p : paths)
            m.push_back(Module {p, p, false});
        modules[key] = m;
    }
    void Remove(ProcessKey key)
    {
        std::lock_guard guard(lock);
        // modules and asked keep their entries, so Asked still answers for a process that has
        // ended.
        std::erase(list, key);
    }
    int Asked(ProcessKey key)
    {
        std::lock_guard guard(lock);
        return asked[key];
    }
    int Walks()
    {
        std::lock_guard guard(lock);
        return walks;
    }
    MemRescan::ProcessSource Source()
    {
        // The functions hold this pointer, so the table must outlive the rescanner that uses them.
        MemRescan::ProcessSource source;
        source.list = [this] {
            std::lock_guard guard(lock);
            if (failingLists > 0) {
                --failingLists;
                throw std::system_error(EIO, std::generic_category(), "cannot list /proc");
            }
            ++walks;
            return list;
        };
        source.modules = [this](const ProcessKey& key) {
            std::lock_guard guard(lock);
            ++asked[key];
            auto it = modules.find(key);
            // Unlike an empty module list, a missing entry throws; WalkProcesses catches it for
            // this one process and goes on.
            if (it == modules.end())
                throw std::system_error(EACCES, std::generic_category(), "cannot read modules");
            return it->second;
        };
        source.self = [] { return pid_t(100); };
        return source;
    }
};

// Files named in `infected` are threats of the given name; every scan is recorded.
struct FakeScanner : AvCore::IScanner {
    std::mutex lock;
    std::map<std::string, std::string> infected;
    std::vector<std::string> scanned;
    // Runs before the lock is taken and before the path is recorded, so a hook may block without
    // holding up Count or Total.
    std::function<void(const std::string&)> onScan;

    bool ScanFile(const std::string& path, AvCore::Threat* found) override
    {
        AvCore::Threat& result = *found;
        if (onScan)
            onScan(path);
        std::lock_guard guard(lock);
        scanned.push_back(path);
        auto it = infected.find(path);
        if (it == infected.end())
            return true;
        // Not 0, the id the rescanner gives to the analyser's threats, so a test can tell the two
        // sources apart.
        result.id = 7;
        result.name = it->second;
        result.path = path;
        result.type = AvCore::OBJECT_FILE;
        return false;
    }
    int Count(const std::string& path)
    {
        std::lock_guard guard(lock);
        return static_cast<int>(std::count(scanned.begin(), scanned.end(), path));
    }
    size_t Total()
    {
        std::lock_guard guard(lock);
        return scanned.size();
    }
};

// An analyser whose rules come from the text below instead of a file. /tmp/sshd bears the name of
// a system program in another place and is refused as Impostor.Generic; /c/keylogger is refused as
// Enemy.Generic.
std::shared_ptr<CProcessAnalyser> MakeAnalyser()
{
    auto analyser = std::make_shared<CProcessAnalyser>(
        [](std::string& text, const std::string&) {
            text = "<ProcessAnalyser version='1'>"
                   "<SysApplications defThreatName='Impostor.Generic'><SysApp path='/usr/sbin/sshd'/></SysApplications>"
                   "<EnemyApplications defThreatName='Enemy.Generic'><EnemyApp path='keylogger'/></EnemyApplications>"
                   "</ProcessAnalyser>";
            return true;
        },
        std::vector<CProcessAnalyser::Alias> {});
    EXPECT_TRUE(analyser->Load("pa"));
    return analyser;
}

// The members outlive the rescanner that Make returns, since a test holds it as a local: its
// destructor joins the worker before the fakes and the threat list go.
class Rescanner : public ::testing::Test {
protected:
    std::unique_ptr<CMemRescanner> Make(std::chrono::milliseconds period)
    {
        auto rescanner = std::make_unique<CMemRescanner>(
            [this]() -> std::shared_ptr<AvCore::IScanner> {
                // Counted even when no scanner is given out, so the number equals the workers that
                // got as far as asking.
                ++scannersMade_;
                return noScanner_ ? nullptr : scanner_;
            },
            MakeAnalyser(), period, processes_.Source());
        // Connected before Start, so no threat of the first walk is missed. The handler runs on
        // the worker thread, hence the lock.
        rescanner->ThreatFound.connect([this](const AvCore::Threat& t) {
            std::lock_guard guard(threatLock_);
            threats_.push_back(t);
        });
        return rescanner;
    }
    std::vector<AvCore::Threat> Threats()
    {
        std::lock_guard guard(threatLock_);
        return threats_;
    }

    FakeProcesses processes_;
    std::shared_ptr<FakeScanner> scanner_ = std::make_shared<FakeScanner>();
    std::atomic<int> scannersMade_ {0};
    bool noScanner_ = false;
    std::mutex threatLock_;
    std::vector<AvCore::Threat> threats_;
};

TEST_F(Rescanner, FirstWalkScansEveryOtherProcessAndReportsThreats)
{
    const ProcessKey self {100, 1}, clean {200, 1}, infectedImage {300, 1}, impostor {400, 1}, kernelThread {500, 1},
        denied {600, 1}, enemyWithBadLib {700, 1};
    processes_.Add(self, {"/self/service"});
    processes_.Add(clean, {"/a/clean", "/lib/libc.so"});
    processes_.Add(infectedImage, {"/b/keylogger", "/lib/libc.so", "/lib/after.so"});
    processes_.Add(impostor, {"/tmp/sshd"});
    processes_.Add(kernelThread, {});
    processes_.Add(denied, {});
    // The process stays in the list but its modules cannot be read. No lock is needed while no
    // worker runs.
    processes_.modules.erase(denied);
    processes_.Add(enemyWithBadLib, {"/c/keylogger", "/lib/bad.so"});
    scanner_->infected
        = {{"/b/keylogger", "Virus.Image"}, {"/lib/bad.so", "Virus.Lib"}, {"/self/service", "Virus.Self"}};

    auto rescanner = Make(1h);
    rescanner->Start();
    // FakeScanner records a path before the threat is emitted, so the count alone could be reached
    // with the last report still on its way.
    ASSERT_TRUE(Eventually([&] { return scanner_->Count("/lib/bad.so") == 1 && Threats().size() == 4; }));
    rescanner->Stop(true);

    EXPECT_EQ(processes_.Asked(self), 0) << "the service's own process is never scanned";
    EXPECT_EQ(scanner_->Count("/self/service"), 0);
    EXPECT_EQ(processes_.Asked(denied), 1);
    EXPECT_EQ(scanner_->Count("/lib/after.so"), 1) << "modules after an infected image are still scanned";

    auto threats = Threats();
    ASSERT_EQ(threats.size(), 4u);
    // An infected image: the engine's threat, and the analyser is not asked.
    EXPECT_EQ(threats[0].name, "Virus.Image");
    EXPECT_EQ(threats[0].id, 7);
    // A misplaced system program: the analyser's threat.
    EXPECT_EQ(threats[1].name, "Impostor.Generic");
    EXPECT_EQ(threats[1].path, "/tmp/sshd");
    EXPECT_EQ(threats[1].id, 0);
    EXPECT_EQ(threats[1].type, AvCore::OBJECT_FILE);
    EXPECT_TRUE(threats[1].isSuspected);
    EXPECT_FALSE(threats[1].isContainer);
    EXPECT_FALSE(threats[1].canDisinfect);
    // A clean image with an infected library: the analyser is still asked about the image.
    EXPECT_EQ(threats[2].name, "Enemy.Generic");
    // Comes before the library's threat because the image is judged before the other modules are
    // scanned.
    EXPECT_EQ(threats[2].path, "/c/keylogger");
    EXPECT_EQ(threats[3].name, "Virus.Lib");
    EXPECT_EQ(threats[3].path, "/lib/bad.so");
}

TEST_F(Rescanner, LaterWalksScanOnlyNewProcessesAndForgetEndedOnes)
{
    const ProcessKey a {200, 1}, b {300, 5};
    processes_.Add(a, {"/a/image"});
    auto rescanner = Make(5ms);
    rescanner->Start();
    // A third listing means that two whole walks are over, the second of which met the process as
    // already seen.
    ASSERT_TRUE(Eventually([&] { return processes_.Walks() >= 3; }));
    EXPECT_EQ(scanner_->Count("/a/image"), 1) << "a seen process is not scanned again";

    processes_.Add(b, {"/b/image"});
    ASSERT_TRUE(Eventually([&] { return scanner_->Count("/b/image") == 1; }));

    // The pid of a that ended is given to a new process.
    processes_.Remove(a);
    // Same pid, different second number: another key, so it is not found among the seen processes.
    const ProcessKey reused {200, 9};
    processes_.Add(reused, {"/a/image"});
    ASSERT_TRUE(Eventually([&] { return scanner_->Count("/a/image") == 2; })) << "a reused pid names a new process";

    // A process that was gone for one walk is forgotten, so it counts as new when seen again.
    processes_.Remove(b);
    int walks = processes_.Walks();
    // Removed before the count was read, b is absent from the next listing; the one after it
    // starts once that walk is over. With walks at 10, reaching 12 shows that walk 11 ran without
    // b.
    ASSERT_TRUE(Eventually([&] { return processes_.Walks() > walks + 1; }));
    processes_.Add(b, {"/b/image"});
    ASSERT_TRUE(Eventually([&] { return scanner_->Count("/b/image") == 2; }));
    rescanner->Stop(true);
    EXPECT_EQ(processes_.Asked(a), 1);
}

TEST_F(Rescanner, StartTwiceRunsOneWorkerAndRestartCoversAllAgain)
{
    const ProcessKey a {200, 1};
    processes_.Add(a, {"/a/image"});
    auto rescanner = Make(1h);
    rescanner->Start();
    rescanner->Start();
    ASSERT_TRUE(Eventually([&] { return scanner_->Count("/a/image") == 1; }));
    EXPECT_EQ(scannersMade_.load(), 1);

    rescanner->Stop(false);  // returns at once; the worker ends at its wait
    ASSERT_TRUE(Eventually([&] {
        // Has no effect until the old worker has set running_ to 0, hence the repeats; further
        // calls while the new worker starts up do nothing.
        rescanner->Start();
        return scannersMade_.load() == 2;
    })) << "a Start after the worker ended starts a new one";
    ASSERT_TRUE(Eventually([&] { return scanner_->Count("/a/image") == 2; }))
        << "a new worker scans every process again";
}

TEST_F(Rescanner, StopEndsAWalkBeforeTheNextFile)
{
    processes_.Add({200, 1}, {"/a/image", "/a/lib1", "/a/lib2"});
    std::promise<void> entered, release;
    auto releaseFuture = release.get_future().share();
    scanner_->onScan = [&, first = true](const std::string&) mutable {
        if (std::exchange(first, false)) {
            entered.set_value();
            releaseFuture.wait();
        }
    };
    auto rescanner = Make(1h);
    rescanner->Start();
    entered.get_future().wait();
    // Must not join here: the worker stays in the scan until release is set, so a join would not
    // return.
    rescanner->Stop(false);
    release.set_value();
    rescanner->Stop(true);
    // The check before the second file saw the stop, so /a/lib1 and /a/lib2 were left out.
    EXPECT_EQ(scanner_->Total(), 1u);
}

TEST_F(Rescanner, FailuresAreRetriedOnTheNextPeriod)
{
    processes_.Add({200, 1}, {"/a/image"});
    processes_.failingLists = 2;
    auto rescanner = Make(5ms);
    rescanner->Start();
    ASSERT_TRUE(Eventually([&] { return scanner_->Count("/a/image") == 1; }));
    rescanner->Stop(true);

    noScanner_ = true;
    processes_.Add({300, 1}, {"/b/image"});
    auto without = Make(5ms);
    without->Start();
    // One scanner request from the first rescanner and one from this; a worker asks once and does
    // not ask again after a null.
    ASSERT_TRUE(Eventually([&] { return scannersMade_.load() == 2; }));
    // Room for several periods, in each of which a scan could wrongly happen.
    std::this_thread::sleep_for(30ms);
    without->Stop(true);
    EXPECT_EQ(scanner_->Count("/b/image"), 0) << "nothing is scanned without a scanner";
}

// EICAR test text, put together at run time so that no detectable file is committed.
std::string Eicar()
{
    return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}

// Detects files that contain the EICAR text, as the engine does. Only files below the test's
// folder are read, so that the walk over every process of the machine stays quick.
struct ContentScanner : AvCore::IScanner {
    explicit ContentScanner(std::string folder) : folder_(std::move(folder)) { }
    bool ScanFile(const std::string& path, AvCore::Threat* found) override
    {
        AvCore::Threat& result = *found;
        if (!path.starts_with(folder_))
            return true;
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses keep this from being read as a function declaration. A file that
        // cannot be opened gives an empty text and counts as having no threat.
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (content.find(Eicar()) == std::string::npos)
            return true;
        result.name = "EICAR-Test-File";
        result.path = path;
        return false;
    }
    std::string folder_;
};

TEST(RescannerOnProc, ReportsChildWhoseExecutableBearsEicarAndSkipsItself)
{
    char templ[] = "/tmp/kmr.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const fs::path dir = templ;
    const fs::path image = dir / "eicar-sleep";
    fs::copy_file("/bin/sleep", image);
    {
        std::ofstream out(image, std::ios::binary | std::ios::app);
        out << Eicar();  // trailing bytes do not stop the program from running
    }
    // The stream above is closed by now: Linux refuses to run a file that is still open for
    // writing.
    fs::permissions(image, fs::perms::owner_all);
    std::string imagePath = image.string();
    char* argv[] = {imagePath.data(), const_cast<char*>("30"), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, imagePath.c_str(), nullptr, nullptr, argv, environ), 0);

    std::mutex lock;
    std::vector<AvCore::Threat> threats;
    std::set<pid_t> asked;
    MemRescan::ProcessSource source;
    source.modules = [&](const ProcessKey& key) {
        {
            std::lock_guard guard(lock);
            asked.insert(key.pid);
        }
        return platform::proc::ProcessModules(key);
    };
    CMemRescanner rescanner([&] { return std::make_shared<ContentScanner>(dir.string()); }, nullptr, 20ms, source);
    rescanner.ThreatFound.connect([&](const AvCore::Threat& t) {
        std::lock_guard guard(lock);
        threats.push_back(t);
    });
    rescanner.Start();
    bool found = Eventually(
        [&] {
            std::lock_guard guard(lock);
            return std::any_of(
                threats.begin(), threats.end(), [&](const AvCore::Threat& t) { return t.path == imagePath; });
        },
        60s);
    // After the join no worker touches asked, which is read below without the lock.
    rescanner.Stop(true);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    fs::remove_all(dir);

    // The checks follow the cleanup, so a failed one leaves no child and no folder behind.
    EXPECT_TRUE(found) << "the child's image was reported";
    EXPECT_TRUE(asked.contains(child));
    EXPECT_FALSE(asked.contains(::getpid())) << "the rescanner never scans its own process";
}

}  // namespace
