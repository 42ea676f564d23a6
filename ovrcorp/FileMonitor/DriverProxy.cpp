#include "ovrcorp/FileMonitor/DriverProxy.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <chrono>
#include <cstring>

namespace Filemon {
namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance("filemon"); }

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

CDriverProxy::CDriverProxy(
    const AvCore::ScannerFactory& scanners, uint32_t engineMask, uint32_t workerCount, ThreatCallback callback)
    : buffers_(new uint8_t[static_cast<std::size_t>(workerCount) * QSC_MESSAGE_SIZE]()), callback_(std::move(callback))
{
    try {
        LOG4CPLUS_INFO(Log(), "Initializing connection to driver");
        if (QscLib_DriverOpen(&driver_, 0) < 0 || driver_ == 0 || driver_ == QSC_INVALID_HANDLE) {
            driver_ = 0;
            throw DriverInitFailed();
        }
        port_ = QscPort_Create(driver_, 0, workerCount);
        if (port_ == 0)
            throw DriverInitFailed();
        LOG4CPLUS_INFO(Log(), "Connection to driver initialized");
        if (QscLib_ScannerAttach(driver_) < 0)
            throw DriverInitFailed();

        LOG4CPLUS_INFO(Log(), "Starting worker threads. Count=" << workerCount);
        for (uint32_t i = 0; i < workerCount; ++i) {
            std::shared_ptr<AvCore::IScanner> scanner = scanners ? scanners(engineMask) : nullptr;
            if (!scanner) {
                LOG4CPLUS_ERROR(Log(), "Failed to start worker: Core scanner creation failed");
                continue;
            }
            uint8_t* buffer = buffers_.get() + static_cast<std::size_t>(i) * QSC_MESSAGE_SIZE;
            {
                std::lock_guard live(liveLock_);
                ++liveWorkers_;
            }
            std::lock_guard lock(workersLock_);
            scanners_.push_back(scanner);
            workers_.emplace_back(&CDriverProxy::WorkerLoop, this, std::move(scanner), buffer);
        }
        if (WorkerCount() == 0) {
            LOG4CPLUS_ERROR(Log(), "No workers we able to start -> Stopping driver connection");
            throw FilemonException("Failed to start workers");
        }
        LOG4CPLUS_INFO(Log(), "All workers started");
    } catch (...) {
        CloseHandles();
        StopScans();
        JoinWorkers();
        throw;
    }
}

CDriverProxy::~CDriverProxy()
{
    LOG4CPLUS_INFO(Log(), "Closing connection to driver");
    // Closing the port ends every worker's wait; closing the driver answers every request still
    // held, so no opener waits for a worker that is going away.
    CloseHandles();
    LOG4CPLUS_INFO(Log(), "Connection to driver closed");
    LOG4CPLUS_INFO(Log(), "Waiting for workers to stop");
    StopScans();
    JoinWorkers();
    LOG4CPLUS_INFO(Log(), "All workers were stopped");
}

void CDriverProxy::CloseHandles()
{
    // The handles keep their values: workers may still read them, and calls on closed handles
    // fail cleanly.
    if (port_ != 0)
        QscPort_Close(port_);
    if (driver_ != 0)
        QscLib_DriverClose(driver_);
}

void CDriverProxy::StopScans()
{
    // A stop that reaches a scanner just before its next scan begins is lost, so it is
    // repeated until every worker is out; the port is closed, so no worker starts another.
    std::unique_lock live(liveLock_);
    while (liveWorkers_ > 0) {
        live.unlock();
        {
            std::lock_guard lock(workersLock_);
            for (const auto& scanner : scanners_)
                scanner->Stop();
        }
        live.lock();
        workerLeft_.wait_for(live, std::chrono::milliseconds(20), [&] { return liveWorkers_ == 0; });
    }
}

void CDriverProxy::JoinWorkers()
{
    std::lock_guard lock(workersLock_);
    for (auto& worker : workers_)
        if (worker.joinable())
            worker.join();
}

std::size_t CDriverProxy::WorkerCount() const
{
    std::lock_guard lock(workersLock_);
    return workers_.size();
}

void CDriverProxy::WorkerLoop(std::shared_ptr<AvCore::IScanner> scanner, uint8_t* buffer)
{
    LOG4CPLUS_DEBUG(Log(), "Worker started");
    QscLib_ThreadReg(driver_, 0);
    QscLib_FileGetMessageAsync(driver_, buffer);
    AvCore::Threat threat;
    QSC_OVERLAPPED* overlapped = nullptr;
    while (QscPort_Wait(port_, &overlapped)) {
        auto* message = static_cast<uint8_t*>(QscLib_FileMessageFromOverlapped(overlapped));
        if (message == nullptr)
            continue;
        HandleRequest(*scanner, message, threat);
        // Any worker may take any completion, so the buffer that completed is the one posted
        // again: each buffer stays posted exactly once.
        std::memset(message, 0, sizeof(QSC_OVERLAPPED));
        QscLib_FileGetMessageAsync(driver_, message);
    }
    QscLib_ThreadUnReg(driver_, 0);
    {
        std::lock_guard live(liveLock_);
        --liveWorkers_;
    }
    workerLeft_.notify_all();
    LOG4CPLUS_DEBUG(Log(), "Worker stopped");
}

