// The auxiliary service program: "/install", "/uninstall", "/start", "/stop", "/debug", or run by
// the service manager.

#include <cstdio>
#include <exception>

#include "common/crash/CrashHandler.h"
#include "common/qcl/LogSetup.h"
#include "common/service/ServiceBase.h"
#include "contract/RpcServer.h"
#include "ovraux/launcher/UserSession.h"
#include "ovraux/service/AuxNames.h"
#include "ovraux/Rpc/AuxRpcServer.h"
#include "ovraux/service/AuxService.h"
#include "ovraux/updater/UpdateHandler.h"
#include "ovraux/updater/engine/PendingRenames.h"
#include "ovraux/updater/engine/UpdateLog.h"
#include "platform/paths/paths.h"
#include "platform/scm/service_control.h"

int main()
{
    int rc = 0;
    try {
        QCL::InstallCrashHandler(QCL::CrashReportSettings("ovraux"));
        // The service writes no log of its own; the transport's messages (refused peers, a pipe
        // that cannot be served) go to "ovraux.log".
        QCL::Log::SetupLogging(QCL::Log::LogSetup {{{"rpc", "ovraux.log"}}, {}});
        KorvelAV::Contract::RouteThriftOutputToLog();

        // The update engine starts its programs through the service's launcher.
        static AuxLaunch::ServiceProgramLauncher launcher;
        UpdateEngine::SetProgramLauncher(&launcher);
        // Built before the service object and gone after it: the server serves until the process ends.
        CAuxRpcServer server(Platform::Paths::ProgramFolder());
        // Built after the server and gone before it: a running update is stopped when the
        // process ends, never holding back the service's stop.
        auto updates = std::make_shared<CUpdateHandler>();
        server.Sessions().Components().updates = updates;
        KorvelAuxService service(server);
        // Program files that were in use during an update are replaced before anyone is served.
        service.SetBeforeServing([&updates] {
            UpdateEngine::ApplyPendingRenames(
                [](const std::string& line) { UpdateEngine::GetUpdateLog().Write(line); });
            updates->CheckRebootPending();
        });
        QCL::Service::ServiceCommandLine commandLine(&service);
        commandLine.displayName = kAuxServiceDisplayName;
        commandLine.description = kAuxServiceDisplayName;
        commandLine.startType = Platform::Scm::kStartAuto;
        if (!commandLine.Process())
            QCL::Service::RunServiceDispatcher(service);
        if (service.StartFailed())
            rc = 1;
        server.Sessions().Components().updates.reset();
        updates.reset();
    } catch (const std::exception& e) {
        std::fputs(e.what(), stderr);
        return -1;
    } catch (...) {
        std::fputs("Unhandled exception occured", stderr);
        return -1;
    }
    QCL::RemoveCrashHandler();
    return rc;
}
