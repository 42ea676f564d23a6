/*
 * Reports removable volumes as they get mounted, by comparing snapshots of the mount table. Start
 * takes the first snapshot and launches a thread, which sleeps in poll on the table and on an
 * eventfd that Stop raises. Each change brings a new snapshot; Arrivals picks out the new devices,
 * and the callback gets each name on that thread. The callback must therefore not call Stop, which
 * joins the thread.
 */
#include "platform/devices/mount_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace Platform::Devices {

MountWatcher::MountWatcher(Arrived arrived, MountReader reader, std::string mountInfoPath)
    : arrived_(std::move(arrived)), reader_(std::move(reader)), path_(std::move(mountInfoPath))
{ }

MountWatcher::~MountWatcher() { Stop(); }

std::vector<std::string> MountWatcher::Arrivals(const std::vector<Mount>& before, const std::vector<Mount>& after)
{
    // Compares devices, not mount points: if 8:17 is already mounted, mounting it on a second
    // folder reports nothing.
    std::set<std::string> known;
    for (const auto& mount : before)
        if (mount.kind == MountKind::Removable)
            known.insert(DeviceName(mount));
    std::vector<std::string> arrived;
    for (const auto& mount : after) {
        if (mount.kind != MountKind::Removable)
            continue;
        std::string name = DeviceName(mount);
        // A device mounted twice in the new table is reported once, at its first place.
        if (!known.contains(name) && std::find(arrived.begin(), arrived.end(), name) == arrived.end())
            arrived.push_back(name);
    }
    return arrived;
}

bool MountWatcher::Start()
{
    if (thread_.joinable())
        return true;
    // Opened before the first snapshot is read, so a mount made in between still wakes poll.
    tableFd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (tableFd_ < 0)
        return false;
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
        if (stopFd_ < 0)
            throw std::runtime_error("eventfd");
        known_ = reader_();
        thread_ = std::thread(&MountWatcher::Run, this);
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(log4cplus::Logger::getInstance("main"), "MountWatcher::Start failed : " << e.what());
        ::close(tableFd_);
        if (stopFd_ >= 0)
            ::close(stopFd_);
        tableFd_ = stopFd_ = -1;
        return false;
    }
    return true;
}

void MountWatcher::Stop()
{
    if (thread_.joinable()) {
        // Nobody reads the eventfd, so it stays raised and wakes the thread even if that is busy
        // now. Joining before closing keeps poll off closed descriptors.
        uint64_t one = 1;
        (void)::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (tableFd_ >= 0)
        ::close(tableFd_);
    if (stopFd_ >= 0)
        ::close(stopFd_);
    tableFd_ = stopFd_ = -1;
}

void MountWatcher::Run()
{
    for (;;) {
        pollfd fds[2] = {{tableFd_, POLLPRI, 0}, {stopFd_, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            LOG4CPLUS_ERROR(log4cplus::Logger::getInstance("main"), "MountWatcher : poll failed, errno " << errno);
            return;
        }
        // Checked first, so a stop wins over a pending table change.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & (POLLPRI | POLLERR)))
            continue;
        std::vector<Mount> now;
        try {
            now = reader_();
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(log4cplus::Logger::getInstance("main"), "MountWatcher : " << e.what());
            // Keeps the old snapshot, so the next successful read still reports what arrived
            // meanwhile.
            continue;
        }
        for (const auto& name : Arrivals(known_, now))
            arrived_(name);
        // Volumes that are gone drop out here, so mounting one again later counts as a new
        // arrival.
        known_ = std::move(now);
    }
}

}  // namespace Platform::Devices
