#pragma once

// Puts the firewall request handler on the firewall pipe: a thread-pool server with a fixed number
// of workers, one connection per worker, one CFwServiceRpcHandler per connection, all over the one
// kernel. It serves from construction to destruction; there is no restart.

#include <cstdint>
#include <memory>

class CKernel;

namespace KorvelAV::Contract {
class RpcServer;
}

class CFwRpcServer {
public:
    static constexpr const char* kPipeName = "KorvelAV-FW-45EE6FE9-0BCC-4360-9BD6-5B2F9AB0FBAB";

    // Returns once the pipe accepts clients; a failure to create the pipe leaves as the
    // transport's exception.
    CFwRpcServer(std::shared_ptr<CKernel> kernel, int32_t workerCount);
    ~CFwRpcServer();
    CFwRpcServer(const CFwRpcServer&) = delete;
    CFwRpcServer& operator=(const CFwRpcServer&) = delete;

private:
    std::unique_ptr<KorvelAV::Contract::RpcServer> server_;
};
