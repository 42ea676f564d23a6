// Block devices behind mounts and the file systems on them, through libblkid.
#include "platform/devices/devices.h"

#include <blkid.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <exception>
#include <memory>

namespace Platform::Devices {
namespace {

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

std::string DeviceName(const Mount& mount) { return std::to_string(mount.major) + ":" + std::to_string(mount.minor); }

std::string DrivePath(const std::vector<Mount>& mounts, const std::string& deviceName)
{
    for (const auto& mount : mounts) {
        if (mount.root != "/" || DeviceName(mount) != deviceName)
            continue;
        return mount.mountPoint == "/" ? mount.mountPoint : mount.mountPoint + "/";
    }
    return std::string();
}

std::string DeviceNode(dev_t device)
{
    std::string node;
    if (char* name = blkid_devno_to_devname(device)) {
        node = name;
        std::free(name);
    }
    return node;
}

std::string DeviceNodeOf(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return std::string();
    std::string node = DeviceNode(st.st_dev);
    if (!node.empty())
        return node;
    try {
        for (const auto& mount : ReadMounts())
            if (mount.major == major(st.st_dev) && mount.minor == minor(st.st_dev) && mount.source.starts_with("/dev/"))
                return mount.source;
    } catch (const std::exception&) { }
    return std::string();
}

std::string FileSystemUuid(const std::string& deviceNode)
{
    std::unique_ptr<char, decltype(&std::free)> uuid(
        blkid_get_tag_value(nullptr, "UUID", deviceNode.c_str()), &std::free);
    return uuid ? std::string(uuid.get()) : std::string();
}

bool ProbeVolumeInformation(const std::string& device, VolumeInformation& info)
{
    std::unique_ptr<blkid_struct_probe, decltype(&blkid_free_probe)> probe(
        blkid_new_probe_from_filename(device.c_str()), &blkid_free_probe);
    if (!probe)
        return false;
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    if (blkid_do_safeprobe(probe.get()) != 0)
        return false;
    const char* value = nullptr;
    if (blkid_probe_lookup_value(probe.get(), "UUID", &value, nullptr) == 0 && value)
        info.uuid = value;
    if (blkid_probe_lookup_value(probe.get(), "LABEL", &value, nullptr) == 0 && value)
        info.label = value;
    return true;
}

bool MountedVolumeInformation(const std::string& path, VolumeInformation& info)
{
    const std::string mountPoint = WithoutTrailingSlash(path);
    std::vector<Mount> mounts;
    try {
        mounts = ReadMounts();
    } catch (const std::exception&) {
        return false;
    }
    // The last mount on a folder is the one in sight.
    const Mount* found = nullptr;
    for (const auto& mount : mounts)
        if (mount.mountPoint == mountPoint)
            found = &mount;
    if (!found)
        return false;
    std::string device;
    if (found->source.starts_with("/dev/"))
        device = found->source;
    else
        device = DeviceNode(makedev(found->major, found->minor));
    return !device.empty() && ProbeVolumeInformation(device, info);
}

bool ReadVolumeSpace(const std::string& path, VolumeSpace& space)
{
    struct statvfs st { };
    if (::statvfs(path.c_str(), &st) != 0)
        return false;
    space.total = uint64_t(st.f_blocks) * st.f_frsize;
    space.available = uint64_t(st.f_bavail) * st.f_frsize;
    return true;
}

}  // namespace Platform::Devices
