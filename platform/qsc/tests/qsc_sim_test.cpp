/*
 * Runs the qsc library against its simulated driver: tests inject file requests and then ask which
 * verdict each one got. The fixture's single worker thread only moves completed messages into a
 * queue guarded by a mutex; the test takes them out with Next() and replies itself, so it decides
 * when a request is answered. A request reaches the worker only after PostRead() has handed the
 * library a buffer, and a test that expects the library to answer alone posts none. Shutdown
 * closes the port, then the driver, then joins the worker, whose loop ends with the port. Two
 * tests at the end work without the fixture, on bad handles and injected failures.
 */
#include "platform/qsc/qsc.h"
#include "platform/qsc/qsc_sim.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using QscSim::Verdict;

// The message pointer leads into one of the posted buffers and is what a reply must name. The path
// is a copy, so it stays valid whatever happens to that buffer.
struct Delivered {
    void* message;
    std::uint8_t kind;
    std::string path;
};

// A simulated driver with a port and one worker thread that collects what
// the library delivers; the test replies.
class SimDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulation calls take no handle, so its state is shared by the whole process; the
        // reset comes before a new driver is opened.
        QscSim::Reset();
        QscSim::Enable(true);
        ASSERT_EQ(QscLib_DriverOpen(&driver_, 0), 0);
        port_ = QscPort_Create(driver_, 0, 1);
        ASSERT_NE(port_, 0);
        ASSERT_EQ(QscLib_ScannerAttach(driver_), 0);
        worker_ = std::thread([this] {
            QSC_OVERLAPPED* overlapped = nullptr;
            while (QscPort_Wait(port_, &overlapped)) {
                void* message = QscLib_FileMessageFromOverlapped(overlapped);
                // An overlapped that belongs to no posted message gives null, and there is nothing
                // to collect from it.
                if (message == nullptr)
                    continue;
                std::lock_guard lock(mutex_);
                auto* bytes = static_cast<std::uint8_t*>(message);
                delivered_.push_back({message, bytes[QSC_MSG_KIND], reinterpret_cast<char*>(bytes + QSC_MSG_PATH)});
                ready_.notify_all();
            }
        });
    }

    void TearDown() override
    {
        Close();
        QscSim::Enable(false);
    }

    // May run twice: a test can call it early and TearDown calls it again. The zeroed handle and
    // the joinable() check make the second call do nothing.
    void Close()
    {
        if (driver_ != 0) {
            QscPort_Close(port_);
            QscLib_DriverClose(driver_);
            driver_ = 0;
        }
        if (worker_.joinable())
            worker_.join();
    }

    void* PostRead()
    {
        // Growing a deque at its end does not move its elements, so addresses given to the library
        // earlier stay valid. The buffers live as long as the fixture, which outlasts the driver.
        // One posted read serves one request.
        buffers_.emplace_back(QSC_MESSAGE_SIZE);
        void* buffer = buffers_.back().data();
        EXPECT_EQ(QscLib_FileGetMessageAsync(driver_, buffer), 0);
        return buffer;
    }

    // Waits for the next delivered request; fails the test after a second.
    Delivered Next()
    {
        std::unique_lock lock(mutex_);
        // The predicate also covers a request that arrived before this call, whose notification
        // would otherwise be missed. The failure is not fatal: the test goes on with a null
        // message and an empty path.
        if (!ready_.wait_for(lock, 1s, [&] { return !delivered_.empty(); })) {
            ADD_FAILURE() << "no request was delivered";
            return {nullptr, 0, {}};
        }
        Delivered next = delivered_.front();
        delivered_.pop_front();
        return next;
    }

    bool NothingDelivered()
    {
        std::unique_lock lock(mutex_);
        // Succeeds only if the queue stays empty for the full 50 ms. A request that does arrive is
        // left in the queue for Next().
        return !ready_.wait_for(lock, 50ms, [&] { return !delivered_.empty(); });
    }

    QSC_HANDLE driver_ = 0;
    QSC_PORT port_ = 0;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Delivered> delivered_;
    std::deque<std::vector<std::uint8_t>> buffers_;
};

