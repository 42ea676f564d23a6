// The pipe transport: names and paths, socket files, errors, interruption and
// the peer checks on both ends.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <thrift/TProcessor.h>
#include <thrift/transport/TTransportException.h>

#include "contract/ContractProcessor.h"
#include "contract/ContractProtocol.h"
#include "contract/PipeTransport.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/ServiceRpc.h"
#include "contract/tests/MockServiceRpc.h"
#include "contract/tests/TestRoot.h"
#include "contract/tests/WireBytes.h"

namespace KorvelAV::Contract::Testing {
namespace {

namespace fs = std::filesystem;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
using apache::thrift::transport::TWin32PipeClient;
using apache::thrift::transport::TWin32PipeServer;

constexpr const char kPipe[] = "\\\\.\\pipe\\KorvelAV-FW-45EE6FE9-0BCC-4360-9BD6-5B2F9AB0FBAB";
constexpr const char kPipeName[] = "KorvelAV-FW-45EE6FE9-0BCC-4360-9BD6-5B2F9AB0FBAB";
constexpr uid_t kNobody = 65534;

// Runs `f`, which must throw TTransportException, and returns it.
template <class F>
TTransportException TransportFailure(F f)
{
    try {
        f();
    } catch (const TTransportException& e) {
        return e;
    }
    ADD_FAILURE() << "no TTransportException";
    return TTransportException();
}

std::string ReadByte(TTransport& transport)
{
    uint8_t byte = 0;
    return transport.read(&byte, 1) == 1 ? std::string(1, static_cast<char>(byte)) : std::string();
}

void Send(TTransport& transport, const std::string& bytes)
{
    transport.write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    transport.flush();
}

class PipeTransport : public testing::Test {
protected:
    fs::path SocketPath() const { return root_.runtime() / kPipeName; }

    // A server that has accepted one client.
    struct Pair {
        std::shared_ptr<TWin32PipeServer> server;
        std::shared_ptr<TWin32PipeClient> client;
        std::shared_ptr<TTransport> connection;
    };
    Pair Connect()
    {
        Pair pair;
        pair.server = std::make_shared<TWin32PipeServer>(kPipe);
        pair.server->listen();
        pair.client = std::make_shared<TWin32PipeClient>(kPipe);
        pair.connection = pair.server->accept();
        return pair;
    }

    TestRoot root_;
};

TEST_F(PipeTransport, PipeNamesMapToSocketsInTheRuntimeFolders)
{
    // The user's environment does not move a user pipe: a service finds it from the uid alone.
    ::setenv("XDG_RUNTIME_DIR", (root_.path() / "xdg").c_str(), 1);
    EXPECT_EQ(PipeSocketPath(kPipe), SocketPath().string());
    EXPECT_EQ(PipeSocketPath(kPipeName), SocketPath().string());
    EXPECT_EQ(PipeSocketPath("\\\\.\\pipe\\KorvelAV-NF-06370D04-BE6A-4c59-89E8-4C35F416A2D5", PipeScope::User),
        (root_.path() / "run/user" / std::to_string(::geteuid())
            / "korvelav/KorvelAV-NF-06370D04-BE6A-4c59-89E8-4C35F416A2D5")
            .string());
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(PipeTransport, RefusedNamesFailClearlyOnBothEnds)
{
    const std::string tooLong(120 - root_.runtime().string().size(), 'x');
    const std::string refused[] = {"a/b", "..", "x..y", "\\\\.\\pipe\\", "", std::string("a\0b", 3), tooLong};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        TTransportException e = TransportFailure([&] { PipeSocketPath(name); });
        EXPECT_EQ(e.getType(), TTransportException::BAD_ARGS);
        EXPECT_EQ(std::string(e.what()).rfind("Invalid pipe name", 0), 0u) << e.what();
        EXPECT_EQ(TransportFailure([&] { TWin32PipeServer server(name); }).getType(), TTransportException::BAD_ARGS);
        EXPECT_EQ(TransportFailure([&] { TWin32PipeClient client(name); }).getType(), TTransportException::BAD_ARGS);
    }
    // 107 bytes is the longest path that fits.
    const std::string fits(107 - root_.runtime().string().size() - 1, 'y');
    EXPECT_EQ(PipeSocketPath(fits).size(), 107u);
}

TEST_F(PipeTransport, ListeningCreatesTheFolderAndSocketWithTheirModes)
{
    const fs::path user = root_.path() / "run/user" / std::to_string(::geteuid());
    fs::create_directories(user);
    struct ModeCase {
        PipeScope scope;
        fs::path folder;
        mode_t folderMode;
        mode_t socketMode;
    } cases[] = {
        {PipeScope::Machine, root_.runtime(), 0750, 0660},
        {PipeScope::User, user / "korvelav", 0700, 0600},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.folder.string());
        TWin32PipeServer server(kPipe, c.scope);
        server.listen();
        struct stat folder {
        }, socket {};
        ASSERT_EQ(::lstat(c.folder.c_str(), &folder), 0);
        ASSERT_EQ(::lstat((c.folder / kPipeName).c_str(), &socket), 0);
        EXPECT_EQ(folder.st_mode & 07777, c.folderMode);
        EXPECT_TRUE(S_ISSOCK(socket.st_mode));
        EXPECT_EQ(socket.st_mode & 07777, c.socketMode);
        server.close();
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.folder / kPipeName)));
    }
}

