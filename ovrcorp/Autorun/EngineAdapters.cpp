/*
 * Binds the wrapper's callbacks to the engine, the settings and the machine registry. The lambdas
 * hold shared ownership of the engine's scanner source and of the settings, so these stay usable
 * as long as the wrapper keeps the callbacks.
 */
#include "ovrcorp/Autorun/EngineAdapters.h"

#include "ovrcorp/Autorun/MachinePolicyRegistry.h"
#include "ovrcorp/avcore/AvCore.h"
#include "ovrcorp/avcore/Scanner.h"
#include "ovrcorp/settings/Settings.h"

namespace Autorun {

DevNotifyWrapper::ScannerFactory EngineScanners(std::shared_ptr<AvCore::CAvCore> engine)
{
    return [scanners = AvCore::EngineScanners(std::move(engine))] { return scanners(AvCore::kEngineMaskAll); };
}

AutorunModeSetting AutorunModeFromSettings(std::shared_ptr<CSettings> settings)
{
    AutorunModeSetting setting;
    setting.read = [settings] { return settings->GetInt(Settings::DeviceProtectionMode); };
    setting.subscribe = [settings](std::function<void(int32_t)> slot) {
        return settings->IntChanged(Settings::DeviceProtectionMode).connect(std::move(slot));
    };
    return setting;
}

std::unique_ptr<DevNotifyWrapper> MakeDevNotifyWrapper(
    std::shared_ptr<AvCore::CAvCore> engine, std::shared_ptr<CSettings> settings)
{
    // The namespace is spelled out because argument-dependent lookup on the engine pointer would
    // also bring in AvCore::EngineScanners.
    return std::make_unique<DevNotifyWrapper>(Autorun::EngineScanners(std::move(engine)),
        AutorunModeFromSettings(std::move(settings)),
        std::make_shared<AutorunPolicy>(std::make_shared<MachinePolicyRegistry>()));
}

}  // namespace Autorun
