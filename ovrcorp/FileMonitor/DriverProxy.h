#pragma once

// The live connection to the file-system filter: while it exists the driver is open and a fixed
// number of workers take its check requests, scan each file, answer the driver and report every
// detection through the threat callback.

#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ovrcorp/FileMonitor/DriverLoader.h"
#include "ovrcorp/FileMonitor/FilemonException.h"
#include "ovrcorp/avcore/Scanner.h"
#include "ovrcorp/avcore/Threat.h"
#include "platform/qsc/qsc.h"

namespace Filemon {

// (threat, path in local form); runs on the worker that made the detection.
using ThreatCallback = std::function<void(const AvCore::Threat&, const std::string&)>;

class CDriverProxy {
public:
    static constexpr std::size_t kMaxExtListLength = 65533;
    static constexpr std::size_t kDriveFormMax = 32766;

    // Opens the driver and starts the workers, each with a scanner made with engineMask.
    // Raises DriverInitFailed, or FilemonException "Failed to start workers" when no scanner
    // could be made; everything done so far is undone first.
    CDriverProxy(
        const AvCore::ScannerFactory& scanners, uint32_t engineMask, uint32_t workerCount, ThreatCallback callback);
    ~CDriverProxy();
    CDriverProxy(const CDriverProxy&) = delete;
    CDriverProxy& operator=(const CDriverProxy&) = delete;

    // InvalidParameter when the list is longer than kMaxExtListLength.
    bool SetExtFilter(const std::string& list, char separator, int32_t mode);
    bool ReleaseBlockedFile(const std::string& path, uint8_t flag);
    bool RegisterThread(int32_t tid);
    bool UnregisterThread(int32_t tid);
    // Forgets every file the driver remembers as clean.
    bool FlushScanCache();

    std::size_t WorkerCount() const;

    // Path rewriting of a request, public for tests.
    // Turns a device prefix into its usual form; true when it named a network redirector.
    static bool ReplaceDevicePrefix(std::string& path);
    // The path with its volume part in local form (see the definition).
    static std::string DriveForm(const std::string& path);

private:
    void WorkerLoop(std::shared_ptr<AvCore::IScanner> scanner, uint8_t* buffer);
    void HandleRequest(AvCore::IScanner& scanner, uint8_t* message, AvCore::Threat& threat);
    void CloseHandles();
    // Stops the scans in progress until every worker has left its loop.
    void StopScans();
    void JoinWorkers();

    CDriverLoader loader_;
    QSC_HANDLE driver_ = 0;
    QSC_PORT port_ = 0;
    std::shared_ptr<uint8_t[]> buffers_;
    mutable std::mutex workersLock_;
    std::vector<std::thread> workers_;
    std::vector<std::shared_ptr<AvCore::IScanner>> scanners_;  // one per worker, under workersLock_
    std::mutex liveLock_;
    std::condition_variable workerLeft_;
    std::size_t liveWorkers_ = 0;  // under liveLock_
    ThreatCallback callback_;
};

}  // namespace Filemon
