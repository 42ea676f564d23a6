// The machine's devices and volumes: the mounted file systems (classified fixed, removable,
// network), the block devices behind them, their file systems' UUID and label (libblkid) and
// their space.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Devices {

enum class MountKind {
    Fixed,  // local, non-removable block device
    Removable,  // block device whose disk is removable or sits on a USB bus
    Network,  // nfs, cifs, smb3, sshfs and their kin
    Other,  // everything else: proc, tmpfs, overlay, cgroup, ...
};

const char* MountKindName(MountKind kind);

// What the system knows of the block device behind a mount.
struct BlockDeviceInfo {
    bool isBlockDevice = false;
    bool removable = false;  // sysfs "removable" of the whole disk is 1
    bool usb = false;  // the device sits on a USB bus
};

// Looks up the device of a mount: its major:minor from mountinfo and its source
// (such as "/dev/sdb1", used when the number is an anonymous one, as btrfs gives).
using BlockDeviceProbe = std::function<BlockDeviceInfo(unsigned major, unsigned minor, const std::string& source)>;

// The probe of the running system, over /sys/dev/block.
BlockDeviceInfo ProbeBlockDevice(unsigned major, unsigned minor, const std::string& source);

struct Mount {
    int id = 0;
    int parentId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;  // the mounted folder inside its file system
    std::string mountPoint;  // with mountinfo's octal escapes undone
    std::string options;
    std::string fsType;
    std::string source;
    std::string superOptions;
    MountKind kind = MountKind::Other;
};

MountKind ClassifyMount(std::string_view fsType, const BlockDeviceInfo& device);

// Parses mountinfo text (the format of /proc/self/mountinfo). Lines that do not
// have the format are skipped.
std::vector<Mount> ParseMountInfo(std::string_view text, const BlockDeviceProbe& probe);

// The mounts of this process, from /proc/self/mountinfo and sysfs. Throws
// std::system_error when mountinfo cannot be read.
std::vector<Mount> ReadMounts();

// Whether the deepest of the mounts that covers the absolute path is a network file system.
bool OnNetworkMount(const std::vector<Mount>& mounts, const std::string& path);
// The same over this process's mounts; false when they cannot be read.
bool OnNetworkMount(const std::string& path);

// The block device number of a mount, as "MAJOR:MINOR".
std::string DeviceName(const Mount& mount);

// The first folder where the block device "MAJOR:MINOR" is mounted with its whole file system,
// with a trailing slash; empty when there is none.
std::string DrivePath(const std::vector<Mount>& mounts, const std::string& deviceName);

// The device node of a block device number ("/dev/sdb1"); empty when the system knows none.
std::string DeviceNode(dev_t device);

// The device node behind the file system that holds `path`: its device number's node, else the
// source of a mount of that number (as btrfs gives an anonymous one); empty when there is none.
std::string DeviceNodeOf(const std::string& path);

// The UUID of the file system on a device node, from the system's device cache; empty when unknown.
std::string FileSystemUuid(const std::string& deviceNode);

struct VolumeInformation {
    std::string uuid;
    std::string label;
};

// UUID and label of the file system on a block device (or an image file); false when no file
// system is recognised there.
bool ProbeVolumeInformation(const std::string& device, VolumeInformation& info);

// The same for the file system mounted last on the folder `path` (with or without a trailing
// slash); false when nothing is mounted there or it cannot be probed.
bool MountedVolumeInformation(const std::string& path, VolumeInformation& info);

struct VolumeSpace {
    uint64_t total = 0;
    uint64_t available = 0;  // free to an unprivileged caller
};

// The size of the file system that holds `path`; false when it cannot be asked.
bool ReadVolumeSpace(const std::string& path, VolumeSpace& space);

}  // namespace Platform::Devices
