/*
 * Puts one object in front of the firewall core: calls go down to CFwCore and its rule manager,
 * and their signals come back up as signals of this class. Changes such as adding an application
 * or enabling a rule pass their result through Rechecked, which has the core test the waiting
 * questions against the new state. LoadRulesFile makes that call itself and raises GroupReloaded,
 * the one signal here that is not forwarded from below.
 */
#include "ovrcorp/firewall/FirewallManager.h"

#include "ovrcorp/firewall/FwNetEventHandler.h"
#include "ovrcorp/firewall/RulesFiles.h"

namespace Firewall {
namespace {

// Re-emits every emission of from on to.
template <typename Signature>
boost::signals2::connection Link(boost::signals2::signal<Signature>& from, boost::signals2::signal<Signature>& to)
{
    // The slot holds "to" by reference, so the connection must be cut before that signal is
    // destroyed. The constructor keeps each one in forwards_ as a scoped_connection for this
    // reason.
    return from.connect([&to](auto&&... args) { to(std::forward<decltype(args)>(args)...); });
}

}  // namespace

CFirewallManager::CFirewallManager(const std::string& databasePath, ApplicationCheck classifier, FwCoreOptions options)
    : core_(std::make_unique<CFwCore>(databasePath, std::move(classifier), std::move(options)))
{
    // The links start here, so a signal raised while core_ was being built does not reach this
    // object.
    auto& rules = core_->GetRuleManager();
    forwards_.emplace_back(Link(rules.RuleAdded, RuleAdded));
    forwards_.emplace_back(Link(rules.RuleRemoved, RuleRemoved));
    forwards_.emplace_back(Link(rules.RuleUpdated, RuleUpdated));
    forwards_.emplace_back(Link(rules.ApplicationAdded, ApplicationAdded));
    forwards_.emplace_back(Link(rules.ApplicationRemoved, ApplicationRemoved));
    forwards_.emplace_back(Link(rules.ApplicationUpdated, ApplicationUpdated));
    forwards_.emplace_back(Link(rules.SysGroupUpdated, SysGroupUpdated));
    forwards_.emplace_back(Link(core_->FirewallEnabled, FirewallEnabled));
    forwards_.emplace_back(Link(core_->RequestQueued, RequestQueued));
}

CFirewallManager::~CFirewallManager()
{
    // The core's worker runs until core_.reset() joins it, so the links are cut first and it stops
    // feeding this object's signals. An emission already under way still finds them alive, because
    // members outlive the destructor body.
    forwards_.clear();
    core_.reset();
}

bool CFirewallManager::Rechecked(bool done)
{
    // Runs after the rule manager has returned, so the questions are tested against the changed
    // rules; a failed change skips it.
    if (done)
        core_->RecheckPendingRequests();
    return done;
}

nfapi::NF_EventHandler* CFirewallManager::GetNetEventHandler() { return &core_->GetNetEventHandler(); }

nfapi::NF_EventHandler* CFirewallManager::SetNextEventHandler(nfapi::NF_EventHandler* next)
{
    return core_->GetNetEventHandler().SetNextEventHandler(next);
}

void CFirewallManager::EnableFirewall(bool enable) { core_->EnableFirewall(enable); }
bool CFirewallManager::IsFirewallEnabled() const { return core_->IsFirewallEnabled(); }
void CFirewallManager::SetFirewallMode(FirewallMode mode) { core_->SetFirewallMode(mode); }
FirewallMode CFirewallManager::GetFirewallMode() const { return core_->GetFirewallMode(); }

int32_t CFirewallManager::AddApplication(
    const std::string& path, ApplicationMode mode, const std::vector<Rule>* rules, const std::string* readPath)
{
    Application application;
    application.path = path;
    application.mode = mode;
    if (rules)
        application.rules = *rules;
    // path is what the list stores, content is the file that gets read. With an empty *readPath
    // the description call still receives path, but the icon is skipped.
    const std::string& content = readPath ? *readPath : path;
    ReadFileDescription(application.name, path, content);
    if (!content.empty())
        ReadFileIcon(application.icon, content, 32, 32);
    const int32_t id = core_->GetRuleManager().AddApplication(application, false, false);
    Rechecked(id > 0);
    return id;
}

bool CFirewallManager::ModifyApplication(int32_t applicationId, ApplicationMode mode, const std::vector<Rule>& rules)
{
    return Rechecked(core_->GetRuleManager().UpdateApplication(applicationId, mode, &rules));
}

bool CFirewallManager::SetApplicationMode(int32_t applicationId, ApplicationMode mode)
{
    // The null rule list sets this apart from ModifyApplication, which passes its rules even when
    // the vector is empty.
    return Rechecked(core_->GetRuleManager().UpdateApplication(applicationId, mode, nullptr));
}

bool CFirewallManager::RemoveApplication(int32_t applicationId)
{
    return core_->GetRuleManager().RemoveApplication(applicationId);
}

void CFirewallManager::GetApplicationList(std::vector<int32_t>& ids, RuleGroup group) const
{
    core_->GetRuleManager().GetApplicationList(ids, group);
}

bool CFirewallManager::GetApplication(
    Application& application, RuleGroup group, int32_t applicationId, bool withRules) const
{
    return core_->GetRuleManager().GetApplication(application, group, applicationId, withRules);
}

bool CFirewallManager::RemoveRule(int32_t applicationId, int32_t ruleId)
{
    return core_->GetRuleManager().RemoveRule(applicationId, ruleId);
}

bool CFirewallManager::EnableRule(RuleGroup group, int32_t applicationId, int32_t ruleId, bool enable)
{
    return Rechecked(core_->GetRuleManager().EnableRule(group, applicationId, ruleId, enable));
}

uint32_t CFirewallManager::GetRulesCount(RuleGroup group, int32_t applicationId) const
{
    return core_->GetRuleManager().GetRulesCount(group, applicationId);
}

bool CFirewallManager::GetRuleByPos(Rule& rule, RuleGroup group, int32_t applicationId, uint32_t position) const
{
    return core_->GetRuleManager().GetRuleByPos(rule, group, applicationId, position);
}

void CFirewallManager::GetSysGroups(std::vector<SysGroup>& groups) const
{
    core_->GetRuleManager().GetSysGroups(groups);
}

bool CFirewallManager::EnableSysGroup(int32_t groupId, bool enable)
{
    // Both settings of a group go through one call; nullopt stands for the one this request does
    // not name, here the allow mode.
    return core_->GetRuleManager().SetSysGroupState(groupId, enable, std::nullopt);
}

bool CFirewallManager::SetSysGroupMode(int32_t groupId, bool allow)
{
    return core_->GetRuleManager().SetSysGroupState(groupId, std::nullopt, allow);
}

bool CFirewallManager::GetQueuedNotification(PendingNotification& notification, std::optional<uid_t> viewer)
{
    return core_->GetQueuedNotification(notification, viewer);
}

ReplyResult CFirewallManager::ReplyNotification(
    uint32_t questionId, const UserReply& reply, std::optional<uid_t> viewer)
{
    return core_->ReplyNotification(questionId, reply, viewer);
}

bool CFirewallManager::LoadRulesFile(const std::string& path)
{
    // Filled as local maps first, so a file that cannot be read leaves the current lists alone.
    ApplicationMap applications;
    SysGroupMap groups;
    if (!ReadSysRulesFile(path, applications, groups))
        return false;
    core_->GetRuleManager().SetSystemLists(std::move(applications), std::move(groups));
    // The new lists must be in place before the waiting questions are tested against them, and
    // subscribers hear of the reload once both steps are done.
    core_->RecheckPendingRequests();
    GroupReloaded(RuleGroup::System);
    return true;
}

}  // namespace Firewall
