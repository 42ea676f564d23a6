// A server on a pipe that serves on a thread of its own: one worker per
// connection, the contract's transport and protocol stack on each.
//
// No uid can starve the others: the transport caps the connections one uid
// holds and the time one message may take (ConnectionLimits), and a connection
// of a uid that holds no worker is served at once even when every worker is
// busy, so idle or stalled connections of one uid never keep another waiting.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include <thrift/TProcessor.h>

#include "contract/ContractProtocol.h"
#include "contract/PipeTransport.h"

namespace KorvelAV::Contract {

struct RpcServerOptions {
    PipeScope scope = PipeScope::Machine;
    // Connections served at once; a further client waits until one ends,
    // unless its uid holds no worker: then it gets one of its own.
    std::size_t workers = 16;
    ProtocolLimits limits;
    ConnectionLimits connections;
};

// Sends the Thrift library's own messages (a connection that died, a message
// that could not be processed) to the "rpc" logger instead of stderr.
void RouteThriftOutputToLog();

class FairPoolServer;

class RpcServer {
public:
    RpcServer(std::string pipeName, std::shared_ptr<apache::thrift::TProcessorFactory> processors,
        RpcServerOptions options = {});
    ~RpcServer();
    RpcServer(const RpcServer&) = delete;
    RpcServer& operator=(const RpcServer&) = delete;

    // Creates the socket (throws TTransportException, e.g. when a live server
    // holds the name) and returns once the server accepts clients.
    void Start();
    // Wakes the accepting thread and every connection, and waits for them.
    void Stop();

    const std::string& SocketPath() const;

private:
    std::string pipeName_;
    std::shared_ptr<apache::thrift::TProcessorFactory> processors_;
    RpcServerOptions options_;
    std::shared_ptr<apache::thrift::transport::TWin32PipeServer> transport_;
    std::shared_ptr<FairPoolServer> server_;
    std::thread thread_;
};

}  // namespace KorvelAV::Contract
