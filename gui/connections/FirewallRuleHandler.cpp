/*
 * Keeps maps of application, system-group and web-rule records in step with the firewall service
 * and tells the views about each change by signals. Data comes in two ways: the reload methods
 * clear a map and refill it by calls to the service, and the event methods patch single records,
 * both under mutex_. Requests that change settings go out through Service() or core_ and leave the
 * maps alone, so their effect shows here once the matching event arrives. Alerts run as posted
 * tasks that do not hold the lock while the presenter waits. The event handler at the end forwards
 * the service's events to the model.
 */
#include "gui/connections/FirewallRuleHandler.h"

#include <charconv>
#include <utility>

namespace KorvelAV::Gui {

namespace {

// Guards installedResources alone. It is taken while a model's mutex_ may be held, so nothing done
// under it may call back into the model.
std::mutex resourcesMutex;
std::shared_ptr<const FirewallResources> installedResources;

// The pointer is returned by value, so a caller finishes with the set it got even if another is
// installed meanwhile, and the virtual calls on it run outside resourcesMutex.
std::shared_ptr<const FirewallResources> Resources()
{
    std::lock_guard lock(resourcesMutex);
    // Built on first use, and again after null has been installed.
    if (!installedResources)
        installedResources = std::make_shared<FirewallResources>();
    return installedResources;
}

}  // namespace

// The default decodes nothing; the null answer makes LoadIcon fall back to the built-in
// application icon.
std::shared_ptr<const FirewallIcon> FirewallResources::DecodeIcon(const std::string&) const { return nullptr; }

std::shared_ptr<const FirewallIcon> FirewallResources::BuiltInIcon(int resourceId) const
{
    return std::make_shared<FirewallIcon>(resourceId);
}

std::string FirewallResources::Text(int id) const
{
    switch (id) {
    case kGlobalRulesNameText:
        return "Global rules";
    case kGlobalRulesPathText:
        return "All applications";
    default:
        return {};
    }
}

// Records that exist already keep the icon they loaded until LoadIcon runs on them again, while
// the global-rules texts are asked for at each call and so change at once.
void SetFirewallResources(std::shared_ptr<const FirewallResources> resources)
{
    std::lock_guard lock(resourcesMutex);
    installedResources = std::move(resources);
}

// ---------------------------------------------------------------------------

CFirewallSettings::CFirewallSettings(const FwApplication& info, bool isSystemGroup)
    : FwApplication(info), isSystem(isSystemGroup)
{
    // Needs id, icon and isSystem, which the initializers have set by now.
    LoadIcon();
}

std::string CFirewallSettings::GetDisplayName() const
{
    return id != 0 ? friendlyName : Resources()->Text(kGlobalRulesNameText);
}

std::string CFirewallSettings::GetPath() const { return id != 0 ? path : Resources()->Text(kGlobalRulesPathText); }

void CFirewallSettings::SetMode(int newMode)
{
    // A value out of range leaves the mode as it was: 4 is taken, 0 and 5 are ignored.
    if (newMode >= 1 && newMode <= 4)
        mode = static_cast<FwApplicationMode>(newMode);
}

// Walks the whole list, so the last of several rules with one id wins; null when there is none.
// The pointer goes into the list and stays good until that rule is removed, since std::list does
// not move its elements.
FwRule* CFirewallSettings::FindRule(int ruleId)
{
    FwRule* found = nullptr;
    for (FwRule& rule : rules)
        if (rule.id == ruleId)
            found = &rule;
    return found;
}

void CFirewallSettings::SetRule(int ruleId, const FwRule& rule)
{
    // A held rule is replaced in place and keeps its position, a new one goes to the end: with ids
    // 5, 7, 9, setting 7 keeps that order and setting 8 gives 5, 7, 9, 8. The callers here pass
    // rule.id as ruleId; another value would change the id of the held rule.
    if (FwRule* held = FindRule(ruleId))
        *held = rule;
    else
        rules.push_back(rule);
}

void CFirewallSettings::RemoveRule(int ruleId)
{
    // By id alone: a rule id says nothing about how many rules the record holds.
    const FwRule* found = FindRule(ruleId);
    if (!found)
        return;
    // A copy, because remove_if destroys elements while it compares, and a reference into the list
    // would dangle once its own element is gone.
    const FwRule target = *found;
    // The rule is found by id but removed by equality of the whole rule.
    rules.remove_if([&](const FwRule& rule) { return rule == target; });
}

// Takes over name, path, mode and icon for the same id; the rules and the enabled flag stay as
// they are, since they reach the record by other methods.
void CFirewallSettings::Assign(const FwApplication& info)
{
    if (info.id != id)
        return;
    friendlyName = info.friendlyName;
    path = info.path;
    mode = info.mode;
    // The icon is decoded again only when its bytes differ.
    if (info.icon != icon) {
        icon = info.icon;
        LoadIcon();
    }
}

void CFirewallSettings::LoadIcon()
{
    // Dropped first, so a system group ends with no icon at all and no early return leaves an old
    // one behind.
    hIcon.reset();
    if (isSystem)
        return;
    const auto resources = Resources();
    if (id == 0) {
        hIcon = resources->BuiltInIcon(kGlobalRulesIcon);
        return;
    }
    hIcon = resources->DecodeIcon(icon);
    if (!hIcon)
        hIcon = resources->BuiltInIcon(kDefaultApplicationIcon);
}

// ---------------------------------------------------------------------------

CFirewallRuleHandler::CFirewallRuleHandler(
    FirewallCoreSettings& core, PostTaskFunction postTask, FirewallAlertPresenter& presenter)
    : core_(core), postTask_(std::move(postTask)), presenter_(presenter)
{ }

// The maps are emptied without their clearing signals, so views get no notice from here.
CFirewallRuleHandler::~CFirewallRuleHandler()
{
    std::lock_guard lock(mutex_);
    sysGroups_.clear();
    applications_.clear();
    webRules_.clear();
}

void CFirewallRuleHandler::AttachService(FireWallRpcIf& service, std::function<bool()> connected)
{
    std::lock_guard lock(mutex_);
    // The address is kept, not a copy, so the service has to live as long as this model calls it.
    // Pointer and connection check change under one lock, so no call sees one without the other.
    service_ = &service;
    connected_ = std::move(connected);
}

// The lock covers only the reading of the pointer. A caller that does not hold mutex_ itself makes
// its call to the service unlocked, which ProcessQueuedNotification relies on.
FireWallRpcIf& CFirewallRuleHandler::Service()
{
    std::lock_guard lock(mutex_);
    return *service_;
}

bool CFirewallRuleHandler::ServiceConnected()
{
    std::lock_guard lock(mutex_);
    // An empty function, as before AttachService, counts as not connected.
    return connected_ && connected_();
}

// --- events ----------------------------------------------------------------

void CFirewallRuleHandler::RuleAdded(int appId, const FwRule& rule)
{
    std::lock_guard lock(mutex_);
    // An event for an application not held is dropped without a signal, so views never hear of a
    // rule whose application they do not have.
    if (CFirewallSettings* application = FindApplication(appId)) {
        application->SetRule(rule.id, rule);
        ruleAdded(appId, rule);
    }
}

void CFirewallRuleHandler::RuleRemoved(int appId, int ruleId)
{
    std::lock_guard lock(mutex_);
    if (CFirewallSettings* application = FindApplication(appId)) {
        application->RemoveRule(ruleId);
        ruleRemoved(appId, ruleId);
    }
}

void CFirewallRuleHandler::RuleUpdated(int group, int appId, const FwRule& rule)
{
    std::lock_guard lock(mutex_);
    // Applications and system groups live in separate maps, so the same number may stand in both;
    // the group decides which one is meant.
    if (group != FW_GROUP_SYSTEM) {
        if (CFirewallSettings* record = FindApplication(appId)) {
            record->SetRule(rule.id, rule);
            ruleUpdated(record, rule);
        }
    } else if (CFirewallSettings* record = FindSysGroup(appId)) {
        record->SetRule(rule.id, rule);
        sysGroupRuleUpdated(record, rule);
    }
}

void CFirewallRuleHandler::ApplicationAdded(const FwApplication& info, bool autoadded)
{
    std::lock_guard lock(mutex_);
    // A repeated id is ignored: replacing the record would leave the views with a pointer to a
    // destroyed object.
    if (info.id < 0 || applications_.count(info.id) != 0)
        return;
    auto& record = applications_[info.id];
    record = std::make_unique<CFirewallSettings>(info, false);
    // The record is in the map before the signal, so a slot can already find it by id.
    applicationAdded(record.get());
    if (autoadded && postTask_) {
        const int id = info.id;
        // The task carries the id, not the pointer, because the record may be removed before it
        // runs. Posting also keeps the modal alert off this thread, which holds the lock.
        postTask_([this, id] { ShowAutoAddedAlert(id); });
    }
}

void CFirewallRuleHandler::ApplicationRemoved(int appId)
{
    std::lock_guard lock(mutex_);
    auto found = applications_.find(appId);
    if (found == applications_.end())
        return;
    applicationRemoved(appId);  // while the record still exists
    applications_.erase(found);
}

void CFirewallRuleHandler::ApplicationUpdated(const FwApplication& info)
{
    std::lock_guard lock(mutex_);
    if (CFirewallSettings* record = FindApplication(info.id)) {
        record->Assign(info);
        applicationUpdated(record);
    }
}

void CFirewallRuleHandler::GroupReloaded(int group)
{
    if (group != FW_GROUP_SYSTEM)
        ReloadApplications();
    else
        ReloadSysGroups();
}

void CFirewallRuleHandler::FirewallEnabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    // A repeated value gives no signal, unlike ReadFirewallEnabled, which signals each time.
    if (enabled == firewallEnabled_)
        return;
    firewallEnabled_ = enabled;
    firewallEnabledChanged(enabled);
}

