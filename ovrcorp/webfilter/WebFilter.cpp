#include "ovrcorp/webfilter/WebFilter.h"

#include <malloc.h>

#include <algorithm>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "ovrcorp/webfilter/WebFilterImpl.h"

namespace WebFilter {

namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance("webfilter"); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Looks the name up, then each parent domain behind a ".": a.b.c, b.c, c; a name ending in "."
// tries the empty name last. The first hit wins.
template <typename Lookup>
auto FindDomain(std::string_view name, const Lookup& lookup) -> decltype(lookup(name))
{
    for (;;) {
        if (auto hit = lookup(name))
            return hit;
        const std::size_t dot = name.find('.');
        if (dot == std::string_view::npos)
            return {};
        name.remove_prefix(dot + 1);
    }
}

uint64_t HashName(std::string_view name) { return std::hash<std::string_view> {}(name); }

}  // namespace

std::string NormaliseDomain(std::string_view domain)
{
    while (!domain.empty() && IsSpace(domain.front()))
        domain.remove_prefix(1);
    while (!domain.empty() && IsSpace(domain.back()))
        domain.remove_suffix(1);
    return AsciiLower(domain);
}

// ---- facade ----

CWebFilter::CWebFilter(const std::string& databasePath) : impl_(std::make_shared<CWebFilterImpl>(databasePath))
{
    impl_->EnabledChanged.connect([this](bool on) { EnabledChanged(on); });
    impl_->RuleAdded.connect([this](const WfRule& rule) { RuleAdded(rule); });
    impl_->RuleUpdated.connect([this](const WfRule& rule) { RuleUpdated(rule); });
    impl_->RuleDeleted.connect([this](int32_t id) { RuleDeleted(id); });
}

CWebFilter::~CWebFilter() = default;

void CWebFilter::SetEnabled(bool on) { impl_->SetEnabled(on); }
bool CWebFilter::IsEnabled() const { return impl_->IsEnabled(); }
void CWebFilter::SetProductVersion(const std::string& version) { impl_->SetProductVersion(version); }
void CWebFilter::SetBlockedText(const std::string& text) { impl_->SetBlockedText(text); }
bool CWebFilter::LoadCategories(const std::string& path) { return impl_->LoadCategories(path); }
ProtocolFilters::PFObject* CWebFilter::FilterHttpObject(uint64_t connectionId, ProtocolFilters::PFObject* object)
{
    return impl_->FilterHttpObject(connectionId, object);
}
void CWebFilter::ConnectionClosed(uint64_t connectionId) { impl_->ConnectionClosed(connectionId); }
int32_t CWebFilter::GetUserRulesCount() const { return impl_->GetUserRulesCount(); }
bool CWebFilter::GetUserRuleByPos(WfRule& rule, int32_t index) const { return impl_->GetUserRuleByPos(rule, index); }
int32_t CWebFilter::AddUserRule(const std::string& domain, Category category)
{
    return impl_->AddUserRule(domain, category);
}
void CWebFilter::DeleteUserRule(int32_t id) { impl_->DeleteUserRule(id); }
bool CWebFilter::ModifyUserRule(const WfRule& rule) { return impl_->ModifyUserRule(rule); }

// ---- implementation ----

CWebFilterImpl::CWebFilterImpl(const std::string& databasePath) : storage_(databasePath)
{
    for (const char* pattern : {"text/.+", "image/.+", "application/x-javascript"}) {
        try {
            allowedTypes_.emplace_back(pattern, std::regex::ECMAScript | std::regex::icase);
        } catch (const std::regex_error&) { }
    }
    LoadUserRules();
}

void CWebFilterImpl::LoadUserRules()
{
    std::unique_lock lock(dataLock_);
    std::vector<WfRule> rules;
    if (!storage_.GetRules(rules))
        return;
    std::stable_sort(rules.begin(), rules.end(), [](const WfRule& a, const WfRule& b) { return a.id < b.id; });
    for (const WfRule& rule : rules) {
        auto [entry, added] = userRules_.emplace(AsciiLower(rule.domain), rule.category);
        // Two rows naming one domain (in any letter case) would share one entry: the lower id is
        // kept, so deleting either rule never leaves the other pointing at an erased entry.
        if (!added) {
            LOG4CPLUS_WARN(Log(),
                "CWFStorage::GetRules : Rule #" << rule.id << " repeats domain '" << entry->first
                                                << "'. Rule ignored.");
            continue;
        }
        rulesById_.emplace_back(rule.id, entry);
    }
}

