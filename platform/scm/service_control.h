#pragma once
// Service control: a small service manager of our own.
//
// The service database is one file per service under etc/korvelav/services/
// (root-only), with a world-readable public part beside it (program path and
// display name). A started service runs detached (double fork, new session) and
// publishes its status in an atomically replaced file under
// run/korvelav/scm/; it takes controls on a Unix socket beside that file,
// whose peers must be root or the service's own uid.
//
// Every function returns a Win32-style error code, 0 on success, so that the
// service base can keep its messages and codes. Operating-system failures
// that have no such code are returned as kErrorOsBase | errno.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Platform::Scm {

// Error codes.
constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kErrorFilenameTooLong = 206;
constexpr uint32_t kErrorInvalidServiceControl = 1052;
constexpr uint32_t kErrorServiceRequestTimeout = 1053;
constexpr uint32_t kErrorServiceAlreadyRunning = 1056;
constexpr uint32_t kErrorServiceDisabled = 1058;
constexpr uint32_t kErrorServiceDoesNotExist = 1060;
constexpr uint32_t kErrorServiceCannotAcceptCtrl = 1061;
constexpr uint32_t kErrorServiceNotActive = 1062;
constexpr uint32_t kErrorFailedServiceControllerConnect = 1063;
constexpr uint32_t kErrorServiceSpecificError = 1066;
constexpr uint32_t kErrorProcessAborted = 1067;
constexpr uint32_t kErrorServiceMarkedForDelete = 1072;
constexpr uint32_t kErrorServiceExists = 1073;
constexpr uint32_t kErrorServiceNotInExe = 1083;
// Customer bit: the low bits carry an errno value.
constexpr uint32_t kErrorOsBase = 0x20000000;

// Maps an errno value to the error codes above.
uint32_t ErrorFromErrno(int err);

// Service type and states.
constexpr uint32_t kServiceWin32OwnProcess = 0x10;
constexpr uint32_t kServiceStopped = 1;
constexpr uint32_t kServiceStartPending = 2;
constexpr uint32_t kServiceStopPending = 3;
constexpr uint32_t kServiceRunning = 4;
constexpr uint32_t kServiceContinuePending = 5;
constexpr uint32_t kServicePausePending = 6;
constexpr uint32_t kServicePaused = 7;

// True for the four pending states.
bool IsPendingState(uint32_t state);

// Controls.
constexpr uint32_t kControlStop = 1;
constexpr uint32_t kControlPause = 2;
constexpr uint32_t kControlContinue = 3;
constexpr uint32_t kControlInterrogate = 4;
constexpr uint32_t kControlShutdown = 5;
constexpr uint32_t kControlDeviceEvent = 11;
// Codes 128..255 are the service's own and always delivered.
constexpr uint32_t kControlUserFirst = 128;
constexpr uint32_t kControlUserLast = 255;

// Controls accepted (bit set).
constexpr uint32_t kAcceptStop = 0x1;
constexpr uint32_t kAcceptPauseContinue = 0x2;
constexpr uint32_t kAcceptShutdown = 0x4;

// Start types.
constexpr uint32_t kStartAuto = 2;
constexpr uint32_t kStartDemand = 3;
constexpr uint32_t kStartDisabled = 4;

// Largest payload a control message may carry.
constexpr size_t kMaxControlPayload = 64 * 1024;

struct ServiceStatus {
    uint32_t serviceType = 0;
    uint32_t currentState = 0;
    uint32_t controlsAccepted = 0;
    uint32_t win32ExitCode = 0;
    uint32_t serviceSpecificExitCode = 0;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0;
};

// Status with the process that reported it; pid 0 while stopped.
struct ServiceStatusProcess : ServiceStatus {
    int32_t processId = 0;
    uint64_t processStartTime = 0;  // field 22 of /proc/PID/stat
};