void CDriverProxy::HandleRequest(AvCore::IScanner& scanner, uint8_t* message, AvCore::Threat& threat)
{
    const uint8_t kind = message[QSC_MSG_KIND];
    const char* rawPath = reinterpret_cast<const char*>(message + QSC_MSG_PATH);
    const std::string path(rawPath, strnlen(rawPath, QSC_MSG_PATH_MAX));
    if (kind != QSC_KIND_OPEN && kind != QSC_KIND_EXEC) {
        // Not a check: the opener must still get its answer.
        QscLib_FileReplyMessage(driver_, message, QSC_VERDICT_CLEAN);
        return;
    }

    std::string scanPath = path;
    const bool network = ReplaceDevicePrefix(scanPath);

    // A fresh record for every request, so a clean file never carries the previous threat.
    threat = AvCore::Threat();
    bool clean = false;
    bool failed = false;
    try {
        clean = scanner.ScanFile(scanPath, &threat);
        failed = !clean && threat.name.empty();
    } catch (...) {
        failed = true;
    }

    const int32_t verdict = clean ? QSC_VERDICT_CLEAN : failed ? QSC_VERDICT_DENY_ONCE : QSC_VERDICT_DENY;
    QscLib_FileReplyMessage(driver_, message, verdict);

    if (clean) {
        LOG4CPLUS_DEBUG(Log(), "File: " << path << " -> CLEAN");
        return;
    }
    if (failed) {
        // Fails closed for this open, but nothing was found: no detection is raised.
        LOG4CPLUS_WARN(Log(), "File: " << path << " -> SCAN FAILED");
        return;
    }
    LOG4CPLUS_INFO(Log(), "File: " << path << " -> FOUND: '" << threat.name << "'");
    const std::string reported = DriveForm(network ? scanPath : path);
    threat.path = reported;
    if (!callback_)
        return;
    // A failing slot must not end the worker: the driver would lose a reader.
    try {
        callback_(threat, reported);
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(Log(), "File: " << path << " -> threat handler failed: " << e.what());
    }
}

bool CDriverProxy::ReplaceDevicePrefix(std::string& path)
{
    // Only a leading device prefix is rewritten: a file name may contain these characters.
    if (StartsWith(path, "\\??\\"))
        path.replace(0, 4, "\\\\?\\");
    if (StartsWith(path, "\\Device\\Mup\\")) {
        path.replace(0, 12, "\\\\");
        return true;
    }
    if (StartsWith(path, "\\Device\\LanmanRedirector\\")) {
        path.replace(0, 25, "\\\\");
        return true;
    }
    return false;
}

std::string CDriverProxy::DriveForm(const std::string& path)
{
    // Local paths ("/...") are already in the form the rest of the service uses.
    if (path.empty() || path[0] == '/' || path.find(":\\") != std::string::npos
        || path.find("\\\\") != std::string::npos)
        return path;
    const auto first = path.find('\\', 1);
    if (first == std::string::npos)
        return path;
    const auto second = path.find('\\', first + 1);
    if (second == std::string::npos)
        return path;
    std::vector<char> buffer(kDriveFormMax + 1);
    if (QscLib_GetDosName(path.substr(0, second).c_str(), buffer.data(), static_cast<uint32_t>(buffer.size())) != 0)
        return path;
    std::string result = buffer.data();
    result.append(path, second, std::string::npos);
    if (result.size() > kDriveFormMax)
        result.resize(kDriveFormMax);
    return result;
}

bool CDriverProxy::SetExtFilter(const std::string& list, char separator, int32_t mode)
{
    if (list.size() > kMaxExtListLength)
        throw InvalidParameter();
    std::vector<uint8_t> request(13 + list.size(), 0);
    std::memcpy(request.data() + 4, &mode, sizeof mode);
    const uint16_t sep = static_cast<uint8_t>(separator);
    std::memcpy(request.data() + 8, &sep, sizeof sep);
    const auto length = static_cast<uint16_t>(list.size());
    std::memcpy(request.data() + 10, &length, sizeof length);
    std::memcpy(request.data() + 12, list.data(), list.size());
    const bool ok = QscLib_ExtFilterSet(driver_, request.data(), static_cast<uint32_t>(request.size())) >= 0;
    LOG4CPLUS_INFO(
        Log(), "Changing ext filter. Mode: " << mode << " List: " << list << " -> " << (ok ? "OK" : "FAILED"));
    return ok;
}

bool CDriverProxy::ReleaseBlockedFile(const std::string& path, uint8_t flag)
{
    std::vector<uint8_t> request(4 + path.size() + 1, 0);
    std::memcpy(request.data() + 4, path.data(), path.size());
    return QscLib_BlockedFileRelease(driver_, request.data(), static_cast<uint32_t>(request.size()), flag) >= 0;
}

bool CDriverProxy::RegisterThread(int32_t tid) { return QscLib_ThreadReg(driver_, tid) >= 0; }

bool CDriverProxy::UnregisterThread(int32_t tid) { return QscLib_ThreadUnReg(driver_, tid) >= 0; }

bool CDriverProxy::FlushScanCache() { return QscLib_ScanCacheFlush(driver_) >= 0; }

}  // namespace Filemon