std::vector<std::uint8_t> ReleaseRequest(const std::string& path)
{
    // Four leading bytes left at zero, then the path with its terminator: "/data/bad" gives 4 + 9
    // + 1 = 14 bytes.
    std::vector<std::uint8_t> request(4 + path.size() + 1, 0);
    std::memcpy(request.data() + 4, path.c_str(), path.size() + 1);
    return request;
}

TEST_F(SimDriver, DeliversKindAndPathAndAnswersWithTheWorkersVerdict)
{
    PostRead();
    auto ticket = QscSim::Inject(QSC_KIND_EXEC, "/data/tool");
    auto request = Next();
    EXPECT_EQ(request.kind, QSC_KIND_EXEC);
    EXPECT_EQ(request.path, "/data/tool");
    // The short wait shows that delivery alone does not answer the request; the verdict must come
    // from the reply below.
    EXPECT_EQ(QscSim::WaitVerdict(ticket, 20ms), Verdict::Pending) << "answered before the worker replied";
    ASSERT_EQ(QscLib_FileReplyMessage(driver_, request.message, QSC_VERDICT_CLEAN), 0);
    EXPECT_EQ(QscSim::WaitVerdict(ticket, 1s), Verdict::Allowed);
    EXPECT_FALSE(QscSim::AnsweredByLibrary(ticket));
    EXPECT_EQ(QscLib_FileReplyMessage(driver_, request.message, QSC_VERDICT_CLEAN), -ENOENT)
        << "a request must be answered only once";
}

TEST_F(SimDriver, DeniedFileIsHeldUntilReleased)
{
    PostRead();
    auto first = QscSim::Inject(QSC_KIND_OPEN, "/data/bad");
    ASSERT_EQ(QscLib_FileReplyMessage(driver_, Next().message, QSC_VERDICT_DENY), 0);
    EXPECT_EQ(QscSim::WaitVerdict(first, 1s), Verdict::Denied);

    // The only posted read was used up by the first request, so this denial can come only from the
    // hold that the first reply left behind.
    auto again = QscSim::Inject(QSC_KIND_OPEN, "/data/bad");
    EXPECT_EQ(QscSim::WaitVerdict(again, 1s), Verdict::Denied);
    EXPECT_TRUE(QscSim::AnsweredByLibrary(again));

    auto release = ReleaseRequest("/data/bad");
    EXPECT_EQ(QscLib_BlockedFileRelease(driver_, release.data(), release.size(), 1), 0);
    EXPECT_EQ(QscSim::LastReleaseFlag(), 1);
    EXPECT_EQ(QscLib_BlockedFileRelease(driver_, release.data(), release.size(), 0), -ENOENT)
        << "nothing is held any more";
    // With the hold gone the request needs a worker again, so it needs a read. It is left
    // unanswered here, and closing the driver in TearDown settles it.
    PostRead();
    auto checked = QscSim::Inject(QSC_KIND_OPEN, "/data/bad");
    EXPECT_EQ(Next().path, "/data/bad") << "a released file is checked again";
    EXPECT_EQ(QscSim::WaitVerdict(checked, 10ms), Verdict::Pending);
}

TEST_F(SimDriver, ReleasingAFolderReleasesTheFilesHeldBeneathIt)
{
    for (const char* path : {"/data/dir/a", "/data/dir/sub/b", "/data/dirx/c"}) {
        PostRead();
        auto ticket = QscSim::Inject(QSC_KIND_OPEN, path);
        ASSERT_EQ(QscLib_FileReplyMessage(driver_, Next().message, QSC_VERDICT_DENY), 0);
        EXPECT_EQ(QscSim::WaitVerdict(ticket, 1s), Verdict::Denied);
    }
    auto release = ReleaseRequest("/data/dir");
    EXPECT_EQ(QscLib_BlockedFileRelease(driver_, release.data(), release.size(), 0), 0);
    // As plain text "/data/dir" is also the start of "/data/dirx/c", so a match must end at a
    // folder boundary. No read is posted, so the denial shows that this hold is still in place.
    EXPECT_EQ(QscSim::WaitVerdict(QscSim::Inject(QSC_KIND_OPEN, "/data/dirx/c"), 1s), Verdict::Denied)
        << "a sibling folder with a longer name is not beneath it";
    for (const char* path : {"/data/dir/a", "/data/dir/sub/b"}) {
        PostRead();
        QscSim::Inject(QSC_KIND_OPEN, path);
        EXPECT_EQ(Next().path, path) << "released files are checked again";
    }
}

