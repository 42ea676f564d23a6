// Mount classification from mountinfo, with the device facts from sysfs.
#include "platform/devices/devices.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <filesystem>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace Platform::Devices {
namespace {

// Names are compared whole, which is why sshfs and fuse.sshfs both appear. Keep the array size
// equal to the number of entries: a larger size would add empty names that match an empty type.
constexpr std::array<std::string_view, 19> kNetworkTypes = {
    "nfs",
    "nfs4",
    "cifs",
    "smb3",
    "smbfs",
    "ncpfs",
    "afs",
    "9p",
    "ceph",
    "coda",
    "glusterfs",
    "lustre",
    "davfs",
    "sshfs",
    "fuse.sshfs",
    "fuse.glusterfs",
    "fuse.s3fs",
    "fuse.rclone",
    "fuse.cephfs",
};

// Undoes the octal escapes (\040 space, \011 tab, \012 newline, \134 backslash).
std::string Unescape(std::string_view field)
{
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2])
            && octal(field[i + 3])) {
            // For \040 this gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits reach 511, but a byte ends at 255; \400 (256) is therefore kept
            // as plain text.
            if (value < 256) {
                out.push_back(static_cast<char>(value));
                // Together with the loop's own step this passes all four characters of the escape.
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// The fields are views into line and are valid only as long as its text. A run of spaces counts as
// one separator, so no field is ever empty.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size())
            break;
        size_t end = line.find(' ', pos);
        if (end == std::string_view::npos)
            end = line.size();
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

bool ParseUnsigned(std::string_view text, unsigned& out)
{
    // Nine digits reach 999999999, which fits 32 bits, so the sum below can't overflow. On failure
    // out keeps its value.
    if (text.empty() || text.size() > 9)
        return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    out = value;
    return true;
}

// May leave mount half filled when it answers false, so the caller must then discard it.
bool ParseLine(std::string_view line, const BlockDeviceProbe& probe, Mount& mount)
{
    std::vector<std::string_view> f = SplitFields(line);
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    if (f.size() < 10)
        return false;
    // Six fixed fields are followed by zero or more optional ones, so the lone "-" has to be
    // searched for. In "41 28 8:17 / /media/a rw shared:5 - vfat /dev/sdb1 rw" it is field 7, the
    // type field 8 and the source field 9.
    size_t separator = 6;
    while (separator < f.size() && f[separator] != "-")
        ++separator;
    if (separator + 2 >= f.size())
        return false;

    unsigned id = 0, parent = 0;
    if (!ParseUnsigned(f[0], id) || !ParseUnsigned(f[1], parent))
        return false;
    size_t colon = f[2].find(':');
    if (colon == std::string_view::npos)
        return false;
    if (!ParseUnsigned(f[2].substr(0, colon), mount.major) || !ParseUnsigned(f[2].substr(colon + 1), mount.minor)) {
        return false;
    }
    mount.id = static_cast<int>(id);
    mount.parentId = static_cast<int>(parent);
    // Escapes are undone only after splitting; a decoded space would otherwise cut a path in two.
    mount.root = Unescape(f[3]);
    mount.mountPoint = Unescape(f[4]);
    mount.options = std::string(f[5]);
    mount.fsType = Unescape(f[separator + 1]);
    mount.source = Unescape(f[separator + 2]);
    // With an optional field present, a line can pass the length check and still lack the last
    // field; the options are then left empty.
    mount.superOptions = separator + 3 < f.size() ? std::string(f[separator + 3]) : std::string();
    // An empty probe is allowed: without device facts a mount can only be Network or Other.
    BlockDeviceInfo device = probe ? probe(mount.major, mount.minor, mount.source) : BlockDeviceInfo {};
    mount.kind = ClassifyMount(mount.fsType, device);
    return true;
}

// Answers the first line without its newline, or an empty string if the file can't be read, which
// ProbeBlockDevice takes as not removable.
std::string ReadSmallFile(const fs::path& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

}  // namespace

const char* MountKindName(MountKind kind)
{
    switch (kind) {
    case MountKind::Fixed:
        return "fixed";
    case MountKind::Removable:
        return "removable";
    case MountKind::Network:
        return "network";
    case MountKind::Other:
        return "other";
    }
    return "other";
}

MountKind ClassifyMount(std::string_view fsType, const BlockDeviceInfo& device)
{
    // The type decides before any device facts, so a listed type is Network whatever the probe
    // found.
    for (std::string_view type : kNetworkTypes) {
        if (fsType == type)
            return MountKind::Network;
    }
    if (!device.isBlockDevice)
        return MountKind::Other;
    return device.removable || device.usb ? MountKind::Removable : MountKind::Fixed;
}

BlockDeviceInfo ProbeBlockDevice(unsigned major, unsigned minor, const std::string& source)
{
    BlockDeviceInfo info;
    if (major == 0) {
        // An anonymous device number (btrfs subvolumes, fuseblk): the source names the device.
        struct stat st { };
        if (source.rfind("/dev/", 0) != 0 || stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
            return info;
        }
        major = ::major(st.st_rdev);
        minor = ::minor(st.st_rdev);
    }
    std::error_code error;
    fs::path link = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    // The sysfs entry is a link; its resolved path runs through the buses and the parent disk,
    // which the steps below rely on. For a partition sdb1 it ends in sdb/sdb1, so the disk is the
    // folder sdb.
    fs::path device = fs::canonical(link, error);
    if (error)
        return info;
    info.isBlockDevice = true;
    // A partition's "removable" lives on its whole disk, the parent folder.
    fs::path disk = fs::exists(device / "partition", error) ? device.parent_path() : device;
    info.removable = ReadSmallFile(disk / "removable") == "1";
    // The USB host controller appears as a path component such as usb1.
    info.usb = device.native().find("/usb") != std::string::npos;
    return info;
}

std::vector<Mount> ParseMountInfo(std::string_view text, const BlockDeviceProbe& probe)
{
    std::vector<Mount> mounts;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        Mount mount;
        if (ParseLine(text.substr(pos, end - pos), probe, mount))
            mounts.push_back(std::move(mount));
        // Steps over the newline. After a last line without one, pos lies beyond the text and the
        // loop ends.
        pos = end + 1;
    }
    return mounts;
}

std::vector<Mount> ReadMounts()
{
    std::ifstream in("/proc/self/mountinfo");
    if (!in) {
        // A stream need not set errno, and code 0 would mean success, so EIO stands in for it.
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "Cannot read /proc/self/mountinfo");
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The temporary text lives until the call returns, and Mount holds its own strings, so no view
    // outlives it.
    return ParseMountInfo(text.str(), ProbeBlockDevice);
}

bool OnNetworkMount(const std::vector<Mount>& mounts, const std::string& path)
{
    const Mount* best = nullptr;
    for (const auto& m : mounts) {
        const std::string& mp = m.mountPoint;
        // The slash after the prefix matters: /mnt/nas covers /mnt/nas/x but not /mnt/nas2/x. The
        // comparison is purely textual, so links and ".." in path are not resolved.
        const bool covers = mp == "/" || path == mp
            || (path.size() > mp.size() && path.compare(0, mp.size(), mp) == 0 && path[mp.size()] == '/');
        // For equal mount points the later entry wins, as a later mount on the same folder hides
        // the earlier one.
        if (covers && (best == nullptr || mp.size() >= best->mountPoint.size()))
            best = &m;
    }
    return best != nullptr && best->kind == MountKind::Network;
}

bool OnNetworkMount(const std::string& path)
{
    try {
        return OnNetworkMount(ReadMounts(), path);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace Platform::Devices
