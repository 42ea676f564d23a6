/*
 * Decides whether a path or threat name is excluded from scanning. Items live in SQLite and are
 * mirrored in memory: a list for reporting and a hash map of rules keyed by normalised path, which
 * the checks use without touching the database. Changes update the database and both mirrors under
 * the exclusive lock, and the stored callbacks are run outside it.
 */
#include "ovrcorp/skiplist/SkipList.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "ovrcorp/activethreats/ActiveThreats.h"
#include "platform/paths/paths.h"

namespace {

constexpr int kSchemaVersion = 2;

// Folds ASCII letters only, independent of the locale; the bytes of multi-byte characters pass
// unchanged.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return text;
}

}  // namespace

std::atomic<CSkipList*> CSkipList::s_current {nullptr};

std::string CSkipList::DefaultDatabasePath() { return (Platform::Paths::ProductDataFolder() / kFileName).string(); }

CSkipList* CSkipList::Current() { return s_current.load(); }

namespace {

// True when the path has no empty, "." or ".." component and no trailing separator.
bool AlreadyNormal(const std::string& path)
{
    // Reads the first character, so the caller must rule out an empty path.
    std::size_t start = path[0] == '/' ? 1 : 0;
    if (path.size() == start)
        return true;
    // The bound is inclusive so that a trailing separator shows up as an empty last component: for
    // "/a/" the final round starts at 3, the size, and finds length 0.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::size_t len = end - start;
        if (len == 0 || (len == 1 && path[start] == '.') || (len == 2 && path[start] == '.' && path[start + 1] == '.'))
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string CSkipList::NormalForm(const std::string& path)
{
    if (path.empty() || AlreadyNormal(path))
        return path;
    // Purely textual: "/a/b/../c/" becomes "/a/c", without looking at the disk or resolving
    // symbolic links. The size check in the loop keeps the root "/" from being emptied.
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

CSkipList::CSkipList(const std::string& databasePath, std::shared_ptr<CActiveThreatsManager> activeThreats)
    : m_activeThreats(std::move(activeThreats)), m_session(databasePath)
{
    int version = 0;
    m_session << "PRAGMA user_version", sqlitepp::into(version);
    if (version < kSchemaVersion) {
        sqlitepp::transaction txn(m_session);
        m_session << "DROP TABLE IF EXISTS skip_list";
        m_session << "CREATE TABLE skip_list (id INTEGER PRIMARY KEY, filename_path TEXT, dosname TEXT, "
                     "recursive INTEGER, isfolder INTEGER)";
        m_session << "PRAGMA user_version=" << kSchemaVersion;
        txn.commit();
    }
    Load();
    // Published last, so Current() never hands out a list that is still loading or whose
    // constructor threw.
    s_current.store(this);
}

CSkipList::~CSkipList()
{
    CSkipList* self = this;
    // Clears the pointer only if it still refers to this object; a list constructed later stays
    // current when an earlier one is destroyed.
    s_current.compare_exchange_strong(self, nullptr);
}

void CSkipList::Load()
{
    using sqlitepp::into;
    SkipItem row;
    sqlitepp::statement st(m_session);
    st << "SELECT id, filename_path, dosname, recursive, isfolder FROM skip_list", into(row.id),
        into(row.filename_path), into(row.dos_name), into(row.isrecursive), into(row.isfolder);
    // Each exec steps to the next row and refills the bound fields of row, hence the copy into
    // m_items.
    while (st.exec()) {
        m_items.push_back(row);
        m_rules.emplace(row.dos_name, Rule {row.isfolder, row.isrecursive});
    }
}

bool CSkipList::CoveredBy(const std::string& normal, const std::string& ruleKey, const Rule& rule) const
{
    if (normal == ruleKey)
        return true;
    if (!rule.isfolder)
        return false;
    // ruleKey "/" is the root: everything lies below it.
    const std::size_t prefix = ruleKey == "/" ? 1 : ruleKey.size() + 1;
    // The separator test keeps siblings apart: under rule "/a", prefix is 3, and "/ab/c" is
    // refused because its character at index 2 is 'b'.
    if (normal.size() <= prefix || normal.compare(0, ruleKey.size(), ruleKey) != 0 || normal[prefix - 1] != '/')
        return false;
    // For a folder that is not recursive, another separator after the prefix means a deeper level:
    // "/a" then covers "/a/b" but not "/a/b/c".
    return rule.isrecursive || normal.find('/', prefix) == std::string::npos;
}

// Looks the path itself up, then each folder above it.
bool CSkipList::PathSkipped(const std::string& normal) const
{
    if (m_rules.empty() || normal.empty())
        return false;
    if (m_rules.count(normal) != 0)
        return true;
    std::size_t end = normal.size();
    // Walks upwards: "/a/b" tries "/a", then "/", and stops as end reaches 0. The cost depends on
    // the depth of the path, not on the number of rules.
    while (end > 0) {
        const std::size_t slash = normal.rfind('/', end - 1);
        if (slash == std::string::npos)
            break;
        const std::string_view folder = slash == 0 ? std::string_view("/") : std::string_view(normal).substr(0, slash);
        const auto it = m_rules.find(folder);
        if (it != m_rules.end() && CoveredBy(normal, it->first, it->second))
            return true;
        end = slash;
    }
    return false;
}

bool CSkipList::IsSkipped(const std::string& path, const char* name)
{
    // Normalising needs no shared state, so it is done before taking the lock.
    const std::string normal = NormalForm(path);
    std::shared_lock lock(m_lock);
    if (PathSkipped(normal))
        return true;
    if (name != nullptr && !m_names.empty()) {
        const std::string lowered = Lower(name);
        for (const auto& n : m_names) {
            if (lowered.find(n) != std::string::npos)
                return true;
        }
    }
    return false;
}

// The active threats the new item covers: the entry with the path as given, or else every entry
// the item covers.
void CSkipList::ClearActiveThreats(const std::string& path, const std::string& normal, const Rule& rule)
{
    if (!m_activeThreats || m_activeThreats->RemoveByPath(path))
        return;
    std::vector<ActiveThreatEntry> entries;
    m_activeThreats->GetEntries(entries);
    for (const auto& e : entries) {
        if (CoveredBy(NormalForm(e.path), normal, rule))
            m_activeThreats->RemoveByPath(e.path);
    }
}

int32_t CSkipList::Add(const std::string& path, bool isrecursive, bool isfolder)
{
    const std::string normal = NormalForm(path);
    const Rule rule {isfolder, isrecursive};
    ClearActiveThreats(path, normal, rule);
    std::function<void(const std::string&)> release;
    {
        // Copied under the lock but called without it, so the callback may itself query the list.
        std::shared_lock lock(m_lock);
        release = m_release;
    }
    if (release)
        release(normal);

    std::unique_lock lock(m_lock);
    // The insertion doubles as the duplicate check. Normal forms are compared, so adding "/a/"
    // when "/a" is listed returns -1, even if the flags differ.
    if (!m_rules.emplace(normal, rule).second)
        return -1;
    try {
        using sqlitepp::use;
        m_session << "INSERT INTO skip_list(filename_path, dosname, recursive, isfolder) VALUES(?,?,?,?)", use(path),
            use(normal), use(isrecursive), use(isfolder);
    } catch (...) {
        // Takes the rule back when the insert fails; otherwise the path would be skipped without
        // having an item.
        m_rules.erase(normal);
        throw;
    }
    SkipItem item {static_cast<int32_t>(m_session.last_insert_rowid()), path, normal, isrecursive, isfolder};
    m_items.push_back(item);
    return item.id;
}

void CSkipList::Remove(int32_t id)
{
    std::unique_lock lock(m_lock);
    // Runs before the mirrors are touched, so a database error leaves them as they were. An
    // unknown id deletes nothing, but the callback below still runs.
    m_session << "DELETE FROM skip_list WHERE id=?", sqlitepp::use(id);
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const SkipItem& i) { return i.id == id; });
    if (it != m_items.end()) {
        m_rules.erase(it->dos_name);
        m_items.erase(it);
    }
    const std::function<void()> narrowed = m_narrowed;
    // Released before the call, since a callback that checks a path would otherwise wait on this
    // thread's own lock.
    lock.unlock();
    if (narrowed)
        narrowed();
}

void CSkipList::GetItems(std::vector<SkipItem>& out) const
{
    std::shared_lock lock(m_lock);
    out = m_items;
}

void CSkipList::SetSkipItemsNames(const std::vector<std::string>& names)
{
    std::set<std::string> lowered;
    for (const auto& n : names) {
        // An empty name is a substring of every threat name and would exclude everything, so it is
        // dropped.
        if (!n.empty())
            lowered.insert(Lower(n));
    }
    std::unique_lock lock(m_lock);
    m_names = std::move(lowered);
    const std::function<void()> narrowed = m_narrowed;
    lock.unlock();
    if (narrowed)
        narrowed();
}

void CSkipList::SetSkipNarrowed(std::function<void()> narrowed)
{
    std::unique_lock lock(m_lock);
    m_narrowed = std::move(narrowed);
}

void CSkipList::SetBlockedFileRelease(std::function<void(const std::string& path)> release)
{
    std::unique_lock lock(m_lock);
    m_release = std::move(release);
}
