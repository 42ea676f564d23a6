#include "ovraux/updater/engine/PendingRenames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "ovraux/updater/BasesFolders.h"
#include "platform/registry/registry.h"

namespace UpdateEngine {
namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

// The list is read, changed and written back under this lock.
std::mutex g_listLock;

std::vector<std::pair<std::string, std::string>> ReadList()
{
    std::vector<std::string> entries;
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!RegistryKey::ReadMultiString(Hive::LocalMachine, kSessionManagerKey, kPendingRenamesValue, entries))
        return pairs;
    for (std::size_t i = 0; i + 1 < entries.size(); i += 2)
        pairs.emplace_back(entries[i], entries[i + 1]);
    return pairs;
}

bool WriteList(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    if (pairs.empty()) {
        RegistryKey::DeleteValue(Hive::LocalMachine, kSessionManagerKey, kPendingRenamesValue);
        return true;
    }
    std::vector<std::string> entries;
    for (const auto& [staged, target] : pairs) {
        entries.push_back(staged);
        entries.push_back(target);
    }
    return RegistryKey::CreateKey(Hive::LocalMachine, kSessionManagerKey)
        && RegistryKey::WriteMultiString(Hive::LocalMachine, kSessionManagerKey, kPendingRenamesValue, entries);
}

std::string Backup(const std::string& target) { return target + ".zbk"; }

bool Exists(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> PendingRenames()
{
    std::lock_guard<std::mutex> guard(g_listLock);
    return ReadList();
}

bool ScheduleRename(const std::string& staged, const std::string& target)
{
    std::lock_guard<std::mutex> guard(g_listLock);
    auto pairs = ReadList();
    bool replaced = false;
    for (auto& pair : pairs)
        if (pair.second == target) {
            pair.first = staged;
            replaced = true;
        }
    if (!replaced)
        pairs.emplace_back(staged, target);
    return WriteList(pairs);
}

bool StageReplacement(const std::string& source, const std::string& target)
{
    struct stat st { };
    unsigned mode = 0644;
    if (::stat(target.c_str(), &st) == 0 || ::stat(source.c_str(), &st) == 0)
        mode = st.st_mode & 0777;
    try {
        BasesFolders::CopyFileReplacing(source, target + kStagedSuffix, mode);
    } catch (const std::exception&) {
        return false;
    }
    return ScheduleRename(target + kStagedSuffix, target);
}

bool StageText(const std::string& text, const std::string& target)
{
    try {
        BasesFolders::ReplaceFileText(target + kStagedSuffix, text);
    } catch (const std::exception&) {
        return false;
    }
    return ScheduleRename(target + kStagedSuffix, target);
}

bool UnscheduleRename(const std::string& target)
{
    std::lock_guard<std::mutex> guard(g_listLock);
    auto pairs = ReadList();
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto& pair : pairs)
        if (pair.second != target)
            kept.push_back(std::move(pair));
    return kept.size() == pairs.size() || WriteList(kept);
}

RenameOutcome ApplyPendingRenames(const std::function<void(const std::string&)>& log)
{
    std::lock_guard<std::mutex> guard(g_listLock);
    const auto pairs = ReadList();
    RenameOutcome outcome;
    if (pairs.empty())
        return outcome;
    // Done steps, undone in reverse on a failure: a target moved to its backup, a staged file
    // moved over its target.
    struct Step {
        std::string target;
        bool backedUp = false;
        bool replaced = false;
    };
    std::vector<Step> steps;
    std::string failure;
    for (const auto& [staged, target] : pairs) {
        Step step {target};
        const bool hadTarget = Exists(target);
        if (!Exists(staged)) {
            failure = "the staged file " + staged + " is missing";
        } else if (hadTarget && ::rename(target.c_str(), Backup(target).c_str()) != 0) {
            failure = "cannot keep " + target + " as a backup: " + std::strerror(errno);
        } else {
            step.backedUp = hadTarget;
            if (::rename(staged.c_str(), target.c_str()) != 0)
                failure = "cannot rename " + staged + " over " + target + ": " + std::strerror(errno);
            else
                step.replaced = true;
        }
        steps.push_back(step);
        if (!failure.empty())
            break;
    }
    if (failure.empty()) {
        for (const Step& step : steps)
            if (step.backedUp)
                ::unlink(Backup(step.target).c_str());
        outcome.replaced = steps.size();
        log("Pending file replacements done: " + std::to_string(steps.size()) + " files.");
    } else {
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
            if (it->replaced && !it->backedUp)
                ::unlink(it->target.c_str());
            if (it->backedUp)
                ::rename(Backup(it->target).c_str(), it->target.c_str());
        }
        for (const auto& pair : pairs)
            ::unlink(pair.first.c_str());
        outcome.failed = true;
        log("Pending file replacements failed, every file put back: " + failure);
    }
    WriteList({});
    return outcome;
}

}  // namespace UpdateEngine
