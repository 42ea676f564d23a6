/*
 * Keeps threats in two in-memory maps, one by id and one by path, in step with a SQLite table. A
 * change takes m_changeLock, then m_lock, writes the table before the maps, releases m_lock and
 * only then emits its signal. Detections and single action results change one entry; a finished
 * task is first turned into steps without locks, then applied in one transaction, with single
 * changes as the fallback. Readers take m_lock alone and get copies.
 */
#include "ovrcorp/activethreats/ActiveThreats.h"

#include <filesystem>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "ovrcorp/Tasks/TaskWrapper.h"
#include "platform/devices/devices.h"
#include "platform/paths/paths.h"

namespace {

constexpr int kSchemaVersion = 1;

// Action statuses of the contract that mean the object is no longer a threat in place.
bool IsResolved(int32_t status)
{
    // Status 9 counts as resolved although the file stays on disk until the restart. Statuses not
    // listed, such as 0 or 12, leave the threat standing, and OnTaskEnded may then enter it.
    switch (status) {
    case 3:  // disinfected
    case 7:  // deleted
    case 9:  // deletion at the next restart
    case 11:  // quarantined
    case 14:  // covered by the skip list
        return true;
    default:
        return false;
    }
}

// OnTaskEnded passes over these two statuses: the threat is neither entered nor removed, whatever
// the list holds.
bool IsRestoreResult(int32_t status) { return status == 17 || status == 18; }

bool Exists(const std::string& path)
{
    // symlink_status does not follow a link, so a link whose target is gone still exists here. The
    // error code overload keeps a failed lookup from throwing into Add, which calls this outside
    // its try block.
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

// ---- storage ---------------------------------------------------------------------------------

CActiveThreatsStorage::CActiveThreatsStorage(const std::string& path) : sqlitepp::session(path)
{
    int version = 0;
    *this << "PRAGMA user_version", sqlitepp::into(version);
    // SQLite reports user version 0 for a new file, so 0 leads to creation, while 1 or more keeps
    // the table and its rows.
    if (version >= kSchemaVersion)
        return;
    LOG4CPLUS_INFO(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("activeThreats")), "Creating new database");
    // SQLite treats user_version as part of the transaction: an interruption before the commit
    // leaves it at 0, and the next opening starts over.
    sqlitepp::transaction txn(*this);
    *this << "DROP TABLE IF EXISTS active_threats";
    *this << "CREATE TABLE active_threats (id INTEGER PRIMARY KEY, type INTEGER, name TEXT, path TEXT, "
             "can_disinfect INTEGER, is_suspected INTEGER, is_hidden INTEGER)";
    *this << "PRAGMA user_version=" << kSchemaVersion;
    txn.commit();
}

int64_t CActiveThreatsStorage::Insert(const AvCore::Threat& threat)
{
    using sqlitepp::use;
    *this << "INSERT INTO active_threats(type, name, path, can_disinfect, is_suspected, is_hidden) "
             "VALUES(?,?,?,?,?,0)",
        use(threat.type), use(threat.name), use(threat.path), use(threat.canDisinfect), use(threat.isSuspected);
    // SQLite keeps the last row id per connection, so no other insert may come between; the
    // manager holds m_lock across this call. The threat's own id is not written.
    return last_insert_rowid();
}

void CActiveThreatsStorage::Delete(int32_t id) { *this << "DELETE FROM active_threats WHERE id=?", sqlitepp::use(id); }

void CActiveThreatsStorage::SetHidden(int32_t id, bool hidden)
{
    *this << "UPDATE active_threats SET is_hidden=? WHERE id=?", sqlitepp::use(hidden), sqlitepp::use(id);
}

void CActiveThreatsStorage::LoadAll(std::vector<ActiveThreatEntry>& entries)
{
    using sqlitepp::into;
    entries.clear();
    ActiveThreatEntry row;
    // The results are bound to the fields of row, so each exec overwrites the same object and
    // push_back has to copy it.
    sqlitepp::statement st(*this);
    st << "SELECT id, type, name, path, can_disinfect, is_suspected, is_hidden FROM active_threats", into(row.id),
        into(row.type), into(row.name), into(row.path), into(row.canDisinfect), into(row.isSuspected),
        into(row.isHidden);
    while (st.exec()) {
        row.isContainer = false;
        entries.push_back(row);
    }
}

// ---- manager ---------------------------------------------------------------------------------

std::string CActiveThreatsManager::DefaultDatabasePath()
{
    return (Platform::Paths::ProductDataFolder() / kFileName).string();
}

bool CActiveThreatsManager::IsOnNetworkMount(const std::string& path)
{
    return Platform::Devices::OnNetworkMount(path);
}

CActiveThreatsManager::CActiveThreatsManager(const std::string& databasePath, NetworkPathCheck isNetworkPath)
    : m_isNetworkPath(std::move(isNetworkPath))
{
    try {
        // m_storage is set only once the file has opened. Rows go to a local vector first, so a
        // read that fails halfway leaves the list empty rather than partly filled.
        m_storage = std::make_shared<CActiveThreatsStorage>(databasePath);
        std::vector<Entry> loaded;
        m_storage->LoadAll(loaded);
        for (const auto& e : loaded) {
            m_entries[e.id] = e;
            m_byPath.emplace(e.path, e.id);
        }
    } catch (...) {
        // Opening failed: no storage. Reading failed: storage without entries.
    }
}

CActiveThreatsManager::~CActiveThreatsManager() = default;

int32_t CActiveThreatsManager::Add(const AvCore::Threat& threat)
{
    if (!m_storage)
        return -1;
    // The disk is asked before any lock is taken, so a slow file system does not hold up other
    // callers.
    if (threat.type == AvCore::OBJECT_FILE && !Exists(threat.path))
        return -1;
    std::lock_guard change(m_changeLock);
    Entry entry;
    // Copies the threat's fields, its id included; the row id replaces that id below, so a threat
    // with id 900 may become entry 1.
    static_cast<AvCore::Threat&>(entry) = threat;
    entry.isHidden = false;
    try {
        std::unique_lock lock(m_lock);
        // A known path returns its existing id without a signal, and the stored fields stay as
        // first entered.
        if (const auto known = m_byPath.find(threat.path); known != m_byPath.end())
            return known->second;
        entry.id = static_cast<int32_t>(m_storage->Insert(threat));
        m_entries[entry.id] = entry;
        m_byPath.emplace(entry.path, entry.id);
    } catch (...) {
        return -1;
    }
    EntryAdded(entry);
    return entry.id;
}

// The lookup is passed in as a callable so that it runs under m_lock, in the same critical section
// as the removal. It returns an iterator into m_entries, or end() when nothing matches.
template <typename Find>
bool CActiveThreatsManager::Remove(Find find)
{
    if (!m_storage)
        return false;
    std::lock_guard change(m_changeLock);
    Entry removed;
    try {
        std::unique_lock lock(m_lock);
        const auto it = find();
        if (it == m_entries.end())
            return false;
        // The table goes first: if Delete throws, both maps are still untouched. The entry is
        // copied before the erase because the signal needs it afterwards.
        m_storage->Delete(it->first);
        removed = it->second;
        m_byPath.erase(removed.path);
        m_entries.erase(it);
    } catch (...) {
        return false;
    }
    EntryRemoved(removed);
    return true;
}

bool CActiveThreatsManager::RemoveById(int32_t id)
{
    return Remove([&] { return m_entries.find(id); });
}

bool CActiveThreatsManager::RemoveByPath(const std::string& path)
{
    return Remove([&] {
        const auto known = m_byPath.find(path);
        return known == m_byPath.end() ? m_entries.end() : m_entries.find(known->second);
    });
}

bool CActiveThreatsManager::Hide(int32_t id)
{
    std::lock_guard change(m_changeLock);
    Entry changed;
    {
        std::unique_lock lock(m_lock);
        if (m_storage) {
            try {
                // For an unknown id this updates no row, and the lookup below then returns false.
                m_storage->SetHidden(id, true);
            } catch (...) {
                return false;
            }
        }
        const auto it = m_entries.find(id);
        if (it == m_entries.end())
            return false;
        it->second.isHidden = true;
        changed = it->second;
    }
    EntryChanged(changed);
    return true;
}

bool CActiveThreatsManager::GetEntry(int32_t id, Entry& out) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return false;
    out = it->second;
    return true;
}

