/*
 * Decides connections from application lists held in memory and keeps the user list and group
 * states in step with the store. A check starts at GetProcessInfo; when that returns null, the
 * caller builds a record and AddProcessInfo links it to applications by image path.
 * CheckConnection then finds the applications by the ids in the record, without comparing paths.
 * Since records cache those ids, adding or removing an application and loading the system lists
 * relink them. The changing operations test under the data lock, release it for the store call and
 * take it again to apply; the write lock, held throughout, keeps the tested state true.
 */
#include "ovrcorp/firewall/FwRuleManager.h"

#include <algorithm>
#include <shared_mutex>
#include <vector>
#include <cstdlib>
#include <tuple>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "ovrcorp/firewall/FwStorage.h"
#include "platform/proc/processes.h"

namespace Firewall {
namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("firewall")); }

constexpr std::size_t kExpansionLimit = 2048;  // bytes, with the terminating zero

// "%NAME%" replaced by the variable's value; an unknown name stays as written. Nothing when the
// result would not fit the limit.
std::optional<std::string> ExpandEnvironment(const std::string& text)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('%', at);
        const std::size_t close = open == std::string::npos ? open : text.find('%', open + 1);
        if (close == std::string::npos) {
            out.append(text, at);
            break;
        }
        out.append(text, at, open - at);
        const std::string name = text.substr(open + 1, close - open - 1);
        // An empty name is not looked up. "%%" alone therefore comes out unchanged, while in
        // "%%HOME%" the second sign opens HOME.
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value) {
            out += value;
            at = close + 1;
        } else {
            // Not a variable: the first "%" stays and the second may open one.
            out += '%';
            out.append(name);
            // With A unset and HOME set to "/h", "%A%HOME%" gives "%A" here, the search resumes at
            // index 2, and the result is "%A/h".
            at = close;
        }
    }
    // Only the finished result is measured: 2047 bytes pass and 2048 do not, because the
    // terminating zero counts.
    if (out.size() + 1 > kExpansionLimit)
        return std::nullopt;
    return out;
}

}  // namespace

CFwRuleManager::ProcessSource CFwRuleManager::ProcessSource::Machine()
{
    return {
        GetProcessImage, [](uint32_t processId) { return platform::proc::StartTime(static_cast<pid_t>(processId)); }};
}

// Orders lists by content, not by pointer, so that the set in ShareLists recognises an equal list
// held elsewhere. Both pointers are dereferenced and must not be null. The order of ranges counts:
// {80, 443} and {443, 80} are two lists.
bool CFwRuleManager::PortListLess::operator()(const PortFilter& a, const PortFilter& b) const
{
    return std::lexicographical_compare(a->begin(), a->end(), b->begin(), b->end(),
        [](const PortRange& x, const PortRange& y) { return std::tie(x.low, x.high) < std::tie(y.low, y.high); });
}

// Kind and the ipv6 flag take part, so lists with equal bounds that differ in either are not
// merged into one.
bool CFwRuleManager::AddressListLess::operator()(const AddressFilter& a, const AddressFilter& b) const
{
    return std::lexicographical_compare(
        a->begin(), a->end(), b->begin(), b->end(), [](const AddressRange& x, const AddressRange& y) {
            return std::tie(x.low, x.high, x.kind, x.ipv6) < std::tie(y.low, y.high, y.kind, y.ipv6);
        });
}

CFwRuleManager::CFwRuleManager(CFwStorage& store, ProcessSource processes)
    : store_(store), processes_(std::move(processes))
{
    store_.Load(user_);
}

// Tries the four steps in array order and stops at the first that decides; verdict is left
// untouched when none does. An id missing from its list, such as -1 for a program without an
// application, just skips that step. The shared lock spans all steps, so one check sees one state
// of the rules.
bool CFwRuleManager::CheckConnection(bool& verdict, const Connection& connection, const ProcessInfo& process) const
{
    std::shared_lock data(dataLock_);
    const std::pair<const ApplicationMap*, int32_t> steps[]
        = {{&user_, 0}, {&user_, process.userApplicationId}, {&system_, 0}, {&system_, process.systemApplicationId}};
    for (const auto& [list, id] : steps) {
        const auto it = list->find(id);
        if (it == list->end())
            continue;
        if (const auto decided = EvaluateApplication(it->second, connection)) {
            verdict = *decided;
            return true;
        }
    }
    return false;
}

