#pragma once

// The wrapper's links to the rest of the core service: the engine's scanner, the
// autorun-protection setting and the machine registry.

#include <memory>

#include "ovrcorp/Autorun/DevNotifyWrapper.h"

namespace AvCore {
class CAvCore;
}  // namespace AvCore
class CSettings;

namespace Autorun {

// An engine scanner (all objects, all scan options) for the wrapper.
DevNotifyWrapper::ScannerFactory EngineScanners(std::shared_ptr<AvCore::CAvCore> engine);

// Option 505 of the settings, read now and followed while the connection is held.
AutorunModeSetting AutorunModeFromSettings(std::shared_ptr<CSettings> settings);

// The wrapper as the kernel builds it: the engine's scanner, the settings' mode and the policy
// in the machine registry.
std::unique_ptr<DevNotifyWrapper> MakeDevNotifyWrapper(
    std::shared_ptr<AvCore::CAvCore> engine, std::shared_ptr<CSettings> settings);

}  // namespace Autorun
