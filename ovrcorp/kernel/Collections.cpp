/*
 * Turns signals from the scanner's components into versioned lists that a client polls for
 * changes. The manager builds one collection per source and one per added task; slots stamp ids in
 * them, GetCollectionDelta tells a client which ids changed, and GetThreatEntry then fetches the
 * details of a threat. Apart from the history, which stores its own entries, the collections hold
 * only ids and versions, and details are read from the component at request time. Signals may
 * arrive on other threads, so each collection has its own lock and must be shut down before what
 * its slots use is destroyed.
 */
#include "ovrcorp/kernel/Collections.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "ovrcorp/FileMonitor/FMonitor.h"
#include "ovrcorp/Tasks/TaskWrapper.h"
#include "ovrcorp/activethreats/ActiveThreats.h"
#include "ovrcorp/firewall/FirewallManager.h"
#include "ovrcorp/mailmon/MailMonitor.h"
#include "ovrcorp/quarantine/Quarantine.h"
#include "ovrcorp/settings/Settings.h"
#include "ovrcorp/webfilter/WebFilter.h"

namespace {
log4cplus::Logger MainLogger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

constexpr int32_t kFeatureFileMonitor = FEATURE_FILE_MONITOR;
constexpr int32_t kFeatureMailMonitor = FEATURE_MAIL_MONITOR;
constexpr int32_t kFeatureFirewall = FEATURE_FIREWALL;
constexpr int32_t kFeatureWebFilter = FEATURE_WEB_FILTER;
constexpr int32_t kOn = 1;
constexpr int32_t kOff = 2;
// Both states are nonzero, which leaves 0 free for GetFeatureStatus to answer for an unknown
// feature.
int32_t Status(bool on) { return on ? kOn : kOff; }
}  // namespace

// The caller must hold lock_. Dropping the old version first keeps exactly one index entry per
// item. For example, adding 7, adding 8 and updating 7 leaves 2 -> 8 and 3 -> 7 in the index, so a
// client at snapshot 2 is told only about 7.
void CCollection::Stamp(Item_t& item, int64_t id, bool deleted)
{
    if (item.version)
        byVersion_.erase(item.version);
    item.version = ++version_;
    item.deleted = deleted;
    byVersion_.emplace(item.version, id);
}

// Creates the item if it is new. An id that was removed becomes present again, and a repeated add
// merely gives it a newer version.
void CCollection::Add(int64_t id)
{
    std::lock_guard guard(lock_);
    Stamp(items_[id], id, false);
}

// The deleted flag is kept, so a change event that comes after the removal does not bring the item
// back.
void CCollection::Update(int64_t id)
{
    std::lock_guard guard(lock_);
    auto it = items_.find(id);
    if (it == items_.end())
        return;
    Stamp(it->second, id, it->second.deleted);
}

void CCollection::Remove(int64_t id)
{
    std::lock_guard guard(lock_);
    auto it = items_.find(id);
    if (it == items_.end())
        return;
    // The item stays in the map as a marker; without it a client with an older snapshot would go
    // on showing the id.
    Stamp(it->second, id, true);
}

void CCollection::GetDelta(CollectionChanges& out, int64_t snapshot)
{
    out.changeList.clear();
    std::lock_guard guard(lock_);
    // Read under the same lock as the list, so the version and the changes agree: a change made
    // afterwards has a higher version and falls into the next delta. Snapshot 0 returns every
    // item, removed ones included; a snapshot equal to the current version returns none.
    out.snapshot = version_;
    // Only the items stamped after the snapshot are visited.
    for (auto it = byVersion_.upper_bound(snapshot); it != byVersion_.end(); ++it)
        out.changeList[it->second] = !items_.find(it->second)->second.deleted;
}

// The connection list is not covered by lock_; connections are added while a collection is being
// set up.
void CCollection::Hold(boost::signals2::connection connection) { connections_.emplace_back(std::move(connection)); }

// Waits for running slots before the connections are dropped. The derived destructors call this
// too, because their slots use derived members that are already gone when the base destructor
// runs. It must therefore bear being called more than once.
void CCollection::Shutdown()
{
    guard_.Release();
    connections_.clear();
}

