#include "ovrcorp/Autorun/EngineAdapters.h"


#include "ovrcorp/Autorun/MachinePolicyRegistry.h"
#include "ovrcorp/avcore/AvCore.h"
#include "ovrcorp/settings/Settings.h"

namespace Autorun {
namespace {

class EngineScanner : public IScanner {
public:
    explicit EngineScanner(std::shared_ptr<AvCore::CAvCoreScanner> scanner) : scanner_(std::move(scanner)) {}

    bool ScanFile(const std::string& path, AvCore::Threat& result) override
    {
        return AvCore::ScanFileFirstThreat(*scanner_, path, result);
    }

private:
    std::shared_ptr<AvCore::CAvCoreScanner> scanner_;
};

}  // namespace

std::shared_ptr<IScanner> WrapEngineScanner(std::shared_ptr<AvCore::CAvCoreScanner> scanner)
{
    if (!scanner)
        return nullptr;
    return std::make_shared<EngineScanner>(std::move(scanner));
}

DevNotifyWrapper::ScannerFactory EngineScanners(std::shared_ptr<AvCore::CAvCore> engine)
{
    return [engine = std::move(engine)]() -> std::shared_ptr<IScanner> {
        if (!engine)
            return nullptr;
        return WrapEngineScanner(engine->CreateScanner(AvCore::kEngineMaskAll, AvCore::kAllScanOptions));
    };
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

std::unique_ptr<DevNotifyWrapper> MakeDevNotifyWrapper(std::shared_ptr<AvCore::CAvCore> engine,
                                                       std::shared_ptr<CSettings> settings)
{
    return std::make_unique<DevNotifyWrapper>(
        EngineScanners(std::move(engine)), AutorunModeFromSettings(std::move(settings)),
        std::make_shared<AutorunPolicy>(std::make_shared<MachinePolicyRegistry>()));
}

}  // namespace Autorun
