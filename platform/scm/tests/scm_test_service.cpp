// A minimal service for the service-control tests. Its command line is
// "<program> <service name>"; KORVELAV_SCMTEST_MODE picks a behaviour:
//   (unset)     runs until stopped
//   no-dispatch exits at once without connecting
//   no-report   returns from the service body without reporting "stopped"
// Device events are appended to <root>/events.log and answered with 0x55;
// control 201 makes the process abort.

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/scm/service_control.h"

namespace scm = Platform::Scm;

namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
bool g_stop = false;
scm::StatusHandle g_handle = nullptr;

void Report(uint32_t state)
{
    scm::ServiceStatus s {};
    s.serviceType = scm::kServiceWin32OwnProcess;
    s.currentState = state;
    s.controlsAccepted = state == scm::kServiceRunning ? (scm::kAcceptStop | scm::kAcceptShutdown) : 0;
    scm::SetServiceStatus(g_handle, s);
}

void LogEvent(uint32_t type, const void* data, size_t size)
{
    const char* root = std::getenv("KORVELAV_ROOT");
    std::string path = std::string(root ? root : "") + "/events.log";
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f)
        return;
    std::fprintf(f, "type=%x payload=", type);
    for (size_t i = 0; i < size; ++i)
        std::fprintf(f, "%02x", static_cast<const unsigned char*>(data)[i]);
    std::fprintf(f, "\n");
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string name = argv[1];
    const char* modeEnv = std::getenv("KORVELAV_SCMTEST_MODE");
    const std::string mode = modeEnv ? modeEnv : "";
    if (mode == "no-dispatch")
        return 0;
    uint32_t err = scm::RunServiceDispatcher(name, [&](int, char**) {
        g_handle = scm::RegisterServiceCtrlHandler(
            name, [](uint32_t control, uint32_t eventType, void* data, size_t size) -> uint32_t {
                if (control == scm::kControlDeviceEvent) {
                    LogEvent(eventType, data, size);
                    return 0x55;
                }
                if (control == 201)
                    std::abort();
                if (control == scm::kControlStop || control == scm::kControlShutdown) {
                    std::lock_guard<std::mutex> lock(g_mutex);
                    g_stop = true;
                    g_cv.notify_all();
                }
                return 0;
            });
        if (!g_handle)
            return;
        Report(scm::kServiceRunning);
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_cv.wait(lock, [] { return g_stop; });
        }
        if (mode == "no-report")
            return;
        Report(scm::kServiceStopped);
    });
    if (err)
        std::fprintf(stderr, "dispatcher error %u\n", err);
    return err ? 1 : 0;
}
