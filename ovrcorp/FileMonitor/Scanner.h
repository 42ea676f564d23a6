#pragma once

// The engine as the on-access units use it. Each driver worker and the action performer own one
// scanner; production scanners come from the engine binding, tests give their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ovrcorp/avcore/Threat.h"

namespace AvCore {
class CAvCore;
}

namespace Filemon {

class IScanner {
public:
    virtual ~IScanner() = default;
    // True when clean or skipped; false when a threat was found (then written to *result) or
    // the scan failed (then *result is left as it was).
    virtual bool ScanFile(const std::string& path, AvCore::Threat* result) = 0;
    virtual bool Disinfect(const std::string& path, AvCore::ObjectType type) = 0;
    virtual bool Delete(const std::string& path, AvCore::ObjectType type) = 0;
    // Ends the scan in progress on another thread early (the monitor is going away).
    virtual void Stop() {}
};

// Makes one scanner with the given engine mask; an empty pointer when the engine cannot.
using ScannerFactory = std::function<std::shared_ptr<IScanner>(uint32_t engineMask)>;

// Scanners of the engine binding, each made with the all-options record (0, 0, then six -1).
ScannerFactory EngineScanners(std::shared_ptr<AvCore::CAvCore> engine);

}  // namespace Filemon
