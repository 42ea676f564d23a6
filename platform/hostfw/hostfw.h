// The host's own firewall, through its command-line program: the machine value
// "HostFirewallProgram" (HKLM "Software\Ulmara Devive", default /usr/sbin/ufw), read with
// `status` and switched with `--force enable` / `--force disable`. The host firewall has one
// profile. The program is run by its argument vector in the C locale, never through a shell.
#pragma once

#include <string>

namespace Platform::HostFirewall {

constexpr const char* kProgramKey = "Software\\Ulmara Devive";
constexpr const char* kProgramValue = "HostFirewallProgram";
constexpr const char* kDefaultProgram = "/usr/sbin/ufw";

// The machine value, or the default when it is missing, empty or not text.
std::string ProgramSetting();

class Firewall {
public:
    explicit Firewall(std::string program = ProgramSetting());

    const std::string& Program() const { return program_; }
    // Reads the state from the program's "Status: active" / "Status: inactive" line; false
    // when the program fails or prints neither.
    bool IsEnabled(bool& enabled) const;
    // True when the program succeeded.
    bool SetEnabled(bool enabled) const;

private:
    std::string program_;
};

}  // namespace Platform::HostFirewall
