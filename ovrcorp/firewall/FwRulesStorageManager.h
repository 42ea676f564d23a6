#pragma once

// The automatic application list: programs the bases know, each with the verdict the firewall's
// application classifier gives them ("fr001.dat" in the bases folder, reloaded at every bases
// change).
//
// Entry paths may start from a path macro standing for a fixed machine folder, never a value from
// any process's environment: "%WINDOWS%" is /usr, "%ProgramFiles%" the folder of installed
// applications (/opt). A program matches an entry when the end of its image path equals the
// entry's path (exactly: paths are bytes), it carries the entry's product name, and it is signed
// by the entry's signer (whole common name); an empty field does not restrict.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ovrcorp/firewall/RulesFiles.h"

namespace Firewall {

class FwRulesStorageManager {
public:
    using Macro = std::pair<std::string, std::string>;  // (macro, folder)
    // (program path, expected text) -> whether the program carries it.
    using FileCheck = std::function<bool(const std::string& path, const std::string& expected)>;
    struct FileChecks {
        FileCheck productName;
        FileCheck signer;
    };

    // ("%WINDOWS%", "/usr") first, ("%ProgramFiles%", the installed-applications folder) second.
    static std::vector<Macro> MachineMacros();
    // The product name and signer checks of the file identity helpers.
    static FileChecks MachineChecks();

    explicit FwRulesStorageManager(std::vector<Macro> macros = MachineMacros(), FileChecks checks = MachineChecks());

    // Replaces the list with the file's entries, their macros expanded. False when the file
    // cannot be read; the list in force then stays.
    bool LoadAutoList(const std::string& path);
    // The verdict of the first entry the program matches; false when none does.
    bool Match(const std::string& imagePath, int32_t& verdict) const;

    // Replaces the first macro of the list (in list order) that occurs in path, at its first
    // occurrence; at most one macro is replaced.
    std::string ExpandMacros(std::string path) const;

private:
    using Entries = std::vector<AutoListEntry>;
    bool Matches(const AutoListEntry& entry, const std::string& imagePath) const;

    const std::vector<Macro> macros_;
    const FileChecks checks_;
    mutable std::mutex lock_;
    std::shared_ptr<const Entries> entries_ = std::make_shared<Entries>();
};

}  // namespace Firewall
