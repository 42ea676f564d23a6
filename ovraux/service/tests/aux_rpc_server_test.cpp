#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <linux/sockios.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "common/testing/testkit.h"
#include "contract/ContractProtocol.h"
#include "contract/gen-cpp/AuxServiceRpc.h"
#include "ovraux/service/AuxNames.h"
#include "ovraux/Rpc/AuxRpcServer.h"

namespace {

using korvelav::testing::Eventually;
using namespace KorvelAV;

class AuxRpcServerTest : public ::testing::Test {
protected:
    std::string SocketPath() const { return (root_.runtime() / kAuxServicePipeName).string(); }

    korvelav::testing::TempRoot root_ {"kvs"};
};

// A client on a raw socket, so the test can see whether the server has read its request.
class RawClient {
public:
    explicit RawClient(const std::string& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawClient() { ::close(fd_); }

    bool connected() const { return connected_; }

    // Sends GetPCID as the generated client writes it.
    bool SendGetPCID()
    {
        auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
        AuxServiceRpcClient writer(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(buffer));
        writer.send_GetPCID();
        const std::string bytes = buffer->getBufferAsString();
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Bytes sent that the server has not read yet.
    int Unread() const
    {
        int pending = -1;
        ::ioctl(fd_, SIOCOUTQ, &pending);
        return pending;
    }

    bool AnswerArrived() const
    {
        pollfd p {fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

TEST_F(AuxRpcServerTest, TwoConnectionsAreServedAtOnceAndAThirdWaitsForAWorker)
{
    CAuxRpcServer server(root_.path());
    server.Start(2);
    server.Start(2);  // a second start keeps the one server

    auto first = std::make_unique<AuxServiceRpcClient>(Contract::OpenPipeProtocol(kAuxServicePipeName));
    AuxServiceRpcClient second(Contract::OpenPipeProtocol(kAuxServicePipeName));
    EXPECT_EQ(first->GetPCID(), 0);
    EXPECT_EQ(second.GetPCID(), 0);

    RawClient third(SocketPath());
    ASSERT_TRUE(third.connected());
    ASSERT_TRUE(third.SendGetPCID());
    // Both workers are held by the two open connections, which still answer: nobody reads the third.
    EXPECT_EQ(first->GetPCID(), 0);
    EXPECT_EQ(second.GetPCID(), 0);
    EXPECT_GT(third.Unread(), 0);
    EXPECT_FALSE(third.AnswerArrived());

    first.reset();
    EXPECT_TRUE(Eventually([&] { return third.AnswerArrived(); })) << "a freed worker takes the waiting client";
    EXPECT_EQ(third.Unread(), 0);
    EXPECT_EQ(second.GetPCID(), 0);
}

TEST_F(AuxRpcServerTest, HandlersOfEveryConnectionShareOneSetOfComponents)
{
    CAuxRpcServer server(root_.path());
    auto a = server.Sessions().CreateHandler();
    auto b = server.Sessions().CreateHandler();
    EXPECT_NE(a, b);
    ASSERT_NE(a->Components(), nullptr);
    EXPECT_EQ(a->Components(), b->Components());
    EXPECT_EQ(CAuxRpcServer::Registrations(), &server.Gui());
    EXPECT_EQ(CAuxRpcServer::GuiConnection(), nullptr) << "no interface program registered";
}

TEST_F(AuxRpcServerTest, HandlerAnswersDefaultsUntilRequestsAreHandled)
{
    CAuxRpcServer server(root_.path());
    server.Start(2);
    AuxServiceRpcClient client(Contract::OpenPipeProtocol(kAuxServicePipeName));
    EXPECT_FALSE(client.RegisterConnection(RpcServers::RPC_SERVER_GUI, "x"));
    EXPECT_FALSE(client.IsUpdateRunning());
    SenderInfo info;
    client.GetSenderInfo(info, 3);
    EXPECT_EQ(info, SenderInfo());
}

TEST_F(AuxRpcServerTest, ALiveServerKeepsThePipe)
{
    CAuxRpcServer first(root_.path());
    first.Start(2);
    CAuxRpcServer second(root_.path());
    EXPECT_THROW(second.Start(2), apache::thrift::transport::TTransportException);
}

}  // namespace
