#pragma once

// The generic on-access monitor: owns at most one driver connection, starts and stops it, and
// turns every detection of the connection into one signal. What happens to a threat is decided
// by the derived monitor.

#include <cstdint>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>

#include <boost/signals2/signal.hpp>

#include "ovrcorp/FileMonitor/FilemonException.h"
#include "ovrcorp/avcore/Scanner.h"
#include "ovrcorp/avcore/Threat.h"

namespace AvCore {
class CAvCore;
}

namespace Filemon {

class CDriverProxy;

class CFileMonitor {
public:
    // InvalidParameter when workerCount is 0.
    CFileMonitor(std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask, uint32_t workerCount);
    CFileMonitor(AvCore::ScannerFactory scanners, uint32_t engineMask, uint32_t workerCount);
    virtual ~CFileMonitor();
    CFileMonitor(const CFileMonitor&) = delete;
    CFileMonitor& operator=(const CFileMonitor&) = delete;

    // Connects to the driver; raises what the connection raises (FilemonException family).
    void Start();
    // Drops the connection, if any; never raises.
    void Stop();
    bool IsStarted() const;

    // Forwarded to the connection; false when stopped or refused. Safe while Stop runs.
    bool ReleaseBlockedFile(const std::string& path, uint8_t flag);
    bool AddSkipThread(int32_t tid);
    bool RemoveSkipThread(int32_t tid);
    // Forgets the files remembered as clean; call when the bases or the skip list change.
    bool FlushScanCache();

    // Emitted on a driver worker for each detection, with the path in local form.
    boost::signals2::signal<void(const AvCore::Threat&, const std::string&)> ThreatFound;

protected:
    uint32_t EngineMask() const { return engineMask_; }
    const AvCore::ScannerFactory& Scanners() const { return scanners_; }

private:
    void OnThreat(const AvCore::Threat& threat, const std::string& path);
    template <typename Call>
    bool Forward(Call call);

    const AvCore::ScannerFactory scanners_;
    const uint32_t engineMask_;
    const uint32_t workerCount_;
    const std::string extList_;
    const int32_t extMode_ = 0;
    const char extSeparator_ = ';';

    std::mutex monitorLock_;  // serialises Start and Stop
    // Guards connection_ and inFlight_; never held while the connection is called, so a stop
    // cannot be starved by a stream of forwarding calls.
    mutable std::mutex connectionLock_;
    std::condition_variable idle_;
    int inFlight_ = 0;  // forwarding calls using the connection now
    std::unique_ptr<CDriverProxy> connection_;
};

}  // namespace Filemon