CFeaturesCollection::CFeaturesCollection(const std::shared_ptr<CFMonitor>& fileMonitor,
    const std::shared_ptr<Mailmon::CMailMonitor>& mailMonitor,
    const std::shared_ptr<Firewall::CFirewallManager>& firewall,
    const std::shared_ptr<WebFilter::CWebFilter>& webFilter, std::function<bool()> networkFilters)
{
    // A network feature is on only while its component is on and connections reach it.
    auto net = [filters = std::move(networkFilters)](bool on) { return Status(on && (!filters || filters())); };
    // Each source is followed before its state is read, so a change in between is not lost.
    if (fileMonitor) {
        // A component that was not passed in gets no slots and no item: its id is absent from
        // every delta, while its status word stays at 2.
        Listen(fileMonitor->Started, [this] { SetFeatureStatus(kFeatureFileMonitor, kOn); });
        Listen(fileMonitor->Stopped, [this] { SetFeatureStatus(kFeatureFileMonitor, kOff); });
        words_[0] = Status(fileMonitor->IsRunning());
        Add(kFeatureFileMonitor);
    }
    if (mailMonitor) {
        // The filters are asked when the event arrives, not when the slot is made, so a monitor
        // that starts while they are down is recorded as off.
        Listen(mailMonitor->Started, [this, net] { SetFeatureStatus(kFeatureMailMonitor, net(true)); });
        Listen(mailMonitor->Stopped, [this] { SetFeatureStatus(kFeatureMailMonitor, kOff); });
        words_[1] = net(mailMonitor->IsRunning());
        Add(kFeatureMailMonitor);
    }
    if (firewall) {
        Listen(firewall->FirewallEnabled, [this, net](bool on) { SetFeatureStatus(kFeatureFirewall, net(on)); });
        words_[2] = net(firewall->IsFirewallEnabled());
        Add(kFeatureFirewall);
    }
    if (webFilter) {
        Listen(webFilter->EnabledChanged, [this, net](bool on) { SetFeatureStatus(kFeatureWebFilter, net(on)); });
        words_[3] = net(webFilter->IsEnabled());
        Add(kFeatureWebFilter);
    }
}

// Feature ids have a gap, so they cannot index the array directly: 1, 2, 4 and 5 map to 0, 1, 2
// and 3, while 3 gives -1.
int CFeaturesCollection::Index(int32_t feature)
{
    switch (feature) {
    case kFeatureFileMonitor:
        return 0;
    case kFeatureMailMonitor:
        return 1;
    case kFeatureFirewall:
        return 2;
    case kFeatureWebFilter:
        return 3;
    default:
        return -1;
    }
}

void CFeaturesCollection::SetFeatureStatus(int32_t feature, int32_t status)
{
    const int i = Index(feature);
    if (i < 0)
        return;
    // The word is written before the version is raised, so a client that learns of the change and
    // then asks for the status does not get the old one. Setting the same status again still
    // counts as a change.
    words_[i].exchange(status);
    Update(feature);
}

int32_t CFeaturesCollection::GetFeatureStatus(int32_t feature) const
{
    const int i = Index(feature);
    return i < 0 ? 0 : words_[i].load();
}

// An entry's id is its position in the vector, which works because entries are only appended. The
// entry is stored before its id is announced, so an id seen in a delta can always be read. The two
// locks are taken one after the other, not nested.
void CThreatsHistoryCollection::AddEntry(ThreatItem entry)
{
    int64_t id;
    {
        std::lock_guard guard(historyLock_);
        id = static_cast<int64_t>(entries_.size());
        entry.id = id;
        entries_.push_back(std::move(entry));
    }
    Add(id);
}

bool CThreatsHistoryCollection::GetEntry(int64_t index, ThreatItem& out)
{
    std::lock_guard guard(historyLock_);
    if (index < 0 || index >= static_cast<int64_t>(entries_.size()))
        return false;
    // Copied out under the lock, since an append on another thread may move the vector's storage.
    out = entries_[static_cast<std::size_t>(index)];
    return true;
}

// Adds one entry per event and does not look for an earlier one: a threat that is found and then
// deleted appears twice, first with status 0 and then with the result.
void CThreatsHistoryCollection::OnThreat(const AvCore::Threat& threat, int32_t status, const std::string* pathOverride)
{
    ThreatItem entry;
    entry.name = threat.name;
    entry.path = pathOverride ? *pathOverride : threat.path;
    entry.type = threat.type;
    entry.isContainer = threat.isContainer;
    entry.isSuspected = threat.isSuspected;
    // History entries offer no actions.
    entry.actionMask = 0;
    entry.isHidden = false;
    entry.status = static_cast<AvCore::ActionStatus>(status);
    AddEntry(std::move(entry));
}

