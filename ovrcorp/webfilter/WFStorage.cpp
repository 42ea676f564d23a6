#include "ovrcorp/webfilter/WFStorage.h"

#include <stdexcept>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "common/sqlitepp/sqlitepp.h"

namespace WebFilter {

namespace {

constexpr int kSchemaVersion = 1;

log4cplus::Logger Log() { return log4cplus::Logger::getInstance("webfilter"); }

}  // namespace

CWFStorage::CWFStorage(const std::string& path) : session_(std::make_shared<sqlitepp::session>())
{
    try {
        session_->open(path);
        int version = 0;
        *session_ << "PRAGMA user_version", sqlitepp::into(version);
        if (version >= kSchemaVersion)
            return;
        if (version == 0)
            LOG4CPLUS_INFO(Log(), "Creating internal structure");
        else
            LOG4CPLUS_INFO(Log(), "Updating storage to version " << kSchemaVersion);
        sqlitepp::transaction txn(*session_);
        *session_ << "DROP TABLE IF EXISTS tblDomains";
        *session_ << "CREATE TABLE tblDomains(id INTEGER PRIMARY KEY, domain TEXT, category INTEGER)";
        *session_ << "PRAGMA user_version=" << kSchemaVersion;
        txn.commit();
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(Log(), "CWFStorage::CWFStorage failed : " << e.what());
    }
}

CWFStorage::~CWFStorage() = default;

sqlitepp::session& CWFStorage::Session()
{
    if (!session_->is_open())
        throw std::runtime_error("the database is not open");
    return *session_;
}

bool CWFStorage::AddRule(WfRule& rule)
{
    try {
        sqlitepp::session& db = Session();
        db << "INSERT INTO tblDomains(domain, category) VALUES(?,?)", sqlitepp::use(rule.domain),
            sqlitepp::use(rule.category);
        rule.id = static_cast<int32_t>(db.last_insert_rowid());
        return true;
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(Log(), "CWFStorage::AddRule failed : " << e.what());
        return false;
    }
}

bool CWFStorage::DeleteRule(int32_t id)
{
    try {
        Session() << "DELETE FROM tblDomains WHERE id=?", sqlitepp::use(id);
        return true;
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(Log(), "CWFStorage::DeleteRule failed : " << e.what());
        return false;
    }
}

bool CWFStorage::GetRules(std::vector<WfRule>& rules)
{
    try {
        rules.clear();
        int id = 0;
        std::string domain;
        int category = 0;
        sqlitepp::statement st(Session());
        st << "SELECT id,domain,category FROM tblDomains", sqlitepp::into(id), sqlitepp::into(domain),
            sqlitepp::into(category);
        while (st.exec()) {
            if ((category != 1 && category != 2) || domain.empty() || id <= 0) {
                LOG4CPLUS_WARN(Log(), "CWFStorage::GetRules : Rule #" << id << " is invalid. Rule ignored.");
                continue;
            }
            rules.push_back(WfRule {id, domain, static_cast<Category>(category)});
        }
        return true;
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(Log(), "CWFStorage::GetRules failed : " << e.what());
        return false;
    }
}

bool CWFStorage::ModifyRule(const WfRule& rule)
{
    try {
        Session() << "UPDATE tblDomains SET domain=?, category=? WHERE id=?", sqlitepp::use(rule.domain),
            sqlitepp::use(rule.category), sqlitepp::use(rule.id);
        return true;
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(Log(), "CWFStorage::ModifyRule failed : " << e.what());
        return false;
    }
}

}  // namespace WebFilter
