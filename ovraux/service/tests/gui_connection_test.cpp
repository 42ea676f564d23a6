#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/access/MachineSwitch.h"
#include "common/testing/testkit.h"
#include "ovraux/service/AuxNames.h"
#include "ovraux/Rpc/RpcConnections.h"
#include "ovraux/service/tests/PythonPeer.h"

namespace {

namespace fs = std::filesystem;
using korvelav::testing::Eventually;

constexpr uid_t kOtherUid = 65534;

class GuiConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Peers of another uid must reach their folders under the root.
        fs::permissions(root_.path(), fs::perms(0755));
        fs::create_directories(root_.path() / "opt/korvelav");
    }

    // The runtime folder of a user, made as the interface program's session has it.
    fs::path UserFolder(uid_t uid)
    {
        const fs::path folder = GuiSocketPath(uid).parent_path();
        fs::create_directories(folder);
        for (fs::path p = folder; p != root_.path(); p = p.parent_path())
            fs::permissions(p, fs::perms(0755));
        if (::chown(folder.parent_path().c_str(), uid, uid) != 0 || ::chown(folder.c_str(), uid, uid) != 0)
            ADD_FAILURE() << "chown " << folder;
        fs::permissions(folder, fs::perms(0700));
        return folder;
    }

    // A GUIRpc receiver on `path`, running as `uid`; waits until it listens.
    std::unique_ptr<PythonPeer> Receiver(const fs::path& path, std::optional<uid_t> uid = std::nullopt)
    {
        auto peer = std::make_unique<PythonPeer>("receiver", path.string(), uid);
        EXPECT_EQ(peer->ReadLine(), "ready");
        return peer;
    }

    static bool Root() { return ::geteuid() == 0; }

    korvelav::testing::TempRoot root_ {"kvg"};
    GUIRPCConnection gui_ {root_.path() / "opt/korvelav"};
};

TEST_F(GuiConnectionTest, CallsArriveInOrderOnlyWhileRegistered)
{
    int connects = 0, disconnects = 0;
    gui_.Connected.connect([&] { ++connects; });
    gui_.Disconnected.connect([&] { ++disconnects; });

    // Before any registration every call is lost and nothing is opened.
    gui_.OnStartUpdate();
    gui_.OnFailed(3);
    EXPECT_FALSE(gui_.IsConnected());
    EXPECT_FALSE(gui_.Register("\\\\.\\pipe\\KorvelAV-NF", ::getuid())) << "nobody listens yet";

    UserFolder(::getuid());
    auto receiver = Receiver(GuiSocketPath(::getuid()));
    // The text the caller registers with is a record only: the caller's own socket is opened.
    ASSERT_TRUE(gui_.Register("/tmp/somewhere/else", ::getuid()));
    EXPECT_EQ(gui_.RegisteredName(), "/tmp/somewhere/else");
    EXPECT_EQ(connects, 1);

    KorvelAV::BannerInfo banner;
    banner.packageId = "pkg7";
    gui_.OnStartUpdate();
    gui_.OnUpdateSize(5);
    gui_.OnDownloadProgress(40);
    gui_.OnVersion("1.2.3");
    gui_.OnBanner(banner);
    gui_.OnNewAvUpdateTime(1700000000);
    gui_.OnFinishUpdate(21);
    for (const char* expected : {"OnStartUpdate", "OnUpdateSize 5", "OnDownloadProgress 40", "OnVersion 1.2.3",
             "OnBanner pkg7", "OnNewAvUpdateTime 1700000000", "OnFinishUpdate 21"})
        EXPECT_EQ(receiver->ReadLine(), expected);

    // The receiver goes: the first call that fails drops the client, later ones are lost at once.
    receiver->Stop();
    gui_.OnFinishScript();
    EXPECT_FALSE(gui_.IsConnected());
    EXPECT_EQ(disconnects, 1);
    gui_.OnStartScript();
    gui_.OnScriptProgress(10);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(connects, 1) << "no call reconnects by itself";

    // A new registration opens again.
    auto second = Receiver(GuiSocketPath(::getuid()));
    ASSERT_TRUE(gui_.Register("", ::getuid()));
    gui_.OnRepairProcess(7);
    EXPECT_EQ(second->ReadLine(), "OnRepairProcess 7");
}

TEST_F(GuiConnectionTest, UpToDateStartsTheBannerToolFirst)
{
    UserFolder(::getuid());
    auto receiver = Receiver(GuiSocketPath(::getuid()));
    ASSERT_TRUE(gui_.Register("", ::getuid()));

    // Without the tool the call still goes out.
    gui_.OnUpToDate();
    EXPECT_EQ(receiver->ReadLine(), "OnUpToDate");

    const fs::path tool = root_.path() / "opt/korvelav/Pelbin";
    const fs::path record = root_.path() / "pelbin.args";
    std::ofstream(tool) << "#!/bin/sh\necho \"$@\" > " << record.string() << ".tmp && mv " << record.string() << ".tmp "
                        << record.string() << "\n";
    fs::permissions(tool, fs::perms(0755));
    gui_.OnUpToDate();
    EXPECT_EQ(receiver->ReadLine(), "OnUpToDate");
    ASSERT_TRUE(Eventually([&] { return fs::exists(record); })) << "Pelbin was not started";
    std::ifstream in(record);
    std::string args;
    std::getline(in, args);
    EXPECT_EQ(args, "-b");
}

