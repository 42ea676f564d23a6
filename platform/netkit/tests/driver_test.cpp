// The driver interface over the injection backend, with a handler that acts as the firewall does:
// flags at the connect request, suspension, close and release from filtering.
#include "platform/netkit/injection.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Call = nfapi::InjectionBackend::Call;
using Kind = Call::Kind;

constexpr std::uint32_t kBlockedPid = 666;
constexpr std::uint32_t kHeldPid = 777;

// Blocks one process, holds another at its connect request and passes every byte on.
class FirewallLikeHandler : public nfapi::NF_EventHandler {
public:
    std::vector<std::string> events;
    std::mutex mutex;

    void Note(std::string text)
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(text));
    }

    void threadStart() override { Note("threadStart"); }
    void threadEnd() override { Note("threadEnd"); }
    void tcpConnectRequest(nfapi::ConnectionId, nfapi::TcpConnInfo* info) override
    {
        Note("connectRequest");
        if (info->processId == kBlockedPid)
            info->filteringFlag = nfapi::kBlock;
        if (info->processId == kHeldPid)
            info->filteringFlag |= nfapi::kSuspended;
    }
    void tcpConnected(nfapi::ConnectionId, nfapi::TcpConnInfo* info) override
    {
        Note("connected pid=" + std::to_string(info->processId)
            + " port=" + std::to_string(nfapi::PortOf(info->remoteAddress)));
    }
    void tcpClosed(nfapi::ConnectionId, nfapi::TcpConnInfo*) override { Note("closed"); }
    void tcpReceive(nfapi::ConnectionId id, const char* buffer, int length) override
    {
        Note("receive " + std::string(buffer, length));
        nfapi::TcpPostReceive(id, buffer, length);
    }
    void tcpSend(nfapi::ConnectionId id, const char* buffer, int length) override
    {
        Note("send " + std::string(buffer, length));
        nfapi::TcpPostSend(id, buffer, length);
    }
    void tcpCanReceive(nfapi::ConnectionId) override { }
    void tcpCanSend(nfapi::ConnectionId) override { }
    void udpCreated(nfapi::ConnectionId, nfapi::UdpConnInfo* info) override
    {
        Note("udpCreated pid=" + std::to_string(info->processId));
    }
    void udpConnectRequest(nfapi::ConnectionId, nfapi::UdpConnRequest* request) override
    {
        Note("udpConnectRequest port=" + std::to_string(nfapi::PortOf(request->remoteAddress)));
    }
    void udpClosed(nfapi::ConnectionId, nfapi::UdpConnInfo*) override { Note("udpClosed"); }
    void udpReceive(nfapi::ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer, int length,
        nfapi::UdpOptions* options) override
    {
        Note("udpReceive " + std::string(buffer, length));
        nfapi::UdpPostReceive(id, remote, buffer, length, options);
    }
    void udpSend(nfapi::ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer, int length,
        nfapi::UdpOptions* options) override
    {
        Note("udpSend " + std::string(buffer, length));
        nfapi::UdpPostSend(id, remote, buffer, length, options);
    }
    void udpCanReceive(nfapi::ConnectionId) override { }
    void udpCanSend(nfapi::ConnectionId) override { }
};

class DriverTest : public ::testing::Test {
protected:
    void Start(unsigned threads = 0)
    {
        backend = std::make_shared<nfapi::InjectionBackend>(threads);
        nfapi::RegisterBackend("Qnf", backend);
        ASSERT_EQ(nfapi::Init("Qnf", &handler), nfapi::kSuccess);
        nfapi::Rule tcp;
        tcp.protocol = nfapi::kTcp;
        tcp.direction = nfapi::kBoth;
        tcp.filteringFlag = nfapi::kFilter | nfapi::kIndicateConnectRequests;
        ASSERT_EQ(nfapi::AddRule(tcp), nfapi::kSuccess);
        nfapi::Rule udp;
        udp.protocol = nfapi::kUdp;
        udp.direction = nfapi::kBoth;
        udp.filteringFlag = nfapi::kFilter;
        ASSERT_EQ(nfapi::AddRule(udp), nfapi::kSuccess);
    }
    void TearDown() override
    {
        nfapi::Free();
        nfapi::RegisterBackend("Qnf", nullptr);
    }
    nfapi::ConnectionId Open(std::uint32_t pid, std::uint16_t port = 443)
    {
        return backend->OpenTcp(
            pid, nfapi::kOut, nfapi::MakeAddress("10.0.0.2", 50000), nfapi::MakeAddress("2001:db8::1", port));
    }