// Scans in id order, so the lowest id wins if two applications share a path. The empty path is
// refused first, otherwise a process whose image could not be read would link to an application
// held without a path.
int32_t CFwRuleManager::FindIdByPath(const ApplicationMap& list, const std::string& path)
{
    if (path.empty())
        return -1;
    for (const auto& [id, app] : list)
        if (app.path == path)
            return id;
    return -1;
}

// The caller must hold the data lock, shared or exclusive. The start time tells a reused pid
// apart: a record for pid 500 started at 1000 fails once pid 500 reports 2000. It also fails when
// no start time can be read, as an empty optional equals no number.
bool CFwRuleManager::HeldAndAlive(uint32_t processId) const
{
    const auto it = processRecords_.find(processId);
    return it != processRecords_.end() && processes_.startTime(processId) == it->second->startTime;
}

// Works in three phases: a lookup under the shared lock, reads of process data on a snapshot
// without it, then the change under the exclusive lock. Other threads may have changed the records
// between the phases, so the last one checks again before it erases or stores.
ProcessInfoPtr CFwRuleManager::GetProcessInfo(uint32_t processId)
{
    std::vector<std::pair<uint32_t, ProcessInfoPtr>> records;
    {
        // The common case, a record held for a live process, shares the lock with other readers.
        std::shared_lock data(dataLock_);
        if (HeldAndAlive(processId))
            return processRecords_.at(processId);
        records.assign(processRecords_.begin(), processRecords_.end());
    }
    // /proc is read without the lock, so checks and changes on other threads do not wait for it:
    // the process's image and start, and which held records belong to processes still alive.
    const auto image = processes_.image(processId);
    // The start time read together with the image is preferred, so that both describe the same
    // process.
    const std::optional<uint64_t> start
        = image ? std::optional<uint64_t>(image->startTime) : processes_.startTime(processId);
    std::vector<std::pair<uint32_t, ProcessInfoPtr>> ended;
    ProcessInfoPtr sameImage;
    for (auto& [pid, record] : records) {
        // A record of an ended process is never handed to a new process that got its pid.
        if (pid == processId || processes_.startTime(pid) != record->startTime) {
            // A record held for processId itself counts as ended here, because it already failed
            // HeldAndAlive above.
            ended.emplace_back(pid, std::move(record));
            continue;
        }
        if (image && !sameImage && record->imagePath == image->path)
            sameImage = record;
    }

    std::lock_guard data(dataLock_);
    // Made by another thread meanwhile for this very process.
    if (const auto it = processRecords_.find(processId);
        it != processRecords_.end() && start && it->second->startTime == *start)
        return it->second;
    for (const auto& [pid, record] : ended) {
        const auto it = processRecords_.find(pid);
        // Erases only the very record that was judged. If another thread has put a different one
        // under this pid since the snapshot, that one stays and a later call judges it.
        if (it != processRecords_.end() && it->second == record)
            processRecords_.erase(it);
    }
    if (!image) {
        auto record = std::make_shared<ProcessInfo>();
        record->processId = processId;
        // With 0 for an unreadable start time, HeldAndAlive rejects this record for as long as the
        // time stays unreadable, and the next call builds a new one.
        record->startTime = start.value_or(0);
        processRecords_[processId] = record;
        return record;
    }
    if (sameImage) {
        // The copy brings the application ids along with the path, so no list is searched; only
        // the pid and start time are the new process's own.
        auto copy = std::make_shared<ProcessInfo>(*sameImage);
        copy->processId = processId;
        copy->startTime = image->startTime;
        processRecords_[processId] = copy;
        return copy;
    }
    // Nothing has been stored for this process at this point, but the records of ended processes
    // are already dropped.
    return nullptr;
}

// The process pointer must not be null. The ids are set on a copy under the exclusive lock, so
// they match the lists at the moment the record is stored and the caller's object stays unchanged.
// Callers should go on with the returned record, not the one they passed.
ProcessInfoPtr CFwRuleManager::AddProcessInfo(uint32_t processId, const ProcessInfoPtr& process)
{
    std::lock_guard data(dataLock_);
    if (HeldAndAlive(processId))
        return processRecords_.at(processId);
    auto record = std::make_shared<ProcessInfo>(*process);
    record->systemApplicationId = FindIdByPath(system_, record->imagePath);
    record->userApplicationId = FindIdByPath(user_, record->imagePath);
    processRecords_[processId] = record;
    return record;
}

