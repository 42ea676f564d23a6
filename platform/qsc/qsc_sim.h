// Simulated driver behind qsc.h, for tests without privileges: a test
// injects file-check requests and waits for the verdict the opener would get.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace QscSim {

// While enabled, QscLib_DriverOpen opens simulated drivers.
void Enable(bool on);
bool IsEnabled();

enum class Verdict { Pending, Allowed, Denied, Unknown };

// Injects one request into the most recently attached simulated driver, as
// if process pid (thread tid) opened the path. Returns its ticket, or 0 when
// no simulated driver is attached (the open would not be checked).
std::uint64_t Inject(std::uint8_t kind, const std::string& path, std::int32_t pid = 1, std::int32_t tid = 1);
// Waits for the answer to a ticket; Pending when the time ran out.
Verdict WaitVerdict(std::uint64_t ticket, std::chrono::milliseconds timeout);
// Whether the request was answered by the library itself (not a worker).
bool AnsweredByLibrary(std::uint64_t ticket);

// The kernel's clean-file cache: when on, a file answered clean is not
// delivered again until Modify(path) or a flush.
void EmulateCleanCache(bool on);
void Modify(const std::string& path);

// GetDosName answers for this volume name.
void SetDosName(const std::string& volume, const std::string& local);

// Makes the next `times` calls of one library function fail with -EIO.
enum class Call { DriverOpen, ScannerAttach, PortCreate, ExtFilterSet, BlockedFileRelease, ThreadReg };
void FailNext(Call call, int times = 1);

// Number of simulated drivers open now.
int OpenDrivers();
// Last release flag given to QscLib_BlockedFileRelease (-1 when none).
int LastReleaseFlag();

// Clears tickets, names, faults and the cache (between tests).
void Reset();

}  // namespace QscSim
