// The core service program: "/install", "/uninstall", "/start", "/stop", "/debug", or run by the
// service manager.

#include <malloc.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>
#include <strings.h>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "common/crash/CrashHandler.h"
#include "common/qcl/LogSetup.h"
#include "common/service/ServiceBase.h"
#include "ovrcorp/NetworkFilter/NetworkSettings.h"
#include "ovrcorp/Rpc/RpcServer.h"
#include "ovrcorp/Rpc/FwRpcServer.h"
#include "ovrcorp/service/CoreService.h"
#include "platform/proc/processes.h"
#include "platform/scm/service_control.h"

namespace {

// An installed service diverts the machine's connections through its network filter.
bool IsInstall()
{
    const std::vector<std::string> args = platform::proc::OwnCommandLine();
    return args.size() >= 2 && strcasecmp(args[1].c_str(), "/install") == 0;
}

}  // namespace

int main()
{
    int rc = 0;
    // Blocks of a megabyte and more (a mail message on its way, the buffers of a large check) are
    // mapped on their own and go back to the system when freed. The allocator's default raises
    // that bound to the largest block freed, after which tens of MB stay in the threads' arenas.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    try {
        QCL::InstallCrashHandler(QCL::CrashReportSettings("ovrcore"));
        QCL::Log::SetupLogging(QCL::Log::CoreServiceLogSetup());

        // The core pipe and the firewall pipe have five workers each.
        KorvelCoreService service(
            [](const std::shared_ptr<CKernel>& kernel) -> std::shared_ptr<void> {
                return std::make_shared<CRpcServer>(kernel, 5);
            },
            [](const std::shared_ptr<CKernel>& kernel) -> std::shared_ptr<void> {
                return std::make_shared<CFwRpcServer>(kernel, 5);
            });
        QCL::Service::ServiceCommandLine commandLine(&service);
        commandLine.displayName = kCoreServiceDisplayName;
        commandLine.description = kCoreServiceDisplayName;
        commandLine.startType = Platform::Scm::kStartAuto;
        if (!commandLine.Process())
            QCL::Service::RunServiceDispatcher(service);
        else if (IsInstall() && !NetworkSettings::EnableDiversion())
            std::fprintf(stderr, "The network filter could not be switched on: the machine registry refused it\n");
        // A service whose start failed ends with a non-zero exit code, under the service
        // manager and in "/debug" alike.
        if (service.StartFailed())
            rc = 1;
    } catch (const std::exception& e) {
        LOG4CPLUS_FATAL(log4cplus::Logger::getInstance("main"), e.what());
        std::fprintf(stderr, "%s\n", e.what());
        return -1;
    } catch (...) {
        LOG4CPLUS_FATAL(log4cplus::Logger::getInstance("main"), "Unhandled exception occured");
        return -1;
    }
    QCL::RemoveCrashHandler();
    return rc;
}
