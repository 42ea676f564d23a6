#include "ovrcorp/firewall/FirewallManager.h"

namespace Firewall {

CFirewallManager::CFirewallManager(const std::string& databasePath, ApplicationCheck check)
    : databasePath_(databasePath), check_(std::move(check))
{
}

bool CFirewallManager::LoadSysRules(const std::string&) { return false; }

void CFirewallManager::EnableFirewall(bool enable)
{
    if (enabled_.exchange(enable) != enable)
        FirewallSwitched(enable);
}

void CFirewallManager::SetFirewallMode(bool mode) { mode_.store(mode); }

int32_t CFirewallManager::CheckApplication(uint32_t processId, const std::string& path) const
{
    return check_ ? check_(processId, path) : 0;
}

}  // namespace Firewall
