#include "ovraux/service/AuxService.h"

#include <exception>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "ovraux/service/AuxNames.h"
#include "ovraux/Rpc/AuxRpcServer.h"
#include "platform/scm/service_control.h"

namespace {
namespace Scm = Platform::Scm;
constexpr std::uint32_t kAcceptedControls = Scm::kAcceptStop | Scm::kAcceptShutdown;
constexpr std::size_t kWorkers = 2;
}  // namespace

KorvelAuxService::KorvelAuxService(CAuxRpcServer& server)
    : ServiceBase(kAuxServiceName, kAcceptedControls), server_(server)
{ }

KorvelAuxService::~KorvelAuxService() { ClearRunning(); }

void KorvelAuxService::Run(int, char**)
{
    ReportStatus(Scm::kServiceStartPending, 3000);
    if (beforeServing_)
        beforeServing_();
    try {
        server_.Start(kWorkers);
    } catch (const std::exception& e) {
        // A service that cannot serve its pipe has nothing to do: it says so instead of running.
        LOG4CPLUS_ERROR(
            log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("rpc")), "TThreadPoolServer::serve() listen(): " << e.what());
        startFailed_ = true;
        ReportStatus(Scm::kServiceStopped, 1, 0);
        return;
    }
    ReportStatus(Scm::kServiceRunning, 0);
    {
        std::unique_lock lock(mutex_);
        stopped_.wait(lock, [this] { return !running_; });
    }
    ReportStatus(Scm::kServiceStopPending, 5000);
    ReportStatus(Scm::kServiceStopped, 0, 0);
}

void KorvelAuxService::ClearRunning()
{
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    stopped_.notify_all();
}

std::uint32_t KorvelAuxService::OnStop()
{
    ClearRunning();
    return 0;
}

std::uint32_t KorvelAuxService::OnShutdown()
{
    ClearRunning();
    return 0;
}