void CActiveThreatsManager::GetEntries(std::vector<Entry>& out) const
{
    out.clear();
    std::lock_guard lock(m_lock);
    out.reserve(m_entries.size());
    for (const auto& [id, entry] : m_entries)
        out.push_back(entry);
}

void CActiveThreatsManager::OnThreatFound(const AvCore::Threat& threat)
{
    // Add itself does not look at isContainer, so this check and the one in OnTaskEnded are what
    // keep containers out.
    if (!threat.isContainer)
        Add(threat);
}

void CActiveThreatsManager::OnActionDone(const AvCore::Threat& threat, int32_t, bool succeeded)
{
    if (succeeded)
        RemoveByPath(threat.path);
}

void CActiveThreatsManager::OnTaskEnded(const std::vector<TaskThreat>& threats, int64_t sourceCollection)
{
    if (!m_storage || threats.empty())
        return;
    // The mounts are read once for the whole task, not once a threat.
    NetworkPathCheck isNetwork = m_isNetworkPath;
    // target yields a pointer only when the function object holds a plain function of this type; a
    // lambda gives null and is used unchanged, as is any other function.
    const auto* check = m_isNetworkPath.target<bool (*)(const std::string&)>();
    std::vector<Platform::Devices::Mount> mounts;
    if (check && *check == &CActiveThreatsManager::IsOnNetworkMount) {
        try {
            mounts = Platform::Devices::ReadMounts();
        } catch (const std::exception&) { }
        // Holds mounts by reference, so it must not outlive this call. If reading the mounts
        // failed, it works on an empty list.
        isNetwork = [&mounts](const std::string& path) { return Platform::Devices::OnNetworkMount(mounts, path); };
    }

    // What each threat does to the list; whether a file is still there is asked outside the locks.
    enum class Step { None, Remove, Add };
    std::vector<Step> steps(threats.size(), Step::None);
    for (std::size_t i = 0; i < threats.size(); ++i) {
        const auto& [threat, status] = threats[i];
        if (threat.isContainer || IsRestoreResult(status))
            continue;
        if (isNetwork && isNetwork(threat.path))
            continue;
        // Resolved threats are removed whatever the source. With status 0, source 0 or 7 gives
        // Add, while the active-threats collection gives None, so an entry already listed simply
        // stays.
        if (IsResolved(status))
            steps[i] = Step::Remove;
        else if (sourceCollection != kActiveThreatsCollection
            && (threat.type != AvCore::OBJECT_FILE || Exists(threat.path)))
            steps[i] = Step::Add;
    }

    // One transaction for the whole task. The list follows each step at once (a later threat of
    // the same path sees it) and is put back if the transaction fails.
    std::lock_guard change(m_changeLock);
    struct Change {
        bool added;
        Entry entry;
    };
    std::vector<Change> changes;
    try {
        std::unique_lock lock(m_lock);
        try {
            sqlitepp::transaction txn(*m_storage);
            for (std::size_t i = 0; i < threats.size(); ++i) {
                const AvCore::Threat& threat = threats[i].threat;
                if (steps[i] == Step::Remove) {
                    const auto known = m_byPath.find(threat.path);
                    if (known == m_byPath.end())
                        continue;
                    // Needs no check for end(): a path in m_byPath has its entry in m_entries, as
                    // both change together under m_lock.
                    const auto it = m_entries.find(known->second);
                    m_storage->Delete(it->first);
                    changes.push_back({false, it->second});
                    m_byPath.erase(known);
                    m_entries.erase(it);
                } else if (steps[i] == Step::Add && !m_byPath.count(threat.path)) {
                    Entry entry;
                    static_cast<AvCore::Threat&>(entry) = threat;
                    entry.isHidden = false;
                    entry.id = static_cast<int32_t>(m_storage->Insert(threat));
                    m_entries[entry.id] = entry;
                    m_byPath.emplace(entry.path, entry.id);
                    changes.push_back({true, std::move(entry)});
                }
            }
            txn.commit();
        } catch (...) {
            // Undone newest first. If b was added and then removed, the removal is undone first
            // and puts b back, then undoing the addition erases it; the other way round b would
            // stay listed.
            for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
                if (it->added) {
                    m_byPath.erase(it->entry.path);
                    m_entries.erase(it->entry.id);
                } else {
                    m_entries[it->entry.id] = it->entry;
                    m_byPath.emplace(it->entry.path, it->entry.id);
                }
            }
            throw;
        }
    } catch (...) {
        LOG4CPLUS_ERROR(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("activeThreats")),
            "Storing the threats of a task failed; storing them one by one");
        // Unwinding has already released m_lock, which is not recursive, so these calls can take
        // it again. m_changeLock is still held, and being recursive it lets them in while keeping
        // other changes out. Each call emits its own signal.
        for (std::size_t i = 0; i < threats.size(); ++i) {
            if (steps[i] == Step::Remove)
                RemoveByPath(threats[i].threat.path);
            else if (steps[i] == Step::Add)
                Add(threats[i].threat);
        }
        return;
    }
    // Reached only after the commit, so listeners never hear of a step that was rolled back. The
    // loop runs over local copies, which a slot that changes the list cannot disturb.
    for (const Change& c : changes) {
        if (c.added)
            EntryAdded(c.entry);
        else
            EntryRemoved(c.entry);
    }
}

void CActiveThreatsManager::SetTaskManager(std::shared_ptr<CTaskManager> taskManager)
{
    // The slot holds a weak pointer because the task manager owns the signal that owns the slot; a
    // shared one would keep the task manager alive through itself. It is taken before the move
    // empties the parameter, which must not be null.
    std::weak_ptr<CTaskManager> weak = taskManager;
    m_taskManager = std::move(taskManager);
    m_taskFinished = m_taskManager->TaskFinished.connect([this, weak](int64_t taskId, TaskResult) {
        const auto manager = weak.lock();
        if (!manager)
            return;
        const auto wrapper = manager->FindTask(taskId);
        if (!wrapper)
            return;
        std::vector<::TaskThreat> records;
        wrapper->GetThreats(records);
        std::vector<TaskThreat> threats;
        threats.reserve(records.size());
        for (const auto& r : records)
            threats.push_back(TaskThreat {r.threat, static_cast<int32_t>(r.status)});
        OnTaskEnded(threats, wrapper->GetSourceCollection());
    });
}