// The caller must hold the data lock, and the pointer is good only while it does: a later change
// may erase the application. A null operation makes a miss silent.
const Application* CFwRuleManager::Find(RuleGroup group, int32_t applicationId, const char* operation) const
{
    const auto& list = List(group);
    const auto it = list.find(applicationId);
    if (it != list.end())
        return &it->second;
    if (operation)
        LOG4CPLUS_WARN(Log(), operation << " : Application #" << applicationId << " not found");
    return nullptr;
}

const Application* CFwRuleManager::FindUserByPath(const std::string& path) const
{
    const int32_t id = FindIdByPath(user_, path);
    return id < 0 ? nullptr : &user_.at(id);
}

bool CFwRuleManager::GetApplicationMode(ApplicationMode& mode, RuleGroup group, int32_t applicationId) const
{
    std::lock_guard data(dataLock_);
    const Application* app = Find(group, applicationId, nullptr);
    if (app)
        mode = app->mode;
    return app != nullptr;
}

void CFwRuleManager::GetApplicationList(std::vector<int32_t>& ids, RuleGroup group) const
{
    ids.clear();
    std::lock_guard data(dataLock_);
    for (const auto& [id, app] : List(group))
        ids.push_back(id);
}

// An unknown application and one without rules both give 0; only the first logs a warning.
uint32_t CFwRuleManager::GetRulesCount(RuleGroup group, int32_t applicationId) const
{
    std::lock_guard data(dataLock_);
    const Application* app = Find(group, applicationId, "GetRulesCount");
    return app ? static_cast<uint32_t>(app->rules.size()) : 0;
}

// Positions count from 0 and are not stable: after RemoveRule the later rules move down by one.
bool CFwRuleManager::GetRuleByPos(Rule& rule, RuleGroup group, int32_t applicationId, uint32_t position) const
{
    std::lock_guard data(dataLock_);
    const Application* app = Find(group, applicationId, "GetRuleByPos");
    if (!app)
        return false;
    if (position >= app->rules.size()) {
        LOG4CPLUS_WARN(Log(), "GetRuleByPos : Rule pos " << position << " is out of range");
        return false;
    }
    rule = app->rules[position];
    return true;
}

// Without withRules, the rules already in the caller's object stay as they were.
bool CFwRuleManager::GetApplication(
    Application& application, RuleGroup group, int32_t applicationId, bool withRules) const
{
    std::lock_guard data(dataLock_);
    const Application* app = Find(group, applicationId, "GetApplication");
    if (!app)
        return false;
    application.id = app->id;
    application.path = app->path;
    application.mode = app->mode;
    application.name = app->name;
    application.icon = app->icon;
    if (withRules)
        application.rules = app->rules;
    return true;
}

void CFwRuleManager::GetSysGroups(std::vector<SysGroup>& groups) const
{
    groups.clear();
    std::lock_guard data(dataLock_);
    for (const auto& [id, group] : groups_)
        groups.push_back(group);
}

// A known path is updated under its existing id and fires ApplicationUpdated; a new path fires
// ApplicationAdded, the only place where automaticallyAdded is used.
int32_t CFwRuleManager::AddApplication(const Application& application, bool updateExisting, bool automaticallyAdded)
{
    std::lock_guard write(writeLock_);
    if (application.path.empty())
        return -1;
    std::optional<int32_t> existing;
    {
        std::lock_guard data(dataLock_);
        if (const Application* found = FindUserByPath(application.path))
            existing = found->id;
    }
    if (existing && !updateExisting)
        return -1;

    if (existing) {
        // In any mode but ByRules the null pointer leaves the rules out of the store call, and the
        // held rules stay as well, ready for a return to ByRules.
        const bool byRules = application.mode == ApplicationMode::ByRules;
        std::vector<Rule> rules = application.rules;
        if (!store_.ModifyApplication(*existing, application.mode, byRules ? &rules : nullptr))
            return -1;
        Application updated;
        {
            std::lock_guard data(dataLock_);
            Application& held = user_.at(*existing);
            held.mode = application.mode;
            if (byRules)
                held.rules = std::move(rules);
            // The signal gets a copy made under the data lock, so subscribers can call the reading
            // methods, which take that lock themselves.
            updated = held;
        }
        ApplicationUpdated(updated);
        return *existing;
    }

    Application added = application;
    if (!store_.AddApplication(added))
        return -1;
    {
        std::lock_guard data(dataLock_);
        ShareLists(added.rules);
        user_[added.id] = added;
        // Running programs without a user application have -1 in their records. If the new
        // application 7 has the path of one, its record now gets 7; without this step its rules
        // would not apply to that process.
        RelinkUser(-1);
    }
    ApplicationAdded(added, automaticallyAdded);
    return added.id;
}

