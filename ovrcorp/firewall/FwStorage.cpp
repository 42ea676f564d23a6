/*
 * Keeps the firewall's applications, rules, group states and signature verdicts in SQLite through
 * sqlitepp. The constructor opens the database and rebuilds the tables when the stored version is
 * below the current one. After that, each public operation passes its SQL as a lambda to one
 * wrapper, which locks, runs it and turns exceptions into false. The private helpers take no lock
 * and let exceptions pass, so they must be called with the mutex held. Where an operation gives
 * new ids back, it does so after the commit.
 */
#include "ovrcorp/firewall/FwStorage.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <log4cplus/tracelogger.h>

#include "common/sqlitepp/sqlitepp.h"

namespace Firewall {
namespace {

using sqlitepp::into;
using sqlitepp::use;

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("firewall")); }

// Has to name every table created below: the CREATE statements have no IF NOT EXISTS, so a table
// that was not dropped first would make the rebuild fail.
constexpr const char* kTables[] = {"tblApps", "tblRules", "tblSysGroupStates", "tblSignCache"};
constexpr const char* kCreateApps
    = "CREATE TABLE tblApps (id INTEGER PRIMARY KEY,\t\tpath TEXT, rulemode INTEGER,\t\ticon BLOB, appName TEXT)";
constexpr const char* kCreateRules
    = "CREATE TABLE tblRules (id INTEGER PRIMARY KEY, idApp INTEGER,\t\tenabled INTEGER, allow INTEGER, "
      "direction INTEGER, protocol INTEGER,\t\tips TEXT, ports TEXT,\t\torderby INTEGER)";
// UNIQUE on id is what lets INSERT OR REPLACE overwrite a group's earlier state instead of adding
// a second row.
constexpr const char* kCreateGroupStates
    = "CREATE TABLE tblSysGroupStates (id INTEGER UNIQUE, enabled INTEGER, allow INTEGER)";
constexpr const char* kCreateSignCache = "CREATE TABLE tblSignCache (path TEXT UNIQUE, hash TEXT, signed INTEGER)";

}  // namespace

CFwStorage::CFwStorage(const std::string& databasePath)
{
    LOG4CPLUS_TRACE_METHOD(Log(), LOG4CPLUS_TEXT("CFwStorage::CFwStorage"));
    std::lock_guard lock(lock_);
    try {
        db_ = std::make_shared<sqlitepp::session>();
        LOG4CPLUS_DEBUG(Log(), "Opening storage: " << databasePath);
        db_->open(databasePath);
        // SQLite reports user_version 0 for a new database, so creating and upgrading share one
        // path. A file at version 6 or higher keeps its structure and rows.
        const int version = GetVersion();
        LOG4CPLUS_INFO(Log(), "Storage opened: \"" << databasePath << "\" Version=" << version);
        if (version < kSchemaVersion) {
            if (version == 0)
                LOG4CPLUS_INFO(Log(), "Creating internal structure");
            else
                LOG4CPLUS_INFO(Log(), "Updating storage to version " << kSchemaVersion);
            CreateStructure();
        }
    } catch (const std::exception& e) {
        // The exception stops here, so construction succeeds even when the file cannot be opened.
        // If open threw, db_ already holds the session object, so later operations do not
        // dereference a null pointer.
        LOG4CPLUS_ERROR(Log(), "CFwStorage::CFwStorage failed : " << e.what());
    }
}

CFwStorage::~CFwStorage() = default;

// The mutex is not recursive, so a body may call the private helpers but never another public
// operation, which would lock again.
template <typename Body>
bool CFwStorage::Guarded(const char* failure, Body&& body)
{
    // Taken outside the try block, so the lock is still held while an exception unwinds the body
    // and its transaction, and no other thread can use the session in between.
    std::lock_guard lock(lock_);
    try {
        return body();
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(Log(), failure << e.what());
        return false;
    }
}

int CFwStorage::GetVersion()
{
    int version = 0;
    *db_ << "PRAGMA user_version", into(version);
    return version;
}

// Dropping, creating and setting the version form one transaction. If a step fails, the old tables
// and the old version stay, and the next start tries again.
void CFwStorage::CreateStructure()
{
    sqlitepp::transaction txn(*db_);
    for (const char* table : kTables)
        *db_ << "DROP TABLE IF EXISTS " << table;
    *db_ << kCreateApps;
    *db_ << kCreateRules;
    *db_ << kCreateGroupStates;
    *db_ << kCreateSignCache;
    *db_ << "PRAGMA user_version=" << kSchemaVersion;
    txn.commit();
}

// Application 0 has no row in tblApps, so it is built by hand here. It is added after
// LoadApplications because that call clears the map.
bool CFwStorage::Load(std::map<int32_t, Application>& applications)
{
    return Guarded("CFwStorage::Load failed : ", [&] {
        LoadApplications(applications);
        Application global;
        global.id = 0;
        global.mode = ApplicationMode::ByRules;
        LoadRules(global.rules, 0);
        applications[0] = std::move(global);
        return true;
    });
}