void CWebFilterImpl::SetEnabled(bool on)
{
    {
        std::unique_lock lock(dataLock_);
        if (enabled_ == on)
            return;
        enabled_ = on;
        if (!on)
            pending_.clear();
    }
    EnabledChanged(on);
}

bool CWebFilterImpl::IsEnabled() const
{
    std::shared_lock lock(dataLock_);
    return enabled_;
}

void CWebFilterImpl::SetProductVersion(const std::string& version)
{
    std::unique_lock lock(dataLock_);
    version_ = version;
}

void CWebFilterImpl::SetBlockedText(const std::string& text)
{
    std::unique_lock lock(dataLock_);
    blockedText_ = text;
}

bool CWebFilterImpl::LoadCategories(const std::string& path)
{
    CategoryMap read;
    if (!ReadCategoryPackage(read, path))
        return false;
    SetCategories(std::move(read));
    // The reader's document and map were many small blocks; hand them back to the system.
    malloc_trim(0);
    return true;
}

void CWebFilterImpl::SetCategories(CategoryMap&& categories)
{
    DomainTable table(std::move(categories));
    std::unique_lock lock(dataLock_);
    std::swap(package_, table);
}

int32_t CWebFilterImpl::CheckDomain(std::string_view host) const
{
    std::shared_lock lock(dataLock_);
    if (!unblocked_.empty()
        && FindDomain(host, [this](std::string_view name) { return unblocked_.find(name) != unblocked_.end(); }))
        return 0;
    const Category* category = nullptr;
    if (!userRules_.empty())
        category = FindDomain(host, [this](std::string_view name) -> const Category* {
            const auto it = userRules_.find(name);
            return it == userRules_.end() ? nullptr : &it->second;
        });
    if (category == nullptr && package_.size() != 0)
        category = FindDomain(host, [this](std::string_view name) { return package_.Find(name); });
    return category ? static_cast<int32_t>(*category) : 0;
}

DomainTable::DomainTable(CategoryMap&& categories) : count_(categories.size())
{
    std::size_t bytes = 0;
    for (const auto& entry : categories)
        bytes += entry.first.size();
    names_.reserve(bytes);
    std::size_t capacity = 1;
    while (capacity < 2 * count_)
        capacity <<= 1;
    slots_.resize(capacity);
    const std::size_t mask = capacity - 1;
    // Entry by entry, so the map's nodes go while the table fills.
    while (!categories.empty()) {
        auto node = categories.extract(categories.begin());
        const std::string& name = node.key();
        const uint64_t hash = HashName(name);
        std::size_t at = hash & mask;
        while (slots_[at].tag != 0)
            at = (at + 1) & mask;
        slots_[at] = Slot {
            names_.size(), static_cast<uint32_t>(name.size()), static_cast<uint32_t>(hash >> 32) | 1u, node.mapped()};
        names_ += name;
    }
}

const Category* DomainTable::Find(std::string_view name) const
{
    if (slots_.empty())
        return nullptr;
    const uint64_t hash = HashName(name);
    const uint32_t tag = static_cast<uint32_t>(hash >> 32) | 1u;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.tag == 0)
            return nullptr;
        if (slot.tag == tag && slot.length == name.size()
            && std::string_view(names_.data() + slot.offset, slot.length) == name)
            return &slot.category;
    }
}

int32_t CWebFilterImpl::GetUserRulesCount() const
{
    std::shared_lock lock(dataLock_);
    return static_cast<int32_t>(rulesById_.size());
}

