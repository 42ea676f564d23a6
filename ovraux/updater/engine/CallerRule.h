// Who may say where the machine's updates come from.
//
// An update runs as root for the whole machine, so a caller other than root may not choose its
// server or its proxy: every "Server" and "proxy_*" item of such a caller's command line must
// equal the machine's own value, which the interface program passes as it stands. The machine's
// server is the value "UpdateServer" of HKLM "Software\Ulmara Devive" (one or more servers,
// separated by blanks or ";"); its proxy is the core service's options 8 (in use), 10 (host),
// 11 (port), 12 (user), 13 (password) and 14 (tunnel, the updater's "proxy_auth").
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace UpdateCallers {

struct MachineUpdateSource {
    std::vector<std::string> servers;
    bool proxyUse = false;
    std::string proxyHost;
    long proxyPort = 0;
    std::string proxyUser;
    std::string proxyPassword;
    bool proxyAuth = false;
};

// The machine's values as they stand: the registry value and the core service's settings store
// (read only; a store that cannot be read gives no proxy).
MachineUpdateSource LoadMachineUpdateSource();

// Empty when a caller other than root may run `commandLine`; else the refusal, which names the
// item but never shows a password.
std::string RefusalForCaller(const std::string& commandLine, const MachineUpdateSource& machine);

// `commandLine` with a "-Server=" item for each of the machine's servers when it names no server
// itself (as it stands otherwise). The machine's registry is readable by root only, so the
// interface program of another user cannot pass the machine's server and leaves it out.
std::string WithMachineServers(const std::string& commandLine, const MachineUpdateSource& machine);

}  // namespace UpdateCallers
