// fanotify backend, as root in a private mount namespace on a private tmpfs.
#include "platform/qsc/qsc.h"
#include "platform/qsc/qsc_sim.h"
#include "platform/qsc/tests/private_tmpfs.h"
#include "common/testing/testkit.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qsc_test::PrivateTmpfs;
using qsc_test::SpawnOpener;
using qsc_test::WaitChild;

// Runs before main, so the namespace is entered before a fixture starts its worker threads. The
// fixture only reads this stored result, and later calls of Get() return the same instance with
// its directory or its skip reason.
const bool kNamespaceEntered = PrivateTmpfs::Get().ready;

constexpr const char* kMarker = "BAD-CONTENT-MARKER";

// Returns void because a failing ASSERT leaves the function with a plain return; such a failure
// does not by itself stop the calling test. O_TRUNC replaces the content of an existing file, and
// the mode counts only when the file is created.
void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
}

// A fanotify driver on the private tmpfs with `workers` threads that deny
// files containing the marker.
class FanotifyDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown runs even after a skip or a failed ASSERT in here, which is why driver_ starts
        // at 0 and TearDown looks at it before closing anything.
        if (!kNamespaceEntered)
            GTEST_SKIP() << PrivateTmpfs::Get().reason;
        QscSim::Enable(false);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // One folder per test keeps the files of different tests apart. Two tests with the same
        // name in one run would meet at the mkdir below, which accepts only a new folder.
        dir_ = PrivateTmpfs::Get().dir + "/" + info->name();
        ASSERT_EQ(::mkdir(dir_.c_str(), 0755), 0);
        QscLib_SetMountPoints({PrivateTmpfs::Get().dir});
        ASSERT_EQ(QscLib_DriverOpen(&driver_, 0), 0);
        port_ = QscPort_Create(driver_, 0, 2);
        ASSERT_NE(port_, 0);
        ASSERT_EQ(QscLib_ScannerAttach(driver_), 0);
    }

    void TearDown() override
    {
        // The port goes first so that the workers' QscPort_Wait loop ends; without that the joins
        // below would not return. A test that closed the driver itself sets driver_ to 0, and then
        // only the joins are left to do.
        if (driver_ != 0) {
            QscPort_Close(port_);
            QscLib_DriverClose(driver_);
        }
        for (auto& worker : workers_)
            worker.join();
    }

    void StartWorkers(int count)
    {
        for (int i = 0; i < count; ++i) {
            // A worker posts one buffer of its own, then posts whichever message it has just
            // answered, so the number of reads in flight follows the number of workers.
            workers_.emplace_back([this] {
                QscLib_ThreadReg(driver_, 0);
                std::vector<std::uint8_t> buffer(QSC_MESSAGE_SIZE);
                QscLib_FileGetMessageAsync(driver_, buffer.data());
                QSC_OVERLAPPED* overlapped = nullptr;
                while (QscPort_Wait(port_, &overlapped)) {
                    void* message = QscLib_FileMessageFromOverlapped(overlapped);
                    if (message == nullptr)
                        continue;
                    // Any worker may take any completion: the message is the one that
                    // completed, not necessarily this worker's own buffer.
                    std::string path(static_cast<char*>(message) + QSC_MSG_PATH);
                    std::ifstream file(path, std::ios::binary);
                    std::stringstream content;
                    content << file.rdbuf();
                    bool bad = content.str().find(kMarker) != std::string::npos;
                    // Counted before the reply: the opener is still blocked here, so a test that
                    // has seen its child exit after a worker's verdict reads a count that includes
                    // this scan.
                    ++scans_;
                    // Read without a lock. Starting the thread makes an earlier assignment visible
                    // to it; assigning the hook while workers run would be a data race.
                    if (beforeReply_)
                        beforeReply_(path);
                    // The reply must come before the buffer is posted again, because the next
                    // request may overwrite the message that this verdict refers to.
                    QscLib_FileReplyMessage(driver_, message, bad ? QSC_VERDICT_DENY : QSC_VERDICT_CLEAN);
                    QscLib_FileGetMessageAsync(driver_, message);
                }
            });
        }
    }

    std::string Path(const char* name) const { return dir_ + "/" + name; }

    std::string dir_;
    QSC_HANDLE driver_ = 0;
    QSC_PORT port_ = 0;
    std::vector<std::thread> workers_;
    std::atomic<int> scans_ {0};
    std::function<void(const std::string&)> beforeReply_;  // set before StartWorkers
};

TEST_F(FanotifyDriver, InfectedOpenFailsWithEpermAndCleanOpenSucceeds)
{
    StartWorkers(2);
    WriteFile(Path("bad"), std::string("head ") + kMarker);
    WriteFile(Path("good"), "harmless");
    EXPECT_EQ(WaitChild(SpawnOpener(Path("bad"))), EPERM);
    EXPECT_EQ(WaitChild(SpawnOpener(Path("good"))), 0);
    EXPECT_EQ(WaitChild(SpawnOpener(Path("bad"))), EPERM) << "a blocked file stays denied";
    // The first open of "bad" is scan 1 and the open of "good" is scan 2; the third open gets its
    // EPERM without a worker. The writes come from this process and add nothing to the count.
    EXPECT_EQ(scans_.load(), 2) << "the blocked file must be denied without a new scan";
}

