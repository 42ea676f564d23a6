/*
 * Checks owner and write permission on a module file, then on each folder from its parent up to
 * the root. The first failed check puts its reason in why and returns false; on success why is
 * left untouched.
 */
#include "ovrcorp/avcore/ModuleTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace AvCore {
namespace {

bool TrustedOwner(uid_t uid) { return uid == 0 || uid == geteuid(); }

}  // namespace

bool IsTrustedModulePath(const std::string& path, std::string& why)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = fs::absolute(fs::path(path), ec);
    if (ec) {
        why = "cannot resolve " + path;
        return false;
    }
    struct stat st;
    // lstat looks at the link itself, so a module path that ends in a symbolic link is refused as
    // not a regular file.
    if (lstat(file.c_str(), &st) != 0) {
        why = file.string() + " does not exist";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = file.string() + " is not a regular file";
        return false;
    }
    if (!TrustedOwner(st.st_uid)) {
        why = file.string() + " is owned by uid " + std::to_string(st.st_uid);
        return false;
    }
    // Group write passes only for group 0: mode 0664 is accepted with gid 0 and refused with gid
    // 1000, and 0666 is refused for both.
    if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != 0)) {
        why = file.string() + " is writable by group or others";
        return false;
    }
    for (fs::path dir = file.parent_path();; dir = dir.parent_path()) {
        if (stat(dir.c_str(), &st) != 0) {
            why = "cannot inspect " + dir.string();
            return false;
        }
        const bool stickyRoot = (st.st_mode & S_ISVTX) && st.st_uid == 0;
        if (!TrustedOwner(st.st_uid)) {
            why = dir.string() + " is owned by uid " + std::to_string(st.st_uid);
            return false;
        }
        const bool groupOk = st.st_gid == 0 && !(st.st_mode & S_IWOTH);
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !stickyRoot && !groupOk) {
            why = dir.string() + " is writable by group or others";
            return false;
        }
        // The root is its own parent, so the loop ends there, after the root has been checked too.
        if (dir == dir.parent_path())
            break;
    }
    return true;
}

}  // namespace AvCore