void CFirewallRuleHandler::FirewallModeChanged(int mode)
{
    std::lock_guard lock(mutex_);
    if (mode == firewallMode_)
        return;
    firewallMode_ = mode;
    firewallModeChanged(mode);
}

void CFirewallRuleHandler::SysGroupUpdated(int id, bool enabled, bool allow)
{
    std::lock_guard lock(mutex_);
    if (CFirewallSettings* record = FindSysGroup(id)) {
        record->SetEnabled(enabled);
        // The event knows two states only, so they are mapped to two of the application modes.
        record->SetMode(allow ? FW_APP_ALLOW_ALL : FW_APP_BLOCK_ALL);
        sysGroupUpdated(record);
    }
}

void CFirewallRuleHandler::WfRuleAdded(const WfRule& rule)
{
    std::lock_guard lock(mutex_);
    if (webRules_.count(rule.id) != 0)
        return;
    auto& copy = webRules_[rule.id];
    copy = std::make_unique<WfRule>(rule);
    webRuleAdded(copy.get());
}

void CFirewallRuleHandler::WfRuleDeleted(int ruleId)
{
    std::lock_guard lock(mutex_);
    auto found = webRules_.find(ruleId);
    if (found == webRules_.end())
        return;
    // Signalled before the erase, so a slot can still look the rule up and let go of its pointer.
    webRuleDeleted(ruleId);
    webRules_.erase(found);
}

