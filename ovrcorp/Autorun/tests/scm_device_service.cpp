// A service that hosts the device notifications for the device-event test. Its command line is
// "<program> <service name>". The mount table it sees is <root>/mountinfo (mountinfo format;
// every mount counts as removable). A device event goes to the wrapper; once the volume check
// has ended, the records it queued are fetched and appended to <root>/changes.log, and the
// handler answers with their number.

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "ovrcorp/Autorun/DevNotifyWrapper.h"
#include "platform/scm/service_control.h"

namespace scm = Platform::Scm;

namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
bool g_stop = false;

std::string Root()
{
    const char* root = std::getenv("KORVELAV_ROOT");
    return root ? root : "";
}

Autorun::VolumeSystem TestVolumes()
{
    Autorun::VolumeSystem volumes = Autorun::VolumeSystem::Machine();
    volumes.mounts = [] {
        std::ifstream in(Root() + "/mountinfo");
        std::stringstream text;
        text << in.rdbuf();
        return Platform::Devices::ParseMountInfo(text.str(), [](unsigned, unsigned, const std::string&) {
            Platform::Devices::BlockDeviceInfo info;
            info.isBlockDevice = info.removable = true;
            return info;
        });
    };
    // No block device stands behind the test volume: its id is the size checksum.
    volumes.information = nullptr;
    return volumes;
}

void Report(scm::StatusHandle handle, uint32_t state)
{
    scm::ServiceStatus s {};
    s.serviceType = scm::kServiceWin32OwnProcess;
    s.currentState = state;
    s.controlsAccepted = state == scm::kServiceRunning ? scm::kAcceptStop : 0;
    scm::SetServiceStatus(handle, s);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string name = argv[1];
    uint32_t err = scm::RunServiceDispatcher(name, [&](int, char**) {
        Autorun::AutorunModeSetting mode {[] { return 1; }, nullptr};
        Autorun::DevNotifyWrapper wrapper(nullptr, mode, nullptr, TestVolumes());
        scm::StatusHandle handle = scm::RegisterServiceCtrlHandler(
            name, [&](uint32_t control, uint32_t eventType, void* data, size_t size) -> uint32_t {
                if (control == scm::kControlStop) {
                    std::lock_guard lock(g_mutex);
                    g_stop = true;
                    g_cv.notify_all();
                    return 0;
                }
                wrapper.OnServiceControl(control, eventType, data, size);
                wrapper.WaitForChecks();
                uint32_t count = 0;
                std::ofstream log(Root() + "/changes.log", std::ios::app);
                for (;;) {
                    Autorun::DeviceChange change;
                    change.deviceName = "<none>";
                    wrapper.GetDeviceListChanged(change);
                    if (change.deviceName == "<none>")
                        break;
                    log << "id=" << change.deviceId << " name=" << change.deviceName << " size=" << change.size
                        << " status=" << change.statusMode << " alert=" << change.alertStr << "\n";
                    ++count;
                }
                return count;
            });
        if (!handle)
            return;
        Report(handle, scm::kServiceRunning);
        std::unique_lock lock(g_mutex);
        g_cv.wait(lock, [] { return g_stop; });
        lock.unlock();
        Report(handle, scm::kServiceStopped);
    });
    return err ? 1 : 0;
}
