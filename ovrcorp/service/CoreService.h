#pragma once

// The service object of the core service: builds the kernel and the servers on the pipes, reports
// running, waits to be told to stop and takes everything down in a fixed order.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/service/ServiceBase.h"

class CKernel;
class CFwCallbackSender;

inline constexpr char kCoreServiceName[] = "UlmaraAVCoreSvc";
inline constexpr char kCoreServiceDisplayName[] = "UlmaraAV Core";
inline constexpr char kCorePipeName[] = "KorvelAV-Core-780863D5-5ABD-4b1a-AAF3-427AF74D4ECE";
inline constexpr char kFirewallPipeName[] = "KorvelAV-FW-45EE6FE9-0BCC-4360-9BD6-5B2F9AB0FBAB";

class KorvelCoreService : public QCL::Service::ServiceBase {
public:
    // A server bound to the kernel; it serves until it is destroyed.
    using ServerFactory = std::function<std::shared_ptr<void>(const std::shared_ptr<CKernel>&)>;

    KorvelCoreService(ServerFactory coreServer, ServerFactory firewallServer);
    ~KorvelCoreService() override;

    void Run(int argc, char** argv) override;
    std::uint32_t OnStop() override;
    std::uint32_t OnShutdown() override;
    std::uint32_t OnControl(std::uint32_t control, std::uint32_t eventType, void* eventData) override;

    // True when the last run ended because start-up failed.
    bool StartFailed() const { return startFailed_; }

private:
    void RequestStop();

    const ServerFactory coreServerFactory_;
    const ServerFactory firewallServerFactory_;
    std::shared_ptr<void> coreServer_;
    std::shared_ptr<void> firewallServer_;
    std::unique_ptr<CFwCallbackSender> eventSender_;
    std::mutex kernelLock_;  // guards kernel_ against the device events of the dispatcher thread
    std::shared_ptr<CKernel> kernel_;
    std::mutex stopLock_;
    std::condition_variable stopCondition_;
    bool stopFlag_ = false;
    bool startFailed_ = false;
};