TEST_F(SimDriver, FailedScanDeniesOnceWithoutHoldingTheFile)
{
    PostRead();
    auto first = QscSim::Inject(QSC_KIND_OPEN, "/data/unreadable");
    auto request = Next();
    // Unlike QSC_VERDICT_DENY this refuses the one request and leaves no hold, so the next open of
    // the path is delivered again.
    ASSERT_EQ(QscLib_FileReplyMessage(driver_, request.message, QSC_VERDICT_DENY_ONCE), 0);
    EXPECT_EQ(QscSim::WaitVerdict(first, 1s), Verdict::Denied);
    PostRead();
    QscSim::Inject(QSC_KIND_OPEN, "/data/unreadable");
    EXPECT_EQ(Next().path, "/data/unreadable");
}

TEST_F(SimDriver, OtherKindsAreDeliveredAndNeverHeld)
{
    PostRead();
    // Kind 7 is passed on unchanged and its denial is honoured, but the path is not held: the
    // later open of the same path reaches the worker.
    auto ticket = QscSim::Inject(7, "/data/x");
    auto request = Next();
    EXPECT_EQ(request.kind, 7);
    ASSERT_EQ(QscLib_FileReplyMessage(driver_, request.message, QSC_VERDICT_DENY), 0);
    EXPECT_EQ(QscSim::WaitVerdict(ticket, 1s), Verdict::Denied);
    PostRead();
    QscSim::Inject(QSC_KIND_OPEN, "/data/x");
    EXPECT_EQ(Next().path, "/data/x");
}

TEST_F(SimDriver, RegisteredThreadsAndOwnProcessAreAnsweredAtOnce)
{
    // No read is posted: only the library can answer these.
    ASSERT_EQ(QscLib_ThreadReg(driver_, 4242), 0);
    auto registered = QscSim::Inject(QSC_KIND_OPEN, "/data/bad", 4000, 4242);
    EXPECT_EQ(QscSim::WaitVerdict(registered, 1s), Verdict::Allowed);
    // Thread 17 was not registered, so this request is let through on its process id alone, while
    // the one before it had a foreign process id and a registered thread.
    auto own = QscSim::Inject(QSC_KIND_OPEN, "/data/bad", ::getpid(), 17);
    EXPECT_EQ(QscSim::WaitVerdict(own, 1s), Verdict::Allowed);

    ASSERT_EQ(QscLib_ThreadUnReg(driver_, 4242), 0);
    EXPECT_EQ(QscLib_ThreadUnReg(driver_, 4242), -ENOENT);
    auto after = QscSim::Inject(QSC_KIND_OPEN, "/data/bad", 4000, 4242);
    EXPECT_EQ(QscSim::WaitVerdict(after, 20ms), Verdict::Pending) << "unregistered thread must wait for a check";
    // The request was kept while no read was posted, so posting one now delivers it without a new
    // injection.
    PostRead();
    EXPECT_EQ(Next().path, "/data/bad");
}

TEST_F(SimDriver, RequestsWaitInOrderUntilReadsArePosted)
{
    std::vector<std::uint64_t> tickets;
    for (const char* path : {"/a", "/b", "/c"})
        tickets.push_back(QscSim::Inject(QSC_KIND_OPEN, path));
    EXPECT_TRUE(NothingDelivered());
    // One read at a time: each has to bring out the oldest waiting request, so the paths must come
    // back in the order they were injected.
    for (const char* path : {"/a", "/b", "/c"}) {
        PostRead();
        auto request = Next();
        EXPECT_EQ(request.path, path);
        QscLib_FileReplyMessage(driver_, request.message, QSC_VERDICT_CLEAN);
    }
    for (auto ticket : tickets)
        EXPECT_EQ(QscSim::WaitVerdict(ticket, 1s), Verdict::Allowed);
}

