/*
 * Runs the connection templates against a real pipe server that the tests start and drop, with a
 * client connection that counts its opens. That count, the Connected and Disconnected signals and
 * the numbers the handler returns show together when a client is made, kept or let go. The fixture
 * keeps one handler for all servers of a test, so its call count runs on over a restart. The last
 * test needs no server, because the core connection gets no client.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/ContractProtocol.h"
#include "contract/RpcConnection.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/AuxServiceRpc.h"
#include "ovraux/Rpc/RpcConnections.h"

namespace {

using korvelav::testing::Eventually;
using namespace KorvelAV;

constexpr char kPipe[] = "test-aux";

class Handler : public AuxServiceRpcNull {
public:
    bool StartAvKernelService() override
    {
        // A declared exception travels back as a reply, so the transport stays usable; this is
        // what sets a refusal apart from a broken pipe.
        OperationFailed failure;
        failure.code = 5;
        throw failure;
    }
    int32_t GetPCID() override { return ++calls; }
    std::atomic<int> calls {0};
};

// Opens an AuxServiceRpc client on the test pipe; Open throws while nobody serves it.
template <template <class> class Base>
class TestConnection : public Base<AuxServiceRpcClient> {
public:
    ~TestConnection() override
    {
        // Stopping has to happen here and not in the base: the reconnect thread calls Open and
        // counts in opens, and both belong to this class.
        if constexpr (std::is_base_of_v<Contract::AutoRPCConnection<AuxServiceRpcClient>, TestConnection>)
            this->Stop();
    }
    std::atomic<int> opens {0};

protected:
    std::shared_ptr<AuxServiceRpcClient> Open() override
    {
        // Counted before the attempt, so a failed open counts too.
        ++opens;
        return std::make_shared<AuxServiceRpcClient>(Contract::OpenPipeProtocol(kPipe));
    }
};

class RpcConnectionTest : public ::testing::Test {
protected:
    void Serve()
    {
        server_ = std::make_unique<Contract::RpcServer>(kPipe,
            std::make_shared<Contract::ContractProcessorFactory<AuxServiceRpcProcessor, AuxServiceRpcIf>>(handler_));
        server_->Start();
    }

    korvelav::testing::TempRoot root_ {"kvc"};
    std::shared_ptr<Handler> handler_ = std::make_shared<Handler>();
    std::unique_ptr<Contract::RpcServer> server_;
};

TEST_F(RpcConnectionTest, InvokeKeepsTheClientOnOperationFailedAndDropsItOnATransportError)
{
    TestConnection<Contract::RPCConnection> connection;
    int connects = 0, disconnects = 0;
    connection.Connected.connect([&] { ++connects; });
    connection.Disconnected.connect([&] { ++disconnects; });

    connection.TryConnect();
    EXPECT_FALSE(connection.IsConnected()) << "nobody serves the pipe";
    EXPECT_EQ(connects, 0);

    Serve();
    connection.TryConnect();
    connection.TryConnect();  // already connected: nothing opened
    ASSERT_TRUE(connection.IsConnected());
    // One failed open without a server plus one that succeeded; the third TryConnect added none.
    EXPECT_EQ(connection.opens, 2);
    EXPECT_EQ(connects, 1);

    connection.Call([](AuxServiceRpcClient& c) { c.StartAvKernelService(); });
    EXPECT_TRUE(connection.IsConnected()) << "a refusal of the service is no transport error";
    int32_t got = 0;
    connection.Call([&](AuxServiceRpcClient& c) { got = c.GetPCID(); });
    EXPECT_EQ(got, 1);

    server_.reset();
    // This call finds the dead transport, drops the client and raises Disconnected. The next Call
    // and Disconnect find no client, so the signal count stays at 1.
    connection.Call([](AuxServiceRpcClient& c) { c.GetPCID(); });
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(disconnects, 1);
    connection.Call([](AuxServiceRpcClient& c) { c.GetPCID(); });
    connection.Disconnect();
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(connection.opens, 2) << "calls never reconnect";

    Serve();
    connection.Reconnect();
    connection.Call([&](AuxServiceRpcClient& c) { got = c.GetPCID(); });
    // The calls made during the outage did not reach the handler, so its count goes from 1 to 2.
    EXPECT_EQ(got, 2);
}

TEST_F(RpcConnectionTest, AutoConnectionReconnectsOnlyWhenAskedTo)
{
    TestConnection<Contract::AutoRPCConnection> connection;
    connection.SetAutoConnect(true);
    // One open could be the first attempt alone; the second proves a retry.
    ASSERT_TRUE(Eventually([&] { return connection.opens >= 2; }, std::chrono::seconds(20)))
        << "the reconnect thread keeps trying";
    EXPECT_FALSE(connection.IsConnected());
    Serve();
    ASSERT_TRUE(Eventually([&] { return connection.IsConnected(); }, std::chrono::seconds(20)));

    // Dropped by a failing call, it comes back by itself.
    server_.reset();
    connection.Call([](AuxServiceRpcClient& c) { c.GetPCID(); });
    EXPECT_FALSE(connection.IsConnected());
    Serve();
    ASSERT_TRUE(Eventually([&] { return connection.IsConnected(); }, std::chrono::seconds(20)));
}

TEST(CoreConnection, NeverHoldsAClient)
{
    AVCoreRPCConnection core;
    int connects = 0;
    core.Connected.connect([&] { ++connects; });
    core.TryConnect();
    core.Reconnect();
    EXPECT_FALSE(core.IsConnected());
    EXPECT_FALSE(core.AutoConnect());
    EXPECT_EQ(connects, 0);
    int calls = 0;
    // Without a client, Call returns without running the function.
    core.Call([&](ServiceRpcClient&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

}  // namespace