// The threats of one task, read from its wrapper.
struct CCollectionManager::TaskThreats : CCollection {
    // Shared ownership keeps the records readable for a request that still holds the collection
    // after the task was removed.
    std::shared_ptr<CTaskWrapper> wrapper;
};

CCollectionManager::CCollectionManager(std::shared_ptr<CTaskManager> taskManager,
    std::shared_ptr<Quarantine::CQuarantine> quarantine, std::shared_ptr<CSettings> settings,
    std::shared_ptr<CActiveThreatsManager> activeThreats, std::shared_ptr<CFMonitor> fileMonitor,
    std::shared_ptr<Mailmon::CMailMonitor> mailMonitor, std::shared_ptr<Firewall::CFirewallManager> firewall,
    std::shared_ptr<WebFilter::CWebFilter> webFilter, std::function<bool()> networkFilters)
    : taskManager_(std::move(taskManager)), activeThreatsManager_(std::move(activeThreats))
{
    LOG4CPLUS_DEBUG(MainLogger(), "CCollectionManager::CCollectionManager");
    activeThreats_ = std::make_shared<CCollection>();
    if (activeThreatsManager_) {
        std::vector<CActiveThreatsManager::Entry> entries;
        activeThreatsManager_->GetEntries(entries);
        for (const auto& e : entries)
            activeThreats_->Add(e.id);
        // The slots capture a plain pointer because a shared one would form a cycle, with the
        // collection owning connections whose slots own the collection. Shutdown is what keeps the
        // pointer from being used too late.
        auto* c = activeThreats_.get();
        c->Listen(activeThreatsManager_->EntryAdded, [c](const CActiveThreatsManager::Entry& e) { c->Add(e.id); });
        c->Listen(activeThreatsManager_->EntryRemoved, [c](const CActiveThreatsManager::Entry& e) { c->Remove(e.id); });
        c->Listen(activeThreatsManager_->EntryChanged, [c](const CActiveThreatsManager::Entry& e) { c->Update(e.id); });
    }

    quarantine_ = std::make_shared<CCollection>();
    if (quarantine) {
        // The quarantine may still be loading its containers on threads of its own: listen first,
        // then take what it holds, so an entry loaded in between is never missed. One removed
        // between the two is taken out again.
        auto* c = quarantine_.get();
        c->Listen(quarantine->EntryAdded, [c](int32_t id, const Quarantine::Entry&) { c->Add(id); });
        c->Listen(quarantine->EntryRemoved, [c](int32_t id) { c->Remove(id); });
        std::map<int32_t, Quarantine::Entry> entries;
        quarantine->GetEntries(entries);
        for (const auto& [id, e] : entries) {
            c->Add(id);
            Quarantine::Entry still;
            // A removal signalled before the Add above finds no item and changes nothing, so the
            // Add would leave a vanished entry marked present. Asking the quarantine again catches
            // that.
            if (!quarantine->GetEntry(id, still))
                c->Remove(id);
        }
    }

    settings_ = std::make_shared<CCollection>();
    if (settings) {
        for (int32_t id : settings->GetOptionIds())
            settings_->Add(id);
        auto* c = settings_.get();
        // Only the id is taken; an option that was not in the list above is ignored by Update.
        c->Listen(settings->SettingsChanged(), [c](int32_t id, const std::string&) { c->Update(id); });
    }

    features_ = std::make_shared<CFeaturesCollection>(
        fileMonitor, mailMonitor, firewall, webFilter, std::move(networkFilters));

    tasks_ = std::make_shared<CCollection>();
    history_ = std::make_shared<CThreatsHistoryCollection>();
    auto* history = history_.get();
    if (taskManager_) {
        std::vector<int64_t> ids;
        taskManager_->GetTaskIds(ids);
        for (int64_t id : ids)
            tasks_->Add(id);
        auto* c = tasks_.get();
        c->Listen(taskManager_->TaskAdded, [c](int64_t id) { c->Add(id); });
        c->Listen(taskManager_->TaskStarted, [c](int64_t id) { c->Update(id); });
        // Starting and finishing only mark the task as changed; the result is not kept here.
        c->Listen(taskManager_->TaskFinished, [c](int64_t id, TaskResult) { c->Update(id); });
        c->Listen(taskManager_->TaskRemoved, [c](int64_t id) { c->Remove(id); });

        // These entries are copies in the shared history, so they remain when the task and its own
        // threats collection are gone.
        history->Listen(
            taskManager_->TaskThreatFound, [history](int64_t, const AvCore::Threat& t) { history->OnThreat(t, 0); });
        history->Listen(taskManager_->TaskActionDone,
            [history](int64_t, const AvCore::Threat& t, AvCore::ActionStatus s) { history->OnThreat(t, s); });
    }
    if (fileMonitor) {
        history->Listen(fileMonitor->ThreatDetected, [history](const AvCore::Threat& t) { history->OnThreat(t, 0); });
        history->Listen(
            fileMonitor->ActionPerformed, [history](const AvCore::Threat& t, int32_t action, bool succeeded) {
                // Each action has two neighbouring statuses, with success one below failure:
                // disinfecting gives 3 or 4, deleting 7 or 8, quarantining 11 or 12. Other actions
                // leave no history entry.
                const int32_t s = succeeded ? 1 : 0;
                switch (action) {
                case AvCore::ACTION_DISINFECT:
                    history->OnThreat(t, 4 - s);
                    break;
                case AvCore::ACTION_DELETE:
                    history->OnThreat(t, 8 - s);
                    break;
                case AvCore::ACTION_QUARANTINE:
                    history->OnThreat(t, 12 - s);
                    break;
                default:
                    break;
                }
            });
    }
    if (mailMonitor) {
        history->Listen(mailMonitor->ThreatFound, [history](const Mailmon::MailMessage& m, const AvCore::Threat& t) {
            // The path field carries the direction and sender instead of the threat's own path: an
            // incoming message from "bob" shows as "<< Mail from: bob". OnThreat copies the
            // string, so passing a local is fine.
            const std::string path = std::string(m.incoming ? "<<" : ">>") + " Mail from: " + m.from;
            history->OnThreat(t, AvCore::ACTION_STATUS_DELETED, &path);
        });
    }

    if (taskManager_)
        taskAdded_ = taskManager_->TaskAdded.connect([this](int64_t id) { OnTaskAdded(id); });
    if (taskManager_)
        taskRemoved_ = taskManager_->TaskRemoved.connect([this](int64_t id) { OnTaskRemoved(id); });
}

