#pragma once

// Totals of quarantined, deleted and disinfected objects over the life of the installation, kept
// in history.db as an append-only log of increments (one row per counted event).
//
// Events come from the file monitor's action results (OnActionDone) and from the end of every
// task (OnTaskEnded, given the last action status of each of the task's threats);
// SetTaskManager and SetFileMonitor connect them to their sources. The file monitor's actions
// reach the history only through ActionPerformed and the tasks' actions only through the task
// end, so every action counts once.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "common/sqlitepp/sqlitepp.h"
#include "ovrcorp/avcore/Threat.h"

class CTaskManager;

class CHistoryStorage : public sqlitepp::session {
public:
    // Opens the file and, for a new file (user version 0), creates the table. Raises the
    // sqlitepp exceptions.
    explicit CHistoryStorage(const std::string& path);

    void Insert(int32_t quarantined, int32_t deleted, int32_t disinfected);
    // All three 0 for an empty table.
    void GetTotals(int32_t& quarantined, int32_t& deleted, int32_t& disinfected);

private:
    // One statement at a time on the connection: callers come from several threads.
    std::mutex m_lock;
};

class CHistory {
public:
    static constexpr const char* kFileName = "history.db";
    // The history file in the product data folder.
    static std::string DefaultDatabasePath();

    // A database that cannot be opened leaves the history without storage: the handlers do
    // nothing and the totals read 0.
    explicit CHistory(const std::string& path);
    ~CHistory();
    CHistory(const CHistory&) = delete;
    CHistory& operator=(const CHistory&) = delete;

    bool HasStorage() const { return m_storage != nullptr; }

    // Follows the end of every task of the manager.
    void SetTaskManager(std::shared_ptr<CTaskManager> taskManager);
    // Follows ActionPerformed(threat, action, succeeded).
    template <typename FileMonitor>
    void SetFileMonitor(std::shared_ptr<FileMonitor> fileMonitor);

    // Leaves the outputs as they are when the query fails; sets them to 0 without storage.
    void GetTotals(int32_t& quarantined, int32_t& deleted, int32_t& disinfected);

    // A successful action of the file monitor: 1 disinfect, 2 delete, 4 quarantine count; other
    // actions do not.
    void OnActionDone(const AvCore::Threat& threat, int32_t action, bool succeeded);
    // The end of a task, with the last action status of each of its threats: 11 counts as
    // quarantined, 7 as deleted, 3 as disinfected. Adds one row, also when all three are 0.
    void OnTaskEnded(const std::vector<int32_t>& statuses);

    void AddStats(int32_t quarantined, int32_t deleted, int32_t disinfected);

private:
    std::unique_ptr<CHistoryStorage> m_storage;
    std::shared_ptr<CTaskManager> m_taskManager;
    std::shared_ptr<void> m_fileMonitor;
    // Declared last so that they disconnect first.
    boost::signals2::scoped_connection m_taskFinished;
    boost::signals2::scoped_connection m_actionPerformed;
};

template <typename FileMonitor>
void CHistory::SetFileMonitor(std::shared_ptr<FileMonitor> fileMonitor)
{
    m_fileMonitor = fileMonitor;
    m_actionPerformed
        = fileMonitor->ActionPerformed.connect([this](const AvCore::Threat& t, auto action, bool succeeded) {
              OnActionDone(t, static_cast<int32_t>(action), succeeded);
          });
}