void CFwStorage::LoadApplications(std::map<int32_t, Application>& applications)
{
    applications.clear();
    // These variables are bound once as output targets. Each exec() overwrites them with the next
    // row, so their values must be copied into the Application before the loop goes on.
    int id = 0, mode = 0;
    std::string path, name;
    sqlitepp::blob icon;
    sqlitepp::statement st(*db_);
    st << "SELECT id, path, rulemode, icon, appName FROM tblApps", into(id), into(path), into(mode), into(icon),
        into(name);
    while (st.exec()) {
        Application app;
        app.id = id;
        app.path = path;
        // The stored number is not range-checked. One that matches no enumerator ends in the
        // default branch of EvaluateApplication, which denies.
        app.mode = static_cast<ApplicationMode>(mode);
        app.icon.assign(icon.begin(), icon.end());
        app.name = name;
        // Runs a second statement on the same session while the outer SELECT is still being
        // stepped, which SQLite permits.
        LoadRules(app.rules, id);
        applications[id] = std::move(app);
    }
}

// The sort by orderby matters because EvaluateApplication lets the first matching rule decide.
void CFwStorage::LoadRules(std::vector<Rule>& rules, int32_t applicationId)
{
    rules.clear();
    int id = 0, direction = 0, protocol = 0;
    bool enabled = false, allow = false;
    std::string ips, ports;
    sqlitepp::statement st(*db_);
    st << "SELECT id, enabled, allow, direction, protocol, ips, ports FROM tblRules WHERE idApp=?\t\t   ORDER BY "
          "orderby ASC",
        into(id), into(enabled), into(allow), into(direction), into(protocol), into(ips), into(ports),
        use(applicationId);
    while (st.exec()) {
        Rule rule;
        rule.id = id;
        rule.enabled = enabled;
        rule.allow = allow;
        rule.direction = static_cast<Direction>(direction);
        rule.protocol = static_cast<uint8_t>(protocol);
        // No column holds the group, so each loaded rule gets -1.
        rule.groupId = -1;
        // A rule with unreadable filter text is left out rather than loaded with an empty filter,
        // because an empty address filter matches every remote address. Its row stays in the table
        // and the remaining rules still load.
        if (!ParseAddressFilter(ips, rule.addresses)) {
            LOG4CPLUS_WARN(Log(), "Failed to parse address filter \"" << ips << "\". Rule #" << id << " skipped");
            continue;
        }
        if (!ParsePortFilter(ports, rule.ports)) {
            LOG4CPLUS_WARN(Log(), "Failed to parse port filter \"" << ports << "\". Rule #" << id << " skipped");
            continue;
        }
        rules.push_back(std::move(rule));
    }
}

// The values are bound in the order of the INSERT's column list, where protocol comes before
// direction, unlike in the table definition. The id already in rule is ignored.
int32_t CFwStorage::InsertRule(int32_t applicationId, const Rule& rule, int32_t position)
{
    *db_ << "INSERT INTO tblRules(idApp, enabled, allow, protocol, direction, ips, ports, orderby)"
            "\t\t\t\t\tVALUES(?,?,?,?,?,?,?,?)",
        use(applicationId), use(rule.enabled), use(rule.allow), use(static_cast<int>(rule.protocol)),
        use(static_cast<int>(rule.direction)), use(FormatAddressFilter(rule.addresses)),
        use(FormatPortFilter(rule.ports)), use(position);
    // Belongs to the row just inserted, because the mutex keeps other operations off this session
    // in between.
    return static_cast<int32_t>(db_->last_insert_rowid());
}

void CFwStorage::InsertRules(int32_t applicationId, std::vector<Rule>& rules)
{
    // Positions restart at 1 for each call and follow the vector: three rules are stored with
    // orderby 1, 2 and 3.
    int32_t position = 1;
    for (auto& rule : rules)
        rule.id = InsertRule(applicationId, rule, position++);
}

bool CFwStorage::AddApplication(Application& application)
{
    return Guarded("CFwStorage::AddApplication failed : ", [&] {
        // Ids go into copies first, so a failed add leaves the caller's application as it was.
        std::vector<Rule> rules = application.rules;
        sqlitepp::transaction txn(*db_);
        *db_ << "INSERT INTO tblApps(path, rulemode, icon, appName) VALUES(?,?,?,?)", use(application.path),
            use(static_cast<int>(application.mode)),
            use(sqlitepp::blob(application.icon.begin(), application.icon.end())), use(application.name);
        // Must be read before InsertRules, since each rule inserted changes the session's last row
        // id.
        const auto id = static_cast<int32_t>(db_->last_insert_rowid());
        InsertRules(id, rules);
        txn.commit();
        application.id = id;
        application.rules = std::move(rules);
        return true;
    });
}

