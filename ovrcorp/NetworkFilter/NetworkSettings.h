#pragma once

// The machine settings of the network filter, in HKLM "Software\Ulmara Devive":
// - REG_DWORD "DivertTraffic": nonzero diverts the machine's TCP connections through the filter.
//   The service's "/install" sets it; absent means off, so a service run from a build folder or a
//   test never touches the host's traffic.
// - REG_MULTI_SZ "HttpFilterExcludedPaths": full paths of programs whose connections get no HTTP
//   filter; empty by default.

#include <string>
#include <vector>

namespace NetworkSettings {

inline constexpr const char* kKey = "Software\\Ulmara Devive";
inline constexpr const char* kDivertTraffic = "DivertTraffic";
inline constexpr const char* kHttpExcludedPaths = "HttpFilterExcludedPaths";

bool DiversionEnabled();
// Writes "DivertTraffic" = 1, creating the key; false when the registry refuses.
bool EnableDiversion();
std::vector<std::string> HttpExcludedPaths();

}  // namespace NetworkSettings
