#pragma once

#include <sys/types.h>

// The quarantine store: objects taken away from the disks, one container each in the folder
// "OV.QUAR" at the root of a disk, listed in a table of entries keyed by an id that lives for
// one run. At start one thread per fixed disk rebuilds the table from the containers it finds.
//
// The folder belongs to the service's user and is closed to everybody else (0700); containers
// that this user does not own are ignored.

#include <atomic>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "ovrcorp/avcore/Threat.h"
#include "ovrcorp/quarantine/Disks.h"
#include "ovrcorp/quarantine/QuarantineException.h"

namespace Quarantine {

inline constexpr char kFolderName[] = "OV.QUAR";

struct Entry {
    std::string originalPath;
    int32_t type = 0;  // the AvCore::Threat type; only 1 can be restored
    std::string threatName;
    bool canDisinfect = false;
    std::string containerPath;
    bool isSuspected = false;
    int64_t quarantineTime = 0;  // Unix seconds when the container was written
    int32_t origin = 0;  // 1 the on-access monitor, 0 a task
    uid_t quarantinedBy = 0;  // the caller that had it quarantined; 0 root and the service
};

class CQuarantine {
public:
    // Attaches every fixed disk of the machine (SystemDisks).
    CQuarantine();
    // Attaches every fixed disk of `disks`.
    explicit CQuarantine(std::shared_ptr<const IDiskTable> disks);
    CQuarantine(const CQuarantine&) = delete;
    CQuarantine& operator=(const CQuarantine&) = delete;
    ~CQuarantine();

    boost::signals2::signal<void(int32_t, const Entry&)> EntryAdded;
    boost::signals2::signal<void(int32_t)> EntryRemoved;
    boost::signals2::signal<void()> LoadingStarted;
    boost::signals2::signal<void()> LoadingFinished;

    // Puts the file at the threat's path into a new container; the caller deletes the file.
    // quarantinedBy: the uid the object is quarantined for (kept with the container).
    int32_t Add(const AvCore::Threat& threat, int32_t origin, uid_t quarantinedBy = 0);
    // Writes the object of entry `id` to `destination`; the entry and its container stay. Missing
    // folders on the way are made (each inside the one before, never through a link of another
    // user) only when createFolders is set; else a missing folder fails the restore.
    void Restore(int32_t id, const std::string& destination, bool overwrite, bool createFolders = true);
    // Removes the entry and its container; an unknown id does nothing.
    void Delete(int32_t id);
    bool GetEntry(int32_t id, Entry& entry) const;
    void GetEntries(std::map<int32_t, Entry>& entries) const;
    // Percent of the running disk load, -1 when none is counting.
    int32_t GetProgress() const;

    // Starts loading the quarantine folder of the disk mounted at `disk`, once per disk.
    void AttachDisk(const std::string& disk);

private:
    struct Record {
        Entry entry;
        std::string disk;
    };

    void DiskThread(std::stop_token stop, std::string disk);
    void LoadDisk(std::stop_token stop, const std::string& disk);
    void LoadContainer(int folder, const std::string& name, const std::string& path, const std::string& disk);
    int32_t Register(const Entry& entry, const std::string& disk);
    bool Claim(const std::string& containerPath);

    std::shared_ptr<const IDiskTable> disks_;
    std::map<int32_t, Record> entries_;
    std::map<std::string, std::jthread> diskThreads_;
    // Container files that this run is writing, has written or has loaded: a disk load that
    // runs beside an add leaves them alone, so it neither deletes a partial file that is being
    // written nor lists a new container twice.
    std::set<std::string> claimed_;
    mutable std::mutex lock_;
    int32_t idCounter_ = 0;
    int pending_ = 0;
    bool idle_ = true;
    std::atomic<uint32_t> filesTotal_ {0};
    std::atomic<uint32_t> filesDone_ {0};
};

}  // namespace Quarantine
