// As root: a file-system image on a loop device, mounted in a private mount namespace, is seen by
// the mount watch and yields one change record with the volume's serial and label. The namespace
// part runs in a fresh process of this program, started through unshare(1), so that it begins
// single-threaded in the new namespace; it writes what it saw to a report file.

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
#include "ovrcorp/Autorun/tests/TestScanner.h"

namespace fs = std::filesystem;
using namespace Autorun;

namespace {

// Carries the case and its folder to the child process, which inherits the environment through the
// shell and unshare.
constexpr const char* kChildVariable = "KORVELAV_LOOP_VOLUME";

struct FileSystemCase {
    const char* name;
    const char* type;
    std::string format;  // command line; the image path follows
    int32_t serial;
    const char* label;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// FileSystemCase.
void PrintTo(const FileSystemCase& c, std::ostream* out) { *out << c.name; }

// The command's exit status is not passed on, so a caller can recognize a failure only by empty
// text. Trailing line ends are cut so that the result can be used as a path.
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

// Runs inside the private mount namespace. The first word of the report is "ok",
// "not-permitted" or "no-file-system".
std::string RunInNamespace(const FileSystemCase& c, const std::string& dir)
{
    const std::string kNotPermitted = "not-permitted\n";
    const std::string image = dir + "/volume.img";
    const std::string mountPoint = dir + "/mnt";
    fs::create_directories(mountPoint);
    // A format tool that is missing or fails counts as not permitted, so the test is skipped
    // rather than failed.
    if (std::system(("truncate -s 16M " + image + " && " + c.format + " " + image + " >/dev/null 2>&1").c_str()) != 0)
        return kNotPermitted;
    const std::string loop = Output("losetup -f --show " + image + " 2>/dev/null");
    struct stat loopStat { };
    if (loop.empty() || ::stat(loop.c_str(), &loopStat) != 0)
        return kNotPermitted;
    // Needed on both ways out below. Loop devices don't belong to the mount namespace, so this one
    // would stay attached after the process ends.
    auto detach = [&] { (void)std::system(("losetup -d " + loop).c_str()); };

    // Put the files on the volume, then take it away again before the watch starts.
    if (::mount(loop.c_str(), mountPoint.c_str(), c.type, 0, nullptr) != 0) {
        // Kept before detach runs a command that may change errno. ENODEV is the answer of a
        // kernel that doesn't know the file-system type.
        int error = errno;
        detach();
        return error == ENODEV ? "no-file-system\n" : kNotPermitted;
    }
    // Both streams are temporaries that close at the end of their statement. An open file would
    // keep the volume busy and make the unmount fail.
    std::ofstream(mountPoint + "/Autorun.inf") << "[autorun]\r\nopen=setup.exe\r\n";
    std::ofstream(mountPoint + "/setup.exe") << "BAD";
    ::umount(mountPoint.c_str());

    // Loop devices are not removable: the watch counts this one as if it were.
    const unsigned major = ::major(loopStat.st_rdev), minor = ::minor(loopStat.st_rdev);
    // Reads the mounts of its own process, hence those of the private namespace, anew on each
    // call.
    auto reader = [major, minor] {
        std::ifstream in("/proc/self/mountinfo");
        std::stringstream text;
        text << in.rdbuf();
        return Platform::Devices::ParseMountInfo(
            text.str(), [major, minor](unsigned ma, unsigned mi, const std::string& s) {
                auto info = Platform::Devices::ProbeBlockDevice(ma, mi, s);
                if (ma == major && mi == minor)
                    info.removable = true;
                return info;
            });
    };
    auto scanner = std::make_shared<AutorunTest::MarkerScanner>();
    DevNotifyWrapper wrapper([scanner] { return scanner; }, AutorunModeSetting {[] { return 1; }, nullptr}, nullptr);
    wrapper.SetRecipient(MountWatchRegistrar(
        [&wrapper](uint32_t type, const std::vector<uint8_t>& data) {
            wrapper.OnServiceControl(kControlDeviceEvent, type, data.data(), data.size());
        },
        reader));
    DeviceChange change;
    // A real drive path starts with a slash, so this text can remain only if no record was handed
    // out.
    change.deviceName = "<none>";
    wrapper.GetDeviceListChanged(change);  // registers: the watch starts

    std::string report = kNotPermitted;
    // The mount has to follow the first poll, so that the running watch sees the volume appear.
    if (::mount(loop.c_str(), mountPoint.c_str(), c.type, 0, nullptr) == 0) {
        // Allows about five seconds for the watch to notice the mount, the check to run and the
        // record to arrive.
        for (int i = 0; i < 500 && change.deviceName == "<none>"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            wrapper.WaitForChecks();
            wrapper.GetDeviceListChanged(change);
        }
        wrapper.WaitForChecks();
        DeviceChange second;
        second.deviceName = "<none>";
        wrapper.GetDeviceListChanged(second);
        // One field per line, in the order in which the outer test reads them back. An empty label
        // or alert still takes up its line, so the later fields keep their places.
        std::ostringstream out;
        out << "ok\n"
            << change.deviceId << "\n"
            << change.deviceName << "\n"
            << change.deviceLabel << "\n"
            << change.size << "\n"
            << change.statusMode << "\n"
            << change.alertStr << "\n"
            << second.deviceName << "\n";
        report = out.str();
        ::umount(mountPoint.c_str());
    }
    detach();
    return report;
}

// Each serial must agree with its format command: vfat takes the -i number as it is, while ext4
// yields the last eight hex digits of its UUID.
const FileSystemCase kFileSystems[] = {
    {"vfat", "vfat", "mkfs.vfat -n KVTEST -i 1A2B3C4D", 0x1A2B3C4D, "KVTEST"},
    {"ext4", "ext4", "mkfs.ext4 -q -F -L KVTEXT -U 2c5e8d3a-0f1b-4c2d-9e8f-00112233aabb", 0x2233AABB, "KVTEXT"},
};

// The part in the namespace; run only by the test below, in its own process.
TEST(LoopVolumeInNamespace, DISABLED_Run)
{
    const char* request = std::getenv(kChildVariable);  // "<case index>:<folder>"
    ASSERT_NE(request, nullptr);
    std::string text = request;
    size_t colon = text.find(':');
    ASSERT_NE(colon, std::string::npos);
    const std::string dir = text.substr(colon + 1);
    std::string report = RunInNamespace(kFileSystems[std::stoi(text.substr(0, colon))], dir);
    // Written only at the end, so a process that dies earlier leaves no report, and the outer test
    // can tell.
    std::ofstream(dir + "/report") << report;
}

class LoopVolume : public ::testing::TestWithParam<FileSystemCase> { };

TEST_P(LoopVolume, MountedVolumeYieldsOneRecordWithSerialAndLabel)
{
    const FileSystemCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    char templ[] = "/tmp/klv.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const std::string dir = templ;
    // Resolved here because inside the command /proc/self/exe would name another program, not this
    // one.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    size_t index = 0;
    // The parameter is a copy of an entry in kFileSystems, so a match exists and the loop ends.
    // The child gets the index instead of the case itself.
    while (std::string(kFileSystems[index].name) != c.name)
        ++index;
    const std::string request = std::to_string(index) + ":" + dir;
    ::setenv(kChildVariable, request.c_str(), 1);
    // Private propagation keeps the child's mounts from showing up in the namespace this test runs
    // in.
    const std::string command = "unshare -m --propagation private '" + self
        + "'"
          " --gtest_also_run_disabled_tests --gtest_filter=LoopVolumeInNamespace.DISABLED_Run"
          " >"
        + dir + "/child.log 2>&1";
    int status = std::system(command.c_str());
    ::unsetenv(kChildVariable);
    std::ifstream in(dir + "/report");
    std::stringstream read;
    read << in.rdbuf();
    std::string text = read.str();
    std::string childLog;
    {
        std::ifstream log(dir + "/child.log");
        std::stringstream l;
        l << log.rdbuf();
        childLog = l.str();
    }
    fs::remove_all(dir);
    // The log shows whether the child's test began. If it did, a missing report is a failure; if
    // not, the namespace could not be set up and the test is skipped below.
    if (text.empty() && childLog.find("[ RUN") != std::string::npos)
        FAIL() << "the part in the namespace ended without a report:\n" << childLog;
    if (text.empty() || text.starts_with("not-permitted"))
        GTEST_SKIP() << "loop devices or a private mount namespace are not permitted here";
    if (text.starts_with("no-file-system"))
        GTEST_SKIP() << "the kernel has no " << c.type << " file system";
    // Checked only after the skips, since a refused unshare gives a nonzero status too.
    ASSERT_EQ(status, 0) << childLog;

    std::istringstream lines(text);
    std::string word, id, name, label, size, statusMode, alert, second;
    std::getline(lines, word);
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
    // The image has 16 MiB, but the file system's own structures may take a part of it, so only a
    // lower bound is checked. The "0" keeps stoi from throwing on an empty line.
    EXPECT_GE(std::stoi(size.empty() ? "0" : size), 10);
    EXPECT_EQ(statusMode, "2");
    EXPECT_EQ(alert, "Test.Marker");
    EXPECT_EQ(second, "<none>") << "one record per arrival";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, LoopVolume, ::testing::ValuesIn(kFileSystems),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
