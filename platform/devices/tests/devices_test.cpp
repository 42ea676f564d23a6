#include "platform/devices/devices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/qcl/VolumeIds.h"
#include "platform/devices/mount_watcher.h"

namespace fs = std::filesystem;
using namespace Platform::Devices;

namespace {

TEST(Volumes, SerialAndLabelComeFromTheFileSystem)
{
    char templ[] = "/tmp/kvi.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const std::string image = std::string(templ) + "/volume.img";
    struct Case {
        const char* name;
        std::string format;
        uint32_t serial;
        const char* label;
    };
    const Case cases[] = {
        {"vfat", "mkfs.vfat -n KVTEST -i 1A2B3C4D", 0x1A2B3C4D, "KVTEST"},
        {"vfat without label", "mkfs.vfat -i 00C0FFEE", 0x00C0FFEE, ""},
        {"ext4", "mkfs.ext4 -q -F -L KVTEXT -U 2c5e8d3a-0f1b-4c2d-9e8f-00112233aabb", 0x2233AABB, "KVTEXT"},
    };
    for (const auto& c : cases) {
        fs::remove(image);
        if (std::system(("truncate -s 16M " + image + " && " + c.format + " " + image + " >/dev/null 2>&1").c_str())
            != 0) {
            ADD_FAILURE() << c.name << ": cannot make the image (dosfstools and e2fsprogs are needed)";
            continue;
        }
        VolumeInformation info;
        EXPECT_TRUE(ProbeVolumeInformation(image, info)) << c.name;
        EXPECT_EQ(QCL::SerialFromUuid(info.uuid), c.serial) << c.name;
        EXPECT_EQ(info.label, c.label) << c.name;
    }
    std::ofstream(image, std::ios::trunc) << std::string(65536, '\0');
    VolumeInformation none;
    EXPECT_FALSE(ProbeVolumeInformation(image, none)) << "no file system";
    EXPECT_FALSE(ProbeVolumeInformation(std::string(templ) + "/missing", none));
    fs::remove_all(templ);
}

TEST(Volumes, DrivePathIsTheFirstWholeMountOfTheDevice)
{
    auto mount = [](unsigned minor, const char* root, const char* at) {
        Mount m;
        m.major = 8;
        m.minor = minor;
        m.root = root;
        m.mountPoint = at;
        return m;
    };
    std::vector<Mount> mounts {mount(17, "/sub", "/srv/part"), mount(17, "/", "/media/a b"),
        mount(17, "/", "/media/second"), mount(1, "/", "/")};
    EXPECT_EQ(DrivePath(mounts, "8:17"), "/media/a b/");
    EXPECT_EQ(DrivePath(mounts, "8:1"), "/");
    EXPECT_EQ(DrivePath(mounts, "8:18"), "");
    // Mount folders of any length: desktop mounts carry the user's name and the volume label.
    const std::string longFolder = "/media/someone-with-a-long-name/" + std::string(200, 'L');
    mounts.push_back(mount(33, "/", longFolder.c_str()));
    EXPECT_EQ(DrivePath(mounts, "8:33"), longFolder + "/");
}

TEST(MountWatch, ReportsRemovableVolumesThatWereNotMountedBefore)
{
    auto mount = [](unsigned minor, MountKind kind, const char* at) {
        Mount m;
        m.major = 8;
        m.minor = minor;
        m.root = "/";
        m.mountPoint = at;
        m.kind = kind;
        return m;
    };
    const std::vector<Mount> before {mount(1, MountKind::Fixed, "/"), mount(17, MountKind::Removable, "/media/old")};
    const std::vector<Mount> after {mount(1, MountKind::Fixed, "/"),
        mount(17, MountKind::Removable, "/media/old-again"), mount(33, MountKind::Removable, "/media/new"),
        mount(33, MountKind::Removable, "/media/new-twice"), mount(49, MountKind::Fixed, "/data"),
        mount(65, MountKind::Network, "/net")};
    EXPECT_EQ(MountWatcher::Arrivals(before, after), std::vector<std::string> {"8:33"});
    EXPECT_TRUE(MountWatcher::Arrivals(after, before).empty()) << "removals are no arrivals";

    MountWatcher watcher([](const std::string&) {}, [] { return std::vector<Mount> {}; }, "/nonexistent/mountinfo");
    EXPECT_FALSE(watcher.Start());
}

}  // namespace