TEST_F(FanotifyDriver, ExecutingAnInfectedFileIsDenied)
{
    StartWorkers(1);
    // The script needs its execute bit, or execve would fail with EACCES whatever the verdict. If
    // it were let through it would exit with 0, so the EPERM comes from the refused execve.
    WriteFile(Path("tool"), std::string("#!/bin/sh\n# ") + kMarker + "\nexit 0\n", 0755);
    EXPECT_EQ(WaitChild(SpawnOpener(Path("tool"), true)), EPERM);
}

TEST_F(FanotifyDriver, CleanFileIsNotAskedAgainUntilModifiedOrFlushed)
{
    StartWorkers(1);
    WriteFile(Path("doc"), "clean text");
    EXPECT_EQ(WaitChild(SpawnOpener(Path("doc"))), 0);
    EXPECT_EQ(WaitChild(SpawnOpener(Path("doc"))), 0);
    EXPECT_EQ(scans_.load(), 1) << "the second open of an unchanged clean file must not be checked";

    // Our own write is not checked, but it clears the kernel's memory of the
    // clean verdict.
    int fd = ::open(Path("doc").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string tail = std::string(" ") + kMarker;
    ASSERT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    ::close(fd);
    EXPECT_EQ(WaitChild(SpawnOpener(Path("doc"))), EPERM) << "a modified file must be checked again";

    WriteFile(Path("other"), "clean");
    EXPECT_EQ(WaitChild(SpawnOpener(Path("other"))), 0);
    // Three scans so far: "doc" when new, "doc" after the append, and "other". The open after the
    // flush has to make it four.
    int before = scans_.load();
    ASSERT_EQ(QscLib_ScanCacheFlush(driver_), 0);
    EXPECT_EQ(WaitChild(SpawnOpener(Path("other"))), 0);
    EXPECT_EQ(scans_.load(), before + 1) << "after a flush every file is checked again";
}

TEST_F(FanotifyDriver, FileChangedThroughAMappingIsCheckedAgain)
{
    StartWorkers(1);
    std::string clean(4096, 'c');
    WriteFile(Path("mapped"), clean);
    EXPECT_EQ(WaitChild(SpawnOpener(Path("mapped"))), 0);
    // Writes through a shared mapping raise no modification event.
    int fd = ::open(Path("mapped").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A shared mapping outlives the descriptor it was made from, so the file can still be changed
    // after the close below.
    void* map = ::mmap(nullptr, clean.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    ::close(fd);
    // Overwrites the start of the 4096 bytes in place, so the size stays the same and only the
    // content tells the two states apart.
    std::memcpy(map, kMarker, std::strlen(kMarker));
    ::munmap(map, clean.size());
    int scans = scans_.load();
    // Opens again until one is refused, for 200 rounds with 5 ms between them at most. The refusal
    // may fall inside this loop, so the scan count taken before it is what shows that a new scan
    // took place.
    for (int i = 0; i < 200 && WaitChild(SpawnOpener(Path("mapped"))) == 0; ++i)
        std::this_thread::sleep_for(5ms);  // the last close is seen asynchronously
    EXPECT_EQ(WaitChild(SpawnOpener(Path("mapped"))), EPERM) << "the clean verdict outlived a change of content";
    EXPECT_GT(scans_.load(), scans);
}

TEST_F(FanotifyDriver, FileSwappedUnderTheScanIsDenied)
{
    // Between the scan and the answer, another file takes the scanned name: the clean verdict
    // was about the wrong file.
    beforeReply_ = [this](const std::string& path) {
        // The hook runs again for the second open, but by then "other" has been moved away, so
        // that rename fails and changes nothing. The second scan therefore answers for the file it
        // has read.
        if (path == Path("swapped"))
            ::rename(Path("other").c_str(), Path("swapped").c_str());
    };
    StartWorkers(1);
    WriteFile(Path("swapped"), "clean at scan time");
    WriteFile(Path("other"), "another file");
    EXPECT_EQ(WaitChild(SpawnOpener(Path("swapped"))), EPERM);
    EXPECT_EQ(WaitChild(SpawnOpener(Path("swapped"))), 0) << "the file now at the name is checked on its own";
}

TEST_F(FanotifyDriver, RegisteredThreadOpensUnchecked)
{
    StartWorkers(1);
    WriteFile(Path("bad"), kMarker);
    int go[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    // The child blocks in read() on the pipe until the byte is written, so its open cannot come
    // before the registration. The file carries the marker, so exit code 0 with no scans shows
    // that no worker was asked.
    pid_t child = SpawnOpener(Path("bad"), false, go[0]);
    ASSERT_EQ(QscLib_ThreadReg(driver_, child), 0);  // a child's main thread id is its pid
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_EQ(scans_.load(), 0);
    ::close(go[0]);
    ::close(go[1]);
}

TEST_F(FanotifyDriver, OwnOpensNeverWaitAndCloseReleasesEveryWaitingOpener)
{
    // No worker: a request from another process waits until the driver closes.
    WriteFile(Path("a"), kMarker);
    WriteFile(Path("b"), "x");
    // Two openers share one file, so the close has to release more than one request for the same
    // path.
    std::vector<pid_t> openers = {SpawnOpener(Path("a")), SpawnOpener(Path("b")), SpawnOpener(Path("a"))};
    std::this_thread::sleep_for(200ms);
    for (pid_t pid : openers) {
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "an opener went on without an answer";
    }
    int fd = ::open(Path("a").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << "our own open must be answered at once";
    ::close(fd);

    QscPort_Close(port_);
    ASSERT_EQ(QscLib_DriverClose(driver_), 0);
    // Keeps TearDown from closing the same handle and port a second time.
    driver_ = 0;
    for (pid_t pid : openers)
        EXPECT_EQ(WaitChild(pid, 5s), 0);
}

TEST_F(FanotifyDriver, ParallelOpenersAreCheckedConcurrently)
{
    StartWorkers(4);
    std::vector<pid_t> openers;
    for (int i = 0; i < 16; ++i) {
        std::string name = "f" + std::to_string(i);
        // Files 0, 4, 8 and 12 carry the marker, so a verdict sent to the wrong opener shows up as
        // a wrong exit code.
        WriteFile(Path(name.c_str()), i % 4 == 0 ? kMarker : "ok");
        openers.push_back(SpawnOpener(Path(name.c_str())));
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(WaitChild(openers[i]), i % 4 == 0 ? EPERM : 0) << "file f" << i;
}

// The same driver opened with a size limit and an answer time limit.
class LimitedFanotifyDriver : public FanotifyDriver {
protected:
    void SetUp() override
    {
        // The limits are set before the base class opens the driver. Nothing may be added after
        // the base call without a check, because a skip in there returns only from the base
        // function.
        QscLib_SetScanSizeLimit(1 << 20);
        QscLib_SetAnswerTimeLimit(200);
        FanotifyDriver::SetUp();
    }
    void TearDown() override
    {
        FanotifyDriver::TearDown();
        // These settings take no driver handle, so they would carry over into later tests if they
        // were not put back to 0.
        QscLib_SetScanSizeLimit(0);
        QscLib_SetAnswerTimeLimit(0);
    }
};

TEST_F(LimitedFanotifyDriver, AFileOverTheSizeLimitIsLetThroughUnscanned)
{
    StartWorkers(1);
    WriteFile(Path("big"), kMarker);
    // Extends the file to 2 MiB, twice the limit, with the marker still at its start. A scan would
    // have denied it, so exit code 0 shows that it was let through unscanned.
    ASSERT_EQ(::truncate(Path("big").c_str(), 2 << 20), 0);
    WriteFile(Path("small"), kMarker);
    EXPECT_EQ(WaitChild(SpawnOpener(Path("big"))), 0);
    EXPECT_EQ(scans_.load(), 0) << "a file over the limit was handed to a worker";
    EXPECT_EQ(WaitChild(SpawnOpener(Path("small"))), EPERM) << "a file within the limit must still be checked";
}

TEST_F(LimitedFanotifyDriver, AnOpenIsAnsweredInTimeAndALateDetectionHoldsTheFileForLaterOpens)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    beforeReply_ = [released](const std::string& path) {
        // The wait is bounded, so the worker can still be joined if the test leaves before it
        // releases the hook.
        if (path.find("slow") != std::string::npos)
            released.wait_for(10s);
    };
    StartWorkers(1);
    WriteFile(Path("slow"), kMarker);
    WriteFile(Path("queued"), "clean");
    pid_t slow = SpawnOpener(Path("slow"));
    // The only worker is busy with the slow file: this one waits in the library's queue.
    pid_t queued = SpawnOpener(Path("queued"));
    EXPECT_EQ(WaitChild(slow, 5s), 0) << "the open in a worker was not answered within the time limit";
    EXPECT_EQ(WaitChild(queued, 5s), 0) << "the open in the queue was not answered within the time limit";

    release.set_value();
    // The slow file was counted before its hook began to wait. The only worker takes the queued
    // file after it has replied for the slow one, so a count of 2 means that the late denial has
    // already been delivered.
    ASSERT_TRUE(korvelav::testing::Eventually([&] { return scans_.load() == 2; })) << "the late checks were not run";
    EXPECT_EQ(WaitChild(SpawnOpener(Path("slow"))), EPERM) << "the late detection did not hold the file";
}

}  // namespace