void CFirewallRuleHandler::WfRuleUpdated(const WfRule& rule)
{
    std::lock_guard lock(mutex_);
    if (WfRule* held = FindWebRule(rule.id)) {
        // The held object is changed in place, so the pointer given out with webRuleAdded stays
        // valid.
        held->category = rule.category;
        held->domain = rule.domain;
        webRuleUpdated(held);
    }
}

// --- reading ---------------------------------------------------------------

void CFirewallRuleHandler::ReadAll()
{
    // Held over the whole read; the methods below lock again, which the recursive mutex allows.
    // Events from other threads wait and then patch a complete picture.
    std::lock_guard lock(mutex_);
    ReadFirewallEnabled();
    ReloadSysGroups();
    ReloadApplications();
    ReloadWebRules();
    ReadFirewallMode();
    // Posted last, and the task's look-ups wait for the lock, so a question is not preceded by a
    // half-read picture.
    PostQueuedNotification();
}

// Builds records from the service without touching the maps or firing signals; the reload methods
// insert them afterwards.
void CFirewallRuleHandler::FetchRecords(std::vector<std::unique_ptr<CFirewallSettings>>& out, int group)
{
    std::lock_guard lock(mutex_);
    FireWallRpcIf& service = Service();
    if (group == FW_GROUP_USER) {
        std::vector<int32_t> ids;
        service.GetApplicationList(ids, FW_GROUP_USER, true);
        for (int32_t id : ids) {
            FwApplication info;
            service.GetApplication(info, FW_GROUP_USER, id);
            auto record = std::make_unique<CFirewallSettings>(info, false);
            const int32_t count = service.GetRulesCount(FW_GROUP_USER, id);
            // Rules are read by position, 0 to count - 1. A rule id that comes twice is merged by
            // SetRule, the later answer replacing the earlier.
            for (int32_t pos = 0; pos < count; ++pos) {
                FwRule rule;
                service.GetRuleByPos(rule, FW_GROUP_USER, id, pos);
                record->SetRule(rule.id, rule);
            }
            out.push_back(std::move(record));
        }
        return;
    }
    std::vector<FwSysGroup> groups;
    service.GetSysGroups(groups);
    for (const FwSysGroup& g : groups) {
        // A system group arrives as its own type and is put into the common record with id and
        // mode alone; no rules are fetched for it here.
        FwApplication info;
        info.id = g.id;
        info.mode = g.allow ? FW_APP_ALLOW_ALL : FW_APP_BLOCK_ALL;
        auto record = std::make_unique<CFirewallSettings>(info, true);
        record->SetEnabled(g.isEnabled);
        out.push_back(std::move(record));
    }
}

