/*
 * Keeps the results of updates for display: Begin notes the command line and start time and arms
 * the history, SetNewVersion notes the version reached, and AddEntry joins these into one entry
 * and disarms it. The abbreviation and old version are not passed in but cut out of the noted
 * command line by ValueOf. One mutex covers the entry list and the armed flag.
 */
#include "ovraux/updater/UpdateHistory.h"

#include <ctime>

#include "ovraux/updater/engine/Storages.h"

namespace {

// Version files hold one short line.
constexpr std::size_t kVersionFileLimit = 64 * 1024;

}  // namespace

void CUpdateHistory::Begin(const std::string& commandLine)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending_ = true;
    }
    commandLine_ = commandLine;
    startTime_ = std::time(nullptr);
    newVersion_.clear();
}

void CUpdateHistory::SetNewVersion(const std::string& version) { newVersion_ = version; }

std::string CUpdateHistory::ValueOf(const std::string& commandLine, const std::string& key)
{
    const std::size_t at = commandLine.find(key);
    if (at == std::string::npos)
        return std::string();
    const std::size_t start = at + key.size();
    if (start < commandLine.size() && commandLine[start] == '"') {
        const std::size_t close = commandLine.find('"', start + 1);
        // The quotes are left out of the result, and blanks between them are kept.
        return close == std::string::npos ? std::string() : commandLine.substr(start + 1, close - start - 1);
    }
    const std::size_t blank = commandLine.find(' ', start);
    return blank == std::string::npos ? std::string() : commandLine.substr(start, blank - start);
}

void CUpdateHistory::AddEntry(bool succeeded)
{
    UpdateHistoryEntry entry;
    entry.startTime = startTime_;
    entry.endTime = std::time(nullptr);
    entry.succeeded = succeeded;
    entry.newVersion = newVersion_;
    entry.abbr = ValueOf(commandLine_, "-ProductAbbreviation=");
    entry.oldVersion = ValueOf(commandLine_, "-ProductVersion=");
    // A leading "@" means that the rest names a file whose first line is the version; without
    // readable text the old version stays empty.
    if (!entry.oldVersion.empty() && entry.oldVersion[0] == '@') {
        // Only the product's own files are read: a caller cannot have another file's first line
        // shown back.
        const auto text = UpdateEngine::ReadStorageText(
            UpdateEngine::StoragePolicy::ForProduct(), entry.oldVersion.substr(1), kVersionFileLimit);
        entry.oldVersion = text ? text->substr(0, text->find_first_of("\r\n")) : std::string();
    }
    // The lock is taken after the file read, so GetSize and GetEntry do not wait for the disk.
    std::lock_guard<std::mutex> guard(lock_);
    // Test, append and disarm share one lock, so two ends arriving together cannot both add an
    // entry.
    if (!pending_)
        return;
    entries_.push_back(std::move(entry));
    pending_ = false;
}

std::int32_t CUpdateHistory::GetSize() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<std::int32_t>(entries_.size());
}

// On false, `entry` is left as the caller passed it.
bool CUpdateHistory::GetEntry(std::int32_t index, UpdateHistoryEntry& entry) const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size())
        return false;
    entry = entries_[static_cast<std::size_t>(index)];
    return true;
}
