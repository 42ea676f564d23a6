#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/ui.h"

namespace {

struct Fd {
    Fd() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }
    ~Fd() { ::close(fd); }
    void Set() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
    }
    int fd;
};

void DrainQueue()
{
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) { }
}

TEST(MsgWait, ReadyDescriptorsAndQueueInputByKind)
{
    Fd a, b;
    const int fds[] {a.fd, b.fd};
    struct Case {
        const char* name;
        bool setA, setB, post;
        DWORD mask;
        DWORD expected;
    } cases[] {
        {"nothing: time-out", false, false, false, QS_ALLINPUT, WAIT_TIMEOUT},
        {"the second descriptor", false, true, false, QS_ALLINPUT, WAIT_OBJECT_0 + 1},
        {"both: the lowest index", true, true, true, QS_ALLINPUT, WAIT_OBJECT_0},
        {"a posted message is input", false, false, true, QS_ALLINPUT, WAIT_OBJECT_0 + 2},
        {"a posted message is no mouse or timer input", false, false, true, QS_MOUSE | QS_TIMER, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fd fa, fb;
        const int set[] {fa.fd, fb.fd};
        if (c.setA)
            fa.Set();
        if (c.setB)
            fb.Set();
        if (c.post)
            PostThreadMessage(GetCurrentThreadId(), WM_USER + 5, 0, 0);
        EXPECT_EQ(MsgWaitForMultipleObjects(2, set, FALSE, 20, c.mask), c.expected);
        DrainQueue();
    }
    EXPECT_EQ(MsgWaitForMultipleObjects(2, fds, TRUE, 0, QS_ALLINPUT), WAIT_FAILED);
}

TEST(MsgWait, WakesForADescriptorSetByAnotherThreadAndForATimer)
{
    Fd a;
    std::thread setter([&] { a.Set(); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &a.fd, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    setter.join();

    const UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
    ASSERT_NE(timer, 0u);
    Fd never;
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never.fd, FALSE, INFINITE, QS_TIMER), WAIT_OBJECT_0 + 1);
    KillTimer(nullptr, timer);
    DrainQueue();

    // A message posted from another thread while the wait is under way ends it.
    const DWORD me = GetCurrentThreadId();
    std::thread poster([me] { PostThreadMessage(me, WM_USER + 6, 0, 0); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never.fd, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    DrainQueue();
}

// Wakes are coalesced: a post finding a wake not yet drained writes nothing. Posters that race
// with the owner's drain must still never leave a message waiting while the owner sleeps, or
// every later post would find the wake pending and the owner would sleep for good. The rescue
// descriptor, set only when the posts have stopped arriving, tells such a state apart.
TEST(MsgWait, RacingPostersNeverLeaveAMessageWaitingWhileTheOwnerSleeps)
{
    constexpr int kPosters = 4, kEach = 20000;
    const DWORD me = GetCurrentThreadId();
    Fd rescue;
    std::mutex mutex;
    std::condition_variable changed;
    long received = 0;
    DrainQueue();  // the thread's queue exists before the first post
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([me, p] {
            for (int i = 0; i < kEach; ++i) {
                PostThreadMessage(me, WM_USER + 7, 0, 0);
                if ((i + p) % 7 == 0)
                    std::this_thread::yield();
            }
        });
    std::thread watchdog([&] {
        for (auto& t : posters)
            t.join();
        std::unique_lock lock(mutex);
        // Every message is in the queue now; a woken owner takes them all well within this.
        if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return received == kPosters * kEach; }))
            rescue.Set();
    });
    bool rescued = false;
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(1, &rescue.fd, FALSE, INFINITE, QS_ALLINPUT);
        MSG m;
        if (r == WAIT_OBJECT_0) {
            rescued = true;
            EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) << "messages waited without a wake";
        }
        long got = 0;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            got += m.message == WM_USER + 7 ? 1 : 0;
        std::lock_guard lock(mutex);
        received += got;
        changed.notify_all();
        if (received == kPosters * kEach || rescued)
            break;
    }
    watchdog.join();
    EXPECT_FALSE(rescued);
    EXPECT_EQ(received, kPosters * kEach);
}

}  // namespace