namespace {

// Moves the records in, in list order. A repeated id keeps the first record: the later one's
// signal never went out, so no view holds it.
template <class Signal>
void InsertRecords(std::map<int, std::unique_ptr<CFirewallSettings>>& map,
    std::vector<std::unique_ptr<CFirewallSettings>>& records, Signal& added)
{
    for (auto& record : records) {
        // Copied out before the record is moved from.
        const int id = record->id;
        // try_emplace leaves its argument unmoved when the id is taken, so a duplicate stays in
        // the caller's vector and is freed with it.
        auto [slot, inserted] = map.try_emplace(id, std::move(record));
        if (inserted)
            added(slot->second.get());
    }
}

}  // namespace

void CFirewallRuleHandler::ReloadApplications()
{
    std::lock_guard lock(mutex_);
    // The signal comes before the clear, because views must drop their pointers while the records
    // still exist.
    applicationsCleared();
    applications_.clear();
    std::vector<std::unique_ptr<CFirewallSettings>> records;
    FetchRecords(records, FW_GROUP_USER);
    InsertRecords(applications_, records, applicationAdded);
}

void CFirewallRuleHandler::ReloadSysGroups()
{
    std::lock_guard lock(mutex_);
    sysGroupsCleared();
    sysGroups_.clear();
    std::vector<std::unique_ptr<CFirewallSettings>> records;
    FetchRecords(records, FW_GROUP_SYSTEM);
    InsertRecords(sysGroups_, records, sysGroupAdded);
}

void CFirewallRuleHandler::ReloadWebRules()
{
    std::lock_guard lock(mutex_);
    webRulesCleared();
    webRules_.clear();
    FireWallRpcIf& service = Service();
    const int32_t count = service.WfGetRulesCount();
    for (int32_t index = 0; index < count; ++index) {
        WfRule rule;
        // A marker to tell whether the call filled the rule in: if the id is still -1 the position
        // gave nothing and is skipped, while the remaining ones are still read.
        rule.id = -1;
        service.WfGetRule(rule, index);
        if (rule.id == -1)
            continue;
        auto [slot, inserted] = webRules_.try_emplace(rule.id, std::make_unique<WfRule>(rule));
        if (inserted)
            webRuleAdded(slot->second.get());
    }
}

