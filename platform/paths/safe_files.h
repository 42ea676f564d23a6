#pragma once

// Acting on a path that other users can change while a privileged process works on it: the
// folder is pinned part by part from the root without following a symbolic link that another
// user owns, the file is checked to be the very one meant, and results are moved in only where
// nothing stands. A link of another user may have been put in place of a folder to make the
// process remove or write where its caller could not.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/fd/unique_fd.h"

namespace Platform::Paths {

// Device and inode of a file: whether the file at a path is still the one that was checked.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
};

// An absolute path in its plain form: a "." or ".." part would let the text of a path pass by a
// link that the kernel then follows.
bool PlainAbsolute(const std::string& path);

// A link that root (or this process's own user) owns is the system's own.
bool TrustedLink(const struct stat& st);

// The folder that holds a path, pinned, and the last part's name.
struct VerifiedParent {
    UniqueFd folder;
    std::string name;
};

// Opens the folder that holds the plain absolute `path` (OpenFolderWithoutForeignLinks); false
// when the path is not plain and absolute, has no last part, or a folder cannot be opened so.
bool OpenVerifiedParent(const std::string& path, VerifiedParent& out);

// The identity of the file at `path` (not following a last link), reached without a foreign link.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// Removes the regular file at `path` only when it is still the very file of `identity`, reached
// without a foreign link; the check and the removal work on the same pinned folder. error: the
// errno of a removal that failed, 0 when nothing was tried.
bool UnlinkIfSame(const std::string& path, const FileIdentity& identity, int& error);
bool UnlinkIfSame(const std::string& path, const FileIdentity& identity);

// False when the path is not in its plain absolute form or a link of another user lies on the way
// to it, the last part included.
bool NoForeignLinks(const std::string& path);

// `prefix` followed by 16 random hex digits: a name for a temporary file.
std::string TemporaryName(const char* prefix);

// Copies an open file into `folderFd` under a new temporary name with the source's mode (and
// owner, when the process may give files away), synced; answers that name, empty on failure.
std::string CopyBeside(int sourceFd, int folderFd);

// Moves `from` to `to` only when nothing is at `to` (across file systems by a copy beside the
// target); a file put there meanwhile is never replaced.
bool MoveIntoFreePlace(const std::string& from, const std::string& to);

}  // namespace Platform::Paths
