#pragma once

// The files and folders the user excluded from scanning, kept in skiplist.db and mirrored in
// memory, plus a set of threat names whose objects are excluded as well (memory only).
//
// A file item covers that path. A folder item covers the folder and what lies below it: every
// depth when it is recursive, its direct children only when it is not. Paths are compared
// exactly; names are matched as case-insensitive substrings of the threat name.
//
// Safe for concurrent use: checks share a lock, changes take it alone.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/sqlitepp/sqlitepp.h"
#include "ovrcorp/avcore/ISkipList.h"

class CActiveThreatsManager;

class CSkipList : public AvCore::ISkipList {
public:
    // The fields of the contract's SkipItem.
    struct SkipItem {
        int32_t id = 0;
        std::string filename_path;  // as the user gave it
        std::string dos_name;  // the form the list compares (see NormalForm)
        bool isrecursive = false;
        bool isfolder = false;
    };

    static constexpr const char* kFileName = "skiplist.db";
    // The skip-list file in the product data folder.
    static std::string DefaultDatabasePath();
    // The skip list of the running service (the last one constructed and not yet destroyed).
    static CSkipList* Current();
    // The form paths are compared in: lexically normalised, without a trailing separator.
    static std::string NormalForm(const std::string& path);

    // Raises the sqlitepp exceptions when the file cannot be opened or prepared. The manager may
    // be empty; when set, adding an item clears the active threats it covers.
    CSkipList(const std::string& databasePath, std::shared_ptr<CActiveThreatsManager> activeThreats);
    ~CSkipList() override;
    CSkipList(const CSkipList&) = delete;
    CSkipList& operator=(const CSkipList&) = delete;

    // name: the threat name, or nullptr when only the path is asked about.
    bool IsSkipped(const std::string& path, const char* name) override;

    // The new item's id, or -1 when the path is already listed. Database errors raise and leave
    // the list unchanged.
    int32_t Add(const std::string& path, bool isrecursive, bool isfolder);
    // Database errors raise.
    void Remove(int32_t id);
    // The items in load order, then in the order added.
    void GetItems(std::vector<SkipItem>& out) const;
    void SetSkipItemsNames(const std::vector<std::string>& names);

    // Called with the normalised path of each added item, so the file monitor can release a file
    // it holds blocked.
    void SetBlockedFileRelease(std::function<void(const std::string& path)> release);
    // Called after an item is removed or the names change: a file skipped until now may hold a
    // threat, so clean verdicts remembered while it was skipped must go.
    void SetSkipNarrowed(std::function<void()> narrowed);

private:
    struct Rule {
        bool isfolder;
        bool isrecursive;
    };

    void Load();
    bool CoveredBy(const std::string& normal, const std::string& ruleKey, const Rule& rule) const;
    bool PathSkipped(const std::string& normal) const;
    void ClearActiveThreats(const std::string& path, const std::string& normal, const Rule& rule);

    static std::atomic<CSkipList*> s_current;

    std::shared_ptr<CActiveThreatsManager> m_activeThreats;
    std::function<void(const std::string&)> m_release;
    std::function<void()> m_narrowed;
    mutable std::shared_mutex m_lock;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view> {}(s); }
    };
    std::unordered_map<std::string, Rule, Hash, std::equal_to<>> m_rules;  // by normal form
    std::set<std::string> m_names;  // lower case
    std::vector<SkipItem> m_items;
    sqlitepp::session m_session;
};
