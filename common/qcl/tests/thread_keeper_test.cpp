#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "common/qcl/ThreadKeeper.h"

namespace {

using QCL::Thread::ThreadKeeper;

// A gate the bodies wait at until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void Open()
    {
        std::lock_guard g(m);
        open = true;
        cv.notify_all();
    }
    void Wait()
    {
        std::unique_lock g(m);
        cv.wait(g, [&] { return open; });
    }
};

TEST(ThreadKeeper, DestructorJoinsEveryThread)
{
    Gate gate;
    std::atomic<int> ended {0};
    {
        ThreadKeeper keeper;
        for (int i = 0; i < 4; ++i)
            keeper.Start([&] {
                gate.Wait();
                ++ended;
            });
        gate.Open();
    }
    EXPECT_EQ(ended.load(), 4);
}

TEST(ThreadKeeper, FinishedThreadsAreJoinedWhenTheNextStarts)
{
    ThreadKeeper keeper;
    for (int i = 0; i < 50; ++i)
        keeper.Start([] {});
    // Each start joins the threads that have ended, so a steady trickle keeps only the newest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (keeper.Count() > 2 && std::chrono::steady_clock::now() < deadline)
        keeper.Start([] {});
    EXPECT_LE(keeper.Count(), 2u);
}

// A body may join its own keeper (an owner released on its own thread): it is skipped, not waited
// for, and joined by the next call from another thread.
TEST(ThreadKeeper, JoinFromAKeptThreadSkipsItself)
{
    ThreadKeeper keeper;
    std::atomic<bool> returned {false};
    keeper.Start([&] {
        keeper.JoinAll();
        returned = true;
    });
    keeper.JoinAll();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(keeper.Count(), 0u);
}

}  // namespace