// A null rules pointer leaves the stored rules alone, while an empty vector deletes them all. An
// unknown id updates no row and still gives true.
bool CFwStorage::ModifyApplication(int32_t applicationId, std::optional<ApplicationMode> mode, std::vector<Rule>* rules)
{
    return Guarded("CFwStorage::ModifyApplication failed : ", [&] {
        std::vector<Rule> written = rules ? *rules : std::vector<Rule>();
        sqlitepp::transaction txn(*db_);
        if (mode)
            *db_ << "UPDATE tblApps SET rulemode=? WHERE id=?", use(static_cast<int>(*mode)), use(applicationId);
        if (rules) {
            // The new rows go in before the old ones leave: a row id is one above the highest in
            // the table, so this way every new rule gets an id no rule had, even when the old
            // rules held the highest ids.
            InsertRules(applicationId, written);
            // Ids rise in insertion order, so the first new rule has the lowest new id. If the
            // table's highest id is 5 and the old rules are 4 and 5, two new rules get 6 and 7,
            // and deleting id<6 removes just the old ones. An empty list has no first id, so it
            // deletes by application alone.
            if (written.empty())
                *db_ << "DELETE FROM tblRules WHERE idApp=?", use(applicationId);
            else
                *db_ << "DELETE FROM tblRules WHERE idApp=? AND id<?", use(applicationId), use(written.front().id);
        }
        txn.commit();
        if (rules)
            *rules = std::move(written);
        return true;
    });
}

// The tables declare no foreign key, so the rules have to be deleted explicitly. Deleting an id
// that is not stored also returns true.
bool CFwStorage::DeleteApplication(int32_t applicationId)
{
    return Guarded("CFwStorage::DeleteApplication failed : ", [&] {
        sqlitepp::transaction txn(*db_);
        *db_ << "DELETE FROM tblApps WHERE id=:idApp", use(applicationId);
        *db_ << "DELETE FROM tblRules WHERE idApp=:idApp", use(applicationId);
        txn.commit();
        return true;
    });
}

bool CFwStorage::DeleteRule(int32_t ruleId)
{
    // A single statement is atomic in SQLite by itself, so no explicit transaction is opened. True
    // means the statement ran, not that a row with this id existed.
    return Guarded("CFwStorage::DeleteRule failed : ", [&] {
        *db_ << "DELETE FROM tblRules WHERE id=:idRule", use(ruleId);
        return true;
    });
}

bool CFwStorage::EnableRule(int32_t ruleId, bool enabled)
{
    return Guarded("CFwStorage::EnableRule failed : ", [&] {
        *db_ << "UPDATE tblRules SET enabled=? WHERE id=?", use(enabled), use(ruleId);
        return true;
    });
}

bool CFwStorage::SetSysGroupState(int32_t groupId, bool enabled, bool allow)
{
    return Guarded("CFwStorage::SetSysGroupState failed : ", [&] {
        *db_ << "INSERT OR REPLACE INTO tblSysGroupStates(id, enabled, allow) VALUES(?,?,?)", use(groupId),
            use(enabled), use(allow);
        return true;
    });
}

bool CFwStorage::LoadSysGroupStates(std::map<int32_t, SysGroupState>& states)
{
    return Guarded("CFwStorage::LoadSysGroupStates failed : ", [&] {
        // Cleared before reading, so after a failure the map holds the rows read so far and none
        // of its former content.
        states.clear();
        int id = 0;
        bool enabled = false, allow = false;
        sqlitepp::statement st(*db_);
        st << "SELECT id, enabled, allow FROM tblSysGroupStates", into(id), into(enabled), into(allow);
        while (st.exec())
            states[id] = SysGroupState {enabled, allow};
        return true;
    });
}

// path is UNIQUE, so a newer verdict replaces the earlier one and a program has at most one row,
// whatever its hash.
bool CFwStorage::AddToSignCache(const std::string& path, const std::string& hash, bool isSigned)
{
    return Guarded("CFwStorage::AddToSignCache failed : ", [&] {
        *db_ << "INSERT OR REPLACE INTO tblSignCache(path, hash, signed) VALUES(?,?,?)", use(path), use(hash),
            use(isSigned);
        return true;
    });
}

bool CFwStorage::LoadSignCache(std::map<std::string, SignCacheEntry>& cache)
{
    return Guarded("CFwStorage::LoadSignCache failed : ", [&] {
        cache.clear();
        std::string path, hash;
        bool isSigned = false;
        sqlitepp::statement st(*db_);
        st << "SELECT path, hash, signed FROM tblSignCache", into(path), into(hash), into(isSigned);
        while (st.exec())
            cache[path] = SignCacheEntry {hash, isSigned};
        return true;
    });
}

}  // namespace Firewall
