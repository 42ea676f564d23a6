#pragma once

#include <string>

#include "ovrcorp/avcore/Threat.h"

namespace Autorun {

// The engine as the removable-media protection uses it. One user at a time.
class IScanner {
public:
    virtual ~IScanner() = default;
    // True for a clean file; false for an infected or suspected one, with result filled.
    virtual bool ScanFile(const std::string& path, AvCore::Threat& result) = 0;
};

}  // namespace Autorun
