#pragma once

// The firewall facade the kernel holds. The connection filtering itself belongs to the network
// protection; until it is built, this facade keeps the switch, the mode and the change signals
// the kernel, the collections and the event sender are wired to, and loads no rules.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "ovrcorp/firewall/RuleModel.h"

namespace Firewall {

// Decides about a process that opens a connection: (process id, executable path) → value.
using ApplicationCheck = std::function<int32_t(uint32_t processId, const std::string& path)>;

class CFirewallManager {
public:
    CFirewallManager(const std::string& databasePath, ApplicationCheck check);

    // False: no system rules are loaded here.
    bool LoadSysRules(const std::string& path);
    void EnableFirewall(bool enable);
    void SetFirewallMode(bool mode);
    bool IsFirewallEnabled() const { return enabled_.load(); }
    bool GetFirewallMode() const { return mode_.load(); }
    // The application check handed over at construction.
    int32_t CheckApplication(uint32_t processId, const std::string& path) const;

    boost::signals2::signal<void(bool)> FirewallSwitched;
    boost::signals2::signal<void(int32_t, const Rule&)> RuleAdded;
    boost::signals2::signal<void(int32_t, int32_t)> RuleRemoved;
    boost::signals2::signal<void(RuleGroup, int32_t, const Rule&)> RuleChanged;
    boost::signals2::signal<void(const Application&, bool)> ApplicationAdded;
    boost::signals2::signal<void(int32_t)> ApplicationRemoved;
    boost::signals2::signal<void(const Application&)> ApplicationChanged;
    boost::signals2::signal<void(RuleGroup)> GroupReloaded;
    boost::signals2::signal<void()> NotificationQueued;
    boost::signals2::signal<void(int32_t, bool, bool)> SysGroupChanged;

private:
    const std::string databasePath_;
    const ApplicationCheck check_;
    std::atomic<bool> enabled_{false};
    std::atomic<bool> mode_{false};
};

}  // namespace Firewall
