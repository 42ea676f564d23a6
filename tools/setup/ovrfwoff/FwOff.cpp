#include "tools/setup/ovrfwoff/FwOff.h"

#include <strings.h>

#include <cstdint>
#include <iostream>

#include "platform/registry/registry.h"

namespace Ovrfwoff {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

bool Disable(const Platform::HostFirewall::Firewall& firewall)
{
    std::uint32_t saved = 0;
    if (RegistryKey::ReadDword(Hive::LocalMachine, kStateKey, kStateValue, saved))
        return firewall.SetEnabled(false);

    bool wasOn = false;
    if (!firewall.IsEnabled(wasOn) || !firewall.SetEnabled(false))
        return false;
    if (RegistryKey::CreateKey(Hive::LocalMachine, kStateKey)
        && RegistryKey::WriteDword(Hive::LocalMachine, kStateKey, kStateValue, wasOn ? 1u : 0u)) {
        return true;
    }
    // Without a saved state the firewall could never be restored: leave it as it was.
    firewall.SetEnabled(wasOn);
    return false;
}

bool Restore(const Platform::HostFirewall::Firewall& firewall)
{
    std::uint32_t saved = 0;
    if (!RegistryKey::ReadDword(Hive::LocalMachine, kStateKey, kStateValue, saved))
        return false;
    return firewall.SetEnabled((saved & 1u) != 0);
}

int Main(int argc, char** argv)
{
    const bool disable = argc > 1 && ::strcasecmp(argv[1], "/disable") == 0;
    const bool restore = argc > 1 && ::strcasecmp(argv[1], "/restore") == 0;
    if (!disable && !restore) {
        std::cout << "Invalid arguments" << std::endl;
        return -1;
    }
    const Platform::HostFirewall::Firewall firewall;
    const bool ok = disable ? Disable(firewall) : Restore(firewall);
    std::cout << (ok ? "Done" : "Failed") << std::endl;
    return ok ? 0 : -2;
}

}  // namespace Ovrfwoff