void CFirewallRuleHandler::ReadFirewallEnabled()
{
    std::lock_guard lock(mutex_);
    // Any answer other than ON counts as off.
    firewallEnabled_ = core_.GetFeatureStatus(FEATURE_FIREWALL) == FEATURE_STATUS_ON;
    firewallEnabledChanged(firewallEnabled_);
}

void CFirewallRuleHandler::ReadFirewallMode()
{
    std::lock_guard lock(mutex_);
    const std::string text = core_.GetOption(FirewallMode);
    std::int64_t value = 0;
    // The whole text has to be a number: "2" is taken, while "2x" stops before the end and is
    // refused, as is " 2", since from_chars skips no blanks.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An empty or non-numeric answer (no connection) keeps the mode held.
    if (!text.empty() && error == std::errc() && end == text.data() + text.size())
        firewallMode_ = static_cast<int32_t>(value);
    // Sent even when the mode is unchanged, so views that have just connected get a value to show.
    firewallModeChanged(firewallMode_);
}

void CFirewallRuleHandler::PostQueuedNotification()
{
    if (postTask_)
        postTask_([this] { ProcessQueuedNotification(); });
}

bool CFirewallRuleHandler::ProcessQueuedNotification()
{
    // The alert waits for the user: no lock is held meanwhile, so events go on.
    FwNotification notification;
    // Still -1 after the call means that no question is queued.
    notification.id = -1;
    Service().GetQueuedNotification(notification);
    if (notification.id == -1)
        return false;
    FwResponse response;
    response.mode = presenter_.AlertFirewall(notification);
    Service().ReplyNotification(notification.id, response);
    // One question per task, with the next queued behind work already waiting. Two questions take
    // three tasks: two answer, and the third finds -1 and ends the chain.
    PostQueuedNotification();
    return true;
}

void CFirewallRuleHandler::ShowAutoAddedAlert(int appId)
{
    // The global-rules entry, id 0, gets no notice, nor does a negative id.
    if (appId <= 0)
        return;
    std::unique_ptr<CFirewallSettings> copy;
    {
        std::lock_guard lock(mutex_);
        if (const CFirewallSettings* record = FindApplication(appId))
            copy = std::make_unique<CFirewallSettings>(*record);
    }
    // Shown from a copy, without the lock: the record may go while the user reads.
    if (copy)
        presenter_.AlertFirewallRule(*copy);
}

// --- look-ups --------------------------------------------------------------

CFirewallSettings* CFirewallRuleHandler::FindApplication(int id)
{
    std::lock_guard lock(mutex_);
    if (id < 0)
        return nullptr;
    auto found = applications_.find(id);
    // The map keeps ownership. The lock ends with this call, so a caller that goes on to use the
    // pointer needs to hold mutex_ itself, as the methods here do.
    return found == applications_.end() ? nullptr : found->second.get();
}

CFirewallSettings* CFirewallRuleHandler::FindSysGroup(int id)
{
    std::lock_guard lock(mutex_);
    auto found = sysGroups_.find(id);
    return found == sysGroups_.end() ? nullptr : found->second.get();
}

WfRule* CFirewallRuleHandler::FindWebRule(int id)
{
    std::lock_guard lock(mutex_);
    auto found = webRules_.find(id);
    return found == webRules_.end() ? nullptr : found->second.get();
}

bool CFirewallRuleHandler::IsFirewallEnabled() const
{
    std::lock_guard lock(mutex_);
    return firewallEnabled_;
}

int CFirewallRuleHandler::GetFirewallMode() const
{
    std::lock_guard lock(mutex_);
    return firewallMode_;
}

void CFirewallRuleHandler::ForEachApplication(const std::function<void(CFirewallSettings&)>& visit)
{
    std::lock_guard lock(mutex_);
    // The visitor may call the model, as the lock is recursive, but must not add or remove
    // applications: erasing the current record would break this loop.
    for (auto& [id, record] : applications_)
        visit(*record);
}

