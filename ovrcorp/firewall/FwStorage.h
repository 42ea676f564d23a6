#pragma once

// The firewall's persistent state in one SQLite file ("FirewallDB.db"): the user list of
// applications with their rules, the user's states of the system groups, and the cache of
// verified program signatures. The system list is never stored.
//
// Every operation that reports by result catches every database error, logs one ERROR line and
// returns false. Changes of an application run in one transaction, so an application is added,
// changed or deleted with all its rules or not at all. Every value reaches SQL as a bound
// parameter.
//
// One mutex serialises the operations: the rule manager and the signature cache call in under
// different locks of their own, and a statement of one must never run inside the other's
// transaction.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ovrcorp/firewall/RuleModel.h"

namespace sqlitepp {
class session;
}

namespace Firewall {

struct SysGroupState {
    bool enabled = false;
    bool allow = false;

    bool operator==(const SysGroupState&) const = default;
};

struct SignCacheEntry {
    std::string hash;  // the file's hash text
    bool isSigned = false;

    bool operator==(const SignCacheEntry&) const = default;
};

class CFwStorage {
public:
    static constexpr int kSchemaVersion = 6;
    static constexpr const char* kFileName = "FirewallDB.db";

    // Opens (or creates) the file; an older structure is dropped with its rows. A failure is
    // logged and leaves a store whose every operation fails.
    explicit CFwStorage(const std::string& databasePath);
    ~CFwStorage();
    CFwStorage(const CFwStorage&) = delete;
    CFwStorage& operator=(const CFwStorage&) = delete;

    // Every stored application with its rules, and the global application 0 with the rules
    // stored under id 0. The list is cleared first; a failure leaves what was read so far.
    bool Load(std::map<int32_t, Application>& applications);
    // Writes the application and its rules; their new ids go into the application and its rules.
    bool AddApplication(Application& application);
    // With a mode, sets it; with rules, replaces every rule of the application by these, whose
    // new ids are written back into the vector. Both or nothing.
    bool ModifyApplication(int32_t applicationId, std::optional<ApplicationMode> mode, std::vector<Rule>* rules);
    bool DeleteApplication(int32_t applicationId);
    bool DeleteRule(int32_t ruleId);
    bool EnableRule(int32_t ruleId, bool enabled);
    bool SetSysGroupState(int32_t groupId, bool enabled, bool allow);
    bool LoadSysGroupStates(std::map<int32_t, SysGroupState>& states);
    bool AddToSignCache(const std::string& path, const std::string& hash, bool isSigned);
    bool LoadSignCache(std::map<std::string, SignCacheEntry>& cache);

private:
    // Runs body under the lock; a database error is logged after the failure text and gives false.
    template <typename Body>
    bool Guarded(const char* failure, Body&& body);
    int GetVersion();
    void CreateStructure();
    void LoadApplications(std::map<int32_t, Application>& applications);
    void LoadRules(std::vector<Rule>& rules, int32_t applicationId);
    void InsertRules(int32_t applicationId, std::vector<Rule>& rules);
    int32_t InsertRule(int32_t applicationId, const Rule& rule, int32_t position);

    std::mutex lock_;
    std::shared_ptr<sqlitepp::session> db_;
};

}  // namespace Firewall
