#include "ovrcorp/Autorun/Volumes.h"

#include "common/qcl/VolumeIds.h"

#include <blkid.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace Autorun {
namespace {

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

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
        info.serial = SerialFromUuid(value);
    if (blkid_probe_lookup_value(probe.get(), "LABEL", &value, nullptr) == 0 && value)
        info.label = value;
    return true;
}

namespace {

bool MachineInformation(const std::string& path, VolumeInformation& info)
{
    const std::string mountPoint = WithoutTrailingSlash(path);
    std::vector<Platform::Paths::Mount> mounts;
    try {
        mounts = Platform::Paths::ReadMounts();
    } catch (const std::exception&) {
        return false;
    }
    // The last mount on a folder is the one in sight.
    const Platform::Paths::Mount* found = nullptr;
    for (const auto& mount : mounts)
        if (mount.mountPoint == mountPoint)
            found = &mount;
    if (!found)
        return false;
    std::string device;
    if (found->source.starts_with("/dev/")) {
        device = found->source;
    } else if (char* name = blkid_devno_to_devname(makedev(found->major, found->minor))) {
        device = name;
        std::free(name);
    } else {
        return false;
    }
    return ProbeVolumeInformation(device, info);
}

bool MachineSpace(const std::string& path, VolumeSpace& space)
{
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0)
        return false;
    space.total = uint64_t(st.f_blocks) * st.f_frsize;
    space.available = uint64_t(st.f_bavail) * st.f_frsize;
    return true;
}

}  // namespace

VolumeSystem VolumeSystem::Machine()
{
    return VolumeSystem{[] { return Platform::Paths::ReadMounts(); }, MachineInformation, MachineSpace};
}

uint32_t SerialFromUuid(std::string_view uuid) { return QCL::SerialFromUuid(uuid); }

uint32_t SizeChecksum(uint64_t total, uint64_t available)
{
    uint8_t bytes[16];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(total >> (8 * i));
        bytes[8 + i] = static_cast<uint8_t>(available >> (8 * i));
    }
    return QCL::Crc32Msb(bytes, sizeof bytes);
}

std::string DeviceName(const Platform::Paths::Mount& mount)
{
    return std::to_string(mount.major) + ":" + std::to_string(mount.minor);
}

std::string DrivePath(const std::vector<Platform::Paths::Mount>& mounts, const std::string& deviceName)
{
    for (const auto& mount : mounts) {
        if (mount.root != "/" || DeviceName(mount) != deviceName)
            continue;
        return mount.mountPoint == "/" ? mount.mountPoint : mount.mountPoint + "/";
    }
    return std::string();
}

}  // namespace Autorun