TEST_F(PipeTransport, EveryDescriptorIsCloseOnExec)
{
    Pair pair = Connect();
    auto protocol = MakeProtocol(pair.connection, ProtocolRole::Server);
    int checked = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (error || (target.rfind("socket:", 0) != 0 && target != "anon_inode:[eventfd]"))
            continue;
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0)
            continue;  // the directory listing's own descriptor, gone already
        EXPECT_TRUE(flags & FD_CLOEXEC) << "descriptor " << fd << " (" << target << ")";
        ++checked;
    }
    EXPECT_GE(checked, 5);  // listener, client, connection and the two wake events
}

TEST_F(PipeTransport, OpeningWithoutAServerGivesTheOpenError)
{
    TTransportException e = TransportFailure([] { TWin32PipeClient client(kPipe); });
    EXPECT_EQ(e.getType(), TTransportException::NOT_OPEN);
    EXPECT_STREQ(e.what(), "TWin32PipeClient open() failed: errno = 2");
}

void MakeStaleSocket(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

TEST_F(PipeTransport, AStaleSocketIsReplaced)
{
    MakeStaleSocket(SocketPath());
    EXPECT_STREQ(
        TransportFailure([] { TWin32PipeClient client(kPipe); }).what(), "TWin32PipeClient open() failed: errno = 111");
    Pair pair = Connect();
    Send(*pair.client, "k");
    EXPECT_EQ(ReadByte(*pair.connection), "k");
}

TEST_F(PipeTransport, ALiveServerMakesASecondOneFailAndKeepsWorking)
{
    Pair pair = Connect();
    TWin32PipeServer second(kPipe);
    TTransportException e = TransportFailure([&] { second.listen(); });
    EXPECT_EQ(e.getType(), TTransportException::UNKNOWN);
    EXPECT_STREQ(e.what(), "CreateNamedPipe() failed: errno = 98");
    TWin32PipeClient another(kPipe);
    Send(another, "2");
    // The second server's probe of the name may come first, as an empty connection.
    std::string got;
    while (got.empty())
        got = ReadByte(*pair.server->accept());
    EXPECT_EQ(got, "2");
}

TEST_F(PipeTransport, OfServersStartingTogetherOverAStaleSocketExactlyOneWins)
{
    for (int round = 0; round < 5; ++round) {
        MakeStaleSocket(SocketPath());
        std::vector<std::shared_ptr<TWin32PipeServer>> servers;
        for (int i = 0; i < 8; ++i)
            servers.push_back(std::make_shared<TWin32PipeServer>(kPipe));
        std::vector<std::future<bool>> starts;
        for (auto& server : servers)
            starts.push_back(std::async(std::launch::async, [server] {
                try {
                    server->listen();
                    return true;
                } catch (const TTransportException&) {
                    return false;
                }
            }));
        int winners = 0;
        for (auto& start : starts)
            winners += start.get() ? 1 : 0;
        EXPECT_EQ(winners, 1);
        TWin32PipeClient client(kPipe);  // the name leads to the winner
        for (auto& server : servers)
            server->close();
    }
}

TEST_F(PipeTransport, AFileOfAnotherKindKeepsTheName)
{
    fs::create_directories(root_.runtime());
    std::ofstream(SocketPath()) << "data";
    TWin32PipeServer server(kPipe);
    EXPECT_STREQ(TransportFailure([&] { server.listen(); }).what(), "CreateNamedPipe() failed: errno = 98");
    std::ifstream kept(SocketPath());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "data");
}

