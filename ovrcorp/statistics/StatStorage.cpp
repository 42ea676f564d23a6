/*
 * Keeps integer counters in one SQLite table with one row per item. Open connects and lets
 * PrepareSchema bring the file to the current version; after that each counting call runs a single
 * statement. The public calls on a store take m_lock, which is not recursive, so PrepareSchema
 * relies on Open holding it and must not lock again. Database errors end in these methods, as a
 * log entry or as a 0 from GetItem.
 */
#include "ovrcorp/statistics/StatStorage.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "platform/paths/paths.h"

namespace {

// Version 2 makes stat_item unique so that an increment is one atomic upsert.
constexpr int kSchemaVersion = 2;
// UNIQUE is what ON CONFLICT(stat_item) refers to; SQLite rejects both upserts without it. Keep
// the columns in step with stat_storage_new below.
constexpr const char* kCreateTable
    = "CREATE TABLE stat_storage (id INTEGER PRIMARY KEY, stat_item INTEGER UNIQUE, stat_value INTEGER)";

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

}  // namespace

std::string CStatStorage::DefaultDatabasePath() { return (Platform::Paths::ProductDataFolder() / kFileName).string(); }

CStatStorage& CStatStorage::Instance()
{
    // Built on the first call, which C++ makes thread-safe, and closed until someone calls Open on
    // it.
    static CStatStorage instance;
    return instance;
}

void CStatStorage::Open(const std::string& path)
{
    std::lock_guard lock(m_lock);
    try {
        m_session.open(path);
        PrepareSchema();
    } catch (const sqlitepp::exception& e) {
        LOG4CPLUS_ERROR(Log(), "CStatStorage::Open failed : " << e.what());
        // Also reached when the file opened but its table could not be prepared, so IsOpen then
        // answers false.
        m_session.close();
    }
}

bool CStatStorage::IsOpen() const
{
    std::lock_guard lock(m_lock);
    return m_session.is_open();
}

// Version 0 (new or foreign file): a fresh table. Version 1 (item not unique, possibly with
// duplicate rows from racing increments): the rows move over, each item keeping the row that
// readers saw, its first one.
void CStatStorage::PrepareSchema()
{
    using sqlitepp::into;
    int version = 0;
    m_session << "PRAGMA user_version", into(version);
    // A higher version is accepted as it stands.
    if (version >= kSchemaVersion)
        return;
    if (version == 1) {
        try {
            // Declared inside the try, so it ends before the catch block runs and before the
            // second transaction below begins.
            sqlitepp::transaction txn(m_session);
            m_session << "DROP TABLE IF EXISTS stat_storage_new";
            m_session << "CREATE TABLE stat_storage_new (id INTEGER PRIMARY KEY, stat_item INTEGER UNIQUE, "
                         "stat_value INTEGER)";
            // Rows 1 (item 3, value 9), 2 (item 4, value 2) and 3 (item 3, value 8) leave 3=9 and
            // 4=2. Without the MIN(id) filter the second row of item 3 would break UNIQUE.
            m_session << "INSERT INTO stat_storage_new(stat_item, stat_value) SELECT stat_item, stat_value "
                         "FROM stat_storage WHERE id IN (SELECT MIN(id) FROM stat_storage GROUP BY stat_item)";
            m_session << "DROP TABLE stat_storage";
            m_session << "ALTER TABLE stat_storage_new RENAME TO stat_storage";
            m_session << "PRAGMA user_version=" << kSchemaVersion;
            txn.commit();
            return;
        } catch (const sqlitepp::exception& e) {
            LOG4CPLUS_WARN(Log(), "CStatStorage::Open cannot carry version 1 rows over : " << e.what());
        }
    }
    // Existing counts are dropped here. An exception from this part goes to Open, which logs it
    // and closes the session.
    sqlitepp::transaction txn(m_session);
    m_session << "DROP TABLE IF EXISTS stat_storage";
    m_session << kCreateTable;
    m_session << "PRAGMA user_version=" << kSchemaVersion;
    txn.commit();
}

void CStatStorage::IncrementItem(int32_t item)
{
    std::lock_guard lock(m_lock);
    try {
        m_session << "INSERT INTO stat_storage(stat_item, stat_value) VALUES(?, 1) "
                     "ON CONFLICT(stat_item) DO UPDATE SET stat_value = stat_value + 1",
            sqlitepp::use(item);
    } catch (const sqlitepp::exception& e) {
        LOG4CPLUS_ERROR(Log(), "CStatStorage::IncrementItem failed : " << e.what());
    }
}

void CStatStorage::SetItem(int32_t item, int32_t value)
{
    std::lock_guard lock(m_lock);
    try {
        // excluded is the row the INSERT tried to write, so an existing count is replaced, not
        // added to.
        m_session << "INSERT INTO stat_storage(stat_item, stat_value) VALUES(?, ?) "
                     "ON CONFLICT(stat_item) DO UPDATE SET stat_value = excluded.stat_value",
            sqlitepp::use(item), sqlitepp::use(value);
    } catch (const sqlitepp::exception& e) {
        LOG4CPLUS_ERROR(Log(), "CStatStorage::SetItem failed : " << e.what());
    }
}

int32_t CStatStorage::GetItem(int32_t item)
{
    std::lock_guard lock(m_lock);
    // Stays 0 when the SELECT finds no row.
    int32_t value = 0;
    try {
        m_session << "SELECT stat_value FROM stat_storage WHERE stat_item=:stat_item", sqlitepp::into(value),
            sqlitepp::use(item);
    } catch (const sqlitepp::exception&) {
        return 0;
    }
    return value;
}
