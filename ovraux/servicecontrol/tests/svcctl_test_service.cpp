// A service whose states the service-control tests steer. Command line: "<program> <name>".
// KORVELAV_SVCTEST_MODE:
//   (unset)      reports running; a stop control stops it
//   slow-stop    a stop control leaves it stop pending with a wait hint of 30 s
//   stuck-start  stays start pending (check point 1, wait hint 2 s)
// Device events steer it in any state: type 1 reports stop pending with the next check point
// (wait hint 2 s), type 2 reports stopped and ends the process. Each stop control is appended to
// <root>/stops.log as the service's name.

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/scm/service_control.h"

namespace scm = Platform::Scm;

namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
bool g_done = false;
scm::StatusHandle g_handle = nullptr;
std::uint32_t g_checkPoint = 0;

void Report(std::uint32_t state, std::uint32_t checkPoint, std::uint32_t waitHint)
{
    scm::ServiceStatus s {};
    s.serviceType = scm::kServiceWin32OwnProcess;
    s.currentState = state;
    s.controlsAccepted = state == scm::kServiceRunning ? scm::kAcceptStop : 0;
    s.checkPoint = checkPoint;
    s.waitHint = waitHint;
    scm::SetServiceStatus(g_handle, s);
}

void NoteStop(const std::string& name)
{
    const char* root = std::getenv("KORVELAV_ROOT");
    if (FILE* f = std::fopen((std::string(root ? root : "") + "/stops.log").c_str(), "a")) {
        std::fprintf(f, "%s\n", name.c_str());
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string name = argv[1];
    const char* modeEnv = std::getenv("KORVELAV_SVCTEST_MODE");
    const std::string mode = modeEnv ? modeEnv : "";
    std::uint32_t err = scm::RunServiceDispatcher(name, [&](int, char**) {
        g_handle = scm::RegisterServiceCtrlHandler(
            name, [&](std::uint32_t control, std::uint32_t eventType, void*, std::size_t) -> std::uint32_t {
                std::lock_guard lock(g_mutex);
                if (control == scm::kControlDeviceEvent && eventType == 1) {
                    Report(scm::kServiceStopPending, ++g_checkPoint, 2000);
                } else if (control == scm::kControlDeviceEvent && eventType == 2) {
                    g_done = true;
                    g_cv.notify_all();
                } else if (control == scm::kControlStop) {
                    NoteStop(name);
                    if (mode == "slow-stop") {
                        Report(scm::kServiceStopPending, ++g_checkPoint, 30000);
                    } else {
                        g_done = true;
                        g_cv.notify_all();
                    }
                }
                return 0;
            });
        if (!g_handle)
            return;
        if (mode == "stuck-start")
            Report(scm::kServiceStartPending, g_checkPoint = 1, 2000);
        else
            Report(scm::kServiceRunning, 0, 0);
        std::unique_lock lock(g_mutex);
        g_cv.wait(lock, [] { return g_done; });
        Report(scm::kServiceStopped, 0, 0);
    });
    return err ? 1 : 0;
}