CCollectionManager::~CCollectionManager()
{
    // Sources on other threads may be emitting into the collections: stop taking events and wait
    // for calls in progress before anything is freed.
    taskAdded_.disconnect();
    taskRemoved_.disconnect();
    // The collections are shut down explicitly rather than left to their destructors, because a
    // caller of Find may still share ownership of one.
    for (CCollection* c : std::initializer_list<CCollection*> {
             activeThreats_.get(), quarantine_.get(), settings_.get(), features_.get(), tasks_.get(), history_.get()})
        c->Shutdown();
    {
        std::lock_guard guard(lock_);
        // Waiting under lock_ cannot deadlock on these slots: they take only their collection's
        // own lock, not the manager's.
        for (auto& [id, c] : taskThreats_)
            c->Shutdown();
        taskThreats_.clear();
    }
    LOG4CPLUS_DEBUG(MainLogger(), "CCollectionManager::~CCollectionManager");
}

// The task may already be gone when the signal is handled; then no collection is made and requests
// for its id fail.
void CCollectionManager::OnTaskAdded(int64_t taskId)
{
    std::shared_ptr<CTaskWrapper> wrapper = taskManager_ ? taskManager_->FindTask(taskId) : nullptr;
    if (!wrapper)
        return;
    auto collection = std::make_shared<TaskThreats>();
    collection->wrapper = wrapper;
    std::lock_guard guard(lock_);
    // Followed before the snapshot: a threat found in between is added twice, never lost.
    auto* c = collection.get();
    c->Listen(wrapper->ThreatFound, [c](const AvCore::Threat& t) { c->Add(t.id); });
    c->Listen(
        wrapper->ActionDone, [c](const AvCore::Threat& t, AvCore::Action, AvCore::ActionStatus) { c->Update(t.id); });
    std::vector<TaskThreat> threats;
    wrapper->GetThreats(threats);
    // A threat already added by the slot is just stamped again: one item with a newer version, not
    // two items.
    for (const auto& t : threats)
        collection->Add(t.threat.id);
    taskThreats_[taskId] = std::move(collection);
}

