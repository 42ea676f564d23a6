#pragma once

// The web filter: blocks web sites by the user's rules and by the category package of the bases,
// answers blocked requests with a block page and lets the user lift a block from that page until
// the service stops. The facade the service holds forwards every operation to CWebFilterImpl.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

namespace ProtocolFilters {
class PFObject;
}

namespace WebFilter {

// How a domain is blocked: Blocked gets the block page, ContentRestricted passes only text, image
// and script answers. 0 (no value of its own) means no category applies.
enum class Category : int32_t {
    Blocked = 1,
    ContentRestricted = 2,
};

// One user rule; the domain is kept trimmed and in lower case.
struct WfRule {
    int32_t id = -1;
    std::string domain;
    Category category = Category::Blocked;

    bool operator==(const WfRule&) const = default;
};

class CWebFilterImpl;

class CWebFilter {
public:
    // Opens the rule store at databasePath.
    explicit CWebFilter(const std::string& databasePath);
    ~CWebFilter();
    CWebFilter(const CWebFilter&) = delete;
    CWebFilter& operator=(const CWebFilter&) = delete;

    boost::signals2::signal<void(bool)> EnabledChanged;
    boost::signals2::signal<void(const WfRule&)> RuleAdded;
    boost::signals2::signal<void(const WfRule&)> RuleUpdated;
    boost::signals2::signal<void(int32_t)> RuleDeleted;

    void SetEnabled(bool on);
    bool IsEnabled() const;
    // The text put into the block page for "%OVR_VER%".
    void SetProductVersion(const std::string& version);
    void SetBlockedText(const std::string& text);
    // Replaces the package categories with those of the category package at path; false (the old
    // ones kept) when it cannot be read.
    bool LoadCategories(const std::string& path);

    // The check of an HTTP request or response of a connection of the network-filter kit: the
    // same object to let it through, or a new response (freed by the caller with
    // ProtocolFilters::FreeObject) to send to the client in its place; null when that answer
    // could not be made.
    ProtocolFilters::PFObject* FilterHttpObject(uint64_t connectionId, ProtocolFilters::PFObject* object);
    // Forgets the requests of a connection that has closed.
    void ConnectionClosed(uint64_t connectionId);

    int32_t GetUserRulesCount() const;
    // The rule at that position of the rules ordered by id; false (rule untouched) out of range.
    bool GetUserRuleByPos(WfRule& rule, int32_t index) const;
    // The new rule's id, or -1.
    int32_t AddUserRule(const std::string& domain, Category category);
    void DeleteUserRule(int32_t id);
    bool ModifyUserRule(const WfRule& rule);

private:
    std::shared_ptr<CWebFilterImpl> impl_;
};

}  // namespace WebFilter
