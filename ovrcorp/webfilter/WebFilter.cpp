#include "ovrcorp/webfilter/WebFilter.h"

namespace WebFilter {

CWebFilter::CWebFilter(const std::string& databasePath) : databasePath_(databasePath) {}

void CWebFilter::SetVersion(const std::string& version)
{
    std::lock_guard guard(lock_);
    version_ = version;
}

void CWebFilter::SetEnabled(bool enabled)
{
    if (enabled_.exchange(enabled) != enabled)
        EnabledChanged(enabled);
}

void CWebFilter::SetBlockedText(const std::string& text)
{
    std::lock_guard guard(lock_);
    blockedText_ = text;
}

std::string CWebFilter::GetBlockedText() const
{
    std::lock_guard guard(lock_);
    return blockedText_;
}

bool CWebFilter::LoadCategories(const std::string&) { return false; }

}  // namespace WebFilter
