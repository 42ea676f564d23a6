// A small service for the service-control tests of the shell. Its command line is
// "<program> <service name> [arguments]"; the file <root>/<service name>.mode picks what it
// reports once its dispatcher is connected:
//   (missing)   running, until stopped
//   pending     start pending with check point 1 and a wait hint of 3000 ms, until stopped
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/scm/service_control.h"

namespace scm = Platform::Scm;

namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
bool g_stop = false;
scm::StatusHandle g_handle = nullptr;

void Report(uint32_t state, uint32_t checkPoint = 0, uint32_t waitHint = 0)
{
    scm::ServiceStatus s {};
    s.serviceType = scm::kServiceWin32OwnProcess;
    s.currentState = state;
    s.controlsAccepted = scm::kAcceptStop | scm::kAcceptShutdown;
    s.checkPoint = checkPoint;
    s.waitHint = waitHint;
    scm::SetServiceStatus(g_handle, s);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string name = argv[1];
    const char* root = std::getenv("KORVELAV_ROOT");
    std::string mode;
    std::ifstream(std::string(root ? root : "") + "/" + name + ".mode") >> mode;
    const uint32_t err = scm::RunServiceDispatcher(name, [&](int, char**) {
        g_handle = scm::RegisterServiceCtrlHandler(name, [](uint32_t control, uint32_t, void*, size_t) -> uint32_t {
            if (control == scm::kControlStop || control == scm::kControlShutdown) {
                std::lock_guard<std::mutex> lock(g_mutex);
                g_stop = true;
                g_cv.notify_all();
            }
            return 0;
        });
        if (!g_handle)
            return;
        if (mode == "pending")
            Report(scm::kServiceStartPending, 1, 3000);
        else
            Report(scm::kServiceRunning);
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_cv.wait(lock, [] { return g_stop; });
        }
        Report(scm::kServiceStopped);
    });
    return err ? 1 : 0;
}