struct ServiceConfig {
    std::string name;
    std::string displayName;
    std::string description;
    // Command line: the program path (in double quotes when it holds blanks)
    // and, optionally, arguments.
    std::string binaryPath;
    uint32_t startType = kStartDemand;
    // Services this one depends on (names of other services).
    std::vector<std::string> dependencies;
    bool markedForDelete = false;
};

// The world-readable part of a service's record: what a desktop user may learn of it.
struct ServicePublicConfig {
    std::string name;
    std::string displayName;
    std::string binaryPath;
};

// The program a command line names, as StartService runs it: its first word,
// where blanks separate words and double quotes group them.
std::string ProgramOfCommandLine(const std::string& commandLine);

// ---- Administration (the manager side) ----

// Checks that the service database can be reached (created when missing).
uint32_t OpenManager();
// 0 when the service exists (also when it is marked for deletion).
uint32_t OpenService(const std::string& name);
uint32_t CreateService(const ServiceConfig& config);
uint32_t SetServiceDescription(const std::string& name, const std::string& description);
uint32_t QueryServiceConfig(const std::string& name, ServiceConfig* out);
// The public part, readable by every user; written beside the root-only record whenever that is.
uint32_t QueryServicePublicConfig(const std::string& name, ServicePublicConfig* out);
// Changes the start type and keeps everything else of the configuration.
uint32_t ChangeServiceStartType(const std::string& name, uint32_t startType);
// The services that name `name` among their dependencies, directly or through
// another dependent, in the order they must stop (a dependent before the
// services it depends on). activeOnly leaves out those that are stopped.
uint32_t EnumDependentServices(const std::string& name, bool activeOnly, std::vector<std::string>* out);
// A running service is marked for deletion and removed once it has stopped.
uint32_t DeleteService(const std::string& name);
// Starts the program detached and returns once it has connected its
// dispatcher (or failed to).
uint32_t StartService(const std::string& name);
// A dead process (pid gone, or another process under that pid) reads as
// stopped with kErrorProcessAborted.
uint32_t QueryServiceStatus(const std::string& name, ServiceStatusProcess* out);
// Sends a control and returns the service's answer and its status.
uint32_t ControlService(const std::string& name, uint32_t control, ServiceStatus* out);
// Delivers a device event with its payload (what the system sends on a device
// arrival or removal); handlerResult receives the service handler's answer.
uint32_t SendDeviceEvent(
    const std::string& name, uint32_t eventType, const std::vector<uint8_t>& payload, uint32_t* handlerResult);

// ---- The service side ----

// Called on the dispatcher thread for each control. eventData points at the
// payload (null when there is none), followed by one zero byte not counted in
// eventSize, and stays valid during the call.
using ControlHandler = std::function<uint32_t(uint32_t control, uint32_t eventType, void* eventData, size_t eventSize)>;
using ServiceMainFunction = std::function<void(int argc, char** argv)>;

struct StatusHandleData;
using StatusHandle = StatusHandleData*;

// Connects the process to the manager, runs serviceMain on a thread of its
// own with argv = { name } and serves controls on the calling thread until
// serviceMain has returned. SIGTERM is taken as a stop control from the
// manager (held back while the service is starting). Fails with
// kErrorFailedServiceControllerConnect
// when the process was not started by StartService for this name.
uint32_t RunServiceDispatcher(const std::string& name, ServiceMainFunction serviceMain);
// From serviceMain: registers the control handler. Null on failure, with the
// error in *error when given.
StatusHandle RegisterServiceCtrlHandler(const std::string& name, ControlHandler handler, uint32_t* error = nullptr);
uint32_t SetServiceStatus(StatusHandle handle, const ServiceStatus& status);

// ---- Boot start ----

// True when systemd runs the machine and the machine root is the real root.
bool SystemdAvailable();
// Writes (or removes) /etc/systemd/system/<name>.service so the service is
// started at boot through this layer. Returns 0 and does nothing when
// systemd is not available.
uint32_t WriteSystemdUnit(const ServiceConfig& config);
uint32_t RemoveSystemdUnit(const std::string& name);

}  // namespace Platform::Scm
