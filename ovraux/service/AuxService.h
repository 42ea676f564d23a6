#pragma once

// The service object of the auxiliary service: starts the RPC server, reports running and waits
// to be told to stop. The server and its workers go on until the process ends.

#include <condition_variable>
#include <cstdint>
#include <functional>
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

    // Runs at the start, before the pipe is served.
    void SetBeforeServing(std::function<void()> step) { beforeServing_ = std::move(step); }

    // True when the last run ended because the pipe could not be served.
    bool StartFailed() const { return startFailed_; }

private:
    void ClearRunning();

    CAuxRpcServer& server_;
    std::function<void()> beforeServing_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool running_ = true;  // cleared once by a stop or shutdown; one process serves one start
    bool startFailed_ = false;
};