// An empty mode or null rules leaves that part as it is.
bool CFwRuleManager::UpdateApplication(
    int32_t applicationId, std::optional<ApplicationMode> mode, const std::vector<Rule>* rules)
{
    std::lock_guard write(writeLock_);
    // The global application stays in ByRules mode: its step comes first in CheckConnection, for
    // every process.
    if (applicationId == 0 && mode && *mode != ApplicationMode::ByRules)
        return false;
    {
        std::lock_guard data(dataLock_);
        if (!Find(RuleGroup::User, applicationId, "UpdateApplication"))
            return false;
    }
    std::optional<std::vector<Rule>> written;
    if (rules)
        written = *rules;
    if (!store_.ModifyApplication(applicationId, mode, written ? &*written : nullptr))
        return false;
    Application updated;
    {
        std::lock_guard data(dataLock_);
        Application& held = user_.at(applicationId);
        if (mode)
            held.mode = *mode;
        if (written)
            held.rules = std::move(*written);
        updated = held;
    }
    ApplicationUpdated(updated);
    return true;
}

bool CFwRuleManager::RemoveApplication(int32_t applicationId)
{
    if (applicationId == 0)
        return false;
    std::lock_guard write(writeLock_);
    {
        std::lock_guard data(dataLock_);
        if (!Find(RuleGroup::User, applicationId, "RemoveApplication"))
            return false;
    }
    if (!store_.DeleteApplication(applicationId))
        return false;
    {
        std::lock_guard data(dataLock_);
        user_.erase(applicationId);
        // Must follow the erase, or the path search would find the removed application again. The
        // affected records normally fall back to -1.
        RelinkUser(applicationId);
    }
    ApplicationRemoved(applicationId);
    return true;
}

bool CFwRuleManager::RemoveRule(int32_t applicationId, int32_t ruleId)
{
    std::lock_guard write(writeLock_);
    {
        std::lock_guard data(dataLock_);
        const Application* app = Find(RuleGroup::User, applicationId, "RemoveRule");
        if (!app)
            return false;
        // The store deletes by rule id alone, so this test is what keeps a rule of another
        // application from being deleted.
        if (std::none_of(app->rules.begin(), app->rules.end(), [&](const Rule& r) { return r.id == ruleId; })) {
            LOG4CPLUS_WARN(Log(), "RemoveRule : Rule #" << ruleId << " not found");
            return false;
        }
    }
    if (!store_.DeleteRule(ruleId))
        return false;
    {
        std::lock_guard data(dataLock_);
        auto& rules = user_.at(applicationId).rules;
        // The search cannot reach the end, which erase does not accept: the rule was seen above
        // and the write lock has been held since.
        rules.erase(std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == ruleId; }));
    }
    RuleRemoved(applicationId, ruleId);
    return true;
}

bool CFwRuleManager::EnableRule(RuleGroup group, int32_t applicationId, int32_t ruleId, bool enable)
{
    // Any group value other than System is treated as User, also in the signal.
    if (group != RuleGroup::System)
        group = RuleGroup::User;
    std::lock_guard write(writeLock_);
    {
        std::lock_guard data(dataLock_);
        const Application* app = Find(group, applicationId, "EnableRule");
        if (!app)
            return false;
        if (std::none_of(app->rules.begin(), app->rules.end(), [&](const Rule& r) { return r.id == ruleId; })) {
            LOG4CPLUS_WARN(Log(), "EnableRule : Rule #" << ruleId << " not found");
            return false;
        }
    }
    // Comes after the lookups, so an unknown system application or rule is still logged before the
    // refusal.
    if (group == RuleGroup::System)
        return false;
    if (!store_.EnableRule(ruleId, enable))
        return false;
    Rule updated;
    {
        std::lock_guard data(dataLock_);
        for (auto& rule : user_.at(applicationId).rules)
            if (rule.id == ruleId) {
                rule.enabled = enable;
                updated = rule;
                break;
            }
    }
    RuleUpdated(group, applicationId, updated);
    return true;
}