    FirewallLikeHandler handler;
    std::shared_ptr<nfapi::InjectionBackend> backend;
};

TEST(DriverInit, NeedsARegisteredDriverAndRunsOneAtATime)
{
    FirewallLikeHandler handler;
    EXPECT_EQ(nfapi::Init("Qnf", &handler), nfapi::kNoDriver);
    auto backend = std::make_shared<nfapi::InjectionBackend>();
    nfapi::RegisterBackend("Qnf", backend);
    EXPECT_EQ(nfapi::Init("Other", &handler), nfapi::kNoDriver);
    EXPECT_EQ(nfapi::Init("Qnf", &handler), nfapi::kSuccess);
    EXPECT_EQ(nfapi::Init("Qnf", &handler), nfapi::kAlreadyRunning);
    nfapi::Free();
    EXPECT_EQ(nfapi::TcpClose(1), nfapi::kNoDriver) << "calls after free reach no backend";
    nfapi::RegisterBackend("Qnf", nullptr);
}

TEST_F(DriverTest, BlockFlagAtConnectRequestRefusesTheConnection)
{
    Start();
    const auto id = Open(kBlockedPid);
    backend->FromLocal(id, "data");
    ASSERT_TRUE(backend->Drain());
    ASSERT_EQ(backend->CallsFor(id).size(), 1u);
    EXPECT_EQ(backend->CallsFor(id)[0].kind, Kind::ConnectRequest);
    EXPECT_EQ(backend->CallsFor(id)[0].value & nfapi::kBlock, nfapi::kBlock);
    EXPECT_EQ(backend->ToRemote(id), "");
    EXPECT_EQ(handler.events, (std::vector<std::string> {"connectRequest"}));
}

TEST_F(DriverTest, HeldConnectionWaitsForResumeThenCloseAndReleaseComeInOrder)
{
    Start();
    const auto id = Open(kHeldPid);
    backend->FromLocal(id, "hello");
    ASSERT_TRUE(backend->Drain());
    EXPECT_EQ(backend->ToRemote(id), "") << "a suspended connection delivers nothing";

    ASSERT_EQ(nfapi::TcpSetConnectionState(id, true), nfapi::kSuccess);
    ASSERT_EQ(nfapi::TcpSetConnectionState(id, false), nfapi::kSuccess);
    ASSERT_TRUE(backend->Drain());
    EXPECT_EQ(backend->ToRemote(id), "hello");

    backend->FromRemote(id, "answer");
    ASSERT_TRUE(backend->Drain());
    ASSERT_EQ(nfapi::TcpDisableFiltering(id), nfapi::kSuccess);
    backend->FromLocal(id, " unfiltered");
    ASSERT_TRUE(backend->Drain());
    EXPECT_EQ(backend->ToRemote(id), "hello unfiltered");
    EXPECT_EQ(backend->ToLocal(id), "answer");

    ASSERT_EQ(nfapi::TcpClose(id), nfapi::kSuccess);
    backend->FromLocal(id, "after close");
    ASSERT_TRUE(backend->Drain());
    EXPECT_TRUE(backend->Closed(id));
    EXPECT_EQ(nfapi::TcpPostSend(id, "x", 1), nfapi::kInvalidId);

    std::vector<std::pair<Kind, std::uint32_t>> calls;
    for (const Call& call : backend->CallsFor(id))
        calls.emplace_back(call.kind, call.value);
    const std::uint32_t held = nfapi::kFilter | nfapi::kIndicateConnectRequests | nfapi::kSuspended;
    EXPECT_EQ(calls,
        (std::vector<std::pair<Kind, std::uint32_t>> {{Kind::ConnectRequest, held}, {Kind::SetState, 1},
            {Kind::SetState, 0}, {Kind::PostSend, 0}, {Kind::PostReceive, 0}, {Kind::DisableFiltering, 0},
            {Kind::Close, 0}}));
    EXPECT_EQ(handler.events,
        (std::vector<std::string> {
            "connectRequest", "connected pid=777 port=443", "send hello", "receive answer", "closed"}));
}

