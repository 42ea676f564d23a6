#pragma once

// The web filter's state and work behind the CWebFilter facade. Two locks: the rule lock
// serialises the user-rule changes over their whole course (store write included), the data lock
// guards every member and is held only for short work in memory; the rule lock is always taken
// first. Verdicts take the data lock shared, so the kit's threads check at the same time.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "ovrcorp/webfilter/Package.h"
#include "ovrcorp/webfilter/Url.h"
#include "ovrcorp/webfilter/WFStorage.h"
#include "ovrcorp/webfilter/WebFilter.h"

namespace WebFilter {

// Trimmed of white space at both ends, ASCII letters lowered.
std::string NormaliseDomain(std::string_view domain);

// The package categories: open addressing over one block of names, so a lookup that misses
// reads one slot and a hit one slot and its name. Verdicts look up every parent of a host.
class DomainTable {
public:
    DomainTable() = default;
    // Takes the names of the package reader's map, which is left empty.
    explicit DomainTable(CategoryMap&& categories);

    const Category* Find(std::string_view name) const;
    std::size_t size() const { return count_; }

private:
    struct Slot {
        uint64_t offset = 0;  // of the name in names_
        uint32_t length = 0;
        uint32_t tag = 0;  // high half of the hash, never 0 in a used slot
        Category category = Category::Blocked;
    };

    std::string names_;
    std::vector<Slot> slots_;  // a power of two, at most half used
    std::size_t count_ = 0;
};

class CWebFilterImpl {
public:
    explicit CWebFilterImpl(const std::string& databasePath);

    boost::signals2::signal<void(bool)> EnabledChanged;
    boost::signals2::signal<void(const WfRule&)> RuleAdded;
    boost::signals2::signal<void(const WfRule&)> RuleUpdated;
    boost::signals2::signal<void(int32_t)> RuleDeleted;

    void SetEnabled(bool on);
    bool IsEnabled() const;
    void SetProductVersion(const std::string& version);
    void SetBlockedText(const std::string& text);
    bool LoadCategories(const std::string& path);
    // Takes the categories whole (the package reader's map is emptied).
    void SetCategories(CategoryMap&& categories);

    ProtocolFilters::PFObject* FilterHttpObject(uint64_t connectionId, ProtocolFilters::PFObject* object);
    // Forgets the requests of a connection that has closed.
    void ConnectionClosed(uint64_t connectionId);

    int32_t GetUserRulesCount() const;
    bool GetUserRuleByPos(WfRule& rule, int32_t index) const;
    int32_t AddUserRule(const std::string& domain, Category category);
    void DeleteUserRule(int32_t id);
    bool ModifyUserRule(const WfRule& rule);

    // The verdict for a lower-cased host: 0, or the category of the first of unblocked domains,
    // user rules, package that holds the host or a parent domain of it.
    int32_t CheckDomain(std::string_view host) const;

    // True when the content type is none of text/..., image/..., application/x-javascript.
    bool IsContentTypeRestricted(const std::string& contentType) const;
    const UnblockCodec& Unblock() const { return unblock_; }

private:
    using RuleIndex = std::map<std::string, Category, std::less<>>;
    using RuleById = std::vector<std::pair<int32_t, RuleIndex::iterator>>;

    ProtocolFilters::PFObject* FilterRequest(uint64_t connectionId, ProtocolFilters::PFObject* request);
    ProtocolFilters::PFObject* FilterResponse(uint64_t connectionId, ProtocolFilters::PFObject* response);
    ProtocolFilters::PFObject* MakeBlockPage(const std::string& domain, const std::string& url) const;
    void LoadUserRules();
    RuleById::iterator FindRule(int32_t id);  // with the data lock held

    std::set<std::string, std::less<>> unblocked_;
    std::string blockedText_;
    CWFStorage storage_;
    const UnblockCodec unblock_;
    std::vector<std::regex> allowedTypes_;
    // A request passed on: every host name it carries and its full URL.
    struct PendingRequest {
        std::vector<std::string> hosts;
        std::string url;
    };
    // Requests of each connection waiting for their responses, oldest first.
    static constexpr std::size_t kMaxPendingRequests = 256;
    std::map<uint64_t, std::deque<PendingRequest>> pending_;
    DomainTable package_;
    RuleIndex userRules_;
    RuleById rulesById_;  // ascending id, one element per entry of userRules_
    bool enabled_ = false;
    std::mutex ruleLock_;
    mutable std::shared_mutex dataLock_;
    std::string version_;
};

// Builds a response object: status line, "Connection: close", "Content-Length" of the body,
// "Content-Type: text/html", the body. Null when it cannot be made.
ProtocolFilters::PFObject* MakeHttpAnswer(const std::string& statusLine, const std::string& body);

}  // namespace WebFilter
