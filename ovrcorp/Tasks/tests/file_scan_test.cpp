/*
 * Tests the file scan, from the walk of one CFileScanner up to scans that CTaskFactory builds and
 * CTaskWrapper runs. The fixture makes an engine with an EICAR signature and a tree of clean,
 * infected, packed, excluded and linked files; a test connects a Recording to a scanner before the
 * run and compares events, threats and progress after it. Tests that pause or stop a scan from
 * outside run it on another thread and poll with a time limit. The last test checks the choice of
 * mount points on a plain table, without an engine.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/testing/testkit.h"
#include "engine/tests/testkit.h"
#include "ovrcorp/Tasks/ComplexTask.h"
#include "ovrcorp/Tasks/FileScanner.h"
#include "ovrcorp/Tasks/TaskFactory.h"
#include "ovrcorp/Tasks/TaskWrapper.h"

namespace {

namespace fs = std::filesystem;

// Excludes every path that starts with one of its prefixes.
class PrefixSkipList : public AvCore::ISkipList {
public:
    std::vector<std::string> prefixes;
    bool IsSkipped(const std::string& path, const char*) override
    {
        // rfind with position 0 can match only at the start of the path, so this is a prefix test.
        // The text is compared as it stands: the prefix "/x/skipped/" covers the folder only when
        // it is named with its trailing slash. With no prefixes nothing is skipped.
        return std::any_of(prefixes.begin(), prefixes.end(), [&](const auto& p) { return path.rfind(p, 0) == 0; });
    }
};

// Everything a scan reported, in order.
struct Recording {
    // Taken by every slot, because a scan with several threads may report from more than one of
    // them.
    std::mutex m;
    std::vector<std::string> events;  // "start:<path>", "done:<path>:<skipped>"
    std::vector<double> progress;
    std::vector<AvCore::Threat> threats;

    // The slots keep a pointer to this Recording. Declare the vector of connections after it, as
    // the tests do, so that the slots are disconnected before the Recording is destroyed.
    void Attach(CTask& t, std::vector<boost::signals2::scoped_connection>& c)
    {
        c.emplace_back(t.ObjectStarted.connect([this](const char* p, AvCore::ObjectType) {
            std::lock_guard g(m);
            events.push_back(std::string("start:") + p);
        }));
        c.emplace_back(t.ObjectDone.connect([this](const char* p, AvCore::ObjectType, bool skipped) {
            std::lock_guard g(m);
            events.push_back(std::string("done:") + p + (skipped ? ":skipped" : ""));
        }));
        c.emplace_back(t.Progress.connect([this](double x) {
            std::lock_guard g(m);
            progress.push_back(x);
        }));
        c.emplace_back(t.ThreatFound.connect([this](const AvCore::Threat& th) {
            std::lock_guard g(m);
            threats.push_back(th);
        }));
    }
    // Has and Mentions take no lock, so call them only when the scan has ended. While it still
    // runs, count under the mutex as ScanThreadsTest does.
    bool Has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    bool Mentions(const std::string& fragment) const
    {
        return std::any_of(
            events.begin(), events.end(), [&](const auto& e) { return e.find(fragment) != std::string::npos; });
    }
};

class FileScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The only signature in these bases is the EICAR one, so a threat in a test can come only
        // from a file the test planted.
        testkit::MakeBasesFolder(bases_ / "base-1", testkit::EicarSignature());
        engine_ = std::make_shared<AvCore::CAvCore>(bases_ / "base-1", 0, true);

        root_ = tree_.path() + "/scan";
        testkit::WriteFile(root_ + "/clean.txt", "nothing to see here");
        testkit::WriteFile(root_ + "/sub/eicar.com", testkit::Eicar());
        testkit::MakeZip(root_ + "/sub/packed.zip", {{"inner/eicar.txt", testkit::Eicar()}, {"ok.txt", "fine"}});
        testkit::WriteFile(root_ + "/skipped/eicar.com", testkit::Eicar());
        // This infected file lies outside the scanned root and can be reached from it only through
        // the two links below. A threat or event that names it or a link shows that a link was
        // followed.
        testkit::WriteFile(tree_.path() + "/outside/eicar.com", testkit::Eicar());
        fs::create_directory_symlink(tree_.path() + "/outside", root_ + "/link-out");
        fs::create_symlink(tree_.path() + "/outside/eicar.com", root_ + "/link-file");
        // The trailing slash matches the way the walk names folders, so the folder itself is
        // excluded and not just what lies in it.
        skipList_.prefixes.push_back(root_ + "/skipped/");
    }

    std::shared_ptr<CTask> Scanner(const std::string& target)
    {
        // The scanner gets a plain pointer to the fixture's skip list, so it must not outlive the
        // test. Prefixes a test adds before the run count as well.
        return std::make_shared<CFileScanner>(
            target, engine_, AvCore::kEngineMaskAll, AvCore::kAllScanOptions.data(), &skipList_);
    }

    // The folders are declared before the engine, so they are removed only after the fixture has
    // let go of its engine.
    testkit::TempDir bases_;
    testkit::TempDir tree_;
    std::string root_;
    PrefixSkipList skipList_;
    std::shared_ptr<AvCore::CAvCore> engine_;
};

TEST_F(FileScanTest, WalkReportsThreatsSkipsExcludedFoldersAndNeverFollowsLinks)
{
    auto task = Scanner(root_);  // no trailing slash: folders are still named with one
    Recording rec;
    std::vector<boost::signals2::scoped_connection> c;
    rec.Attach(*task, c);
    ASSERT_EQ(task->Run(), TASK_RESULT_FINISHED);

    std::set<std::string> threatPaths;
    for (const auto& t : rec.threats)
        threatPaths.insert(t.path);
    EXPECT_TRUE(threatPaths.count(root_ + "/sub/eicar.com")) << "plain file";
    // A threat inside an archive has a path that begins with the archive's own path, so the zip is
    // matched by prefix and not by equality.
    EXPECT_TRUE(std::any_of(threatPaths.begin(), threatPaths.end(), [&](const auto& p) {
        return p.rfind(root_ + "/sub/packed.zip", 0) == 0;
    })) << "zip entry";
    for (const auto& p : threatPaths) {
        EXPECT_EQ(p.find("/skipped/"), std::string::npos) << p;
        EXPECT_EQ(p.find("outside"), std::string::npos) << p;
        EXPECT_EQ(p.find("link-"), std::string::npos) << p;
    }

    // The excluded folder is reported once, as skipped, and nothing below it is visited.
    EXPECT_TRUE(rec.Has("done:" + root_ + "/skipped/:skipped"));
    EXPECT_FALSE(rec.Mentions("/skipped/eicar.com"));
    EXPECT_FALSE(rec.Mentions("link-"));
    EXPECT_TRUE(rec.Has("start:" + root_ + "/"));
    // A folder is reported done after everything in it, so the end of the root is the last event
    // of a complete walk.
    EXPECT_EQ(rec.events.back(), "done:" + root_ + "/");

    ASSERT_FALSE(rec.progress.empty());
    EXPECT_DOUBLE_EQ(rec.progress.front(), 0.0);
    EXPECT_DOUBLE_EQ(rec.progress.back(), 100.0);
    // is_sorted accepts equal neighbours: progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(rec.progress.begin(), rec.progress.end()));
}

TEST_F(FileScanTest, ResultsForMissingTargetExcludedTargetAndStop)
{
    EXPECT_EQ(Scanner(root_ + "/no-such-file")->Run(), TASK_RESULT_FAILED);

    skipList_.prefixes.push_back(root_ + "/clean.txt");
    auto excluded = Scanner(root_ + "/clean.txt");
    Recording rec;
    std::vector<boost::signals2::scoped_connection> c;
    rec.Attach(*excluded, c);
    EXPECT_EQ(excluded->Run(), TASK_RESULT_FINISHED);
    // An excluded target is no failure: the run still finishes, with exactly one start and one
    // skipped end for the target.
    EXPECT_EQ(rec.events,
        (std::vector<std::string> {"start:" + root_ + "/clean.txt", "done:" + root_ + "/clean.txt:skipped"}));

    // A stop from inside the walk ends it with 2, leaving the open folders without their end.
    auto stopped = Scanner(root_);
    Recording srec;
    std::vector<boost::signals2::scoped_connection> sc;
    srec.Attach(*stopped, sc);
    // Connected after the Recording's own slots, and slots run in the order of connection, so the
    // object that triggers the stop is recorded first. The lambda refers to the local pointer; the
    // connections are declared later and so go before it.
    sc.emplace_back(stopped->ObjectDone.connect([&](const char*, AvCore::ObjectType, bool) { stopped->Stop(); }));
    EXPECT_EQ(stopped->Run(), TASK_RESULT_ABORTED);
    // The first object done asks for the stop, and the root would be done last, so its end must be
    // missing.
    EXPECT_FALSE(srec.Has("done:" + root_ + "/"));
}

TEST_F(FileScanTest, CustomScanThroughTheWrapperCountsFilesThreatsAndSkippedItems)
{
    auto manager = std::make_shared<CTaskManager>();
    CTaskFactory factory(engine_, &skipList_, manager, [](int32_t) { return true; });
    // Each target stands for one outcome: the first holds the plain and the packed EICAR file, the
    // second is excluded and gives the single skipped item, the third does not exist and fails the
    // scan as a whole. The threats of the first must still be counted.
    auto wrapper = factory.CreateCustomScanner({root_ + "/sub", root_ + "/skipped", root_ + "/missing"}, 0);
    const int64_t id = manager->AddTask(wrapper);
    std::mutex m;
    std::vector<TaskResult> results;
    // Connected before Start, so that the end of even a very short scan is not missed.
    manager->TaskFinished.connect([&](int64_t, TaskResult r) {
        std::lock_guard g(m);
        results.push_back(r);
    });
    manager->FindTask(id)->Start();
    // The wrapper gives up its task when the run is over, so a null task is the sign of the end.
    // Its report and its threats stay readable afterwards.
    korvelav::testing::Eventually([&] { return !(wrapper->GetTask()); });

    TaskReport info;
    wrapper->GetTaskInfo(info);
    EXPECT_EQ(info.taskType, TASK_TYPE_CUSTOM_SCAN);
    EXPECT_EQ(info.result, TASK_RESULT_FAILED) << "the missing third target fails the scan";
    EXPECT_GE(info.statistics.filesFound, 2);
    EXPECT_GE(info.statistics.filesScanned, 2);
    EXPECT_EQ(info.statistics.itemsSkipped, 1);
    EXPECT_EQ(info.progress, 100);
    EXPECT_GE(wrapper->GetThreatsCount(), 2);
    std::lock_guard g(m);
    // Compares the whole list, so a second finish event for the same run would fail the test too.
    EXPECT_EQ(results, (std::vector<TaskResult> {TASK_RESULT_FAILED}));
}

// A caller's view that records what it is asked and can act at the moment of the check.
class TestView : public IScanView {
public:
    // Returns an errno value, or 0 to let the open go ahead. OpenTarget hands the error back
    // negated: EACCES becomes -EACCES and the file is not opened.
    std::function<int(const std::string&)> refuseOpen = [](const std::string&) { return 0; };
    std::function<bool(int fd, bool folder)> onCheck = [](int, bool) { return true; };
    int OpenTarget(const std::string& path, int flags) override
    {
        const int error = refuseOpen(path);
        return error ? -error : ::open(path.c_str(), flags);
    }
    bool MayRead(int fd, bool folder) override { return onCheck(fd, folder); }
};

bool SameFile(int fd, const std::string& path)
{
    struct stat a {
    }, b {};
    // Device and inode together identify a file whatever its name is now, which the test needs
    // because it swaps a file under its name. If either stat call fails the answer is false.
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TEST_F(FileScanTest, ACallersViewIsJudgedOnTheOpenFileAndTheEngineReadsThatFile)
{
    const std::string eicar = root_ + "/sub/eicar.com";
    const std::string clean = root_ + "/clean.txt";
    testkit::WriteFile(tree_.path() + "/spare", testkit::Eicar());
    auto view = std::make_shared<TestView>();
    bool swapped = false;
    view->onCheck = [&](int fd, bool folder) {
        if (folder)
            return true;
        // The clean file, once it is open, is replaced at its name by an EICAR file: the scan
        // must still read the file it opened.
        if (!swapped && SameFile(fd, clean)) {
            swapped = true;
            // A rename within one file system replaces the name in one step, while the open
            // descriptor keeps the old, clean file. The flag matters because the spare file is
            // gone after the first rename and a second one would throw.
            fs::rename(tree_.path() + "/spare", clean);
        }
        // The caller may not read the EICAR file that was there at the walk.
        return !SameFile(fd, eicar);
    };
    auto scanner = std::make_shared<CFileScanner>(
        root_, engine_, AvCore::kEngineMaskAll, AvCore::kAllScanOptions.data(), &skipList_);
    scanner->SetView(view);
    Recording rec;
    std::vector<boost::signals2::scoped_connection> c;
    rec.Attach(*scanner, c);
    ASSERT_EQ(scanner->Run(), TASK_RESULT_FINISHED);

    ASSERT_TRUE(swapped) << "the clean file was never checked";
    std::set<std::string> threatPaths;
    for (const auto& t : rec.threats)
        threatPaths.insert(t.path);
    // From the swap on, this name leads to an EICAR file. A threat under it can arise only if
    // something opened the path anew in place of using the descriptor the view had checked.
    EXPECT_FALSE(threatPaths.count(clean)) << "the engine read the name again instead of the open file";
    EXPECT_FALSE(threatPaths.count(eicar)) << "a file the view refused was scanned";
    EXPECT_TRUE(rec.Has("done:" + eicar + ":skipped"));
    EXPECT_TRUE(std::any_of(threatPaths.begin(), threatPaths.end(), [&](const auto& p) {
        // The slash after the archive's name asks for an entry inside it, reported under the path
        // that was walked.
        return p.rfind(root_ + "/sub/packed.zip/", 0) == 0;
    })) << "archive entries carry the file's name, not its descriptor's";

    // A target the caller cannot open fails the scan; none of it is read.
    view->refuseOpen = [](const std::string&) { return EACCES; };
    auto refused = std::make_shared<CFileScanner>(
        eicar, engine_, AvCore::kEngineMaskAll, AvCore::kAllScanOptions.data(), nullptr);
    // The same view object serves both scans; only its open rule has changed. The skip list is
    // null here, so the failure cannot come from an exclusion.
    refused->SetView(view);
    Recording none;
    std::vector<boost::signals2::scoped_connection> c2;
    none.Attach(*refused, c2);
    EXPECT_EQ(refused->Run(), TASK_RESULT_FAILED);
    EXPECT_TRUE(none.threats.empty());
}

TEST_F(FileScanTest, OneScannerWalksManyTargetsInOrderWithProgressByWeight)
{
    // An empty target in the constructor adds none, so the count below is 2 and not 3.
    auto scanner = std::make_shared<CFileScanner>(
        std::string(), engine_, AvCore::kEngineMaskAll, AvCore::kAllScanOptions.data(), &skipList_);
    scanner->AddTarget(root_ + "/clean.txt", 1.0);
    scanner->AddTarget(root_ + "/sub", 3.0);
    EXPECT_EQ(scanner->TargetCount(), 2u);
    Recording rec;
    std::vector<boost::signals2::scoped_connection> c;
    rec.Attach(*scanner, c);
    ASSERT_EQ(scanner->Run(), TASK_RESULT_FINISHED);
    EXPECT_TRUE(rec.Has("done:" + root_ + "/clean.txt"));
    EXPECT_TRUE(rec.Has("done:" + root_ + "/sub/"));
    ASSERT_FALSE(rec.progress.empty());
    EXPECT_TRUE(std::is_sorted(rec.progress.begin(), rec.progress.end()));
    // The weights are 1 and 3, so the end of the first target stands at 100 * 1 / (1 + 3) = 25. A
    // quarter has an exact binary form, which makes the comparison by equality sound.
    EXPECT_TRUE(std::count(rec.progress.begin(), rec.progress.end(), 25.0)) << "the first target is a quarter";
    EXPECT_DOUBLE_EQ(rec.progress.back(), 100.0);
}

// Bytes this process has read through read() and its kin, holes included.
uint64_t BytesRead()
{
    // The kernel lists one "name: value" pair per line here, counted for the whole process and so
    // for all scan threads. If the file cannot be read the result is 0.
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// A stop must reach the engine inside a file it is reading, not wait for the file's end. The file
// holds a byte every 2 MiB, so its holes are too short to be skipped and the engine reads all of
// its 8 GiB unless the stop cuts it short.
TEST_F(FileScanTest, StopEndsTheScanInsideALargeFile)
{
    const std::string big = tree_.path() + "/big/huge.bin";
    constexpr uint64_t kSize = uint64_t {32} << 30;  // long enough that a loaded machine still stops inside it
    {
        testkit::WriteFile(big, "start");
        // Opened without O_TRUNC, and the loop starts at 2 MiB, so the "start" at offset 0 stays.
        // The file is sparse: each single byte takes up little more than one block on disk.
        const int fd = ::open(big.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The first failed write ends the loop but still lets the descriptor be closed before the
        // test is skipped.
        bool written = true;
        for (uint64_t at = 2u << 20; at < kSize && written; at += 2u << 20)
            written = ::pwrite(fd, "x", 1, static_cast<off_t>(at)) == 1;
        // The last byte written lies 2 MiB before kSize, so the length has to be set to reach the
        // full size.
        written = written && ::ftruncate(fd, static_cast<off_t>(kSize)) == 0;
        ::close(fd);
        if (!written)
            GTEST_SKIP() << "this file system cannot hold the large file";
    }
    auto manager = std::make_shared<CTaskManager>();
    CTaskFactory factory(engine_, &skipList_, manager, [](int32_t) { return true; });
    auto wrapper = factory.CreateCustomScanner({tree_.path() + "/big"}, 0);
    manager->AddTask(wrapper);
    // Set by the scan's thread and read by the test's. Once true it stays true, whatever object is
    // reported next.
    std::atomic<bool> inBigFile {false};
    // Taken from the task before Start, while the wrapper still has one.
    boost::signals2::scoped_connection started = wrapper->GetTask()->ObjectStarted.connect(
        [&](const char* path, AvCore::ObjectType) { inBigFile = inBigFile || big == path; });
    // The counter runs for the life of the process, so only the growth from here on belongs to
    // this scan.
    const uint64_t before = BytesRead();
    wrapper->Start();
    ASSERT_TRUE(korvelav::testing::Eventually([&] { return inBigFile.load(); }));
    // The stop is repeated: one that lands just before the engine begins the file is for the
    // scan before it.
    EXPECT_TRUE(korvelav::testing::Eventually(
        [&] {
            // Repeated every 20 ms until the task is gone; the 120 seconds are only the limit for
            // giving up.
            wrapper->Stop();
            return wrapper->GetTask() == nullptr;
        },
        std::chrono::seconds(120), std::chrono::milliseconds(20)));
    // Whatever else the process reads in this time only adds to the difference, so a value below
    // kSize proves that the large file was not read to its end.
    EXPECT_LT(BytesRead() - before, kSize) << "the engine read the whole file before it stopped";
    TaskReport info;
    wrapper->GetTaskInfo(info);
    EXPECT_EQ(info.result, TASK_RESULT_ABORTED);
}

TEST_F(FileScanTest, FactoryBuildsScansFromItsSources)
{
    auto manager = std::make_shared<CTaskManager>();
    TaskSources sources;
    // The sources are functions, so the tests can put folders of the temporary tree in place of
    // the machine's real mounts.
    sources.fixedMounts = [this] { return std::vector<std::string> {root_ + "/sub", root_ + "/skipped"}; };
    sources.quickScanFolders = [this] {
        return std::vector<QuickScanFolder> {{root_ + "/sub", 50.0}, {root_ + "/absent", 20.0}};
    };
    bool fullMask = false;
    // Option 3 is looked up through a reference to fullMask, so changing the variable later
    // changes the answer of a factory that already exists. Every other option reads as true.
    CTaskFactory factory(
        engine_, &skipList_, manager, [&](int32_t id) { return id == 3 ? fullMask : true; }, sources);
    EXPECT_EQ(factory.EngineMask(), AvCore::kEngineMaskNoSuspected);
    fullMask = true;
    EXPECT_EQ(factory.EngineMask(), AvCore::kEngineMaskAll);

    auto full = std::dynamic_pointer_cast<CComplexTask>(factory.CreateFullScanner(0)->GetTask());
    ASSERT_TRUE(full);
    // Expects the file scan as the second of exactly two subtasks and returns 0 for another shape,
    // so a wrong build shows up as a wrong count and not as a crash.
    auto targetsOf = [](const std::shared_ptr<CComplexTask>& scan) {
        const auto tasks = scan->GetSubTasks();
        auto files = tasks.size() == 2 ? std::dynamic_pointer_cast<CFileScanner>(tasks[1]) : nullptr;
        return files ? files->TargetCount() : 0u;
    };
    EXPECT_EQ(full->GetSubTasks().size(), 2u) << "process scan and one file scan";
    // The excluded folder counts as a target as well; the skip list matters only when a scan runs.
    EXPECT_EQ(targetsOf(full), 2u) << "one target per fixed mount";
    auto quick = std::dynamic_pointer_cast<CComplexTask>(factory.CreateQuickScanner(0)->GetTask());
    ASSERT_TRUE(quick);
    // Of the two quick scan folders, "/absent" was not created in the tree, which leaves one
    // target.
    EXPECT_EQ(targetsOf(quick), 1u) << "the folders that exist";
    EXPECT_EQ(factory.CreateActionPerformer({{1, AvCore::ACTION_DELETE}}, 0), nullptr)
        << "no performers until the request handler provides them";
}

// A folder of another file system inside the tree is not entered.
TEST_F(FileScanTest, WalkDoesNotCrossIntoABindMount)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace";
    fs::create_directories(root_ + "/mnt");

    // The mounts are made in a child, so that the test process keeps its own mount namespace and
    // the mounts vanish when the child ends.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A tmpfs is a file system of its own, so the mount shows up as another device.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(77);
        if (mount("tmpfs", (root_ + "/mnt").c_str(), "tmpfs", 0, nullptr) != 0)
            _exit(77);
        testkit::WriteFile(root_ + "/mnt/eicar.com", testkit::Eicar());
        // A bind mount shows a folder of the same file system with the same device number.
        fs::create_directories(root_ + "/bound");
        // This mount cannot be told from its parent folder by device number, so a walk that
        // compares only devices would enter it and report the files of "/sub" a second time.
        if (mount((root_ + "/sub").c_str(), (root_ + "/bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(77);
        // One scan thread: ThreadSanitizer cannot follow threads started in a forked child of a
        // process that had threads.
        auto task = std::make_shared<CFileScanner>(
            root_, engine_, AvCore::kEngineMaskAll, AvCore::kAllScanOptions.data(), &skipList_);
        task->SetScanThreads(1);
        Recording rec;
        std::vector<boost::signals2::scoped_connection> c;
        rec.Attach(*task, c);
        if (task->Run() != TASK_RESULT_FINISHED)
            _exit(2);
        // _exit skips destructors and exit handlers; otherwise the child would remove the
        // temporary folders the parent still uses.
        _exit(rec.Mentions("/mnt/") || rec.Mentions("/bound/") ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so a crash is caught here before the codes are
    // looked at.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "mount namespaces are not permitted here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: scan failed, 3: the walk entered a mounted folder";
}

// Runs a scan task on a thread of its own; the thread is stopped and joined with the runner.
class BackgroundRun {
public:
    // The constructor starts the thread at once, so connect the recorders to the task before
    // making the runner.
    explicit BackgroundRun(std::shared_ptr<CTask> task) : task_(std::move(task))
    {
        thread_ = std::thread([this] {
            const TaskResult r = task_->Run();
            std::lock_guard g(m_);
            // The result and the flag are set under one lock, so once Ended returns true, Result
            // gives the final value.
            result_ = r;
            ended_ = true;
        });
    }
    ~BackgroundRun()
    {
        // A failed ASSERT leaves the test early with the scan still running or paused. Stop lets
        // it end, and the join is needed because destroying a std::thread that is still joinable
        // terminates the process.
        task_->Stop();
        thread_.join();
    }
    bool Ended()
    {
        std::lock_guard g(m_);
        return ended_;
    }
    TaskResult Result()
    {
        std::lock_guard g(m_);
        return result_;
    }

private:
    std::shared_ptr<CTask> task_;
    std::mutex m_;
    bool ended_ = false;
    TaskResult result_ = TASK_RESULT_NONE;
    std::thread thread_;
};

// Pause, stop and a stop inside a large file, with one engine handle and with a pool of eight:
// a tree of EICAR files, so every file the engine reads is a threat.
class ScanThreadsTest : public FileScanTest, public ::testing::WithParamInterface<unsigned> {
protected:
    static constexpr int kFiles = 400;
    void SetUp() override
    {
        FileScanTest::SetUp();
        many_ = tree_.path() + "/many";
        // Twenty folders with twenty files each: file 45, for example, becomes "/d5/e45.com".
        for (int i = 0; i < kFiles; ++i)
            testkit::WriteFile(
                many_ + "/d" + std::to_string(i % 20) + "/e" + std::to_string(i) + ".com", testkit::Eicar());
    }
    std::shared_ptr<CFileScanner> Scan(const std::string& target)
    {
        auto scan = std::make_shared<CFileScanner>(
            target, engine_, AvCore::kEngineMaskAll, AvCore::kAllScanOptions.data(), &skipList_);
        // The parameter of the suite is the number of scan threads.
        scan->SetScanThreads(GetParam());
        return scan;
    }
    std::size_t Threats(Recording& rec)
    {
        // Taken because the tests call this while the scan threads are still adding to the list.
        std::lock_guard g(rec.m);
        return rec.threats.size();
    }
    std::size_t Done(Recording& rec)
    {
        std::lock_guard g(rec.m);
        return static_cast<std::size_t>(std::count_if(
            rec.events.begin(), rec.events.end(), [](const std::string& e) { return e.rfind("done:", 0) == 0; }));
    }
    std::string many_;
};

TEST_P(ScanThreadsTest, PauseHoldsEveryThreadAndStopEndsTheScan)
{
    enum class Step { PauseThenResume, Stop, StopWhilePaused };
    for (Step step : {Step::PauseThenResume, Step::Stop, Step::StopWhilePaused}) {
        SCOPED_TRACE(static_cast<int>(step));
        auto scan = Scan(many_);
        Recording rec;
        std::vector<boost::signals2::scoped_connection> c;
        rec.Attach(*scan, c);
        // Every engine handle is held inside its first threat until the pause or stop is asked
        // for; meanwhile the walk fills what the pool has room for.
        std::atomic<bool> held {true};
        // Connected after the Recording, so a threat is already counted when its handle blocks
        // here. That lets the count reach the number of handles while all of them are held: 8
        // threats for 8 threads. The wait has a time limit, so a test that fails early does not
        // hang.
        c.emplace_back(scan->ThreatFound.connect([&](const AvCore::Threat&) {
            if (held)
                korvelav::testing::Eventually([&] { return !held; });
        }));
        BackgroundRun run(scan);
        ASSERT_TRUE(korvelav::testing::Eventually([&] { return Threats(rec) >= GetParam(); }));
        if (step == Step::Stop) {
            scan->Stop();
            // Released only after the stop has been asked for; the other way round the handles
            // could scan many more files before the stop reached them.
            held = false;
            ASSERT_TRUE(korvelav::testing::Eventually([&] { return run.Ended(); }, std::chrono::seconds(60)));
            EXPECT_EQ(run.Result(), TASK_RESULT_ABORTED);
            EXPECT_FALSE(rec.Has("done:" + many_ + "/"));
            EXPECT_LT(Threats(rec), std::size_t(kFiles));
            continue;
        }
        scan->Pause();
        // The pause is already asked for, so each handle finishes the file it holds and then meets
        // the pause instead of a new file.
        held = false;
        ASSERT_TRUE(korvelav::testing::Eventually([&] { return scan->GetStatus() == TASK_STATE_PAUSED; }));
        // While paused neither the walk nor any engine handle takes another file.
        const std::size_t atPause = Done(rec);
        // Watches for 300 ms and expects no change. Every handle has reported the one threat it
        // was held in, so with 8 handles a ninth threat would mean that one of them took another
        // file during the pause.
        EXPECT_FALSE(korvelav::testing::Eventually(
            [&] { return Done(rec) > atPause || Threats(rec) > GetParam(); }, std::chrono::milliseconds(300)));
        if (step == Step::StopWhilePaused) {
            scan->Stop();
            ASSERT_TRUE(korvelav::testing::Eventually([&] { return run.Ended(); }, std::chrono::seconds(60)));
            EXPECT_EQ(run.Result(), TASK_RESULT_ABORTED);
            continue;
        }
        scan->Resume();
        ASSERT_TRUE(korvelav::testing::Eventually([&] { return run.Ended(); }, std::chrono::seconds(60)));
        EXPECT_EQ(run.Result(), TASK_RESULT_FINISHED);
        std::set<std::string> paths;
        for (const auto& t : rec.threats)
            paths.insert(t.path);
        EXPECT_EQ(rec.threats.size(), std::size_t(kFiles));
        // Both counts are needed: if one file were reported twice and another lost, there would
        // still be 400 threats but only 399 paths.
        EXPECT_EQ(paths.size(), std::size_t(kFiles)) << "each file once";
        EXPECT_EQ(rec.events.back(), "done:" + many_ + "/");
        EXPECT_DOUBLE_EQ(rec.progress.back(), 100.0);
        EXPECT_TRUE(std::is_sorted(rec.progress.begin(), rec.progress.end()));
    }
}

// A stop reaches the engine inside a large file while the pool is busy with others.
TEST_P(ScanThreadsTest, StopEndsTheScanInsideALargeFileAmongOthers)
{
    const std::string big = many_ + "/d0/huge.bin";
    constexpr uint64_t kSize = uint64_t {32} << 30;
    {
        testkit::WriteFile(big, "start");
        const int fd = ::open(big.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        bool written = true;
        // Sparse in the same way as the single large file above, but placed in a folder with
        // infected files, so other handles have work while one reads it.
        for (uint64_t at = 2u << 20; at < kSize && written; at += 2u << 20)
            written = ::pwrite(fd, "x", 1, static_cast<off_t>(at)) == 1;
        written = written && ::ftruncate(fd, static_cast<off_t>(kSize)) == 0;
        ::close(fd);
        if (!written)
            GTEST_SKIP() << "this file system cannot hold the large file";
    }
    auto scan = Scan(many_);
    std::atomic<bool> inBigFile {false};
    boost::signals2::scoped_connection started = scan->ObjectStarted.connect(
        [&](const char* path, AvCore::ObjectType) { inBigFile = inBigFile || big == path; });
    const uint64_t before = BytesRead();
    // Declared after everything the slots use, so its thread is joined before any of that is
    // destroyed, also when an ASSERT returns early.
    BackgroundRun run(scan);
    ASSERT_TRUE(korvelav::testing::Eventually([&] { return inBigFile.load(); }));
    EXPECT_TRUE(korvelav::testing::Eventually(
        [&] {
            scan->Stop();
            return run.Ended();
        },
        std::chrono::seconds(120), std::chrono::milliseconds(20)));
    EXPECT_LT(BytesRead() - before, kSize) << "the engine read the whole file before it stopped";
    EXPECT_EQ(run.Result(), TASK_RESULT_ABORTED);
}

// Each TEST_P above runs once with one scan thread and once with eight.
INSTANTIATE_TEST_SUITE_P(Threads, ScanThreadsTest, ::testing::Values(1u, 8u));

// Ten thousand infected files through a pool: every one reported, none twice.
TEST_F(FileScanTest, TenThousandInfectedFilesAreEachReportedOnce)
{
    const std::string top = tree_.path() + "/ten";
    constexpr int kCount = 10000;
    for (int i = 0; i < kCount; ++i)
        testkit::WriteFile(top + "/f" + std::to_string(i % 100) + "/" + std::to_string(i) + ".com", testkit::Eicar());
    auto scan = std::make_shared<CFileScanner>(
        top, engine_, AvCore::kEngineMaskAll, AvCore::kAllScanOptions.data(), &skipList_);
    scan->SetScanThreads(8);
    Recording rec;
    std::vector<boost::signals2::scoped_connection> c;
    rec.Attach(*scan, c);
    ASSERT_EQ(scan->Run(), TASK_RESULT_FINISHED);
    std::map<std::string, int> seen;
    for (const auto& t : rec.threats)
        ++seen[t.path];
    EXPECT_EQ(seen.size(), std::size_t(kCount));
    EXPECT_EQ(rec.threats.size(), std::size_t(kCount));
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& p) { return p.second == 1; }));
    EXPECT_EQ(rec.events.back(), "done:" + top + "/");
}

TEST(FixedMountPoints, EachPartOfAFileSystemOnce)
{
    using Platform::Devices::Mount;
    using Platform::Devices::MountKind;
    // The major number is fixed, so two entries with the same minor belong to one file system;
    // root is the folder of it that the mount shows.
    auto mount = [](unsigned minor, const char* root, const char* point, MountKind kind = MountKind::Fixed) {
        Mount m;
        m.major = 8;
        m.minor = minor;
        m.root = root;
        m.mountPoint = point;
        m.kind = kind;
        return m;
    };
    const std::vector<Mount> mounts {
        mount(1, "/", "/"),
        mount(2, "/", "/home"),
        mount(1, "/srv/data", "/mnt/data"),  // a bind of a folder of the root file system
        mount(2, "/", "/home2"),  // the same file system mounted again
        mount(3, "/vol/a", "/a"),  // two folders of one file system, neither inside the other
        mount(3, "/vol/b", "/b"),
        mount(3, "/vol/a/deep", "/a-deep"),  // inside /vol/a
        mount(3, "/vol/ab", "/ab"),  // a sibling with a common prefix, not inside
        mount(4, "/", "/media/usb", MountKind::Removable),
        mount(5, "/", "/proc", MountKind::Other),
    };
    // Five of the ten remain, in the order of the table. Gone are "/mnt/data" and "/a-deep", whose
    // folders another entry already covers, the repeated "/home2", and the two mounts that are not
    // fixed. "/ab" stays because "/vol/ab" is not below "/vol/a": whole path parts count, not
    // characters.
    EXPECT_EQ(FixedMountPoints(mounts), (std::vector<std::string> {"/", "/home", "/a", "/b", "/ab"}));
}

}  // namespace
