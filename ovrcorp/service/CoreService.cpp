#include "ovrcorp/service/CoreService.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "ovrcorp/Autorun/DeviceEvent.h"
#include "ovrcorp/Rpc/FwCallbackSender.h"
#include "ovrcorp/kernel/Kernel.h"
#include "platform/paths/paths.h"
#include "platform/scm/service_control.h"

namespace {
log4cplus::Logger MainLogger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }
namespace Scm = Platform::Scm;
constexpr std::uint32_t kAcceptedControls = Scm::kAcceptStop | Scm::kAcceptShutdown;

// Takes away any bit beyond `mode` from a folder the service owns (never through a link).
void TightenOwnFolder(const std::filesystem::path& folder, mode_t mode)
{
    struct stat st { };
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return;
    if ((st.st_mode & 07777 & ~mode) != 0 && ::chmod(folder.c_str(), st.st_mode & mode) != 0)
        LOG4CPLUS_WARN(MainLogger(), "cannot tighten " << folder.string() << ": errno = " << errno);
}
}  // namespace

KorvelCoreService::KorvelCoreService(ServerFactory coreServer, ServerFactory firewallServer)
    : ServiceBase(kCoreServiceName, kAcceptedControls), coreServerFactory_(std::move(coreServer)),
      firewallServerFactory_(std::move(firewallServer))
{ }

KorvelCoreService::~KorvelCoreService()
{
    coreServer_.reset();
    firewallServer_.reset();
    eventSender_.reset();
    kernel_.reset();
}

void KorvelCoreService::Run(int, char**)
{
    startFailed_ = false;
    try {
        ReportStatus(Scm::kServiceStartPending, 3000);
        LOG4CPLUS_INFO(MainLogger(), "***** Ulmara Antivirus service started *****");

        // The stores create their files, not their folder; a folder of ours left wider by an
        // earlier run is brought back to 0750.
        Platform::Paths::CreateFolders(Platform::Paths::ProductDataFolder(), 0750);
        TightenOwnFolder(Platform::Paths::ProductDataFolder(), 0750);
        auto kernel = std::make_shared<CKernel>(KernelPaths::Machine());
        {
            std::lock_guard lock(kernelLock_);
            kernel_ = kernel;
        }
        if (coreServerFactory_)
            coreServer_ = coreServerFactory_(kernel);
        if (firewallServerFactory_)
            firewallServer_ = firewallServerFactory_(kernel);
        eventSender_ = std::make_unique<CFwCallbackSender>();
        eventSender_->Connect(*kernel->firewall, *kernel->webFilter);
        eventSender_->Start();

        if (GetStatusHandle()) {
            // Removable volumes are seen in the mount table and come back as this service's own
            // device events, which reach the kernel through OnControl.
            kernel->devNotify->SetRecipient(Autorun::MountWatchRegistrar(
                [name = GetName()](std::uint32_t eventType, const std::vector<std::uint8_t>& data) {
                    Scm::SendDeviceEvent(name, eventType, data, nullptr);
                }));
        }
        ReportStatus(Scm::kServiceRunning, 0);

        std::unique_lock lock(stopLock_);
        stopCondition_.wait(lock, [this] { return stopFlag_; });
    } catch (const std::exception& e) {
        LOG4CPLUS_FATAL(MainLogger(), "Error: " << e.what());
        startFailed_ = true;
    } catch (...) {
        LOG4CPLUS_FATAL(MainLogger(), "Error: Unhandled exception");
        startFailed_ = true;
    }

    ReportStatus(Scm::kServiceStopPending, 5000);
    coreServer_.reset();
    firewallServer_.reset();
    eventSender_.reset();
    ReportStatus(Scm::kServiceStopPending, 1000);
    // Taking the lock waits for a device event being handled; the kernel itself goes outside the
    // lock (its volume watch may be waiting to deliver one more) and on this thread.
    std::shared_ptr<CKernel> kernel;
    {
        std::lock_guard lock(kernelLock_);
        kernel = std::move(kernel_);
    }
    kernel.reset();
    LOG4CPLUS_INFO(MainLogger(), "***** Ulmara Antivirus service stopped *****");
    // A service that could not start says so in its exit code.
    ReportStatus(Scm::kServiceStopped, startFailed_ ? 1 : 0, 0);
}

void KorvelCoreService::RequestStop()
{
    {
        std::lock_guard lock(stopLock_);
        stopFlag_ = true;
    }
    stopCondition_.notify_all();
}

std::uint32_t KorvelCoreService::OnStop()
{
    LOG4CPLUS_INFO(MainLogger(), "STOP signal received");
    RequestStop();
    return 0;
}

std::uint32_t KorvelCoreService::OnShutdown()
{
    LOG4CPLUS_INFO(MainLogger(), "SHUTDOWN signal received");
    RequestStop();
    return 0;
}

std::uint32_t KorvelCoreService::OnControl(std::uint32_t control, std::uint32_t eventType, void* eventData)
{
    // Held for the whole (short) call, so the kernel is never released on this thread.
    std::lock_guard lock(kernelLock_);
    if (kernel_ && kernel_->devNotify)
        kernel_->devNotify->OnServiceControl(control, eventType, eventData, CurrentEventSize());
    return 0;
}
