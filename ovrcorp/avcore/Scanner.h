#pragma once

// The engine as the kernel's components use it: the on-access units, the action performer, the
// removable-media protection, the memory and active-threat rescanners. Each user owns its
// scanner; production scanners come from the engine binding (EngineScanners), tests give their
// own (ovrcorp/avcore/tests/FakeScanner.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ovrcorp/avcore/Threat.h"

namespace AvCore {

class CAvCore;

class IScanner {
public:
    virtual ~IScanner() = default;
    // True when clean or skipped; false when a threat was found on the file itself (then written
    // to *result when one is given) or the scan failed (then *result is left as it was).
    virtual bool ScanFile(const std::string& path, Threat* result) = 0;
    // As ScanFile, but a file whose own verdict names no threat takes the first one found inside
    // it (an archive member).
    virtual bool FindThreat(const std::string& path, Threat& result) { return ScanFile(path, &result); }
    virtual bool Disinfect(const std::string&, ObjectType) { return false; }
    virtual bool Delete(const std::string&, ObjectType) { return false; }
    // Ends the scan in progress on another thread early (its user is going away).
    virtual void Stop() { }
};

// Makes one scanner with the given engine mask and every scan option on; an empty pointer when
// the engine cannot.
using ScannerFactory = std::function<std::shared_ptr<IScanner>(uint32_t engineMask)>;

// Scanners of the engine binding; none when there is no engine.
ScannerFactory EngineScanners(std::shared_ptr<CAvCore> engine);

}  // namespace AvCore
