/*
 * Answers two questions for the quarantine: which mounts are searched for containers at start, and
 * which mount a given path belongs to. SystemDisks picks the table: one folder when the root is
 * redirected, else the live mount table, which is read again on each call, so mounts made later
 * are seen. Paths are compared as text after Normal has cut trailing slashes from the disk names,
 * and the longest matching disk wins.
 */
#include "ovrcorp/quarantine/Disks.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "platform/devices/devices.h"
#include "platform/paths/paths.h"

namespace Quarantine {

namespace {

std::string Normal(const std::string& folder)
{
    std::string text = std::filesystem::path(folder).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool Holds(const std::string& disk, const std::string& path)
{
    if (disk == "/")
        return !path.empty() && path[0] == '/';
    // The character after the prefix must be a slash, or the path must end there: disk "/mnt/a"
    // holds "/mnt/a/x" but not "/mnt/ab".
    return path.compare(0, disk.size(), disk) == 0 && (path.size() == disk.size() || path[disk.size()] == '/');
}

bool IsDirectory(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<Platform::Devices::Mount> MountsOrNone()
{
    // An unreadable mount table counts as no mounts: FixedDisks then gives an empty list and
    // DiskOf an empty string.
    try {
        return Platform::Devices::ReadMounts();
    } catch (const std::exception&) {
        return {};
    }
}

class CSystemDisks : public IDiskTable {
public:
    std::vector<std::string> FixedDisks() const override
    {
        std::vector<std::string> disks;
        std::set<std::pair<unsigned, unsigned>> devices;
        for (const auto& m : MountsOrNone()) {
            if (m.kind != Platform::Devices::MountKind::Fixed || m.root != "/")
                continue;
            // Checked before the device is recorded, so a mount that is not a directory does not
            // use up the one place its file system gets.
            if (!IsDirectory(m.mountPoint))
                continue;
            // A file system mounted twice would list its containers twice.
            if (!devices.insert({m.major, m.minor}).second)
                continue;
            disks.push_back(Normal(m.mountPoint));
        }
        std::sort(disks.begin(), disks.end());
        disks.erase(std::unique(disks.begin(), disks.end()), disks.end());
        return disks;
    }

    std::string DiskOf(const std::string& path) const override
    {
        std::string best;
        for (const auto& m : MountsOrNone()) {
            const std::string disk = Normal(m.mountPoint);
            // With "/" and "/home" mounted, "/home/u/f" matches both and the longer "/home" is
            // kept.
            if (Holds(disk, path) && disk.size() > best.size() && IsDirectory(disk))
                best = disk;
        }
        return best;
    }
};

class CDataRootDisk : public IDiskTable {
public:
    explicit CDataRootDisk(std::string root) : root_(std::move(root)) { }
    std::vector<std::string> FixedDisks() const override { return {root_}; }
    std::string DiskOf(const std::string&) const override { return root_; }

private:
    std::string root_;
};

}  // namespace

std::shared_ptr<const IDiskTable> SystemDisks()
{
    const std::string root = Normal(Platform::Paths::Root().string());
    if (root != "/")
        return std::make_shared<CDataRootDisk>(root);
    return std::make_shared<CSystemDisks>();
}

CListedDisks::CListedDisks(std::vector<std::string> fixed, std::vector<std::string> others)
{
    for (const auto& d : fixed)
        fixed_.push_back(Normal(d));
    // Only DiskOf searches all_; the others are left out of FixedDisks.
    all_ = fixed_;
    for (const auto& d : others)
        all_.push_back(Normal(d));
}

std::vector<std::string> CListedDisks::FixedDisks() const { return fixed_; }

std::string CListedDisks::DiskOf(const std::string& path) const
{
    std::string best;
    for (const auto& disk : all_)
        if (Holds(disk, path) && disk.size() > best.size())
            best = disk;
    return best;
}

}  // namespace Quarantine
