// The core service program with the request handler on the core pipe, for the conformance
// scripts: the same service object, command line and log set-up as the ovrcorp program.

#include <cstdio>
#include <exception>
#include <memory>

#include "common/qcl/LogSetup.h"
#include "common/service/ServiceBase.h"
#include "ovrcorp/Rpc/RpcServer.h"
#include "ovrcorp/service/CoreService.h"
#include "ovrcorp/service/PendingRpcServer.h"

int main()
{
    try {
        QCL::Log::SetupLogging(QCL::Log::CoreServiceLogSetup());
        KorvelCoreService service(
            [](const std::shared_ptr<CKernel>& kernel) -> std::shared_ptr<void> {
                return std::make_shared<CRpcServer>(kernel, 5);
            },
            &MakePendingFirewallRpcServer);
        QCL::Service::ServiceCommandLine commandLine(&service);
        if (!commandLine.Process())
            QCL::Service::RunServiceDispatcher(service);
        return service.StartFailed() ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return -1;
    }
}
