#pragma once

// The firewall facade the rest of the core service holds: one forwarding operation per firewall
// request, and the change signals the event sender and the collections subscribe to. Every
// successful change of applications or rules rechecks the questions waiting for the user.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "ovrcorp/firewall/FwCore.h"
#include "ovrcorp/firewall/RuleModel.h"

namespace nfapi {
class NF_EventHandler;
}

namespace Firewall {

class CFirewallManager {
public:
    // databasePath: the firewall store; classifier: the verdict on a program added in automatic mode.
    CFirewallManager(const std::string& databasePath, ApplicationCheck classifier, FwCoreOptions options = {});
    ~CFirewallManager();
    CFirewallManager(const CFirewallManager&) = delete;
    CFirewallManager& operator=(const CFirewallManager&) = delete;

    nfapi::NF_EventHandler* GetNetEventHandler();
    // Returns the handler it replaces.
    nfapi::NF_EventHandler* SetNextEventHandler(nfapi::NF_EventHandler* next);

    void EnableFirewall(bool enable);
    bool IsFirewallEnabled() const;
    void SetFirewallMode(FirewallMode mode);
    FirewallMode GetFirewallMode() const;

    // The new application's id, or -1. Its name and icon are read from the file at path, or at
    // *readPath when given (an empty one reads nothing: the file name and no icon).
    int32_t AddApplication(const std::string& path, ApplicationMode mode, const std::vector<Rule>* rules = nullptr,
        const std::string* readPath = nullptr);
    bool ModifyApplication(int32_t applicationId, ApplicationMode mode, const std::vector<Rule>& rules);
    bool SetApplicationMode(int32_t applicationId, ApplicationMode mode);
    bool RemoveApplication(int32_t applicationId);
    void GetApplicationList(std::vector<int32_t>& ids, RuleGroup group) const;
    bool GetApplication(Application& application, RuleGroup group, int32_t applicationId, bool withRules) const;
    bool RemoveRule(int32_t applicationId, int32_t ruleId);
    bool EnableRule(RuleGroup group, int32_t applicationId, int32_t ruleId, bool enable);
    uint32_t GetRulesCount(RuleGroup group, int32_t applicationId) const;
    bool GetRuleByPos(Rule& rule, RuleGroup group, int32_t applicationId, uint32_t position) const;
    void GetSysGroups(std::vector<SysGroup>& groups) const;
    bool EnableSysGroup(int32_t groupId, bool enable);
    bool SetSysGroupMode(int32_t groupId, bool allow);

    // viewer: see CFwCore (none: every question).
    bool GetQueuedNotification(PendingNotification& notification, std::optional<uid_t> viewer = std::nullopt);
    ReplyResult ReplyNotification(
        uint32_t questionId, const UserReply& reply, std::optional<uid_t> viewer = std::nullopt);

    // Reads a system rules file and makes it the system list; false (lists kept) when it cannot
    // be read.
    bool LoadRulesFile(const std::string& path);

    CFwCore& Core() { return *core_; }

    boost::signals2::signal<void(int32_t applicationId, const Rule&)> RuleAdded;
    boost::signals2::signal<void(int32_t applicationId, int32_t ruleId)> RuleRemoved;
    boost::signals2::signal<void(RuleGroup, int32_t applicationId, const Rule&)> RuleUpdated;
    boost::signals2::signal<void(const Application&, bool automaticallyAdded)> ApplicationAdded;
    boost::signals2::signal<void(int32_t applicationId)> ApplicationRemoved;
    boost::signals2::signal<void(const Application&)> ApplicationUpdated;
    boost::signals2::signal<void(int32_t groupId, bool enabled, bool allow)> SysGroupUpdated;
    boost::signals2::signal<void(bool enabled)> FirewallEnabled;
    boost::signals2::signal<void()> RequestQueued;
    boost::signals2::signal<void(RuleGroup)> GroupReloaded;

private:
    bool Rechecked(bool done);

    std::unique_ptr<CFwCore> core_;
    std::vector<boost::signals2::scoped_connection> forwards_;
};

}  // namespace Firewall
