// Switching the host firewall off beside the suite's own firewall, and back again. The state
// before is kept as the DWORD "OldWinFwState" under HKLM "Software\Ulmara Antivirus": bit 0 set
// when the host firewall was on.
#pragma once

#include <string>

#include "platform/hostfw/hostfw.h"

namespace Ovrfwoff {

constexpr const char* kStateKey = "Software\\Ulmara Antivirus";
constexpr const char* kStateValue = "OldWinFwState";

// Switches the firewall off. A saved state that exists is kept, so a second run never saves
// "off" over the state before the first; otherwise the state is read, the firewall switched off
// and the state saved, and a state that cannot be saved switches the firewall back (false).
bool Disable(const Platform::HostFirewall::Firewall& firewall);
// Switches the firewall to the saved state (which stays saved); false without one.
bool Restore(const Platform::HostFirewall::Firewall& firewall);

// The whole program: the first argument "/disable" or "/restore" in any case. Prints "Done"
// (0), "Failed" (-2) or "Invalid arguments" (-1).
int Main(int argc, char** argv);

}  // namespace Ovrfwoff
