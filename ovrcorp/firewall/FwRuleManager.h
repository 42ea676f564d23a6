#pragma once

// Everything the firewall decides with, in memory: the system list and the user list of
// applications, the system groups and the records of the processes seen so far.
//
// Every change of the user list or of the groups is written to the firewall store first; when
// the store fails, memory is unchanged and no signal fires. Signals fire after both, on the
// caller's thread, with the write lock held: a subscriber must not call back into the changing
// operations.
//
// Locks: the write lock serialises the changing operations over their whole course; the data
// lock guards the maps and is held only around reads and writes of them, never across a store
// call or a signal. Order: write lock, then data lock.
//
// Paths compare exactly: a path in another letter case is another program.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "ovrcorp/firewall/ProcessIdentity.h"
#include "ovrcorp/firewall/RuleModel.h"
#include "ovrcorp/firewall/RulesFiles.h"

namespace Firewall {

class CFwStorage;

class CFwRuleManager {
public:
    // Where process images and start times come from; tests replace it.
    struct ProcessSource {
        std::function<std::optional<ProcessImage>(uint32_t processId)> image;
        std::function<std::optional<uint64_t>(uint32_t processId)> startTime;
        static ProcessSource Machine();
    };

    // Loads the user list from the store (with the global application 0).
    explicit CFwRuleManager(CFwStorage& store, ProcessSource processes = ProcessSource::Machine());
    CFwRuleManager(const CFwRuleManager&) = delete;
    CFwRuleManager& operator=(const CFwRuleManager&) = delete;

    boost::signals2::signal<void(int32_t applicationId, const Rule&)> RuleAdded;  // never fired here
    boost::signals2::signal<void(int32_t applicationId, int32_t ruleId)> RuleRemoved;
    boost::signals2::signal<void(RuleGroup, int32_t applicationId, const Rule&)> RuleUpdated;
    boost::signals2::signal<void(const Application&, bool automaticallyAdded)> ApplicationAdded;
    boost::signals2::signal<void(int32_t applicationId)> ApplicationRemoved;
    boost::signals2::signal<void(const Application&)> ApplicationUpdated;
    boost::signals2::signal<void(int32_t groupId, bool enabled, bool allow)> SysGroupUpdated;

    // The global user rules, the program's user application, the global system rules, the
    // program's system application: the first that decides gives the verdict. False: none did.
    bool CheckConnection(bool& verdict, const Connection& connection, const ProcessInfo& process) const;

    // The record held for the process; else a copy of the record of a live process with the same
    // image, stored under the new process; else null (the caller builds a record and adds it).
    // A process whose image cannot be read gets a stored record with an empty path.
    ProcessInfoPtr GetProcessInfo(uint32_t processId);
    // Links the record to the applications of its image and stores it, unless one is held for
    // the process already: that one is returned.
    ProcessInfoPtr AddProcessInfo(uint32_t processId, const ProcessInfoPtr& process);

    bool GetApplicationMode(ApplicationMode& mode, RuleGroup group, int32_t applicationId) const;
    void GetApplicationList(std::vector<int32_t>& ids, RuleGroup group) const;
    uint32_t GetRulesCount(RuleGroup group, int32_t applicationId) const;
    bool GetRuleByPos(Rule& rule, RuleGroup group, int32_t applicationId, uint32_t position) const;
    // Copies id, path, mode, name and icon; the rules only with withRules.
    bool GetApplication(Application& application, RuleGroup group, int32_t applicationId, bool withRules) const;
    void GetSysGroups(std::vector<SysGroup>& groups) const;

    // The user application's id, or -1 (empty path; path known and not updateExisting; store
    // failure). updateExisting: a known path takes the new mode, and with ByRules the new rules.
    int32_t AddApplication(const Application& application, bool updateExisting, bool automaticallyAdded);
    bool UpdateApplication(int32_t applicationId, std::optional<ApplicationMode> mode, const std::vector<Rule>* rules);
    bool RemoveApplication(int32_t applicationId);
    bool RemoveRule(int32_t applicationId, int32_t ruleId);
    // System rules are switched only through their groups: System fails.
    bool EnableRule(RuleGroup group, int32_t applicationId, int32_t ruleId, bool enable);
    bool SetSysGroupState(int32_t groupId, std::optional<bool> enabled, std::optional<bool> allow);
    // The system list and groups of a rules file; groups with a saved state take it, and so do
    // their rules; "%NAME%" in paths is expanded from the environment.
    void SetSystemLists(ApplicationMap applications, SysGroupMap groups);

private:
    struct PortListLess {
        bool operator()(const PortFilter& a, const PortFilter& b) const;
    };
    struct AddressListLess {
        bool operator()(const AddressFilter& a, const AddressFilter& b) const;
    };

    ApplicationMap& List(RuleGroup group) { return group == RuleGroup::System ? system_ : user_; }
    const ApplicationMap& List(RuleGroup group) const { return group == RuleGroup::System ? system_ : user_; }
    const Application* Find(RuleGroup group, int32_t applicationId, const char* operation) const;
    const Application* FindUserByPath(const std::string& path) const;
    static int32_t FindIdByPath(const ApplicationMap& list, const std::string& path);
    bool HeldAndAlive(uint32_t processId) const;
    void ShareLists(std::vector<Rule>& rules);
    // Replaces each record whose user application id is applicationId by a re-linked copy.
    void RelinkUser(int32_t applicationId);
    void RelinkSystem();

    CFwStorage& store_;
    const ProcessSource processes_;
    ApplicationMap system_;
    ApplicationMap user_;
    std::map<uint32_t, ProcessInfoPtr> processRecords_;
    SysGroupMap groups_;
    std::set<PortFilter, PortListLess> portLists_;
    std::set<AddressFilter, AddressListLess> addressLists_;
    mutable std::shared_mutex dataLock_;  // shared by the connection checks
    std::mutex writeLock_;
};

}  // namespace Firewall