TEST_F(PipeTransport, InterruptWakesAnAcceptAndListenMakesTheServerUsableAgain)
{
    TWin32PipeServer server(kPipe);
    server.listen();
    auto accepting = std::async(std::launch::async, [&] { return TransportFailure([&] { server.accept(); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.interrupt();
    TTransportException e = accepting.get();
    EXPECT_EQ(e.getType(), TTransportException::INTERRUPTED);
    EXPECT_STREQ(e.what(), "TWin32PipeServerImpl accept() interrupted");

    server.listen();
    TWin32PipeClient client(kPipe);
    Send(client, "x");
    EXPECT_EQ(ReadByte(*server.accept()), "x");
}

TEST_F(PipeTransport, InterruptWakesAReadAndEndsTheConnectionForGood)
{
    Pair pair = Connect();
    auto reading
        = std::async(std::launch::async, [&] { return TransportFailure([&] { ReadByte(*pair.connection); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pair.server->interrupt();
    TTransportException e = reading.get();
    EXPECT_EQ(e.getType(), TTransportException::INTERRUPTED);
    EXPECT_STREQ(e.what(), "TWin32PipeServerImpl read() interrupted");
    EXPECT_STREQ(TransportFailure([&] { ReadByte(*pair.connection); }).what(), "TWin32PipeServerImpl read() failed.");
    EXPECT_STREQ(TransportFailure([&] { Send(*pair.connection, "x"); }).what(), "TWin32PipeServerImpl write() failed.");
    EXPECT_FALSE(pair.connection->isOpen());
}

TEST_F(PipeTransport, CloseFromAnotherThreadWakesAReadOnEitherEnd)
{
    {
        Pair pair = Connect();
        auto serverRead
            = std::async(std::launch::async, [&] { return TransportFailure([&] { ReadByte(*pair.connection); }); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pair.connection->close();
        EXPECT_STREQ(serverRead.get().what(), "TWin32PipeServerImpl read() interrupted");
    }
    Pair pair = Connect();
    auto clientRead = std::async(std::launch::async, [&] { return TransportFailure([&] { ReadByte(*pair.client); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pair.client->close();
    EXPECT_STREQ(clientRead.get().what(), "TWin32PipeClient read() interrupted");
    EXPECT_FALSE(pair.client->isOpen());
    pair.client->close();  // a second close is harmless
    EXPECT_STREQ(TransportFailure([&] { ReadByte(*pair.client); }).what(), "TWin32PipeClient read() failed.");
    EXPECT_STREQ(TransportFailure([&] { Send(*pair.client, "x"); }).what(), "TWin32PipeClient write() failed");
    EXPECT_STREQ(TransportFailure([&] { pair.client->flush(); }).what(), "TWin32PipeClient flush() failed");
}

TEST_F(PipeTransport, AReadReturnsWhatHasArrivedAndZeroWhenThePeerLeft)
{
    Pair pair = Connect();
    Send(*pair.client, "abc");
    uint8_t buffer[100];
    EXPECT_EQ(pair.connection->read(buffer, sizeof(buffer)), 3u);
    pair.client->close();
    EXPECT_EQ(pair.connection->read(buffer, sizeof(buffer)), 0u);
}

TEST_F(PipeTransport, WritingToADeadPeerFailsWithoutSigpipe)
{
    ASSERT_NE(::signal(SIGPIPE, SIG_DFL), SIG_ERR);
    const std::string block(65536, 'z');
    {
        Pair pair = Connect();
        pair.client.reset();
        TTransportException e = TransportFailure([&] {
            for (int i = 0; i < 64; ++i)
                Send(*pair.connection, block);
        });
        EXPECT_STREQ(e.what(), "TWin32PipeServerImpl write() failed: errno = 32");
    }
    Pair other = Connect();
    other.connection.reset();
    TTransportException e = TransportFailure([&] {
        for (int i = 0; i < 64; ++i)
            Send(*other.client, block);
    });
    EXPECT_STREQ(e.what(), "TWin32PipeClient write() failed: errno = 32");
}

TEST_F(PipeTransport, ConnectionsKeepThePeerCredentials)
{
    Pair pair = Connect();
    std::optional<PeerCredentials> peer
        = PeerCredentialsOf(MakeProtocol(pair.connection, ProtocolRole::Server)->getTransport());
    ASSERT_TRUE(peer.has_value());
    EXPECT_EQ(peer->uid, ::geteuid());
    EXPECT_EQ(peer->pid, ::getpid());
    EXPECT_EQ(pair.client->serverCredentials().pid, ::getpid());
    EXPECT_FALSE(PeerCredentialsOf(pair.client).has_value());
}

class ServedPipe : public PipeTransport {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<RpcServer>(
            kPipe, std::make_shared<ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(handler_));
        server_->Start();
    }
    std::shared_ptr<testing::StrictMock<MockServiceRpc>> handler_
        = std::make_shared<testing::StrictMock<MockServiceRpc>>();
    std::unique_ptr<RpcServer> server_;
};

TEST_F(ServedPipe, StopWithIdleConnectionsReturnsPromptly)
{
    std::vector<std::unique_ptr<ServiceRpcClient>> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(std::make_unique<ServiceRpcClient>(OpenPipeProtocol(kPipe)));
    EXPECT_CALL(*handler_, GetStatValue(STAT_TASKS_CREATED)).WillOnce(testing::Return(1));
    idle.front()->GetStatValue(STAT_TASKS_CREATED);  // one of them has been served once
    auto stopping = std::async(std::launch::async, [&] { server_->Stop(); });
    ASSERT_EQ(stopping.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "Stop() hangs";
    EXPECT_THROW(idle.back()->GetStatValue(STAT_TASKS_CREATED), TTransportException);
}

bool RunningAsRoot() { return ::geteuid() == 0; }

// Drops to another uid in a child, connects and reports what the server did.
int ChildAsNobody(const std::function<int()>& body)
{
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(ServedPipe, AClientRunningAsAnotherUidIsRefusedAndTheServerGoesOn)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to run a client as another uid";
    // Open the file system to everyone, so that only the credential check can refuse.
    ::chmod(root_.path().c_str(), 0755);
    ::chmod((root_.path() / "run").c_str(), 0755);
    ::chmod(root_.runtime().c_str(), 0755);
    ::chmod(SocketPath().c_str(), 0666);
    const std::string path = SocketPath().string();
    const std::string request = Wire().message("GetStatValue", 1, 0).i32Field(1, 3).stop().bytes;
    int outcome = ChildAsNobody([&] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return 2;
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char reply[64];
        ssize_t got = ::recv(fd, reply, sizeof(reply), 0);
        return got > 0 ? 1 : 0;  // 0: closed without an answer
    });
    EXPECT_EQ(outcome, 0) << "1: the server answered, 2: could not connect";

    EXPECT_CALL(*handler_, GetStatValue(STAT_TASKS_CREATED)).WillOnce(testing::Return(4));
    ServiceRpcClient client(OpenPipeProtocol(kPipe));
    EXPECT_EQ(client.GetStatValue(STAT_TASKS_CREATED), 4);
}

TEST_F(PipeTransport, TheClientRefusesAServerRunningAsAnotherUid)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to run a server as another uid";
    fs::create_directories(root_.runtime());
    ::chmod(root_.path().c_str(), 0755);
    ::chmod((root_.path() / "run").c_str(), 0755);
    ::chmod(root_.runtime().c_str(), 0777);
    const std::string path = SocketPath().string();
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    auto server = std::async(std::launch::async, [&] {
        return ChildAsNobody([&] {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, path.c_str());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 8) != 0)
                return 2;
            char byte = 'r';
            ::write(ready[1], &byte, 1);
            ::read(done[0], &byte, 1);
            return 0;
        });
    });
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    TTransportException e = TransportFailure([] { TWin32PipeClient client(kPipe); });
    EXPECT_EQ(e.getType(), TTransportException::NOT_OPEN);
    EXPECT_STREQ(e.what(), "TWin32PipeClient open() failed: errno = 13");
    EXPECT_NO_THROW(TWin32PipeClient(kPipe, PipeScope::Machine, kNobody));
    ::write(done[1], &byte, 1);
    EXPECT_EQ(server.get(), 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

}  // namespace
}  // namespace KorvelAV::Contract::Testing