void CCollectionManager::OnTaskRemoved(int64_t taskId)
{
    std::shared_ptr<TaskThreats> gone;
    {
        std::lock_guard guard(lock_);
        auto it = taskThreats_.find(taskId);
        if (it == taskThreats_.end())
            return;
        gone = std::move(it->second);
        taskThreats_.erase(it);
    }
    // Done after lock_ is released, since it may wait for a running slot and would hold up
    // requests for other tasks.
    gone->Shutdown();
}

// An id that is not one of the fixed collections is taken as a task id, so a task whose id
// equalled a fixed one could not be reached. The fixed pointers are set in the constructor and not
// replaced, so they need no lock. The returned pointer keeps a task's collection alive if the task
// is removed meanwhile.
std::shared_ptr<CCollection> CCollectionManager::Find(int64_t collectionId)
{
    switch (collectionId) {
    case kCollectionActiveThreats:
        return activeThreats_;
    case kCollectionQuarantine:
        return quarantine_;
    case kCollectionOptions:
        return settings_;
    case kCollectionFeatures:
        return features_;
    case kCollectionTasks:
        return tasks_;
    case kCollectionHistory:
        return history_;
    default:
        break;
    }
    std::lock_guard guard(lock_);
    auto it = taskThreats_.find(collectionId);
    return it == taskThreats_.end() ? nullptr : it->second;
}

// When the id is unknown, out is left untouched.
bool CCollectionManager::GetCollectionDelta(CollectionChanges& out, int64_t collectionId, int64_t snapshot)
{
    std::shared_ptr<CCollection> collection = Find(collectionId);
    if (!collection)
        return false;
    collection->GetDelta(out, snapshot);
    return true;
}

// Active threats and history have their own branches; any other id must be a task's. For a task
// threat the action set holds either disinfect or ignore, not both, and is empty when nothing can
// be done.
bool CCollectionManager::GetThreatEntry(ThreatItem& out, int64_t collectionId, int64_t itemId)
{
    if (collectionId == kCollectionActiveThreats) {
        CActiveThreatsManager::Entry entry;
        if (!activeThreatsManager_ || !activeThreatsManager_->GetEntry(static_cast<int32_t>(itemId), entry))
            return false;
        out.id = itemId;
        out.name = entry.name;
        out.path = entry.path;
        out.type = entry.type;
        out.isSuspected = entry.isSuspected;
        out.isContainer = entry.isContainer;
        out.isHidden = entry.isHidden;
        out.status = AvCore::ACTION_STATUS_NONE;
        // An active threat may be deleted, quarantined or skipped, disinfected where the engine
        // can, and hidden until it is.
        out.actionMask = AvCore::ACTION_DELETE | AvCore::ACTION_QUARANTINE | AvCore::ACTION_SKIP_LIST;
        if (entry.canDisinfect)
            out.actionMask |= AvCore::ACTION_DISINFECT;
        // A hidden threat keeps its other actions but is not offered hiding again.
        if (!entry.isHidden)
            out.actionMask |= AvCore::ACTION_HIDE;
        return true;
    }
    // The item id is the entry's index, so an id out of range gives false.
    if (collectionId == kCollectionHistory)
        return history_->GetEntry(itemId, out);

    std::shared_ptr<TaskThreats> collection;
    {
        std::lock_guard guard(lock_);
        auto it = taskThreats_.find(collectionId);
        if (it == taskThreats_.end())
            return false;
        // Sharing the collection lets lock_ go before the wrapper is queried; a removal in between
        // cannot free it.
        collection = it->second;
    }
    TaskThreat record;
    if (!collection->wrapper->GetThreat(static_cast<int32_t>(itemId), record))
        return false;
    const AvCore::Threat& t = record.threat;
    out.id = t.id;
    out.name = t.name;
    out.path = t.path;
    out.type = t.type;
    out.isSuspected = t.isSuspected;
    out.isContainer = t.isContainer;
    out.status = record.status;
    // Objects inside containers and on network file systems can only be reported, not acted on.
    if (t.isContainer || CActiveThreatsManager::IsOnNetworkMount(t.path))
        out.actionMask = 0;
    else
        out.actionMask = AvCore::ACTION_DELETE | AvCore::ACTION_QUARANTINE
            | (t.canDisinfect ? AvCore::ACTION_DISINFECT : AvCore::ACTION_IGNORE);
    return true;
}

int32_t CCollectionManager::GetFeatureStatus(int32_t feature) const { return features_->GetFeatureStatus(feature); }
