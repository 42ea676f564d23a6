#pragma once

// The firewall's handler of the network-filter kit's events. It sees every event first and passes
// on to the next handler (the protocol filters) only what it allows. A TCP connection is decided
// once: at the connect request, or when connected if the kit reports no connect request; one the
// firewall cannot decide at once waits for its worker. UDP passes undecided.

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "ovrcorp/firewall/FwCore.h"
#include "platform/netkit/nfapi.h"

namespace Firewall {

class CFwNetEventHandler : public nfapi::NF_EventHandler {
public:
    explicit CFwNetEventHandler(CFwCore& core) : core_(core) { }

    // Returns the handler it replaces.
    nfapi::NF_EventHandler* SetNextEventHandler(nfapi::NF_EventHandler* next) { return next_.exchange(next); }

    // False when the connection is not the firewall's to decide: firewall off, the service's own
    // process, or pid 0 (a connection no process holds).
    bool MakeRequest(ConnectionRequest& request, nfapi::ConnectionId id, const nfapi::TcpConnInfo& info) const;
    // Resumes (allow) or closes (block) a connection the kit holds suspended. An allowed one that
    // was held when it connected is reported connected to the next handler first, so that the
    // protocol filters know it before its data arrives.
    void AnswerPendingConnection(uint64_t id, uint8_t protocol, bool verdict);
    // The DEBUG line of a decision; verdict "ALLOW", "BLOCK" or "WAIT".
    static void LogDecision(uint64_t id, const ConnectionRequest& request, uint32_t processId,
        const std::string& imagePath, const char* verdict);

    void threadStart() override;
    void threadEnd() override;
    void tcpConnectRequest(nfapi::ConnectionId id, nfapi::TcpConnInfo* info) override;
    void tcpConnected(nfapi::ConnectionId id, nfapi::TcpConnInfo* info) override;
    void tcpClosed(nfapi::ConnectionId id, nfapi::TcpConnInfo* info) override;
    void tcpReceive(nfapi::ConnectionId id, const char* buffer, int length) override;
    void tcpSend(nfapi::ConnectionId id, const char* buffer, int length) override;
    void tcpCanReceive(nfapi::ConnectionId id) override;
    void tcpCanSend(nfapi::ConnectionId id) override;
    void udpCreated(nfapi::ConnectionId id, nfapi::UdpConnInfo* info) override;
    void udpConnectRequest(nfapi::ConnectionId id, nfapi::UdpConnRequest* request) override;
    void udpClosed(nfapi::ConnectionId id, nfapi::UdpConnInfo* info) override;
    void udpReceive(nfapi::ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer, int length,
        nfapi::UdpOptions* options) override;
    void udpSend(nfapi::ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer, int length,
        nfapi::UdpOptions* options) override;
    void udpCanReceive(nfapi::ConnectionId id) override;
    void udpCanSend(nfapi::ConnectionId id) override;

private:
    enum class Outcome { Allow, Block, Wait };
    // Decides at once and logs the decision; Allow also when the firewall does not decide.
    Outcome Decide(nfapi::ConnectionId id, const nfapi::TcpConnInfo& info, ConnectionRequest& request, bool& decided);
    nfapi::NF_EventHandler* Next() const { return next_.load(); }

    CFwCore& core_;
    std::atomic<nfapi::NF_EventHandler*> next_ {nullptr};
    // Connections held at tcpConnected, until they are answered or closed.
    std::mutex heldLock_;
    std::map<nfapi::ConnectionId, nfapi::TcpConnInfo> held_;
    // Connections held at their connect request, until their tcpConnected event.
    std::set<nfapi::ConnectionId> waiting_;
};

}  // namespace Firewall
