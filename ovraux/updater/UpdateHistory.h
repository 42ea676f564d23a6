// The history of the updates the interface program was told about: one entry per update that
// finished (other than with nothing to do) or failed. Kept in memory for the life of the process.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// One bases update: when it ran (seconds since 1970), the update's abbreviation, the versions
// before and after, and whether it succeeded.
struct UpdateHistoryEntry {
    int64_t startTime = 0;
    int64_t endTime = 0;
    std::string abbr;
    std::string oldVersion;
    std::string newVersion;
    bool succeeded = false;
};

class CUpdateHistory {
public:
    // Arms the history for the update that starts now.
    void Begin(const std::string& commandLine);
    void SetNewVersion(const std::string& version);
    // The first end of the armed update adds its entry; later ends add nothing.
    void AddEntry(bool succeeded);
    std::int32_t GetSize() const;
    bool GetEntry(std::int32_t index, UpdateHistoryEntry& entry) const;

    // The value of `key` ("-ProductVersion=") in the command line: up to the closing quote when
    // it starts with one, else up to the next blank; empty when the key or the end is missing.
    static std::string ValueOf(const std::string& commandLine, const std::string& key);

private:
    std::string commandLine_;
    std::int64_t startTime_ = 0;
    std::string newVersion_;
    mutable std::mutex lock_;
    std::vector<UpdateHistoryEntry> entries_;
    bool pending_ = false;
};