TEST_F(DriverTest, IdsComeFromOneCounterAndServeBothDirections)
{
    Start();
    const auto tcp = Open(1000);
    const auto udp = backend->OpenUdp(1000, nfapi::MakeAddress("127.0.0.1", 5353));
    const auto next = Open(1000);
    EXPECT_GE(tcp, 1u);
    EXPECT_EQ(udp, tcp + 1);
    EXPECT_EQ(next, udp + 1);
    backend->FromLocal(tcp, "up");
    backend->FromRemote(tcp, "down");
    ASSERT_TRUE(backend->Drain());
    EXPECT_EQ(backend->ToRemote(tcp), "up");
    EXPECT_EQ(backend->ToLocal(tcp), "down");
}

TEST_F(DriverTest, UdpEventsAndPostsAreDelivered)
{
    Start();
    const auto id = backend->OpenUdp(4321, nfapi::MakeAddress("127.0.0.1", 5353));
    const auto dns = nfapi::MakeAddress("9.9.9.9", 53);
    backend->UdpConnect(id, dns);
    backend->UdpFromLocal(id, dns, "query");
    backend->UdpFromRemote(id, dns, "reply");
    ASSERT_EQ(nfapi::UdpSetConnectionState(id, true), nfapi::kSuccess);
    ASSERT_EQ(nfapi::UdpSetConnectionState(id, false), nfapi::kSuccess);
    backend->CloseUdp(id);
    ASSERT_TRUE(backend->Drain());
    EXPECT_EQ(handler.events,
        (std::vector<std::string> {
            "udpCreated pid=4321", "udpConnectRequest port=53", "udpSend query", "udpReceive reply", "udpClosed"}));
    const auto calls = backend->CallsFor(id);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, Kind::UdpPostSend);
    EXPECT_EQ(calls[0].data, "query");
    EXPECT_EQ(nfapi::PortOf(calls[0].remote), 53);
    EXPECT_EQ(calls[1].kind, Kind::UdpPostReceive);
    EXPECT_EQ(calls[1].data, "reply");
    EXPECT_EQ(calls[2].kind, Kind::UdpSetState);
    EXPECT_EQ(calls[2].value, 1u);
    EXPECT_EQ(calls[3].kind, Kind::UdpSetState);
    EXPECT_EQ(calls[3].value, 0u);
}

TEST_F(DriverTest, ConnectionWithoutAMatchingRuleBypassesTheHandler)
{
    backend = std::make_shared<nfapi::InjectionBackend>();
    nfapi::RegisterBackend("Qnf", backend);
    ASSERT_EQ(nfapi::Init("Qnf", &handler), nfapi::kSuccess);
    nfapi::Rule web;
    web.protocol = nfapi::kTcp;
    web.remotePort = htons(80);
    web.filteringFlag = nfapi::kFilter;
    nfapi::AddRule(web);
    const auto other = Open(1, 22);
    const auto http = Open(1, 80);
    backend->FromLocal(other, "ssh");
    backend->FromLocal(http, "GET");
    ASSERT_TRUE(backend->Drain());
    EXPECT_EQ(backend->ToRemote(other), "ssh");
    EXPECT_EQ(backend->ToRemote(http), "GET");
    EXPECT_EQ(handler.events, (std::vector<std::string> {"connected pid=1 port=80", "send GET"}))
        << "no connect request without kIndicateConnectRequests, no event without a rule";
}

TEST_F(DriverTest, PoolThreadsRunEveryConnectionInOrder)
{
    Start(4);
    std::vector<nfapi::ConnectionId> ids;
    for (int i = 0; i < 32; ++i)
        ids.push_back(Open(2000 + i));
    for (int round = 0; round < 20; ++round)
        for (auto id : ids)
            backend->FromLocal(id, std::to_string(round) + ",");
    ASSERT_TRUE(backend->Drain());
    std::string expected;
    for (int round = 0; round < 20; ++round)
        expected += std::to_string(round) + ",";
    for (auto id : ids)
        EXPECT_EQ(backend->ToRemote(id), expected);
    nfapi::Free();
    int starts = 0, ends = 0;
    for (const std::string& event : handler.events) {
        starts += event == "threadStart";
        ends += event == "threadEnd";
    }
    EXPECT_EQ(starts, 4);
    EXPECT_EQ(ends, 4);
}

}  // namespace
