#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "common/testing/testkit.h"
#include "platform/events/named_event.h"

namespace {

using Platform::Events::NamedEvent;
using Platform::Events::ResetKind;
using namespace std::chrono_literals;

// A child process running `body`; its exit code is what body returns.
class Child {
public:
    template <typename Body>
    explicit Child(Body body)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            ready_ = fds[1];
            ::_exit(body(*this));
        }
        ::close(fds[1]);
        ready_ = fds[0];
    }
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(ready_);
    }
    // In the child: tells the parent it has come this far.
    void Ready() { (void)!::write(ready_, "r", 1); }
    // In the parent: waits for Ready.
    bool AwaitReady()
    {
        char c;
        return ::read(ready_, &c, 1) == 1;
    }
    int Exit()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void Kill() { ::kill(pid_, SIGKILL); }

private:
    pid_t pid_ = -1;
    int ready_ = -1;
};

class NamedEventTest : public ::testing::Test {
protected:
    korvelav::testing::TempRoot root_ {"kve"};
};

TEST_F(NamedEventTest, SetInOneProcessWakesAWaiterInAnother)
{
    auto event = NamedEvent::Create("ProductResumeUpdaterEvent", ResetKind::Manual, false);
    ASSERT_TRUE(event);
    Child waiter([](Child& self) {
        auto mine = NamedEvent::Open("ProductResumeUpdaterEvent");
        if (!mine)
            return 2;
        self.Ready();
        return mine->Wait(60s) ? 0 : 1;
    });
    ASSERT_TRUE(waiter.AwaitReady());
    EXPECT_FALSE(event->Wait(20ms)) << "nobody set it yet";
    ASSERT_TRUE(event->Set());
    EXPECT_EQ(waiter.Exit(), 0);
    // A manual-reset event stays set until reset.
    EXPECT_TRUE(event->Wait(0ms));
    EXPECT_TRUE(event->Reset());
    EXPECT_FALSE(event->IsSet());
}

TEST_F(NamedEventTest, AUserEventIsPrivateToItsUserAndApartFromTheMachineOnes)
{
    using Platform::Events::Scope;
    const std::filesystem::path folder = root_.path() / "run/user" / std::to_string(::geteuid()) / "korvelav/events";
    auto event = NamedEvent::Create("{C731CFD9}", ResetKind::Auto, false, nullptr, Scope::User);
    ASSERT_TRUE(event);
    EXPECT_EQ(NamedEvent::PathOf("{C731CFD9}", Scope::User), (folder / "{C731CFD9}").string());
    struct stat st { };
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((folder / "{C731CFD9}").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(NamedEvent::Exists("{C731CFD9}")) << "the machine scope has its own events";
    auto other = NamedEvent::Open("{C731CFD9}", Scope::User);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->Set());
    EXPECT_TRUE(event->Wait(0ms));
    event.reset();
    other.reset();

    if (::geteuid() == 0) {
        // A folder that another user owns (or made for us) is not used.
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(NamedEvent::Create("x", ResetKind::Auto, false, nullptr, Scope::User));
    }
}

TEST_F(NamedEventTest, AnAutoResetEventWakesOneWaiter)
{
    auto event = NamedEvent::Create("auto", ResetKind::Auto, true);
    ASSERT_TRUE(event);
    auto other = NamedEvent::Open("auto");
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->Wait(0ms));
    EXPECT_FALSE(event->Wait(10ms)) << "the first waiter took it";
}

TEST_F(NamedEventTest, ExistsFollowsTheHoldersAndAKilledHolderReleases)
{
    EXPECT_FALSE(NamedEvent::Exists("ProductUpdater"));
    bool existed = true;
    auto first = NamedEvent::Create("ProductUpdater", ResetKind::Auto, false, &existed);
    ASSERT_TRUE(first);
    EXPECT_FALSE(existed);
    auto second = NamedEvent::Create("ProductUpdater", ResetKind::Auto, false, &existed);
    ASSERT_TRUE(second);
    EXPECT_TRUE(existed);
    first.reset();
    EXPECT_TRUE(NamedEvent::Exists("ProductUpdater")) << "the second holder keeps it";
    second.reset();
    EXPECT_FALSE(NamedEvent::Exists("ProductUpdater"));
    EXPECT_FALSE(NamedEvent::Open("ProductUpdater"));

    // A holder in another process, set before it is killed.
    Child holder([](Child& self) {
        auto mine = NamedEvent::Create("ProductUpdater", ResetKind::Manual, true);
        self.Ready();
        ::pause();
        return mine ? 0 : 1;
    });
    ASSERT_TRUE(holder.AwaitReady());
    EXPECT_TRUE(NamedEvent::Exists("ProductUpdater"));
    holder.Kill();
    EXPECT_EQ(holder.Exit(), 128 + SIGKILL);
    EXPECT_FALSE(NamedEvent::Exists("ProductUpdater"));
    // A new event of the name starts afresh, not set as the dead holder left it.
    auto fresh = NamedEvent::Create("ProductUpdater", ResetKind::Manual, false, &existed);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(existed);
    EXPECT_FALSE(fresh->IsSet());
}

TEST_F(NamedEventTest, NamesThatAreNotPlainFileNamesAreRefused)
{
    for (const char* name : {"", "a/b", "..", ".lock", "../x"})
        EXPECT_FALSE(NamedEvent::Create(name, ResetKind::Manual, false)) << name;
}

}  // namespace
