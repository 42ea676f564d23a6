#pragma once

// The active threats: threats found on this machine whose objects are still in place. The
// manager keeps them in memory keyed by entry id and mirrors every change into the table
// active_threats of athreats.db; the entry id is the row id.
//
// Sources: the file monitor's detections (OnThreatFound) and action results (OnActionDone), the
// end of every task (OnTaskEnded), the rescanner, the action task and the skip list.
// SetTaskManager and SetFileMonitor connect the first three to their sources.
//
// Thread safety: every operation may be called from any thread. Changes are serialised as a
// whole, and each change's signal is emitted after the entry lock is released but before the
// next change begins, so listeners see added/removed/changed in the order the list changed and a
// slot may call back into the manager.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "common/sqlitepp/sqlitepp.h"
#include "ovrcorp/avcore/Threat.h"

class CTaskManager;

struct ActiveThreatEntry : AvCore::Threat {
    bool isHidden = false;
};

class CActiveThreatsStorage : public sqlitepp::session {
public:
    // Opens the file and, for a new file (user version 0), creates the table. Raises the
    // sqlitepp exceptions.
    explicit CActiveThreatsStorage(const std::string& path);

    int64_t Insert(const AvCore::Threat& threat);
    void Delete(int32_t id);
    void SetHidden(int32_t id, bool hidden);
    void LoadAll(std::vector<ActiveThreatEntry>& entries);
};

class CActiveThreatsManager {
public:
    using Entry = ActiveThreatEntry;
    using EntrySignal = boost::signals2::signal<void(const Entry&)>;

    // One threat of a finished task with the status of its last action (AvCore::ActionStatus,
    // 0 when none).
    struct TaskThreat {
        AvCore::Threat threat;
        int32_t status = 0;
    };

    // Collection id of the active-threats list: a performer working on this list never re-adds
    // what it failed to handle.
    static constexpr int64_t kActiveThreatsCollection = 0x4000000000000001LL;

    static constexpr const char* kFileName = "athreats.db";
    // The active-threats file in the product data folder.
    static std::string DefaultDatabasePath();

    // True when a path lies on a network file system; such paths are left alone at task ends.
    using NetworkPathCheck = std::function<bool(const std::string& path)>;
    // The check over the mounts of this process.
    static bool IsOnNetworkMount(const std::string& path);

    // A database that cannot be opened leaves the manager without storage (nothing is added);
    // one that cannot be read leaves it with storage and an empty list.
    explicit CActiveThreatsManager(
        const std::string& databasePath, NetworkPathCheck isNetworkPath = &CActiveThreatsManager::IsOnNetworkMount);
    ~CActiveThreatsManager();
    CActiveThreatsManager(const CActiveThreatsManager&) = delete;
    CActiveThreatsManager& operator=(const CActiveThreatsManager&) = delete;

    bool HasStorage() const { return m_storage != nullptr; }

    // The id of the new entry, of the entry that already has this path, or -1 when nothing was
    // entered (no storage, a file that is gone, a database error).
    int32_t Add(const AvCore::Threat& threat);
    bool RemoveById(int32_t id);
    bool RemoveByPath(const std::string& path);
    // Marks the entry hidden; there is no way back.
    bool Hide(int32_t id);
    bool GetEntry(int32_t id, Entry& out) const;
    // A copy of every entry, ascending by id.
    void GetEntries(std::vector<Entry>& out) const;

    // Follows the end of every task of the manager.
    void SetTaskManager(std::shared_ptr<CTaskManager> taskManager);
    // Follows ThreatDetected(threat) and ActionPerformed(threat, action, succeeded).
    template <typename FileMonitor>
    void SetFileMonitor(std::shared_ptr<FileMonitor> fileMonitor);

    void OnThreatFound(const AvCore::Threat& threat);
    void OnActionDone(const AvCore::Threat& threat, int32_t action, bool succeeded);
    // The end of a task: its threats with their last status, and the collection its targets came
    // from (0 for a scan). The changes go to the table in one transaction.
    void OnTaskEnded(const std::vector<TaskThreat>& threats, int64_t sourceCollection);

    EntrySignal EntryAdded;
    EntrySignal EntryRemoved;
    EntrySignal EntryChanged;

private:
    template <typename Find>
    bool Remove(Find find);

    NetworkPathCheck m_isNetworkPath;
    std::shared_ptr<CActiveThreatsStorage> m_storage;
    // Serialises changes with their signals; recursive so a slot may change the list.
    std::recursive_mutex m_changeLock;
    // Guards m_entries and the storage connection.
    mutable std::mutex m_lock;
    std::map<int32_t, Entry> m_entries;
    std::unordered_map<std::string, int32_t> m_byPath;  // the entry of each path
    std::shared_ptr<CTaskManager> m_taskManager;
    std::shared_ptr<void> m_fileMonitor;
    // Declared last so that they disconnect first.
    boost::signals2::scoped_connection m_taskFinished;
    boost::signals2::scoped_connection m_threatDetected;
    boost::signals2::scoped_connection m_actionPerformed;
};

template <typename FileMonitor>
void CActiveThreatsManager::SetFileMonitor(std::shared_ptr<FileMonitor> fileMonitor)
{
    m_fileMonitor = fileMonitor;
    m_threatDetected = fileMonitor->ThreatDetected.connect([this](const AvCore::Threat& t) { OnThreatFound(t); });
    m_actionPerformed
        = fileMonitor->ActionPerformed.connect([this](const AvCore::Threat& t, auto action, bool succeeded) {
              OnActionDone(t, static_cast<int32_t>(action), succeeded);
          });
}