bool CWebFilterImpl::GetUserRuleByPos(WfRule& rule, int32_t index) const
{
    std::shared_lock lock(dataLock_);
    if (index < 0 || static_cast<std::size_t>(index) >= rulesById_.size()) {
        LOG4CPLUS_ERROR(Log(), "GetUserRuleByPos failed : index " << index << " is out of range");
        return false;
    }
    const auto& [id, entry] = rulesById_[static_cast<std::size_t>(index)];
    rule.id = id;
    rule.domain = entry->first;
    rule.category = entry->second;
    return true;
}

CWebFilterImpl::RuleById::iterator CWebFilterImpl::FindRule(int32_t id)
{
    auto it = std::lower_bound(rulesById_.begin(), rulesById_.end(), id,
        [](const RuleById::value_type& element, int32_t key) { return element.first < key; });
    return it != rulesById_.end() && it->first == id ? it : rulesById_.end();
}

int32_t CWebFilterImpl::AddUserRule(const std::string& domain, Category category)
{
    std::lock_guard rules(ruleLock_);
    WfRule rule {-1, NormaliseDomain(domain), category};
    // The store drops a rule without a domain at the next start; memory must not hold one.
    if (rule.domain.empty()) {
        LOG4CPLUS_ERROR(Log(), "AddUserRule failed : Domain is empty");
        return -1;
    }
    {
        std::shared_lock lock(dataLock_);
        if (userRules_.count(rule.domain) != 0) {
            LOG4CPLUS_ERROR(Log(), "AddUserRule failed : Domain '" << rule.domain << "' already exists");
            return -1;
        }
    }
    if (!storage_.AddRule(rule))
        return -1;
    {
        std::unique_lock lock(dataLock_);
        const auto entry = userRules_.emplace(rule.domain, rule.category).first;
        auto at = std::lower_bound(rulesById_.begin(), rulesById_.end(), rule.id,
            [](const RuleById::value_type& element, int32_t key) { return element.first < key; });
        rulesById_.emplace(at, rule.id, entry);
    }
    RuleAdded(rule);
    return rule.id;
}

void CWebFilterImpl::DeleteUserRule(int32_t id)
{
    std::lock_guard rules(ruleLock_);
    {
        std::shared_lock lock(dataLock_);
        if (FindRule(id) == rulesById_.end()) {
            LOG4CPLUS_ERROR(Log(), "DeleteUserRule : Rule #" << id << " not found");
            return;
        }
    }
    if (!storage_.DeleteRule(id))
        return;
    {
        // Only rule changes move the vector, and the rule lock keeps them out meanwhile.
        std::unique_lock lock(dataLock_);
        const auto it = FindRule(id);
        userRules_.erase(it->second);
        rulesById_.erase(it);
    }
    RuleDeleted(id);
}

bool CWebFilterImpl::ModifyUserRule(const WfRule& rule)
{
    std::lock_guard rules(ruleLock_);
    WfRule copy = rule;
    copy.domain = NormaliseDomain(rule.domain);
    {
        std::shared_lock lock(dataLock_);
        const auto it = FindRule(copy.id);
        if (it == rulesById_.end()) {
            LOG4CPLUS_ERROR(Log(), "ModifyUserRule : Rule #" << copy.id << " not found");
            return false;
        }
        if (copy.domain.empty()) {
            LOG4CPLUS_ERROR(Log(), "ModifyUserRule : Domain is empty");
            return false;
        }
        const auto existing = userRules_.find(copy.domain);
        if (existing != userRules_.end() && existing != it->second) {
            LOG4CPLUS_ERROR(Log(), "ModifyUserRule : Domain " << copy.domain << " already exists");
            return false;
        }
    }
    if (!storage_.ModifyRule(copy))
        return false;
    {
        std::unique_lock lock(dataLock_);
        const auto it = FindRule(copy.id);
        userRules_.erase(it->second);
        it->second = userRules_.emplace(copy.domain, copy.category).first;
    }
    RuleUpdated(copy);
    return true;
}

bool CWebFilterImpl::IsContentTypeRestricted(const std::string& contentType) const
{
    return std::none_of(allowedTypes_.begin(), allowedTypes_.end(),
        [&contentType](const std::regex& pattern) { return std::regex_match(contentType, pattern); });
}

}  // namespace WebFilter
