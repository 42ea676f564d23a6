// The bases folders under the bases root: "base-N" folders that each hold one complete set of
// bases, the delivery folder "tmp" update scripts fill, and "avbd.cur" naming the folder in use.
// A bases update never changes a folder in use: it builds the next "base-N" from the old set and
// the delivered files and then points "avbd.cur" at it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace BasesFolders {

// A new folder that would not load as bases; the switch leaves "avbd.cur" as it was.
class refused_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bases root the core service loads from: "Bases" in the program folder.
std::string DefaultBasesRoot();

// "a.b.c.d" ("." or "," between the parts) as one number; nothing for any other text.
std::optional<std::uint64_t> ParseBasesVersion(const std::string& text);

// The version of the set in use: "avbd.ver" of the folder "avbd.cur" names (of the root itself
// without "avbd.cur"); nothing when there is none or it holds no version.
std::optional<std::string> InstalledBasesVersion(const std::string& root);

// Creates the next "base-N" (one above the highest number of any "base-" folder, in any case)
// as a root-owned 0755 folder and returns its path.
std::string NextBasesFolder(const std::string& root);
// The bases folder (a "base-N" with N > 0, or the root itself) whose "avbd.ver" holds the
// version; empty when none does or the text is no version.
std::string FindBasesFolderByVersion(const std::string& root, const std::string& version);
// Puts every regular file directly in source into target as a 0644 file; with replace an
// existing target file gives way, without it the existing file stays. move: the source files
// are renamed over (the same file system) instead of copied. Nothing is synced: the caller syncs
// once for all. Throws std::runtime_error.
void CopyFolderFiles(const std::string& source, const std::string& target, bool replace, bool move = false);

// Builds the next bases folder from the delivered files in "tmp" and the folder of the old
// version, stamps it with the new version, syncs it and names it in "avbd.cur"; "tmp" and every
// "base-N" but the new set, the one it was built from and the one in use before are removed. When the
// result holds no "Tamrel.DLL" or the new version is no version, the new folder and "tmp" are
// removed, "avbd.cur" stays and refused_error is thrown; file-system failures throw
// std::runtime_error.
void SwitchBasesFolder(const std::string& root, const std::string& oldVersion, const std::string& newVersion);
inline void SwitchBasesFolder(const std::string& oldVersion, const std::string& newVersion)
{
    SwitchBasesFolder(DefaultBasesRoot(), oldVersion, newVersion);
}

// Copies source into a temporary beside target and renames it over target, so target is either
// whole or as it was; with sync the copy is on the disk before the rename. Throws
// std::runtime_error.
void CopyFileReplacing(const std::string& source, const std::string& target, unsigned mode = 0644, bool sync = true);
// Removes every "base-N" folder of root but those kept.
void RemoveOldBasesFolders(const std::string& root, const std::vector<std::string>& keep);
// Writes text as the whole content of path through a temporary file renamed over it.
void ReplaceFileText(const std::string& path, const std::string& text, unsigned mode = 0644);

}  // namespace BasesFolders