TEST_F(SimDriver, ClosingAnswersEveryRequestStillHeld)
{
    PostRead();
    auto delivered = QscSim::Inject(QSC_KIND_OPEN, "/held/1");
    auto request = Next();
    auto queued1 = QscSim::Inject(QSC_KIND_OPEN, "/held/2");
    auto queued2 = QscSim::Inject(QSC_KIND_EXEC, "/held/3");
    // Close() sets driver_ to 0, so the old value is kept to show that calls on the closed handle
    // fail with EBADF. The message pointer is still good, because buffers_ keeps its memory.
    QSC_HANDLE driver = driver_;
    Close();
    for (auto ticket : {delivered, queued1, queued2})
        EXPECT_EQ(QscSim::WaitVerdict(ticket, 1s), Verdict::Allowed);
    EXPECT_EQ(QscLib_FileReplyMessage(driver, request.message, QSC_VERDICT_DENY), -EBADF);
    EXPECT_EQ(QscLib_FileGetMessageAsync(driver, request.message), -EBADF);
    EXPECT_EQ(QscSim::Inject(QSC_KIND_OPEN, "/held/4"), 0u) << "no driver is attached any more";
    EXPECT_EQ(QscSim::OpenDrivers(), 0);
}

TEST_F(SimDriver, RequestDeliveredToAClosedPortIsAnsweredAtDriverClose)
{
    PostRead();
    QscPort_Close(port_);
    // Joined here because the closed port has ended the worker's loop; Close() later finds nothing
    // to join.
    worker_.join();
    EXPECT_EQ(QscLib_FileGetMessageAsync(driver_, buffers_.front().data()), -ENOTCONN);
    // The read was posted before the port was closed, but no one is left to collect the request.
    // It stays pending until the driver itself is closed, and is then allowed.
    auto ticket = QscSim::Inject(QSC_KIND_OPEN, "/late");
    EXPECT_EQ(QscSim::WaitVerdict(ticket, 20ms), Verdict::Pending);
    QscLib_DriverClose(driver_);
    driver_ = 0;
    EXPECT_EQ(QscSim::WaitVerdict(ticket, 1s), Verdict::Allowed);
}

TEST_F(SimDriver, CleanCacheIsForgottenOnModificationAndFlush)
{
    QscSim::EmulateCleanCache(true);
    PostRead();
    QscSim::Inject(QSC_KIND_OPEN, "/c");
    QscLib_FileReplyMessage(driver_, Next().message, QSC_VERDICT_CLEAN);
    // The only read has been used up, so this answer has to come from the emulated cache and not
    // from a worker.
    auto cached = QscSim::Inject(QSC_KIND_OPEN, "/c");
    EXPECT_EQ(QscSim::WaitVerdict(cached, 1s), Verdict::Allowed);
    EXPECT_TRUE(QscSim::AnsweredByLibrary(cached));

    QscSim::Modify("/c");
    PostRead();
    QscSim::Inject(QSC_KIND_OPEN, "/c");
    QscLib_FileReplyMessage(driver_, Next().message, QSC_VERDICT_CLEAN);

    ASSERT_EQ(QscLib_ScanCacheFlush(driver_), 0);
    PostRead();
    QscSim::Inject(QSC_KIND_OPEN, "/c");
    EXPECT_EQ(Next().path, "/c");
}

TEST_F(SimDriver, MessageFromUnknownOverlappedIsNull)
{
    QSC_OVERLAPPED stray {};
    EXPECT_EQ(QscLib_FileMessageFromOverlapped(&stray), nullptr);
}

