#include "platform/devices/devices.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

using namespace Platform::Devices;

namespace {

// Devices of the fixture machine by major:minor; anything else is not a block device.
BlockDeviceInfo FakeProbe(unsigned major, unsigned minor, const std::string& source)
{
    static const std::map<std::pair<unsigned, unsigned>, BlockDeviceInfo> devices = {
        {{8, 1}, {true, false, false}},  // sda1, internal disk
        {{8, 17}, {true, true, false}},  // sdb1, removable card reader
        {{8, 33}, {true, false, true}},  // sdc1, USB disk that claims to be fixed
        {{259, 2}, {true, false, false}},  // nvme0n1p2
    };
    if (major == 0 && source == "/dev/nvme0n1p2")
        return devices.at({259, 2});  // btrfs subvolume
    auto it = devices.find({major, minor});
    return it == devices.end() ? BlockDeviceInfo {} : it->second;
}

constexpr const char* kMountInfo
    = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
      "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
      "24 22 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw,size=8G\n"
      "30 22 8:17 / /media/user/SD\\040CARD rw,nosuid,nodev shared:40 - vfat /dev/sdb1 rw,fmask=0022\n"
      "31 22 8:33 / /media/user/usb rw,nosuid shared:41 master:3 - exfat /dev/sdc1 rw\n"
      "32 22 0:50 / /mnt/share rw,relatime shared:42 - nfs4 server:/export rw,vers=4.2\n"
      "33 22 0:51 / /mnt/win rw,relatime shared:43 - cifs //host/c rw,vers=3.1.1\n"
      "34 22 0:52 / /home/u/remote rw,nosuid,nodev shared:44 - fuse.sshfs u@host:/ rw,user_id=1000\n"
      "35 22 0:33 /@home /home rw,relatime shared:45 - btrfs /dev/nvme0n1p2 rw,ssd\n"
      "36 22 0:60 / /tmp rw,nosuid,nodev shared:46 - tmpfs tmpfs rw\n"
      "not a mountinfo line\n"
      "37 22 0:61 / /broken rw - \n";

}  // namespace

TEST(PathsMounts, ParsesAndClassifiesEachKind)
{
    std::vector<Mount> mounts = ParseMountInfo(kMountInfo, FakeProbe);
    ASSERT_EQ(mounts.size(), 10u) << "malformed lines must be skipped";

    struct Expected {
        const char* mountPoint;
        MountKind kind;
        const char* fsType;
    };
    const Expected table[] = {
        {"/", MountKind::Fixed, "ext4"},
        {"/proc", MountKind::Other, "proc"},
        {"/dev", MountKind::Other, "devtmpfs"},
        {"/media/user/SD CARD", MountKind::Removable, "vfat"},
        {"/media/user/usb", MountKind::Removable, "exfat"},
        {"/mnt/share", MountKind::Network, "nfs4"},
        {"/mnt/win", MountKind::Network, "cifs"},
        {"/home/u/remote", MountKind::Network, "fuse.sshfs"},
        {"/home", MountKind::Fixed, "btrfs"},
        {"/tmp", MountKind::Other, "tmpfs"},
    };
    for (size_t i = 0; i < mounts.size(); ++i) {
        SCOPED_TRACE(table[i].mountPoint);
        EXPECT_EQ(mounts[i].mountPoint, table[i].mountPoint);
        EXPECT_EQ(mounts[i].fsType, table[i].fsType);
        EXPECT_EQ(MountKindName(mounts[i].kind), std::string(MountKindName(table[i].kind)));
    }
}

TEST(PathsMounts, KeepsTheFieldsOfALineWithOptionalFields)
{
    std::vector<Mount> mounts = ParseMountInfo(kMountInfo, FakeProbe);
    ASSERT_GE(mounts.size(), 9u);
    const Mount& usb = mounts[4];
    EXPECT_EQ(usb.id, 31);
    EXPECT_EQ(usb.parentId, 22);
    EXPECT_EQ(usb.major, 8u);
    EXPECT_EQ(usb.minor, 33u);
    EXPECT_EQ(usb.source, "/dev/sdc1");
    EXPECT_EQ(usb.options, "rw,nosuid");
    EXPECT_EQ(usb.superOptions, "rw");
    EXPECT_EQ(mounts[8].root, "/@home");
}

TEST(PathsMounts, UnescapesOctalSequencesInPaths)
{
    auto mounts = ParseMountInfo("40 1 8:1 /a\\134b / rw - ext4 /dev/sda1 rw\n"
                                 "41 1 8:1 / /x\\011y\\012z\\0 rw - ext4 /dev/sda1 rw\n",
        FakeProbe);
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].root, "/a\\b");
    EXPECT_EQ(mounts[1].mountPoint, "/x\ty\nz\\0") << "a short escape stays as it is";
}

TEST(PathsMounts, ReadsThisMachinesMountTable)
{
    std::vector<Mount> mounts = ReadMounts();
    ASSERT_FALSE(mounts.empty());
    bool sawProc = false;
    for (const Mount& m : mounts) {
        if (m.fsType == "proc") {
            sawProc = true;
            EXPECT_EQ(m.kind, MountKind::Other);
        }
    }
    EXPECT_TRUE(sawProc) << "/proc/self/mountinfo lists no proc mount";
}

namespace {

Platform::Devices::Mount At(const std::string& point, Platform::Devices::MountKind kind)
{
    Platform::Devices::Mount m;
    m.mountPoint = point;
    m.kind = kind;
    return m;
}

}  // namespace

// The deepest mount that covers a path decides; a name that only starts like a mount point is not
// under it.
TEST(PathsMounts, APathIsOnANetworkMountWhenTheDeepestMountCoveringItIs)
{
    using Platform::Devices::MountKind;
    const std::vector<Platform::Devices::Mount> mounts
        = {At("/", MountKind::Fixed), At("/net", MountKind::Network), At("/net/local", MountKind::Fixed)};
    const struct {
        const char* path;
        bool network;
    } cases[] = {
        {"/home/a", false},
        {"/net", true},
        {"/net/share/file", true},
        {"/network/x", false},
        {"/net/local/x", false},
        {"/net/localx", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::Devices::OnNetworkMount(mounts, c.path), c.network) << c.path;
    EXPECT_FALSE(Platform::Devices::OnNetworkMount({}, "/x"));
}
