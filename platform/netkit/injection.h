// A backend of the network-filter kit driven by tests: they open connections with a chosen
// process, direction and addresses, push bytes from either side in whatever chunks they like,
// and read what reached each side and every call the handler made on the driver, in order.
#pragma once

#include "platform/netkit/nfapi.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nfapi {

class InjectionBackend : public Backend {
public:
    // threads 0: events run on the thread that injects them (and on Drain); N > 0: on a pool of N
    // threads, every event of one connection on the same one, in order.
    explicit InjectionBackend(unsigned threads = 0);
    ~InjectionBackend() override;

    struct Call {
        enum class Kind {
            ConnectRequest,  // value: the filtering flags after tcpConnectRequest
            SetState,  // value: 1 suspended, 0 resumed
            Close,
            DisableFiltering,
            PostSend,
            PostReceive,
            UdpPostSend,
            UdpPostReceive,
            UdpSetState,
        };
        Kind kind;
        ConnectionId id = 0;
        std::uint32_t value = 0;
        std::string data;
        SocketAddress remote {};
    };

    // A TCP connection as the driver would see it; diverted when a rule with kFilter covers it.
    ConnectionId OpenTcp(
        std::uint32_t processId, std::uint8_t direction, const SocketAddress& local, const SocketAddress& remote);
    void FromLocal(ConnectionId id, std::string_view bytes);  // the local program sends
    void FromRemote(ConnectionId id, std::string_view bytes);  // the remote side sends
    void CloseTcp(ConnectionId id);  // either peer closes

    ConnectionId OpenUdp(std::uint32_t processId, const SocketAddress& local);
    void UdpConnect(ConnectionId id, const SocketAddress& remote);
    void UdpFromLocal(ConnectionId id, const SocketAddress& remote, std::string_view bytes);
    void UdpFromRemote(ConnectionId id, const SocketAddress& remote, std::string_view bytes);
    void CloseUdp(ConnectionId id);

    // Runs (or, with a pool, waits for) every event that is not held by a suspended connection;
    // false when the pool did not get there before the deadline.
    bool Drain(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    std::string ToRemote(ConnectionId id) const;  // every byte that reached the remote side
    std::string ToLocal(ConnectionId id) const;  // every byte that reached the local program
    bool Closed(ConnectionId id) const;  // tcpClosed has been delivered
    std::vector<Call> Calls() const;
    std::vector<Call> CallsFor(ConnectionId id) const;
    std::vector<Rule> Rules() const;

    // Backend
    Status Start(NF_EventHandler* handler) override;
    void Stop() override;
    Status AddRule(const Rule& rule) override;
    Status TcpSetConnectionState(ConnectionId id, bool suspended) override;
    Status TcpClose(ConnectionId id) override;
    Status TcpDisableFiltering(ConnectionId id) override;
    Status TcpPostSend(ConnectionId id, const char* buffer, int length) override;
    Status TcpPostReceive(ConnectionId id, const char* buffer, int length) override;
    Status UdpPostSend(ConnectionId id, const SocketAddress* remote, const char* buffer, int length,
        const UdpOptions* options) override;
    Status UdpPostReceive(ConnectionId id, const SocketAddress* remote, const char* buffer, int length,
        const UdpOptions* options) override;
    Status UdpSetConnectionState(ConnectionId id, bool suspended) override;

private:
    struct Event {
        enum class Kind { Connect, Send, Receive, Closed, UdpCreated, UdpRequest, UdpSend, UdpReceive, UdpClosed };
        Kind kind;
        std::string data;
        SocketAddress remote {};
    };
    struct Connection {
        bool tcp = true;
        TcpConnInfo info;
        UdpConnInfo udpInfo;
        std::uint32_t ruleFlags = 0;
        bool diverted = false;
        bool filtering = true;
        bool suspended = false;
        bool closeRequested = false;  // closed or blocked by the handler: later data is dropped
        bool gone = false;
        bool running = false;
        std::deque<Event> queue;
        std::string toRemote, toLocal;
    };
    struct Worker {
        std::thread thread;
        std::deque<ConnectionId> ready;
    };

    ConnectionId Open(std::shared_ptr<Connection> connection);
    void Enqueue(ConnectionId id, Event event);
    void Schedule(ConnectionId id);  // with the lock held
    void RunConnection(ConnectionId id);
    void Deliver(ConnectionId id, Connection& connection, Event& event);
    void RunReady();
    bool Idle() const;  // with the lock held
    void WorkerLoop(std::size_t index);
    std::shared_ptr<Connection> Find(ConnectionId id) const;  // with the lock held
    void Record(Call call);  // with the lock held

    const unsigned threadCount_;
    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable progress_;
    NF_EventHandler* handler_ = nullptr;
    bool stopping_ = false;
    std::vector<Rule> rules_;
    std::map<ConnectionId, std::shared_ptr<Connection>> connections_;
    std::vector<Call> calls_;
    std::vector<Worker> workers_;
};

}  // namespace nfapi
