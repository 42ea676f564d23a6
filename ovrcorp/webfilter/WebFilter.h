#pragma once

// The web filter the kernel holds. Page filtering belongs to the network protection; until it is
// built, this keeps the switch, the version, the blocked-page text and the rule signals the
// kernel and the event sender are wired to.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <boost/signals2/signal.hpp>

namespace WebFilter {

// How a domain is blocked: Blocked gets the block page, ContentRestricted passes only text, image
// and script answers.
enum class Category : int32_t {
    Blocked = 1,
    ContentRestricted = 2,
};

struct WfRule {
    int32_t id = 0;
    int32_t category = 0;
    std::string domain;
};

class CWebFilter {
public:
    explicit CWebFilter(const std::string& databasePath);

    void SetVersion(const std::string& version);
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return enabled_.load(); }
    void SetBlockedText(const std::string& text);
    std::string GetBlockedText() const;
    // False: the category package format belongs to the network protection.
    bool LoadCategories(const std::string& path);

    boost::signals2::signal<void(const WfRule&)> RuleAdded;
    boost::signals2::signal<void(const WfRule&)> RuleUpdated;
    boost::signals2::signal<void(int32_t)> RuleDeleted;
    boost::signals2::signal<void(bool)> EnabledChanged;

private:
    const std::string databasePath_;
    std::atomic<bool> enabled_{false};
    mutable std::mutex lock_;
    std::string version_;
    std::string blockedText_;
};

}  // namespace WebFilter
