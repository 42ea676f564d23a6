#pragma once

// Watches the mount table (/proc/self/mountinfo reports each change as POLLPRI) and reports each
// removable volume that is newly mounted by its device name ("MAJOR:MINOR"). Volumes mounted
// before the watch began are not reported.

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/devices.h"

namespace Platform::Devices {

class MountWatcher {
public:
    using Arrived = std::function<void(const std::string& deviceName)>;
    using MountReader = std::function<std::vector<Mount>()>;

    explicit MountWatcher(
        Arrived arrived, MountReader reader = [] { return ReadMounts(); },
        std::string mountInfoPath = "/proc/self/mountinfo");
    ~MountWatcher();
    MountWatcher(const MountWatcher&) = delete;
    MountWatcher& operator=(const MountWatcher&) = delete;

    // Takes the present mounts as known and starts watching; false when the table cannot be
    // watched or read.
    bool Start();
    void Stop();

    // Device names ("MAJOR:MINOR") of removable volumes in `after` that `before` lacks.
    static std::vector<std::string> Arrivals(const std::vector<Mount>& before, const std::vector<Mount>& after);

private:
    void Run();

    Arrived arrived_;
    MountReader reader_;
    std::string path_;
    int tableFd_ = -1;
    int stopFd_ = -1;
    std::vector<Mount> known_;
    std::thread thread_;
};

}  // namespace Platform::Devices