bool CFwRuleManager::SetSysGroupState(int32_t groupId, std::optional<bool> enabled, std::optional<bool> allow)
{
    std::lock_guard write(writeLock_);
    bool newEnabled = false, newAllow = false;
    {
        std::lock_guard data(dataLock_);
        const auto it = groups_.find(groupId);
        if (it == groups_.end()) {
            LOG4CPLUS_ERROR(Log(), "EnableSysGroup : Sys group #" << groupId << " not found");
            return false;
        }
        newEnabled = enabled.value_or(it->second.enabled);
        newAllow = allow.value_or(it->second.allow);
        // A request that changes nothing succeeds without a store write or a signal.
        if (newEnabled == it->second.enabled && newAllow == it->second.allow)
            return true;
    }
    if (!store_.SetSysGroupState(groupId, newEnabled, newAllow))
        return false;
    {
        std::lock_guard data(dataLock_);
        SysGroup& group = groups_.at(groupId);
        group.enabled = newEnabled;
        group.allow = newAllow;
        // The state is copied into each rule because CheckConnection evaluates applications
        // without consulting the groups.
        for (auto& [id, app] : system_)
            for (auto& rule : app.rules)
                if (rule.groupId == groupId) {
                    rule.enabled = newEnabled;
                    rule.allow = newAllow;
                }
    }
    SysGroupUpdated(groupId, newEnabled, newAllow);
    return true;
}

// The saved states are read before the data lock is taken, so connection checks do not wait for
// the store.
void CFwRuleManager::SetSystemLists(ApplicationMap applications, SysGroupMap groups)
{
    std::lock_guard write(writeLock_);
    std::map<int32_t, SysGroupState> saved;
    // On failure a partly filled map is dropped, and all groups keep the states that came with the
    // lists.
    if (!store_.LoadSysGroupStates(saved))
        saved.clear();
    std::lock_guard data(dataLock_);
    system_ = std::move(applications);
    groups_ = std::move(groups);
    for (auto& [id, group] : groups_)
        if (const auto it = saved.find(id); it != saved.end()) {
            group.enabled = it->second.enabled;
            group.allow = it->second.allow;
        }
    for (auto& [id, app] : system_) {
        ShareLists(app.rules);
        // Rules with a group id of 0 or less belong to no switchable group and keep their own
        // state.
        for (auto& rule : app.rules)
            if (const auto it = saved.find(rule.groupId); rule.groupId > 0 && it != saved.end()) {
                rule.enabled = it->second.enabled;
                rule.allow = it->second.allow;
            }
        // A path whose expansion exceeds the limit stays as written.
        if (auto expanded = ExpandEnvironment(app.path))
            app.path = std::move(*expanded);
    }
    // Runs after the expansion, since image paths are compared with the expanded ones.
    RelinkSystem();
}

// Makes rules with equal filters point to one list: insert returns the element already there, and
// the rule's own copy is released. The caller holds the data lock. The sets order by content, so a
// shared list must not be modified afterwards. Null filters are skipped because the comparers
// dereference them.
void CFwRuleManager::ShareLists(std::vector<Rule>& rules)
{
    for (auto& rule : rules) {
        if (rule.ports)
            rule.ports = *portLists_.insert(rule.ports).first;
        if (rule.addresses)
            rule.addresses = *addressLists_.insert(rule.addresses).first;
    }
}

// Records are replaced, not edited, because GetProcessInfo has handed out pointers to them that
// other threads read without the lock. The caller holds the data lock.
void CFwRuleManager::RelinkUser(int32_t applicationId)
{
    for (auto& [pid, record] : processRecords_)
        if (record->userApplicationId == applicationId) {
            auto copy = std::make_shared<ProcessInfo>(*record);
            copy->userApplicationId = FindIdByPath(user_, copy->imagePath);
            record = copy;
        }
}

// Every record is relinked, not just unlinked ones: after a new system list an old id may be gone
// or name another application.
void CFwRuleManager::RelinkSystem()
{
    for (auto& [pid, record] : processRecords_) {
        auto copy = std::make_shared<ProcessInfo>(*record);
        copy->systemApplicationId = FindIdByPath(system_, copy->imagePath);
        record = copy;
    }
}

}  // namespace Firewall