std::size_t CFirewallRuleHandler::ApplicationCount() const
{
    std::lock_guard lock(mutex_);
    return applications_.size();
}

// --- operations of the views -----------------------------------------------

void CFirewallRuleHandler::SetFirewallMode(int mode) { core_.SetOption(KorvelAV::FirewallMode, std::to_string(mode)); }

bool CFirewallRuleHandler::EnableSysGroup(CFirewallSettings* group, bool enable)
{
    std::lock_guard lock(mutex_);
    // Nothing to change counts as success: true here means no connection trouble, not that the
    // service was called.
    if (!group || !FindSysGroup(group->id))
        return true;
    // The connection is checked on both sides of the call, since the call itself returns no
    // result; if it is down at either moment the answer is false.
    const bool before = ServiceConnected();
    Service().EnableSysGroup(group->id, enable);
    return before && ServiceConnected();
}

bool CFirewallRuleHandler::SetApplicationMode(CFirewallSettings* record, int mode)
{
    std::lock_guard lock(mutex_);
    // The global-rules entry has no mode to set, so it is passed over like a null record.
    if (!record || (!record->IsSystem() && record->id == 0))
        return true;
    const bool before = ServiceConnected();
    if (record->IsSystem())
        Service().SetSysGroupMode(record->id, mode == FW_APP_ALLOW_ALL);
    else
        Service().SetApplicationMode(record->id, static_cast<FwApplicationMode>(mode));
    return before && ServiceConnected();
}

bool CFirewallRuleHandler::EnableSysGroup(int groupId, bool enable)
{
    std::lock_guard lock(mutex_);
    // A null from the look-up is handled by the overload, which then answers true. Holding the
    // lock across both keeps the record from going in between.
    return EnableSysGroup(FindSysGroup(groupId), enable);
}

bool CFirewallRuleHandler::SetApplicationMode(int appId, int mode)
{
    std::lock_guard lock(mutex_);
    return SetApplicationMode(FindApplication(appId), mode);
}

bool CFirewallRuleHandler::SetSysGroupMode(int groupId, int mode)
{
    std::lock_guard lock(mutex_);
    return SetApplicationMode(FindSysGroup(groupId), mode);
}

void CFirewallRuleHandler::RemoveApplication(int appId)
{
    std::lock_guard lock(mutex_);
    // The global-rules entry cannot be removed. The record itself stays until ApplicationRemoved
    // arrives.
    if (appId != 0 && FindApplication(appId))
        Service().RemoveApplication(appId);
}

bool CFirewallRuleHandler::AddApplication(CFirewallSettings* record, const std::list<FwRule>& rules)
{
    std::lock_guard lock(mutex_);
    if (!record || record->GetPath().empty() || record->GetDisplayName().empty())
        return false;
    const std::vector<FwRule> customRules(rules.begin(), rules.end());
    // Without rules of its own a new application is allowed everything; with at least one, the
    // rules decide.
    const FwApplicationMode mode = rules.empty() ? FW_APP_ALLOW_ALL : FW_APP_BY_RULES;
    // A negative answer means the application was not added.
    return Service().AddApplication(record->GetPath(), mode, customRules) >= 0;
}

bool CFirewallRuleHandler::ModifyApplication(CFirewallSettings* record)
{
    std::lock_guard lock(mutex_);
    if (!record)
        return false;
    // The record's whole rule list is sent along with its mode, so it should be complete before
    // this call.
    const std::vector<FwRule> rules(record->rules.begin(), record->rules.end());
    const bool before = ServiceConnected();
    Service().ModifyApplication(record->id, record->mode, rules);
    return before && ServiceConnected();
}

bool CFirewallRuleHandler::AddWebRule(const WfRule& rule)
{
    std::lock_guard lock(mutex_);
    return Service().WfAddRule(rule.category, rule.domain) != -1;
}

bool CFirewallRuleHandler::ModifyWebRule(const WfRule& rule)
{
    std::lock_guard lock(mutex_);
    if (!FindWebRule(rule.id))
        return false;
    Service().WfModifyRule(rule);
    // Says that the rule was known and the request made, not that the service accepted it.
    return true;
}

