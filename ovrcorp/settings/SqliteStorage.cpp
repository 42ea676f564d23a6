/*
 * Keeps one text per option id in a SQLite table, which the constructor prepares before the other
 * methods use it. A failure while opening becomes a SettingsError, but later failures are only
 * reported as false, so Get answers the same for an absent row and a failed read.
 */
#include "ovrcorp/settings/SqliteStorage.h"

#include "ovrcorp/settings/SettingsErrors.h"

namespace Settings {

namespace {

constexpr int kSchemaVersion = 1;

}  // namespace

CSqliteStorage::CSqliteStorage(const std::string& path)
{
    using sqlitepp::into;
    try {
        m_session.open(path);
        int version = 0;
        m_session << "PRAGMA user_version", into(version);
        if (version < kSchemaVersion) {
            // Drop, create and version change commit together, so an interruption cannot leave
            // version 1 without its table. A new file reports version 0 and comes through here
            // too.
            sqlitepp::transaction txn(m_session);
            m_session << "DROP TABLE IF EXISTS settings";
            m_session << "CREATE TABLE settings(id INTEGER PRIMARY KEY, data TEXT)";
            m_session << "PRAGMA user_version=" << kSchemaVersion;
            txn.commit();
        }
    } catch (const sqlitepp::exception&) {
        m_session.close();
        throw SettingsError("Storage init failed");
    }
}

bool CSqliteStorage::Get(int32_t id, std::string& out)
{
    try {
        sqlitepp::statement st(m_session);
        st << "SELECT data FROM settings WHERE id=:id", sqlitepp::use(id), sqlitepp::into(out);
        return st.exec();
    } catch (const sqlitepp::exception&) {
        return false;
    }
}

bool CSqliteStorage::Set(int32_t id, const std::string& data)
{
    try {
        m_session << "INSERT OR REPLACE INTO settings(id, data) VALUES(:id, :data)", sqlitepp::use(id),
            sqlitepp::use(data);
        return true;
    } catch (const sqlitepp::exception&) {
        return false;
    }
}

bool CSqliteStorage::Delete(int32_t id)
{
    try {
        m_session << "DELETE FROM settings WHERE id=?", sqlitepp::use(id);
        return true;
    } catch (const sqlitepp::exception&) {
        return false;
    }
}

}  // namespace Settings
