/*
 * The tests start CGUIRpc on its socket in a temporary folder and call it from a python client in
 * a process of its own. What the server passes on ends in Receivers, which plays the update queue,
 * the script queue and the main window and writes a line per call for the tests to compare.
 * Besides the calls, the tests check who may reach the socket: the modes and owners of its
 * folders, the refusal to start in a spoiled folder and the refusal of a client with another uid.
 * Cases that need a second uid run only as root.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "common/testing/logcapture.h"
#include "common/testing/testkit.h"
#include "gui/connections/GuiRpc.h"
#include "ovraux/service/tests/PythonPeer.h"

namespace {

namespace fs = std::filesystem;
using namespace KorvelAV;
using namespace KorvelAV::Gui;
using korvelav::testing::Eventually;

// Used as the owner of spoiled folders and as the uid of a foreign client, both of which need a
// test run by root.
constexpr uid_t kOtherUid = 65534;

// The update queue and the main window, writing down what reaches them.
class Receivers : public CDownloadNotifications, public CScriptNotifications, public MainWindowSink {
public:
    void OnStartUpdate() override { Add("OnStartUpdate"); }
    void OnUpdateSize(std::int32_t size) override { Add("OnUpdateSize " + std::to_string(size)); }
    void OnStartDownload() override { Add("OnStartDownload"); }
    void OnDownloadProgress(std::int32_t percent) override { Add("OnDownloadProgress " + std::to_string(percent)); }
    void OnFinishDownload() override { Add("OnFinishDownload"); }
    void OnFinishUpdate(std::int32_t retCode) override { Add("OnFinishUpdate " + std::to_string(retCode)); }
    void OnFailed(std::int32_t retCode) override { Add("OnFailed " + std::to_string(retCode)); }
    void OnUpToDate() override { Add("OnUpToDate"); }
    // The brackets make an empty version visible, as in "OnVersion []".
    void OnVersion(const char* version) override { Add(std::string("OnVersion [") + version + "]"); }
    void OnStartScript() override { Add("OnStartScript"); }
    void OnScriptProgress(std::int32_t percent) override { Add("OnScriptProgress " + std::to_string(percent)); }
    void OnFinishScript() override { Add("OnFinishScript"); }
    void OnExecuteError(std::int32_t lastError) override { Add("OnExecuteError " + std::to_string(lastError)); }

    // The window reads and frees the block of 1725 as it handles the message.
    bool Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        // Returning false leaves the block untouched, so freeing it falls to the sender.
        if (!window)
            return false;
        // For kMsgNewAvUpdateTime wParam refers to a block, so the time inside it is written down;
        // other messages show the number itself, as in "Post 1727 77 0".
        const std::string value
            = message == kMsgNewAvUpdateTime ? std::to_string(TakeUpdateTimeBlock(wParam)) : std::to_string(wParam);
        Add("Post " + std::to_string(message) + " " + value + " " + std::to_string(lParam));
        return true;
    }

    // A copy made under the lock, since calls are added from the server's threads.
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // One object fills all three roles, so calls of different kinds end up in a single list and
    // their order can be compared. It has to outlive the server it is given to.
    GuiRpcReceivers All() { return {this, this, this}; }

    // Set to false to play a GUI whose main window does not exist.
    std::atomic<bool> window {true};

private:
    void Add(std::string call)
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    std::mutex mutex_;
    std::vector<std::string> calls_;
};

class GuiRpcTest : public ::testing::Test {
protected:
    fs::path Folder() const { return GuiRpcFolder(); }
    fs::path Socket() const { return Folder() / kGuiRpcPipe; }

    // Runs the python client to its end; its output.
    std::vector<std::string> Client(const std::string& mode, std::optional<uid_t> uid = std::nullopt)
    {
        PythonPeer peer(mode, Socket().string(), uid);
        // The output is read to its end before waiting for the process: a client blocked on a full
        // output pipe would never exit.
        auto lines = peer.ReadAll();
        EXPECT_EQ(peer.Wait(), 0) << mode;
        return lines;
    }

    // Made before a test asks for Folder(), which lies beneath this root.
    korvelav::testing::TempRoot root_ {"kgr"};
    Receivers receivers_;
};

TEST_F(GuiRpcTest, EveryMethodReachesItsReceiverWithItsArguments)
{
    const std::vector<std::string> reports
        = {"OnStartUpdate", "OnUpdateSize 123456", "OnStartDownload", "OnDownloadProgress 42", "OnFinishDownload",
            "OnFinishUpdate -7", "OnFailed -19", "OnUpToDate", "OnVersion []", "OnVersion [5.0.1 Grüße]"};
    const std::vector<std::string> scripts
        = {"OnStartScript", "OnScriptProgress 55", "OnFinishScript", "OnExecuteError -2147483648"};
    // The second number needs more than 32 bits and the third is negative, so a time that was cut
    // short or lost its sign on the way would show.
    const std::vector<std::string> posts = {"Post 1727 77 0", "Post 1725 1311768467463790320 0", "Post 1725 -1 0"};
    struct Case {
        const char* name;
        bool window;
    } cases[] = {{"with a main window", true}, {"without a main window", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receivers receivers;
        receivers.window = c.window;
        // The counter of held blocks is shared by the whole process, so the test compares it with
        // its value before the case and not with zero.
        const long blocks = UpdateTimeBlocksHeld();
        {
            // The inner scope destroys the server before the calls and blocks are compared.
            CGUIRpc server(receivers.All());
            server.Start(3);
            ASSERT_EQ(Client("calls"), std::vector<std::string> {"done"});
        }
        // Rebuilds the order in which the client calls: ten reports, one post, four script calls,
        // two posts and a last report. That makes 18 lines with a window and 15 without, where the
        // three posts are missing.
        std::vector<std::string> expected = reports;
        if (c.window)
            expected.insert(expected.end(), posts.begin(), posts.begin() + 1);
        expected.insert(expected.end(), scripts.begin(), scripts.end());
        if (c.window)
            expected.insert(expected.end(), posts.begin() + 1, posts.end());
        // This last call shows that the server goes on serving after posts that failed.
        expected.push_back("OnStartUpdate");
        EXPECT_EQ(receivers.Calls(), expected);
        EXPECT_EQ(UpdateTimeBlocksHeld(), blocks) << "every block of 1725 is freed, by the window or on a failed post";
    }
}

TEST_F(GuiRpcTest, TwoClientsAreServedAtOnce)
{
    CGUIRpc server(receivers_.All());
    server.Start(3);
    const fs::path go = root_.path() / "go";
    PythonPeer holder("hold", Socket().string(), std::nullopt, {go.string()});
    // The first client is connected from here on and waits for the go file, so the second one has
    // to be served beside it.
    ASSERT_EQ(holder.ReadLine(), "ready");
    ASSERT_EQ(Client("one"), std::vector<std::string> {"done"}) << "served while the first client holds its own";
    std::ofstream(go).put('x');
    ASSERT_EQ(holder.ReadLine(), "done");
    // The holder sends 1 before it reports ready and 3 after the go file appears; the 2 between
    // them comes from the other client.
    EXPECT_EQ(receivers_.Calls(), (std::vector<std::string> {"OnUpdateSize 1", "OnUpdateSize 2", "OnUpdateSize 3"}));
}

// Counts the handlers the factory makes and remembers what they were given.
class CountingHandler : public GUIRpcNull {
public:
    explicit CountingHandler(const GuiRpcReceivers& receivers) : receivers(receivers) { ++made; }
    GuiRpcReceivers receivers;
    static inline int made = 0;
};

TEST(GuiRpcSessions, EachConnectionGetsAHandlerAndProcessorOfItsOwn)
{
    Receivers receivers;
    // Calls the factory directly, without a server or a socket.
    TSessionFactory_0<GUIRpcProcessor, CountingHandler, GUIRpcIf> factory(receivers.All());
    apache::thrift::TConnectionInfo connection;
    // The count is static and never reset, so the test compares against its value here.
    const int before = CountingHandler::made;
    auto first = factory.getProcessor(connection);
    // The same connection info is passed again: a new processor is due for every call. The first
    // one is still held, so its address cannot be reused and make the two look equal.
    auto second = factory.getProcessor(connection);
    EXPECT_NE(first, second);
    EXPECT_EQ(CountingHandler::made, before + 2);
}

TEST_F(GuiRpcTest, ASecondStartChangesNothing)
{
    CGUIRpc server(receivers_.All());
    EXPECT_EQ(server.SocketPath(), "");
    server.Start(3);
    struct stat first {
    }, second {};
    ASSERT_EQ(::lstat(Socket().c_str(), &first), 0);
    EXPECT_EQ(server.SocketPath(), Socket().string());
    // Neither the call nor its different number has an effect on a server that is already running.
    server.Start(1);
    ASSERT_EQ(::lstat(Socket().c_str(), &second), 0);
    // The same inode means the socket file was left in place and not removed and bound again.
    EXPECT_EQ(first.st_ino, second.st_ino) << "the socket was made anew";
    ASSERT_EQ(Client("one"), std::vector<std::string> {"done"});
    EXPECT_EQ(receivers_.Calls(), std::vector<std::string> {"OnUpdateSize 2"});
}

TEST_F(GuiRpcTest, StoppingLogsItsTwoLinesAndNothingElse)
{
    for (bool start : {false, true}) {
        SCOPED_TRACE(start ? "started" : "never started");
        // The two lines are written when the server is destroyed, even if it was never started, so
        // the capture has to enclose the server's scope.
        korvelav::testing::LogCapture log("common");
        {
            CGUIRpc server(receivers_.All());
            if (start)
                server.Start(3);
        }
        EXPECT_EQ(log.Lines(), (std::vector<std::string> {"Stopping RPC server", "RPC server stopped"}));
        // symlink_status does not follow links, so even a dangling link left at the path would
        // count as a leftover.
        EXPECT_FALSE(fs::exists(fs::symlink_status(Socket())));
    }
}

TEST_F(GuiRpcTest, StartMakesPrivateFoldersAndSocket)
{
    CGUIRpc server(receivers_.All());
    server.Start(3);
    struct Expect {
        fs::path path;
        mode_t mode;
    } expected[] = {{Folder().parent_path(), 0700}, {Folder(), 0700}, {Socket(), 0600}};
    for (const Expect& e : expected) {
        // lstat looks at the entry itself, so a link in place of a folder would not pass for its
        // target.
        struct stat info { };
        ASSERT_EQ(::lstat(e.path.c_str(), &info), 0) << e.path;
        // The mask also keeps the setuid, setgid and sticky bits, so 0700 means that none of them
        // is set either.
        EXPECT_EQ(info.st_mode & 07777, e.mode) << e.path;
        EXPECT_EQ(info.st_uid, ::geteuid()) << e.path;
    }
}

TEST_F(GuiRpcTest, RefusesFoldersThatAreNotTheUsersAlone)
{
    const fs::path user = Folder().parent_path();
    const fs::path elsewhere = root_.path() / "elsewhere";
    enum Target { User, Korvelav };
    // spoil creates the bad entry at the path that target selects. Nothing may exist there
    // beforehand, which is why the loop clears the tree for each case.
    struct Case {
        const char* name;
        Target target;
        std::function<void(const fs::path&)> spoil;
        bool needsRoot;
    } cases[] = {
        {"user folder is a link", User, [&](const fs::path& p) { fs::create_directory_symlink(elsewhere, p); }, false},
        {"user folder is a file", User, [](const fs::path& p) { std::ofstream(p).put('x'); }, false},
        {"user folder open to others", User,
            [](const fs::path& p) {
                // The mode is set by a separate chmod because the umask would otherwise take bits
                // away from it.
                fs::create_directory(p);
                ::chmod(p.c_str(), 0701);
            },
            false},
        {"user folder open to group", User,
            [](const fs::path& p) {
                fs::create_directory(p);
                ::chmod(p.c_str(), 0750);
            },
            false},
        {"user folder of another uid", User,
            [](const fs::path& p) {
                fs::create_directory(p);
                ::chmod(p.c_str(), 0700);
                (void)::chown(p.c_str(), kOtherUid, kOtherUid);
            },
            true},
        {"korvelav is a link", Korvelav, [&](const fs::path& p) { fs::create_directory_symlink(elsewhere, p); }, false},
        {"korvelav is a file", Korvelav, [](const fs::path& p) { std::ofstream(p).put('x'); }, false},
        {"korvelav open to group", Korvelav,
            [](const fs::path& p) {
                fs::create_directory(p);
                ::chmod(p.c_str(), 0770);
            },
            false},
        {"korvelav of another uid", Korvelav,
            [](const fs::path& p) {
                fs::create_directory(p);
                ::chmod(p.c_str(), 0700);
                (void)::chown(p.c_str(), kOtherUid, kOtherUid);
            },
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        // Every case starts from an empty tree; what the previous one left behind would make spoil
        // fail or change the reason for the refusal.
        fs::remove_all(root_.path() / "run");
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        ::chmod(elsewhere.c_str(), 0700);
        fs::create_directories(user.parent_path());
        // The outer folder is made properly here, so that a refusal can only come from the inner
        // one.
        if (c.target == Korvelav) {
            fs::create_directory(user);
            ::chmod(user.c_str(), 0700);
        }
        const fs::path spoiled = c.target == User ? user : Folder();
        c.spoil(spoiled);
        struct stat before { };
        ASSERT_EQ(::lstat(spoiled.c_str(), &before), 0);

        CGUIRpc server(receivers_.All());
        try {
            server.Start(3);
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& e) {
            // The message must name the spoiled path, which also shows that the start failed for
            // the intended reason.
            EXPECT_NE(std::string(e.what()).find(spoiled.string()), std::string::npos) << e.what();
        }
        struct stat after { };
        ASSERT_EQ(::lstat(spoiled.c_str(), &after), 0);
        // st_mode holds the file type as well as the permissions, so this also covers a link or
        // file that was replaced by a folder.
        EXPECT_EQ(after.st_mode, before.st_mode) << "left as it was";
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing made through a link";
        // Applies to real folders only. With a link in that place, the check that elsewhere is
        // empty covers the same question.
        if (c.target == User && fs::is_directory(fs::symlink_status(user))) {
            EXPECT_FALSE(fs::exists(user / "korvelav")) << "nothing made in a refused folder";
        }
        // A start that failed leaves the path empty, as on a server that was never started.
        EXPECT_EQ(server.SocketPath(), "");
    }
}

TEST_F(GuiRpcTest, AClientOfAnotherUidIsRefusedAndServingGoesOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another uid";
    korvelav::testing::LogCapture log("rpc");
    CGUIRpc server(receivers_.All());
    server.Start(3);
    // Let the other uid reach the socket, so that only the server's own check stands in its way.
    for (fs::path p = Folder(); p != root_.path().parent_path(); p = p.parent_path())
        ::chmod(p.c_str(), 0711);
    ::chmod(Socket().c_str(), 0666);
    EXPECT_EQ(Client("try", kOtherUid), std::vector<std::string> {"refused"});
    EXPECT_TRUE(log.Contains("refused a peer")) << "the refusal is logged";
    // The server's own uid is still served after the refusal, on the same socket.
    EXPECT_EQ(Client("try"), std::vector<std::string> {"served"});
    // A single call is recorded, the one from the accepted client: nothing of the refused one got
    // through.
    EXPECT_EQ(receivers_.Calls(), std::vector<std::string> {"OnStartUpdate"});
}

}  // namespace
