#pragma once

// Watches the mount table (/proc/self/mountinfo reports each change as POLLPRI) and reports each
// removable volume that is newly mounted as a device arrival, with the data of a volume
// interface event. Volumes mounted before the watch began are not reported.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths/paths.h"

namespace Autorun {

class MountWatcher {
public:
    using Deliver = std::function<void(uint32_t eventType, const std::vector<uint8_t>& data)>;
    using MountReader = std::function<std::vector<Platform::Paths::Mount>()>;

    explicit MountWatcher(Deliver deliver, MountReader reader = [] { return Platform::Paths::ReadMounts(); },
                          std::string mountInfoPath = "/proc/self/mountinfo");
    ~MountWatcher();
    MountWatcher(const MountWatcher&) = delete;
    MountWatcher& operator=(const MountWatcher&) = delete;

    // Takes the present mounts as known and starts watching; false when the table cannot be
    // watched or read.
    bool Start();
    void Stop();

    // Device names ("MAJOR:MINOR") of removable volumes in `after` that `before` lacks.
    static std::vector<std::string> Arrivals(const std::vector<Platform::Paths::Mount>& before,
                                             const std::vector<Platform::Paths::Mount>& after);

private:
    void Run();

    Deliver deliver_;
    MountReader reader_;
    std::string path_;
    int tableFd_ = -1;
    int stopFd_ = -1;
    std::vector<Platform::Paths::Mount> known_;
    std::thread thread_;
};

// Registration for device events (DevNotifyWrapper::SetRecipient): each call starts a watcher
// that hands arrivals to deliver, and keeps it while the result is held; null when it fails.
std::function<std::shared_ptr<void>()> MountWatchRegistrar(
    MountWatcher::Deliver deliver, MountWatcher::MountReader reader = [] { return Platform::Paths::ReadMounts(); });

}  // namespace Autorun
