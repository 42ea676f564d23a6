/*
 * Loads the automatic application list and finds the first entry that fits a program. LoadAutoList
 * reads and expands the entries into a new list, then swaps it in under the lock. Match takes a
 * shared pointer to the current list and walks it unlocked, so file checks do not hold up a
 * reload.
 */
#include "ovrcorp/firewall/FwRulesStorageManager.h"

#include <algorithm>

#include "ovrcorp/ProcessAnalyser/ProcessAnalyser.h"
#include "ovrcorp/fileinfo/FileInfo.h"

namespace Firewall {

std::vector<FwRulesStorageManager::Macro> FwRulesStorageManager::MachineMacros()
{
    // Stays in force when no alias for the macro has a folder.
    std::string programs = "/opt";
    for (const auto& alias : CProcessAnalyser::MachineAliases())
        if (alias.text == "%ProgramFiles%" && !alias.folders.empty())
            programs = alias.folders.front();
    return {{"%WINDOWS%", "/usr"}, {"%ProgramFiles%", programs}};
}

FwRulesStorageManager::FileChecks FwRulesStorageManager::MachineChecks()
{
    return {[](const std::string& path, const std::string& name) { return FileInfo::ProductNameMatches(path, name); },
        [](const std::string& path, const std::string& signer) { return FileInfo::SignerMatches(path, signer); }};
}

FwRulesStorageManager::FwRulesStorageManager(std::vector<Macro> macros, FileChecks checks)
    : macros_(std::move(macros)), checks_(std::move(checks))
{ }

std::string FwRulesStorageManager::ExpandMacros(std::string path) const
{
    for (const auto& [macro, folder] : macros_) {
        if (const auto at = path.find(macro); at != std::string::npos)
            return path.replace(at, macro.size(), folder);
    }
    return path;
}

bool FwRulesStorageManager::LoadAutoList(const std::string& path)
{
    // Filled apart from the list in use, so a failed read leaves entries_ untouched.
    auto entries = std::make_shared<Entries>();
    if (!ReadAutoListFile(path, *entries))
        return false;
    for (auto& entry : *entries)
        entry.path = ExpandMacros(std::move(entry.path));
    std::lock_guard guard(lock_);
    entries_ = std::move(entries);
    return true;
}

bool FwRulesStorageManager::Matches(const AutoListEntry& entry, const std::string& imagePath) const
{
    // The path test comes first because it needs no look at the file.
    if (!entry.path.empty() && !imagePath.ends_with(entry.path))
        return false;
    // An entry that names a product or signer cannot match when the corresponding check function
    // is unset.
    if (!entry.name.empty() && !(checks_.productName && checks_.productName(imagePath, entry.name)))
        return false;
    return entry.signer.empty() || (checks_.signer && checks_.signer(imagePath, entry.signer));
}

bool FwRulesStorageManager::Match(const std::string& imagePath, int32_t& verdict) const
{
    std::shared_ptr<const Entries> entries;
    {
        std::lock_guard guard(lock_);
        entries = entries_;
    }
    for (const auto& entry : *entries) {
        if (Matches(entry, imagePath)) {
            verdict = entry.verdict;
            return true;
        }
    }
    return false;
}

}  // namespace Firewall
