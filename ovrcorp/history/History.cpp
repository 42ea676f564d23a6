/*
 * Turns reported actions and finished tasks into rows of one SQLite table and sums those rows when
 * the totals are asked for. Both kinds of event end in AddStats, which passes three increments to
 * the storage, where a mutex covers each statement. Database errors are held back at CHistory, so
 * a failing insert or query does not reach the signal that raised the event. If the file could not
 * be opened the storage pointer stays null, and each use of it is preceded by a check.
 */
#include "ovrcorp/history/History.h"

#include <iostream>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "ovrcorp/Tasks/TaskWrapper.h"
#include "platform/paths/paths.h"

namespace {

// A file with a lower user_version has its table dropped and created anew, so raising this number
// clears the totals of existing installations unless a migration is added to the constructor.
constexpr int kSchemaVersion = 1;

// Action values of the contract.
constexpr int32_t kActionDisinfect = 1;
constexpr int32_t kActionDelete = 2;
constexpr int32_t kActionQuarantine = 4;
// Action statuses of the contract.
constexpr int32_t kStatusDisinfected = 3;
constexpr int32_t kStatusDeleted = 7;
constexpr int32_t kStatusQuarantined = 11;

}  // namespace

CHistoryStorage::CHistoryStorage(const std::string& path) : sqlitepp::session(path)
{
    int version = 0;
    *this << "PRAGMA user_version", sqlitepp::into(version);
    // A file with a higher version is also accepted as it is.
    if (version >= kSchemaVersion)
        return;
    LOG4CPLUS_INFO(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("history")), "Creating new database");
    // SQLite keeps user_version in the database file, so it takes part in the transaction. Table
    // and version change together, and a half-finished setup is not taken for a complete one at
    // the next start.
    sqlitepp::transaction txn(*this);
    *this << "DROP TABLE IF EXISTS general_stats";
    *this << "CREATE TABLE general_stats (id INTEGER PRIMARY KEY, total_quarantined INTEGER, total_deleted "
             "INTEGER, total_disinfected INTEGER)";
    *this << "PRAGMA user_version=" << kSchemaVersion;
    txn.commit();
}

// Appends a row and does not update a running sum. The id is left out, so SQLite assigns it.
void CHistoryStorage::Insert(int32_t quarantined, int32_t deleted, int32_t disinfected)
{
    std::lock_guard lock(m_lock);
    *this << "INSERT INTO general_stats (total_quarantined, total_deleted, total_disinfected) VALUES(?, ?, ?)",
        sqlitepp::use(quarantined), sqlitepp::use(deleted), sqlitepp::use(disinfected);
}

void CHistoryStorage::GetTotals(int32_t& quarantined, int32_t& deleted, int32_t& disinfected)
{
    std::lock_guard lock(m_lock);
    // Sums of an empty table are NULL and read as 0; a sum beyond 32 bits keeps its low half.
    long long q = 0, d = 0, f = 0;
    // The statement is a named object because the result of exec is needed below.
    sqlitepp::statement st(*this);
    st << "SELECT SUM(total_quarantined), SUM(total_deleted), SUM(total_disinfected) FROM general_stats",
        sqlitepp::into(q), sqlitepp::into(d), sqlitepp::into(f);
    if (!st.exec())
        q = d = f = 0;
    // For example, a sum of 4294967299, which is 2^32 + 3, comes out as 3.
    quarantined = static_cast<int32_t>(q);
    deleted = static_cast<int32_t>(d);
    disinfected = static_cast<int32_t>(f);
}

std::string CHistory::DefaultDatabasePath() { return (Platform::Paths::ProductDataFolder() / kFileName).string(); }

// Does not let a failed open escape, so the owner can be built even without a usable database;
// HasStorage tells the two cases apart.
CHistory::CHistory(const std::string& path)
{
    try {
        m_storage = std::make_unique<CHistoryStorage>(path);
    } catch (...) {
        m_storage.reset();
    }
}

CHistory::~CHistory() = default;

void CHistory::GetTotals(int32_t& quarantined, int32_t& deleted, int32_t& disinfected)
{
    if (!m_storage) {
        quarantined = deleted = disinfected = 0;
        return;
    }
    try {
        // The query fills locals first, so the caller's values change all together or, when it
        // throws, not at all.
        int32_t q = 0, d = 0, f = 0;
        m_storage->GetTotals(q, d, f);
        quarantined = q;
        deleted = d;
        disinfected = f;
    } catch (const std::exception&) { }
}

void CHistory::OnActionDone(const AvCore::Threat&, int32_t action, bool succeeded)
{
    if (!succeeded || !m_storage)
        return;
    // A counted action writes one row with a single 1 in it. Other actions write no row, unlike a
    // task end, which writes one even when nothing was counted.
    switch (action) {
    case kActionDisinfect:
        AddStats(0, 0, 1);
        break;
    case kActionDelete:
        AddStats(0, 1, 0);
        break;
    case kActionQuarantine:
        AddStats(1, 0, 0);
        break;
    default:
        break;
    }
}

void CHistory::OnTaskEnded(const std::vector<int32_t>& statuses)
{
    if (!m_storage)
        return;
    int32_t quarantined = 0, deleted = 0, disinfected = 0;
    // Statuses 11, 11 and 7 give 2 quarantined and 1 deleted, stored as one row. Unlisted statuses
    // are passed over.
    for (int32_t status : statuses) {
        if (status == kStatusQuarantined)
            ++quarantined;
        else if (status == kStatusDeleted)
            ++deleted;
        else if (status == kStatusDisinfected)
            ++disinfected;
    }
    AddStats(quarantined, deleted, disinfected);
}

void CHistory::AddStats(int32_t quarantined, int32_t deleted, int32_t disinfected)
{
    if (!m_storage)
        return;
    try {
        // Events arrive inside signal handlers, so an error is printed and the increment is lost,
        // but the sender carries on.
        m_storage->Insert(quarantined, deleted, disinfected);
    } catch (const std::exception& e) {
        std::cout << "[ERROR] " << e.what() << "\n";
    }
}

void CHistory::SetTaskManager(std::shared_ptr<CTaskManager> taskManager)
{
    // The handler is stored in the manager's own signal. Capturing a shared pointer there would
    // make the manager keep itself alive, so it gets a weak one, taken before the move below
    // empties the parameter.
    std::weak_ptr<CTaskManager> weak = taskManager;
    m_taskManager = std::move(taskManager);
    // The manager must not be null, as it is used here at once. Assigning the scoped connection
    // drops the previous one, so a second call does not count tasks twice. The task's result is
    // ignored: threats of a task that ended early count as well.
    m_taskFinished = m_taskManager->TaskFinished.connect([this, weak](int64_t taskId, TaskResult) {
        const auto manager = weak.lock();
        if (!manager || !m_storage)
            return;
        // A task that can no longer be found adds no row.
        const auto wrapper = manager->FindTask(taskId);
        if (!wrapper)
            return;
        std::vector<TaskThreat> records;
        wrapper->GetThreats(records);
        std::vector<int32_t> statuses;
        statuses.reserve(records.size());
        for (const auto& r : records)
            statuses.push_back(static_cast<int32_t>(r.status));
        OnTaskEnded(statuses);
    });
}
