// Starting, stopping and reconfiguring a service by name through the service-control layer, with
// the waits for its new state. The messages go to standard output, where they are seen when the
// service runs in a console. The waits use the service clock (QCL::Service::SetServiceClock).
#pragma once

#include <cstdint>
#include <string>

namespace AuxServiceControl {

// Starts the service and waits while it is start pending; true when it runs (also when it was
// running already). A service still stopping is waited for first.
bool StartServiceAndWait(const std::string& name);

// Asks the service and its running dependents to stop and waits about one poll (200 ms limit);
// the outcome is learnt by querying the service later.
void StopServiceAndWait(const std::string& name);

// Stops the service, first its running dependents when asked, and waits until it is stopped.
// 0 when it is stopped; else a service error code (1460 when limitMs passed).
std::uint32_t StopServiceWithDependents(const std::string& name, bool stopDependents, std::uint32_t limitMs);

// Sets the start type (2 automatic, 3 on demand) and keeps the rest of the configuration; true
// when the configuration was changed.
bool SetServiceStartType(const std::string& name, std::uint32_t startType);

// The time-out error of StopServiceWithDependents.
constexpr std::uint32_t kErrorTimeout = 1460;

}  // namespace AuxServiceControl
