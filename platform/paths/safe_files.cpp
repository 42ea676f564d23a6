/*
 * Removes, identifies, copies and moves files by way of folder descriptors, so that a path changed
 * by another user does not redirect the work. OpenVerifiedParent is the common entry for
 * IdentityOf and UnlinkIfSame: it opens the containing folder, and the file is then addressed by
 * name relative to it. A caller takes a FileIdentity first and passes it to UnlinkIfSame later.
 * MoveIntoFreePlace renames where it can and uses CopyBeside when the target is on another file
 * system.
 */
#include "platform/paths/safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <random>

#include "platform/paths/paths.h"

namespace fs = std::filesystem;

namespace Platform::Paths {

// Judges by owner alone; st must come from a call that does not follow links, or it would describe
// the target.
bool TrustedLink(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

// Compares the text with its normalized form, so "/a/../b" and "/a//b" are refused. "/a/b/"
// passes, because normalizing keeps a trailing slash; OpenVerifiedParent rejects that separately.
bool PlainAbsolute(const std::string& path)
{
    const fs::path p(path);
    return p.is_absolute() && p.lexically_normal().string() == path;
}

bool OpenVerifiedParent(const std::string& path, VerifiedParent& out)
{
    if (!PlainAbsolute(path))
        return false;
    const fs::path p(path);
    // "/" and paths ending in a slash name no file inside a folder.
    if (!p.has_filename())
        return false;
    out.folder.Reset(OpenFolderWithoutForeignLinks(p.parent_path()));
    // Only the folder has been examined; the entry called name may be missing or a link, so
    // callers look at it with AT_SYMLINK_NOFOLLOW.
    out.name = p.filename().string();
    return static_cast<bool>(out.folder);
}

// A malformed path, a foreign link on the way and a missing file all give nullopt.
std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    VerifiedParent parent;
    struct stat st { };
    if (!OpenVerifiedParent(path, parent)
        || ::fstatat(parent.folder.Get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileIdentity {st.st_dev, st.st_ino};
}

bool UnlinkIfSame(const std::string& path, const FileIdentity& identity, int& error)
{
    // Cleared first, so that false with error 0 means no removal was attempted, while a nonzero
    // value means unlinkat itself failed.
    error = 0;
    VerifiedParent parent;
    struct stat st { };
    if (!OpenVerifiedParent(path, parent)
        || ::fstatat(parent.folder.Get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // The type is checked as well as the numbers, so a link or folder is left in place even if its
    // identity matches.
    if (!S_ISREG(st.st_mode) || st.st_dev != identity.dev || st.st_ino != identity.ino)
        return false;
    if (::unlinkat(parent.folder.Get(), parent.name.c_str(), 0) == 0)
        return true;
    error = errno;
    return false;
}

bool UnlinkIfSame(const std::string& path, const FileIdentity& identity)
{
    int error = 0;
    return UnlinkIfSame(path, identity, error);
}

// Checks each prefix in turn, for /a/b first /a and then /a/b. It keeps no descriptor open, unlike
// OpenVerifiedParent.
bool NoForeignLinks(const std::string& path)
{
    if (!PlainAbsolute(path))
        return false;
    const fs::path p(path);
    fs::path prefix = p.root_path();
    for (const auto& part : p.relative_path()) {
        prefix /= part;
        struct stat st { };
        if (::lstat(prefix.c_str(), &st) != 0)
            return true;  // nothing further exists: the action fails on its own
        if (S_ISLNK(st.st_mode) && !TrustedLink(st))
            return false;
    }
    return true;
}

std::string TemporaryName(const char* prefix)
{
    // One generator per thread, so concurrent callers share no state and need no lock.
    static thread_local std::mt19937_64 random {std::random_device {}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = prefix;
    for (int i = 0; i < 16; ++i)
        name += kDigits[random() & 15];
    return name;
}

std::string CopyBeside(int sourceFd, int folderFd)
{
    struct stat st { };
    if (::fstat(sourceFd, &st) != 0)
        return {};
    const std::string name = TemporaryName(".ovdis-");
    // O_EXCL refuses an existing entry, and 0600 keeps other users out until the source's mode is
    // applied at the end.
    const int out = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return {};
    bool ok = true;
    std::array<char, 65536> buffer {};
    off_t offset = 0;
    for (;;) {
        // pread with its own offset copies from the beginning wherever the descriptor stands, and
        // leaves its position unchanged.
        const ssize_t n = ::pread(sourceFd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take only part of the data: after 40000 of 65536 bytes, the next round sends
        // the remaining 25536.
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer.data() + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            written += w;
        }
        // The break above leaves only the inner loop, so a failed write has to end the outer one
        // here.
        if (!ok)
            break;
        offset += n;
    }
    // The owner is set before the mode because changing the owner can clear the set-user-ID and
    // set-group-ID bits, which the fchmod below then restores.
    if (ok && ::geteuid() == 0 && ::fchown(out, st.st_uid, st.st_gid) != 0)
        ok = false;
    if (ok && ::fchmod(out, st.st_mode & 07777) != 0)
        ok = false;
    if (ok && ::fsync(out) != 0)
        ok = false;
    // Runs even after an earlier failure, to release the descriptor; an error reported here also
    // counts as a failed copy.
    if (::close(out) != 0)
        ok = false;
    if (!ok) {
        ::unlinkat(folderFd, name.c_str(), 0);
        return {};
    }
    return name;
}

// Moves `from` (a file of the service's own) to `to` only when nothing is at `to`; a file the
// user has put there since is never replaced.
bool MoveIntoFreePlace(const std::string& from, const std::string& to)
{
    const fs::path target(to);
    // A bare file name has no parent path and is taken relative to the current folder.
    const std::string parent = target.has_parent_path() ? target.parent_path().string() : ".";
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..")
        return false;
    const int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    // The kernel tests for an existing target and moves in one step, leaving no gap in which a
    // file could appear and be overwritten.
    bool ok = ::renameat2(AT_FDCWD, from.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0;
    if (!ok && errno == EXDEV) {
        // Another file system: a copy beside the target, then the same no-replace move.
        const int source = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (source >= 0) {
            // The copy lies in the target's folder, so the second rename stays within one file
            // system and can't fail with EXDEV again.
            const std::string temp = CopyBeside(source, folder);
            ::close(source);
            if (!temp.empty()) {
                // The source is removed only once the copy has its final name; if the place was
                // taken meanwhile, the copy is deleted and the source stays.
                ok = ::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0;
                if (ok)
                    ::unlink(from.c_str());
                else
                    ::unlinkat(folder, temp.c_str(), 0);
            }
        }
    }
    ::close(folder);
    return ok;
}

}  // namespace Platform::Paths
