#pragma once

// The service object of the auxiliary service: starts the RPC server, reports running and waits
// to be told to stop. The server and its workers go on until the process ends.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/service/ServiceBase.h"

class CAuxRpcServer;

class KorvelAuxService : public QCL::Service::ServiceBase {
public:
    explicit KorvelAuxService(CAuxRpcServer& server);
    ~KorvelAuxService() override;

    void Run(int argc, char** argv) override;
    std::uint32_t OnStop() override;
    std::uint32_t OnShutdown() override;

    // True when the last run ended because the pipe could not be served.
    bool StartFailed() const { return startFailed_; }

private:
    void ClearRunning();

    CAuxRpcServer& server_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool running_ = true;  // cleared once by a stop or shutdown; one process serves one start
    bool startFailed_ = false;
};
