#pragma once
// Shared pieces of the service-control layer: file locations, the database
// and status records, the control wire format and process identity.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/scm/service_control.h"

namespace Platform::Scm::detail {

// ---- locations ----
std::string MachineRoot();  // KORVELAV_ROOT without trailing '/'
std::string DatabaseDir();  // <root>/etc/korvelav/services
std::string RuntimeDir();  // <root>/run/korvelav/scm
std::string ConfigPath(const std::string& name);
std::string PublicConfigPath(const std::string& name);
std::string StatusPath(const std::string& name);
std::string SocketPath(const std::string& name);
std::string StartTokenPath(const std::string& name);
std::string StartLockPath(const std::string& name);

// Accepts letters, digits and "._-@+", at most 200 bytes, not starting with '.'.
bool ValidServiceName(const std::string& name);

// Creates the folder (with `mode`) and missing parents (with `parentMode`).
uint32_t CreateFolder(const std::string& path, mode_t mode, mode_t parentMode);
uint32_t EnsureDatabaseDir();
uint32_t EnsureRuntimeDir();

// Whole-file helpers. WriteFileAtomic writes a temporary file beside the
// target and renames it over the target.
uint32_t ReadWholeFile(const std::string& path, std::string* out);
uint32_t WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode);

// An exclusive flock held for the lifetime of the object.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    uint32_t error() const { return error_; }

private:
    int fd_ = -1;
    uint32_t error_ = 0;
};

// ---- records ----
std::string SerializeConfig(const ServiceConfig& config);
bool ParseConfig(const std::string& text, ServiceConfig* out);
uint32_t ReadConfig(const std::string& name, ServiceConfig* out);  // 1060 when absent
// Writes the record and its public part.
uint32_t WriteConfig(const ServiceConfig& config);
uint32_t ReadPublicConfig(const std::string& name, ServicePublicConfig* out);  // 1060 when absent
// Removes what a deleted service leaves behind once it no longer runs.
void RemoveServiceFiles(const std::string& name);

std::string SerializeStatus(const ServiceStatusProcess& status);
bool ParseStatus(const std::string& text, ServiceStatusProcess* out);
uint32_t WriteStatus(const std::string& name, const ServiceStatusProcess& status);
// The stored record as written, without the liveness check.
uint32_t ReadStoredStatus(const std::string& name, ServiceStatusProcess* out);

// ---- process identity ----
// Start time (field 22 of /proc/PID/stat); nullopt when the process is gone
// or is a zombie.
std::optional<uint64_t> ProcessStartTime(pid_t pid);
// True when pid still runs and was started at startTime.
bool ProcessAlive(pid_t pid, uint64_t startTime);

// The systemd unit that starts and stops the service through its switches.
std::string SystemdUnitText(const ServiceConfig& config);

// ---- control wire format (native byte order, local only) ----
constexpr uint32_t kRequestMagic = 0x3143534b;  // "KSC1"
struct ControlRequest {
    uint32_t magic;
    uint32_t control;
    uint32_t eventType;
    uint32_t payloadSize;
};
struct ControlReply {
    uint32_t error;
    uint32_t handlerResult;
    ServiceStatus status;
};

// Loops over short reads and writes; false on error or end of stream.
bool ReadFully(int fd, void* buffer, size_t size);
bool WriteFully(int fd, const void* buffer, size_t size);

// Environment variables that carry the start token to the dispatcher.
constexpr const char* kStartTokenEnv = "KORVELAV_SCM_START";
constexpr const char* kStartFdEnv = "KORVELAV_SCM_FD";

}  // namespace Platform::Scm::detail
