/*
 * Builds a driver connection when started, destroys it when stopped, and passes calls from other
 * threads to the current one. monitorLock_ keeps Start and Stop apart, while connectionLock_
 * covers the pointer and the count of calls in progress. Forward counts itself in, calls with no
 * lock held and counts itself out; Stop takes the pointer away, waits for the count to reach zero
 * and then destroys the connection.
 */
#include "ovrcorp/FileMonitor/FileMonitor.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "common/qcl/Limits.h"
#include "ovrcorp/FileMonitor/DriverProxy.h"
#include "ovrcorp/FileMonitor/DrvManager.h"

namespace Filemon {
namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance("filemon"); }

// Called from the initialiser list, so a count of 0 throws before a monitor exists and the
// destructor's Stop does not run for it.
uint32_t CheckedCount(uint32_t workerCount)
{
    if (workerCount == 0)
        throw InvalidParameter();
    return workerCount;
}

}  // namespace

CFileMonitor::CFileMonitor(std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask, uint32_t workerCount)
    : CFileMonitor(AvCore::EngineScanners(std::move(engine)), engineMask, workerCount)
{ }

CFileMonitor::CFileMonitor(AvCore::ScannerFactory scanners, uint32_t engineMask, uint32_t workerCount)
    : scanners_(std::move(scanners)), engineMask_(engineMask), workerCount_(CheckedCount(workerCount))
{ }

CFileMonitor::~CFileMonitor() { Stop(); }

void CFileMonitor::Start()
{
    std::lock_guard lock(monitorLock_);
    DrvManager setup({{"qsc", 0}, {"qnf", 3}});
    if (IsStarted())
        return;
    setup.ProcessDrivers();
    // Openers never wait on a slow or huge file for longer than the machine allows.
    QscLib_SetAnswerTimeLimit(QCL::Limits::Read(QCL::Limits::kOnAccessAnswerMs));
    // Widened before the shift from MiB to bytes: 4096 MiB is 4294967296 bytes, one more than 32
    // bits can hold.
    QscLib_SetScanSizeLimit(static_cast<uint64_t>(QCL::Limits::Read(QCL::Limits::kOnAccessMaxFileMiB)) << 20);
    auto connection = std::make_unique<CDriverProxy>(scanners_, engineMask_, workerCount_,
        [this](const AvCore::Threat& threat, const std::string& path) { OnThreat(threat, path); });
    connection->SetExtFilter(extList_, extSeparator_, extMode_);
    // Published last: if building the connection throws, connection_ stays empty and the monitor
    // still counts as stopped.
    std::lock_guard swap(connectionLock_);
    connection_ = std::move(connection);
}

void CFileMonitor::Stop()
{
    std::lock_guard lock(monitorLock_);
    LOG4CPLUS_INFO(Log(), "Stopping file monitor");
    std::unique_ptr<CDriverProxy> connection;
    {
        // Later forwarding calls see no connection; those in progress finish first.
        std::unique_lock swap(connectionLock_);
        connection = std::move(connection_);
        // The count can only fall now, since Forward turns callers away while connection_ is
        // empty. The wait gives up the lock, which Forward needs to count itself out.
        idle_.wait(swap, [&] { return inFlight_ == 0; });
    }
    // Closed outside the swap lock: a slot running on a worker may still call a forwarding
    // function while the workers are joined.
    connection.reset();
    LOG4CPLUS_INFO(Log(), "File monitor stopped");
}

bool CFileMonitor::IsStarted() const
{
    std::lock_guard lock(connectionLock_);
    return connection_ != nullptr;
}

template <typename Call>
bool CFileMonitor::Forward(Call call)
{
    CDriverProxy* connection = nullptr;
    {
        std::lock_guard lock(connectionLock_);
        if (!connection_)
            return false;
        connection = connection_.get();
        // Counted under the same lock as the pointer is read, so Stop cannot destroy the
        // connection between the two steps.
        ++inFlight_;
    }
    bool result = false;
    // An exception must not skip the decrement below, or Stop would wait forever.
    try {
        result = call(*connection);
    } catch (...) {
        result = false;
    }
    {
        std::lock_guard lock(connectionLock_);
        if (--inFlight_ == 0)
            idle_.notify_all();
    }
    return result;
}

bool CFileMonitor::ReleaseBlockedFile(const std::string& path, uint8_t flag)
{
    return Forward([&](CDriverProxy& c) { return c.ReleaseBlockedFile(path, flag); });
}

bool CFileMonitor::AddSkipThread(int32_t tid)
{
    return Forward([&](CDriverProxy& c) { return c.RegisterThread(tid); });
}

bool CFileMonitor::RemoveSkipThread(int32_t tid)
{
    return Forward([&](CDriverProxy& c) { return c.UnregisterThread(tid); });
}

bool CFileMonitor::FlushScanCache()
{
    return Forward([](CDriverProxy& c) { return c.FlushScanCache(); });
}

void CFileMonitor::OnThreat(const AvCore::Threat& threat, const std::string& path) { ThreatFound(threat, path); }

}  // namespace Filemon
