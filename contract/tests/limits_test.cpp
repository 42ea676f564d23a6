// What one uid can hold of a pipe server: connections, the time a begun
// message may take, and workers.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <grp.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <thrift/transport/TTransportException.h>

#include "common/testing/testkit.h"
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

using apache::thrift::transport::TTransportException;
using apache::thrift::transport::TWin32PipeClient;
using korvelav::testing::Eventually;
using namespace std::chrono_literals;

constexpr const char kPipe[] = "\\\\.\\pipe\\KorvelAV-Limits-Test";
constexpr uid_t kNobody = 65534;

const std::string& StatRequest()
{
    static const std::string bytes = Wire().message("GetStatValue", 1, 0).i32Field(1, 3).stop().bytes;
    return bytes;
}

void Send(TWin32PipeClient& pipe, const std::string& bytes)
{
    pipe.write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

// Reads until the server closes the connection; false when it has not done so within 10 s.
bool ClosedByServer(TWin32PipeClient& pipe)
{
    auto drained = std::async(std::launch::async, [&] {
        uint8_t buffer[256];
        try {
            while (pipe.read(buffer, sizeof buffer) > 0) { }
        } catch (const TTransportException&) { }
    });
    if (drained.wait_for(10s) == std::future_status::ready)
        return true;
    pipe.close();  // wakes the read so that the future can end
    return false;
}

bool Answers(ServiceRpcClient& client)
{
    try {
        return client.GetStatValue(STAT_TASKS_CREATED) == 7;
    } catch (const TTransportException&) {
        return false;
    }
}

class LimitedServer : public testing::Test {
protected:
    void Serve(RpcServerOptions options)
    {
        ON_CALL(*handler_, GetStatValue(testing::_)).WillByDefault(testing::Return(7));
        server_ = std::make_unique<RpcServer>(
            kPipe, std::make_shared<ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(handler_), options);
        server_->Start();
    }
    static RpcServerOptions Options(std::size_t workers, std::size_t perUid, std::chrono::milliseconds frameTime)
    {
        RpcServerOptions options;
        options.workers = workers;
        options.connections.maxPerUid = perUid;
        options.connections.frameTime = frameTime;
        return options;
    }

    TestRoot root_;
    std::shared_ptr<testing::NiceMock<MockServiceRpc>> handler_ = std::make_shared<testing::NiceMock<MockServiceRpc>>();
    std::unique_ptr<RpcServer> server_;
};

// Runs `body` as a uid other than root: in this process when it runs as another uid already,
// else in a child as nobody (which then also serves). Its exit code, or 100 + a signal.
int AsNonRoot(const TestRoot& root, const std::function<int()>& body);
int AsNobody(const std::function<int()>& body);

// The cap, in a process of a uid other than root: 0 when it held, else which step failed.
int CapHolds(std::shared_ptr<testing::NiceMock<MockServiceRpc>> handler)
{
    RpcServerOptions options;
    options.connections.maxPerUid = 3;
    RpcServer server(
        kPipe, std::make_shared<ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(handler), options);
    server.Start();
    std::vector<std::unique_ptr<ServiceRpcClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<ServiceRpcClient>(OpenPipeProtocol(kPipe)));
        if (!Answers(*held.back()))
            return 1;
    }
    ServiceRpcClient refused(OpenPipeProtocol(kPipe));
    if (Answers(refused))
        return 2;
    held.pop_back();
    const bool seatBack = Eventually([] {
        ServiceRpcClient again(OpenPipeProtocol(kPipe));
        return Answers(again);
    });
    return seatBack ? 0 : 3;
}

TEST_F(LimitedServer, AUidHoldingItsCapIsRefusedUntilOneOfItsConnectionsEnds)
{
    ON_CALL(*handler_, GetStatValue(testing::_)).WillByDefault(testing::Return(7));
    EXPECT_EQ(AsNonRoot(root_, [&] { return CapHolds(handler_); }), 0)
        << "1: a connection within the cap was not served, 2: one beyond it was, "
           "3: the seat of a closed connection was not given back";
}

