#pragma once

// The options of the core service by id, named as the contract names them (its OptionID): the
// components use these names, and the request handler checks that both agree.

#include <cstdint>

namespace Settings {

enum OptionId : int32_t {
    ScanAllFlags = 3,
    MailCheckMode = 4,
    MailMarkClean = 5,
    MailMonitorEnabled = 6,
    StoredFlag7 = 7,
    ProxyEnabled = 8,
    DeepScan = 9,
    ProxyHost = 10,
    ProxyPort = 11,
    ProxyUser = 12,
    ProxyPassword = 13,
    ProxyTunnel = 14,
    FileMonitorEnabled = 15,
    FileMonitorDefaultAction = 16,
    StoredText17 = 17,
    FirewallEnabled = 18,
    FirewallMode = 19,
    WebFilterEnabled = 20,
    CoreLoaderFlag = 21,
    StoredText102 = 102,
    StoredFlag501 = 501,
    StoredFlag502 = 502,
    StoredFlag503 = 503,
    StoredFlag504 = 504,
    DeviceProtectionMode = 505,
    StoredFlag506 = 506,
    StoredFlag507 = 507,
};

// The firewall knows modes 0 and 1 only: the one rule for a value of FirewallMode, which the
// settings and the request handler both apply before anything is stored or signalled.
constexpr bool IsFirewallMode(int32_t mode) { return mode == 0 || mode == 1; }

}  // namespace Settings