TEST_F(GuiConnectionTest, ReceiverOfAnotherUserIsRefused)
{
    if (!Root())
        GTEST_SKIP() << "needs root to run a receiver under another uid";
    // The caller's own socket path, but the server behind it runs as someone else.
    UserFolder(::getuid());
    ::chown(GuiSocketPath(::getuid()).parent_path().c_str(), kOtherUid, kOtherUid);
    {
        auto receiver = Receiver(GuiSocketPath(::getuid()), kOtherUid);
        EXPECT_FALSE(gui_.Register("", ::getuid()));
        gui_.OnStartUpdate();
    }
    EXPECT_FALSE(gui_.IsConnected());
}

TEST_F(GuiConnectionTest, LinkToAnotherUsersSocketIsRefused)
{
    if (!Root())
        GTEST_SKIP() << "needs root to run a receiver under another uid";
    UserFolder(kOtherUid);
    auto receiver = Receiver(GuiSocketPath(kOtherUid), kOtherUid);
    UserFolder(::getuid());
    fs::create_symlink(GuiSocketPath(kOtherUid), GuiSocketPath(::getuid()));
    EXPECT_FALSE(gui_.Register("", ::getuid()));

    // The same receiver is that user's own and is reached for that user.
    ASSERT_TRUE(gui_.Register("", kOtherUid));
    gui_.OnUpdateSize(9);
    EXPECT_EQ(receiver->ReadLine(), "OnUpdateSize 9");
}

TEST_F(GuiConnectionTest, EachUserHasItsOwnRegistrationAndGetsTheCallbacksOfWhatItStarted)
{
    if (!Root())
        GTEST_SKIP() << "needs root to run receivers under other uids";
    constexpr uid_t kAlice = 65534, kBob = 65533;
    GuiRegistrations registrations(root_.path() / "opt/korvelav");
    UserFolder(kAlice);
    UserFolder(kBob);
    auto alice = Receiver(GuiSocketPath(kAlice), kAlice);
    auto bob = Receiver(GuiSocketPath(kBob), kBob);
    ASSERT_TRUE(registrations.Register("", kBob));
    ASSERT_TRUE(registrations.Register("", kAlice)) << "the later registration of another user";
    ASSERT_NE(registrations.For(kAlice), registrations.For(kBob));
    EXPECT_EQ(registrations.For(1000), nullptr);

    // Bob's update reports to Bob alone, though Alice registered last.
    registrations.SetUpdateCaller(kBob);
    registrations.UpdateTarget()->OnUpdateSize(2);
    EXPECT_EQ(bob->ReadLine(), "OnUpdateSize 2");
    registrations.SetBannerCaller(kAlice);
    registrations.BannerTarget()->OnFinishUpdate(21);
    EXPECT_EQ(alice->ReadLine(), "OnFinishUpdate 21");
    // Registering again replaces Alice's own registration only.
    ASSERT_TRUE(registrations.Register("again", kAlice));
    registrations.For(kBob)->OnUpdateSize(3);
    EXPECT_EQ(bob->ReadLine(), "OnUpdateSize 3");

    struct Case {
        const char* what;
        std::optional<uid_t> caller;
        std::optional<uid_t> activeLogin;
        GUIRPCConnection* target;
    };
    const Case cases[] = {
        {"a member's own update", kAlice, kBob, registrations.For(kAlice)},
        {"root's update goes to the user at the machine", 0, kBob, registrations.For(kBob)},
        {"the service's own update likewise", std::nullopt, kAlice, registrations.For(kAlice)},
        {"root's update with nobody at the machine", 0, std::nullopt, nullptr},
        {"a member that never registered", 1000, kBob, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RpcAccess::SetActiveLoginSourceForTesting([&] { return c.activeLogin; });
        registrations.SetUpdateCaller(c.caller);
        EXPECT_EQ(registrations.UpdateTarget(), c.target);
    }
    RpcAccess::SetActiveLoginSourceForTesting(nullptr);
}

// A test process that crashes must not leave its peer behind: the peer holds the test's output,
// and the runner would wait on it until its timeout instead of reporting the crash.
TEST_F(GuiConnectionTest, APeerEndsWithTheProcessThatStartedIt)
{
    int output[2];  // the crashing process's standard error, as the runner's pipe
    int report[2];  // the peer's pid
    ASSERT_EQ(::pipe(output), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(output[0]);
        ::close(report[0]);
        ::dup2(output[1], 2);
        ::close(output[1]);
        PythonPeer peer("receiver", (root_.path() / "r.sock").string());
        const pid_t pid = peer.ReadLine() == "ready" ? peer.Pid() : -1;
        (void)!::write(report[1], &pid, sizeof pid);
        ::_exit(0);  // no destructors run, as in a crash
    }
    ::close(output[1]);
    ::close(report[1]);
    pid_t peer = -1;
    EXPECT_EQ(::read(report[0], &peer, sizeof peer), static_cast<ssize_t>(sizeof peer));
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    ASSERT_GT(peer, 0) << "the peer did not start";
    pollfd p {output[0], POLLIN, 0};
    char byte;
    const bool closed = Eventually(
        [&] { return ::poll(&p, 1, 0) == 1 && ::read(output[0], &byte, 1) == 0; }, std::chrono::seconds(30));
    EXPECT_TRUE(closed) << "the peer still holds the output";
    if (!closed)
        ::kill(peer, SIGKILL);
    ::close(output[0]);
}

}  // namespace
