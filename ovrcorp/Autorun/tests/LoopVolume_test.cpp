// As root: a file-system image on a loop device, mounted in a private mount namespace, is seen by
// the mount watch and yields one change record with the volume's serial and label.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ovrcorp/Autorun/DevNotifyWrapper.h"
#include "ovrcorp/Autorun/DeviceEvent.h"
#include "ovrcorp/Autorun/MountWatcher.h"
#include "ovrcorp/Autorun/tests/TestScanner.h"

namespace fs = std::filesystem;
using namespace Autorun;

namespace {

constexpr int kNotPermitted = 77;
constexpr int kNoFileSystem = 78;

struct FileSystemCase {
    const char* name;
    const char* type;
    std::string format;  // command line; the image path follows
    int32_t serial;
    const char* label;
};

void PrintTo(const FileSystemCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Runs in the forked child, inside its own mount namespace. Writes the record to `report`.
int RunInNamespace(const FileSystemCase& c, const std::string& dir, int report)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return kNotPermitted;
    const std::string image = dir + "/volume.img";
    const std::string mountPoint = dir + "/mnt";
    fs::create_directories(mountPoint);
    if (std::system(("truncate -s 16M " + image + " && " + c.format + " " + image + " >/dev/null 2>&1").c_str()) != 0)
        return kNotPermitted;
    const std::string loop = Output("losetup -f --show " + image + " 2>/dev/null");
    struct stat loopStat {};
    if (loop.empty() || ::stat(loop.c_str(), &loopStat) != 0)
        return kNotPermitted;
    auto detach = [&] { (void)std::system(("losetup -d " + loop).c_str()); };

    // Put the files on the volume, then take it away again before the watch starts.
    if (::mount(loop.c_str(), mountPoint.c_str(), c.type, 0, nullptr) != 0) {
        int error = errno;
        detach();
        return error == ENODEV ? kNoFileSystem : kNotPermitted;
    }
    std::ofstream(mountPoint + "/Autorun.inf") << "[autorun]\r\nopen=setup.exe\r\n";
    std::ofstream(mountPoint + "/setup.exe") << "BAD";
    ::umount(mountPoint.c_str());

    // Loop devices are not removable: the watch counts this one as if it were.
    const unsigned major = ::major(loopStat.st_rdev), minor = ::minor(loopStat.st_rdev);
    auto reader = [major, minor] {
        std::ifstream in("/proc/self/mountinfo");
        std::stringstream text;
        text << in.rdbuf();
        return Platform::Paths::ParseMountInfo(text.str(), [major, minor](unsigned ma, unsigned mi, const std::string& s) {
            auto info = Platform::Paths::ProbeBlockDevice(ma, mi, s);
            if (ma == major && mi == minor)
                info.removable = true;
            return info;
        });
    };
    auto scanner = std::make_shared<AutorunTest::MarkerScanner>();
    DevNotifyWrapper wrapper([scanner] { return scanner; }, AutorunModeSetting{[] { return 1; }, nullptr}, nullptr);
    wrapper.SetRecipient(MountWatchRegistrar(
        [&wrapper](uint32_t type, const std::vector<uint8_t>& data) {
            wrapper.OnServiceControl(kControlDeviceEvent, type, data.data(), data.size());
        },
        reader));
    KorvelAV::DevChangeInfo change;
    change.deviceName = "<none>";
    wrapper.GetDeviceListChanged(change);  // registers: the watch starts

    int result = 0;
    if (::mount(loop.c_str(), mountPoint.c_str(), c.type, 0, nullptr) != 0) {
        result = kNotPermitted;
    } else {
        for (int i = 0; i < 500 && change.deviceName == "<none>"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            wrapper.WaitForChecks();
            wrapper.GetDeviceListChanged(change);
        }
        wrapper.WaitForChecks();
        KorvelAV::DevChangeInfo second;
        second.deviceName = "<none>";
        wrapper.GetDeviceListChanged(second);
        std::ostringstream out;
        out << change.deviceId << "\n"
            << change.deviceName << "\n"
            << change.deviceLabel << "\n"
            << change.size << "\n"
            << change.statusMode << "\n"
            << change.alertStr << "\n"
            << second.deviceName << "\n";
        std::string text = out.str();
        if (::write(report, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            result = 1;
        ::umount(mountPoint.c_str());
    }
    detach();
    return result;
}

class LoopVolume : public ::testing::TestWithParam<FileSystemCase> {};

TEST_P(LoopVolume, MountedVolumeYieldsOneRecordWithSerialAndLabel)
{
    const FileSystemCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    char templ[] = "/tmp/klv.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const std::string dir = templ;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        ::_exit(RunInNamespace(c, dir, pipeFds[1]));
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    fs::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNotPermitted)
        GTEST_SKIP() << "loop devices or a private mount namespace are not permitted here";
    if (WEXITSTATUS(status) == kNoFileSystem)
        GTEST_SKIP() << "the kernel has no " << c.type << " file system";
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::istringstream lines(text);
    std::string id, name, label, size, statusMode, alert, second;
    std::getline(lines, id);
    std::getline(lines, name);
    std::getline(lines, label);
    std::getline(lines, size);
    std::getline(lines, statusMode);
    std::getline(lines, alert);
    std::getline(lines, second);
    EXPECT_EQ(name, dir + "/mnt/") << "the volume arrived";
    EXPECT_EQ(id, std::to_string(c.serial));
    EXPECT_EQ(label, c.label);
    EXPECT_GE(std::stoi(size.empty() ? "0" : size), 10);
    EXPECT_EQ(statusMode, "2");
    EXPECT_EQ(alert, "Test.Marker");
    EXPECT_EQ(second, "<none>") << "one record per arrival";
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, LoopVolume,
    ::testing::Values(FileSystemCase{"vfat", "vfat", "mkfs.vfat -n KVTEST -i 1A2B3C4D", 0x1A2B3C4D, "KVTEST"},
                      FileSystemCase{"ext4", "ext4", "mkfs.ext4 -q -F -L KVTEXT -U 2c5e8d3a-0f1b-4c2d-9e8f-00112233aabb",
                                     0x2233AABB, "KVTEXT"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
