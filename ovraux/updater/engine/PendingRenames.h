// Replacements that wait for the next start of the auxiliary service, the stand-in for the
// restart of Windows that would complete a delayed file move.
//
// A file in use is not replaced while the update runs: the new content goes beside it as
// "<target>.zaf", and the pair (staged file, target) is added to the machine's multi-string
// value "PendingFileRenameOperations" under HKLM "SYSTEM\CurrentControlSet\Control\Session
// Manager". ApplyPendingRenames, run by the service before it serves, makes every target a
// backup, renames each staged file over it, and drops the backups; when one step fails, every
// target is put back, the staged files are dropped and the list is cleared, so old and new
// files never mix.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace UpdateEngine {

inline constexpr const char* kSessionManagerKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr const char* kPendingRenamesValue = "PendingFileRenameOperations";
inline constexpr const char* kStagedSuffix = ".zaf";

// The pairs (staged file, target) waiting; empty when there are none.
std::vector<std::pair<std::string, std::string>> PendingRenames();
// Adds the pair to the list (a pair for the same target replaces the earlier one).
bool ScheduleRename(const std::string& staged, const std::string& target);
// Takes the target's pair off the list.
bool UnscheduleRename(const std::string& target);
// Copies source to target + ".zaf" (through a temporary renamed into place) and schedules it.
bool StageReplacement(const std::string& source, const std::string& target);
// Writes text as target + ".zaf" and schedules it.
bool StageText(const std::string& text, const std::string& target);

struct RenameOutcome {
    std::size_t replaced = 0;  // targets replaced (0 after a failure)
    bool failed = false;
};
// Carries out the list and clears it; every line it logs goes to `log`.
RenameOutcome ApplyPendingRenames(const std::function<void(const std::string&)>& log);

}  // namespace UpdateEngine