TEST_F(SimDriver, ExtensionFilterRequestIsValidated)
{
    auto make = [](std::int32_t mode, const std::string& list, int sizeDelta) {
        // Layout: mode in bytes 4 to 7, separator in byte 8, list length in bytes 10 and 11, the
        // list from byte 12, and one closing zero. "exe;dll" therefore makes 13 + 7 = 20 bytes.
        // sizeDelta cuts or adds one byte, so that the total no longer fits the length field.
        std::vector<std::uint8_t> request(13 + list.size(), 0);
        std::memcpy(request.data() + 4, &mode, 4);
        request[8] = ';';
        auto length = static_cast<std::uint16_t>(list.size());
        std::memcpy(request.data() + 10, &length, 2);
        std::copy(list.begin(), list.end(), request.begin() + 12);
        if (sizeDelta < 0)
            request.pop_back();
        if (sizeDelta > 0)
            request.push_back(0);
        return request;
    };
    struct Case {
        std::int32_t mode;
        std::string list;
        int sizeDelta;
        std::int32_t expected;
    } cases[] = {
        {0, "", 0, 0},
        {0, "exe;dll", 0, 0},
        {1, "exe", 0, -EOPNOTSUPP},
        {0, "exe", -1, -EINVAL},
        {0, "exe", 1, -EINVAL},
    };
    for (const auto& c : cases) {
        auto request = make(c.mode, c.list, c.sizeDelta);
        EXPECT_EQ(QscLib_ExtFilterSet(driver_, request.data(), request.size()), c.expected)
            << "mode " << c.mode << " list '" << c.list << "' size delta " << c.sizeDelta;
    }
}

TEST_F(SimDriver, GetDosNameAnswersOnlyKnownVolumes)
{
    QscSim::SetDosName("\\Device\\HarddiskVolume2", "C:");
    std::array<char, 8> buffer {};
    EXPECT_EQ(QscLib_GetDosName("\\Device\\HarddiskVolume2", buffer.data(), buffer.size()), 0);
    EXPECT_STREQ(buffer.data(), "C:");
    EXPECT_EQ(QscLib_GetDosName("\\Device\\HarddiskVolume9", buffer.data(), buffer.size()), -ENOENT);
    // "C:" needs three bytes with its terminator, so a size of 2 is refused rather than cut short.
    EXPECT_EQ(QscLib_GetDosName("\\Device\\HarddiskVolume2", buffer.data(), 2), -ERANGE);
}

TEST(QscHandles, CallsOnStaleOrNullHandlesFailCleanly)
{
    std::vector<std::uint8_t> message(QSC_MESSAGE_SIZE);
    EXPECT_EQ(QscLib_FileReplyMessage(12345, message.data(), 1), -EBADF);
    EXPECT_EQ(QscLib_ScannerAttach(0), -EBADF);
    EXPECT_EQ(QscLib_DriverClose(QSC_INVALID_HANDLE), -EBADF);
    // A failed create returns 0 and not a negative code, which is why the fixture compares its
    // port with 0.
    EXPECT_EQ(QscPort_Create(777, 0, 1), 0);
    QSC_OVERLAPPED* overlapped = nullptr;
    EXPECT_FALSE(QscPort_Wait(778, &overlapped));
}

TEST(QscSimFaults, InjectedFailuresAreReported)
{
    QscSim::Reset();
    QscSim::Enable(true);
    QSC_HANDLE driver = 0;
    // The injected failure hits one call only: the same call right after it succeeds. The failed
    // open must leave the caller's handle at 0.
    QscSim::FailNext(QscSim::Call::DriverOpen);
    EXPECT_EQ(QscLib_DriverOpen(&driver, 0), -EIO);
    EXPECT_EQ(driver, 0);
    ASSERT_EQ(QscLib_DriverOpen(&driver, 0), 0);
    QscSim::FailNext(QscSim::Call::ScannerAttach);
    EXPECT_EQ(QscLib_ScannerAttach(driver), -EIO);
    EXPECT_EQ(QscLib_ScannerAttach(driver), 0);
    EXPECT_EQ(QscLib_DriverClose(driver), 0);
    QscSim::Enable(false);
}

}  // namespace
