// A device arrival sent through the service-control layer to a running service reaches the
// device notifications and yields one change record.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ovrcorp/Autorun/DeviceEvent.h"
#include "ovrcorp/Autorun/Volumes.h"
#include "platform/scm/service_control.h"

namespace fs = std::filesystem;
using namespace Platform::Scm;

namespace {

// A missing file gives an empty text, so the checks on the log fail with a message instead of
// stopping the program.
std::string Read(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The service runs as a process of its own, so its work shows only in the count that
// SendDeviceEvent hands back and in changes.log under the temporary root.
TEST(DeviceEventThroughServiceControl, ArrivalYieldsOneRecord)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the service database is root's";
    char templ[] = "/tmp/kds.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const std::string root = templ;
    ::setenv("KORVELAV_ROOT", root.c_str(), 1);
    const std::string volume = root + "/vol";
    fs::create_directories(volume);
    std::ofstream(volume + "/Autorun.inf") << "[autorun]\r\nopen=setup.exe\r\n";
    std::ofstream(volume + "/setup.exe") << "clean";
    // The test volume as device 8:99, plus a bind of a folder of it, which is not the volume.
    std::ofstream(root + "/mountinfo") << "40 30 8:99 /sub " << root << "/elsewhere rw - vfat /dev/sdz1 rw\n"
                                       << "41 30 8:99 / " << volume << " rw,nosuid - vfat /dev/sdz1 rw\n";

    ServiceConfig config;
    config.name = "kdevtest";
    config.displayName = "device test";
    // The quotes keep a program path with spaces together, and the service name follows as its
    // argument.
    config.binaryPath = std::string("\"") + SCM_DEVICE_SERVICE + "\" kdevtest";
    ASSERT_EQ(CreateService(config), 0u);
    ASSERT_EQ(StartService("kdevtest"), 0u);
    ServiceStatusProcess status;
    bool running = false;
    // A successful start doesn't mean that the service is running yet, so its state is polled for
    // about ten seconds.
    for (int i = 0; i < 1000 && !running; ++i) {
        running = QueryServiceStatus("kdevtest", &status) == 0 && status.currentState == kServiceRunning;
        if (!running)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(running);

    // Counts the records of one event, not a running total: 1 for the arrival, then 0 for the
    // removal and for the unmounted device.
    uint32_t fetched = 0;
    EXPECT_EQ(
        SendDeviceEvent("kdevtest", Autorun::kDeviceArrival, Autorun::MakeVolumeInterfaceEvent("8:99"), &fetched), 0u);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(SendDeviceEvent(
                  "kdevtest", Autorun::kDeviceRemoveComplete, Autorun::MakeVolumeInterfaceEvent("8:99"), &fetched),
        0u);
    EXPECT_EQ(fetched, 0u) << "removals are not reported";
    EXPECT_EQ(
        SendDeviceEvent("kdevtest", Autorun::kDeviceArrival, Autorun::MakeVolumeInterfaceEvent("8:98"), &fetched), 0u);
    EXPECT_EQ(fetched, 0u) << "no volume of that device is mounted";

    ServiceStatus answer;
    EXPECT_EQ(ControlService("kdevtest", kControlStop, &answer), 0u);
    for (int i = 0; i < 1000; ++i) {
        if (QueryServiceStatus("kdevtest", &status) == 0 && status.currentState == kServiceStopped)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A service that didn't stop in time is killed, so that it doesn't outlive the test. The check
    // for a positive id matters, since kill with 0 would signal the test's own process group.
    if (status.currentState != kServiceStopped && status.processId > 0)
        ::kill(status.processId, SIGKILL);
    DeleteService("kdevtest");

    // Read after the service has ended, when nothing more can be added, and before the folder is
    // removed.
    const std::string log = Read(root + "/changes.log");
    EXPECT_NE(log.find(" name=" + volume + "/ "), std::string::npos) << log;
    EXPECT_NE(log.find(" status=1 alert=" + volume + "/setup.exe\n"), std::string::npos) << log;
    // One line for three events shows that neither the removal nor the unmounted device was
    // logged.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    ::unsetenv("KORVELAV_ROOT");
    fs::remove_all(root);
}

}  // namespace