void CFirewallRuleHandler::DeleteWebRule(const WfRule& rule)
{
    std::lock_guard lock(mutex_);
    if (FindWebRule(rule.id))
        Service().WfDeleteRule(rule.id);
}

// Adds the service's rules to the record by position and returns how many answers were read. Rules
// already in the record are not cleared first, and one with the same id is replaced.
int CFirewallRuleHandler::LoadRules(CFirewallSettings* record)
{
    std::lock_guard lock(mutex_);
    if (!record)
        return 0;
    int count = 0;
    for (int32_t pos = 0;; ++pos) {
        FwRule rule;
        // A call that leaves the rule untouched therefore ends the loop.
        rule.id = -1;
        Service().GetRuleByPos(rule, FW_GROUP_USER, record->id, pos);
        // Any negative id ends the list, so an odd answer cannot keep the loop going.
        if (rule.id < 0)
            break;
        record->SetRule(rule.id, rule);
        ++count;
    }
    return count;
}

bool CFirewallRuleHandler::ReadApplicationInfo(const std::string& path, CFirewallSettings* record)
{
    std::lock_guard lock(mutex_);
    if (!record)
        return false;
    std::string description;
    Service().ReadAppDescription(description, path);
    // Set even when empty, so a failed read clears an earlier name, while path and icon are left
    // alone.
    record->friendlyName = description;
    if (description.empty())
        return false;
    record->path = path;
    std::string icon;
    Service().ReadAppIcon(icon, path);
    // Only the bytes are stored; hIcon follows when LoadIcon is run.
    record->icon = icon;
    return true;
}

// ---------------------------------------------------------------------------

void CFirewallEventHandler::RuleAdded(FwGroup, int32_t appId, const FwRule& rule) { model_.RuleAdded(appId, rule); }
void CFirewallEventHandler::RuleRemoved(FwGroup, int32_t appId, int32_t ruleId) { model_.RuleRemoved(appId, ruleId); }
// The group goes along because the model picks the map by it.
void CFirewallEventHandler::RuleUpdated(FwGroup group, int32_t appId, const FwRule& rule)
{
    model_.RuleUpdated(group, appId, rule);
}
void CFirewallEventHandler::ApplicationAdded(FwGroup, const FwApplication& appInfo, bool autoadded)
{
    model_.ApplicationAdded(appInfo, autoadded);
}
void CFirewallEventHandler::ApplicationRemoved(FwGroup, int32_t appId) { model_.ApplicationRemoved(appId); }
void CFirewallEventHandler::ApplicationUpdated(FwGroup, const FwApplication& appInfo)
{
    model_.ApplicationUpdated(appInfo);
}
void CFirewallEventHandler::GroupReloaded(FwGroup group) { model_.GroupReloaded(group); }
// Only a task is posted, so the callback thread does not wait for the user's answer.
void CFirewallEventHandler::NotificationQueued() { model_.PostQueuedNotification(); }
void CFirewallEventHandler::FirewallEnabled(bool enabled) { model_.FirewallEnabled(enabled); }
void CFirewallEventHandler::FirewallModeChanged(FwMode mode) { model_.FirewallModeChanged(mode); }
void CFirewallEventHandler::SysGroupUpdated(int32_t sysGroupId, bool enabled, bool allow)
{
    model_.SysGroupUpdated(sysGroupId, enabled, allow);
}
void CFirewallEventHandler::WfRuleAdded(const WfRule& rule) { model_.WfRuleAdded(rule); }
void CFirewallEventHandler::WfRuleDeleted(int32_t id) { model_.WfRuleDeleted(id); }
void CFirewallEventHandler::WfRuleUpdated(const WfRule& rule) { model_.WfRuleUpdated(rule); }
// There is no event for the single rules of a reload, so the whole web-rule map is read again.
void CFirewallEventHandler::WfSysRulesReloaded() { model_.ReloadWebRules(); }

}  // namespace KorvelAV::Gui
