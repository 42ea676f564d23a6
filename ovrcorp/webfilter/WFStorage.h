#pragma once

// The store of the user's web rules: "WebFilter.db", table tblDomains (id, domain, category),
// schema version 1 in the database's user version. Every operation catches the database's
// failures, logs one ERROR line on "webfilter" and answers false.

#include <memory>
#include <string>
#include <vector>

#include "ovrcorp/webfilter/WebFilter.h"

namespace sqlitepp {
class session;
}

namespace WebFilter {

class CWFStorage {
public:
    // Opens (or creates) the file; a file below version 1 is built anew, dropping an older table.
    explicit CWFStorage(const std::string& path);
    ~CWFStorage();

    // Sets rule.id to the new row's id. An empty domain is stored as NULL.
    bool AddRule(WfRule& rule);
    bool DeleteRule(int32_t id);
    // Every valid row (category 1 or 2, a domain, an id above 0), in the order of the table; an
    // invalid row is logged at WARN and skipped.
    bool GetRules(std::vector<WfRule>& rules);
    bool ModifyRule(const WfRule& rule);

private:
    sqlitepp::session& Session();

    std::shared_ptr<sqlitepp::session> session_;
};

}  // namespace WebFilter
