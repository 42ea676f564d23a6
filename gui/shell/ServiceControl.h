// Starting a service, reading its state and the program it runs, over the service-control layer.
// Progress and failures of a start are written as lines to an output stream (standard output by
// default; a program without a terminal shows them nowhere).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace KorvelAV::Shell {

// The clock of the start's waits, replaceable so tests run on virtual time.
class ServiceWaitClock {
public:
    virtual ~ServiceWaitClock() = default;
    virtual std::chrono::steady_clock::time_point Now() = 0;
    virtual void Sleep(std::chrono::milliseconds period) = 0;
};
std::shared_ptr<ServiceWaitClock> SteadyServiceWaitClock();

// Starts the service and waits while it is start pending, until its check point stops advancing
// for longer than its wait hint. True when it runs (or ran already).
bool StartServiceByName(const std::string& name, std::FILE* out = stdout,
    const std::shared_ptr<ServiceWaitClock>& clock = SteadyServiceWaitClock());
// The service's state (1 stopped, 2 start pending, 3 stop pending, 4 running, ...); 0 when it
// cannot be read.
std::uint32_t GetServiceState(const std::string& name);
// The program the service runs: the text between a leading quote and the next one, or the whole
// command line when it starts without a quote (as stored); empty on any failure. Works for every
// user: it reads the world-readable part of the service's record.
std::string GetServiceBinaryPath(const std::string& name);

}  // namespace KorvelAV::Shell