TEST_F(LimitedServer, RootIsNotCapped)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs as root only";
    Serve(Options(8, 2, 10s));
    std::vector<std::unique_ptr<ServiceRpcClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<ServiceRpcClient>(OpenPipeProtocol(kPipe)));
        EXPECT_TRUE(Answers(*held.back())) << "root's connection " << i;
    }
}

TEST_F(LimitedServer, ABegunMessageMustArriveWithinTheFrameTimeWhileIdleConnectionsMayWait)
{
    Serve(Options(8, 8, 300ms));
    ServiceRpcClient idle(OpenPipeProtocol(kPipe));

    TWin32PipeClient halfHeader(kPipe);
    Send(halfHeader, StatRequest().substr(0, 5));
    EXPECT_TRUE(ClosedByServer(halfHeader)) << "a half-sent header held its connection";

    // A whole message followed by the start of the next one: the second one's time runs too.
    TWin32PipeClient pipelined(kPipe);
    Send(pipelined, StatRequest() + StatRequest().substr(0, 7));
    EXPECT_TRUE(ClosedByServer(pipelined)) << "the half message behind a whole one held its connection";

    // The connection opened first has outlived both frame times without sending a byte.
    EXPECT_TRUE(Answers(idle)) << "an idle connection was closed";

    // The time is per message: a busy connection lives longer than one frame time.
    ServiceRpcClient busy(OpenPipeProtocol(kPipe));
    const auto until = std::chrono::steady_clock::now() + 700ms;
    while (std::chrono::steady_clock::now() < until)
        ASSERT_TRUE(Answers(busy)) << "a busy connection was closed";
}

int AsNonRoot(const TestRoot& root, const std::function<int()>& body)
{
    if (::geteuid() != 0)
        return body();
    ::chmod(root.path().c_str(), 0777);  // the child makes the socket folder here
    return AsNobody(body);
}

// Runs `body` in a child process as uid nobody; its exit code, or 100 + the signal that ended it.
int AsNobody(const std::function<int()>& body)
{
    pid_t child = ::fork();
    if (child == 0) {
        ::alarm(30);  // a child that hangs ends instead of holding the test
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(FairWorkers, AUidHoldingNoWorkerIsServedWhileAnotherUidHoldsThemAll)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run clients of two uids";
    TestRoot root;
    ::chmod(root.path().c_str(), 0777);  // the server runs as nobody and makes its folders here
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t server = ::fork();
    if (server == 0) {
        ::alarm(60);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(90);
        RpcServerOptions options;
        options.workers = 1;
        RpcServer rpc(kPipe,
            std::make_shared<ServiceRpcProcessorFactory>(
                std::make_shared<ServiceRpcIfSingletonFactory>(std::make_shared<ServiceRpcNull>())),
            options);
        rpc.Start();
        char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1)
            ::_exit(91);
        if (::read(done[0], &byte, 1) != 1)
            ::_exit(92);
        rpc.Stop();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    // Root takes the only worker and keeps it with a connection that sends nothing more.
    ServiceRpcClient holder(
        MakeProtocol(std::make_shared<TWin32PipeClient>(kPipe, PipeScope::Machine, kNobody), ProtocolRole::Client));
    EXPECT_NO_THROW(holder.GetStatValue(STAT_TASKS_CREATED));
    ServiceRpcClient waiting(
        MakeProtocol(std::make_shared<TWin32PipeClient>(kPipe, PipeScope::Machine, kNobody), ProtocolRole::Client));

    int outcome = AsNobody([] {
        try {
            ServiceRpcClient other(OpenPipeProtocol(kPipe));
            other.GetStatValue(STAT_TASKS_CREATED);
            return 0;
        } catch (const std::exception&) {
            return 1;
        }
    });
    EXPECT_EQ(outcome, 0) << "1: the call failed, 114: it was not answered while root held the worker";

    byte = 'd';
    ASSERT_EQ(::write(done[1], &byte, 1), 1);
    int status = 0;
    ::waitpid(server, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "server child status " << status;
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

}  // namespace
}  // namespace KorvelAV::Contract::Testing
