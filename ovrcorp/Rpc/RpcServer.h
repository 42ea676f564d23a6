#pragma once

// Puts the core service's request handler on the core pipe: a thread-pool server with a fixed
// number of workers, one connection per worker, one CServiceRpcHandler per connection, all over
// the one kernel. It serves from construction to destruction; there is no restart.

#include <cstdint>
#include <memory>

class CKernel;

namespace KorvelAV::Contract {
class RpcServer;
}

class CRpcServer {
public:
    // The core pipe's name.
    static constexpr const char* kPipeName = "KorvelAV-Core-780863D5-5ABD-4b1a-AAF3-427AF74D4ECE";
    // The most entries a list or map of one request may hold.
    static constexpr int32_t kMaxRequestEntries = 1 << 16;

    // Returns once the pipe accepts clients. A failure to create the pipe (another live server
    // holds it, the name does not fit) leaves as the transport's exception.
    CRpcServer(std::shared_ptr<CKernel> kernel, int32_t workerCount);
    ~CRpcServer();
    CRpcServer(const CRpcServer&) = delete;
    CRpcServer& operator=(const CRpcServer&) = delete;

private:
    std::unique_ptr<KorvelAV::Contract::RpcServer> server_;
};
