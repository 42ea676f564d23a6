// The two ends of a channel of one-way calls (the firewall events): the program
// that owns the socket accepts its peers and sends; the program that connects
// serves the calls that arrive on the connection it opened.
//
// Sending side: OnewayBroadcaster listens on a pipe, accepts every peer and
// writes each posted event to every connection it holds, in order. Each
// connection has a bounded queue and a writer thread of its own, so a peer that
// stops reading delays nobody else: once its queue is full it is dropped.
//
//   OnewayBroadcaster events(pipeName);
//   events.Start();
//   events.Post(ClientCall<FireWallEventsClient>([=](auto& c) { c.RuleAdded(group, appId, rule); }));
//
// Receiving side: IncomingCallLoop runs a processor over a connection the
// program opened itself, until the peer leaves or Stop() closes it. For one-way
// services nothing is ever written back: a message for an unknown method is
// logged and skipped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <thrift/TProcessor.h>
#include <thrift/protocol/TProtocol.h>

#include "contract/ContractProtocol.h"
#include "contract/PipeTransport.h"

namespace KorvelAV::Contract {

struct BroadcastOptions {
    PipeScope scope = PipeScope::Machine;
    // Events waiting for one connection; one more drops that connection.
    std::size_t queueLimit = 1024;
    ProtocolLimits limits;
};

class OnewayBroadcaster {
public:
    // Writes one event on a connection's protocol.
    using Event = std::function<void(const std::shared_ptr<apache::thrift::protocol::TProtocol>&)>;

    explicit OnewayBroadcaster(std::string pipeName, BroadcastOptions options = {});
    ~OnewayBroadcaster();
    OnewayBroadcaster(const OnewayBroadcaster&) = delete;
    OnewayBroadcaster& operator=(const OnewayBroadcaster&) = delete;

    // Creates the socket (throws TTransportException) and accepts on a thread.
    void Start();
    // Stops accepting, closes every connection and waits for the writers.
    void Stop();

    // Queues the event for every connection held now.
    void Post(Event event);

    // Connections that are being served (not dropped).
    std::size_t ConnectionCount() const;
    const std::string& SocketPath() const { return server_->socketPath(); }

private:
    struct Connection;

    void AcceptLoop();
    void WriteLoop(const std::shared_ptr<Connection>& connection);
    void ReapFinished();

    BroadcastOptions options_;
    std::shared_ptr<apache::thrift::transport::TWin32PipeServer> server_;
    std::thread acceptor_;
    std::atomic<bool> stopping_ {false};

    mutable std::mutex mutex_;
    std::list<std::shared_ptr<Connection>> connections_;
};

// An event that calls one operation of a generated client, e.g.
// ClientCall<FireWallEventsClient>([=](auto& c) { c.FirewallEnabled(true); }).
template <class Client, class Call>
OnewayBroadcaster::Event ClientCall(Call call)
{
    return [call](const std::shared_ptr<apache::thrift::protocol::TProtocol>& protocol) {
        Client client(protocol);
        call(client);
    };
}

struct IncomingCallOptions {
    // Two-way services answer on the connection; one-way receivers never write.
    bool repliesAllowed = false;
    ProtocolLimits limits;
    // Names the channel in log messages.
    std::string name = "IncomingCallLoop";
};

// The output protocol of a receive-only connection: whatever a processor would answer goes
// nowhere, and each answer is logged on "rpc" under `channel`.
std::shared_ptr<apache::thrift::protocol::TProtocol> DiscardingOutput(std::string channel);

class IncomingCallLoop {
public:
    IncomingCallLoop(std::shared_ptr<apache::thrift::transport::TTransport> connection,
        std::shared_ptr<apache::thrift::TProcessor> processor, IncomingCallOptions options = {});
    ~IncomingCallLoop();
    IncomingCallLoop(const IncomingCallLoop&) = delete;
    IncomingCallLoop& operator=(const IncomingCallLoop&) = delete;

    // Serves on the calling thread until the connection ends.
    void Run();
    // Serves on a thread of its own.
    void Start();
    // Closes the connection, which ends the loop, and waits for its thread.
    void Stop();
    bool Finished() const { return finished_; }

private:
    std::shared_ptr<apache::thrift::transport::TTransport> connection_;
    std::shared_ptr<apache::thrift::TProcessor> processor_;
    IncomingCallOptions options_;
    std::thread thread_;
    std::atomic<bool> finished_ {false};
};

}  // namespace KorvelAV::Contract
