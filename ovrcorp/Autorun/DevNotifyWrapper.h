#pragma once

// The core service's watch on removable volumes. It keeps the machine's autorun policy as the
// autorun-protection setting asks, learns of volume arrivals from the service's device events,
// checks each new volume's Autorun.inf on a thread of its own and queues a change record that
// the interface program fetches and answers (scan the volume, or clean its Autorun.inf).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/signals2/signal.hpp>

#include "common/qcl/ThreadKeeper.h"
#include "ovrcorp/Autorun/AutorunPolicy.h"
#include "ovrcorp/avcore/Scanner.h"
#include "ovrcorp/Autorun/Volumes.h"

namespace Autorun {

// A volume that arrived, for the interface program to show and answer.
struct DeviceChange {
    int32_t deviceId = 0;
    std::string deviceName;
    std::string deviceLabel;
    int32_t size = 0;
    int32_t available = 0;
    int32_t statusMode = 0;
    std::string alertStr;
};

// The answers to a volume that arrived.
enum DeviceRule : int32_t {
    DEV_RULE_SCAN = 1,
    DEV_RULE_TREAT_AUTORUN = 2,
    DEV_RULE_OPEN = 3,
    DEV_RULE_LEAVE = 4,
    DEV_RULE_LEAVE_ASKED = 5,
};

// The autorun-protection setting: its value now, and a way to follow its changes.
struct AutorunModeSetting {
    std::function<int32_t()> read;
    std::function<boost::signals2::connection(std::function<void(int32_t)>)> subscribe;
};

class DevNotifyWrapper {
public:
    using ScannerFactory = std::function<std::shared_ptr<AvCore::IScanner>()>;
    // Registers for device events; the result keeps the registration alive, null on failure.
    using Registrar = std::function<std::shared_ptr<void>()>;

    DevNotifyWrapper(ScannerFactory scanners, AutorunModeSetting setting, std::shared_ptr<AutorunPolicy> policy,
        VolumeSystem volumes = VolumeSystem::Machine());
    ~DevNotifyWrapper();
    DevNotifyWrapper(const DevNotifyWrapper&) = delete;
    DevNotifyWrapper& operator=(const DevNotifyWrapper&) = delete;

    // Set when the service runs under the service manager; registration waits for the first poll.
    void SetRecipient(Registrar registrar);

    // A service control: device events (code 11) are handled, everything else ignored. Always false.
    bool OnServiceControl(uint32_t control, uint32_t eventType, const void* eventData, size_t eventSize);

    // Hands out the oldest pending record; with none pending, out is left untouched.
    void GetDeviceListChanged(DeviceChange& out);
    // Applies the answer to a fetched record: the id of the scan task for a scan (rule 1), else 0.
    // Rule 2 cleans the volume's Autorun.inf and the infected programs it names.
    int64_t SetAutorunDeviceStatus(int32_t deviceId, DeviceRule rule);

    // Modes 0 to 2 save the machine's autorun policy (once) and apply the protective one, 9 puts
    // the saved policy back, other values are only stored. Arrivals count in modes 1 and 2.
    void SetAutorunMode(int32_t mode);
    int32_t GetAutorunMode() const;

    // Asks for a scan of a volume (its folder); answers the new task's id.
    boost::signals2::signal<int64_t(const std::string& root)> ScanRequested;

    // Waits until no volume check is running (for an orderly stop and for tests).
    void WaitForChecks() const;

private:
    struct State;
    static void CheckVolume(const std::shared_ptr<State>& state, const std::string& path);
    void RegisterNotification();

    // Shared with the volume threads.
    std::shared_ptr<State> state_;
    std::shared_ptr<AutorunPolicy> policy_;

    std::mutex registrationLock_;
    Registrar registrar_;
    std::shared_ptr<void> registration_;

    mutable std::mutex modeLock_;
    int32_t mode_ = 0;
    boost::signals2::scoped_connection settingConnection_;
    // The volume checks; joined before the rest of the wrapper goes.
    QCL::Thread::ThreadKeeper checks_;
};

}  // namespace Autorun
