#include "gui/skin/SkinSettings.h"

#include <cstdint>

#include "gui/skin/SkinScheme.h"
#include "platform/registry/registry.h"

namespace {

bool ReadSwitch(const char* name)
{
    std::uint32_t value = 0;
    return Platform::Registry::RegistryKey::ReadDword(
               Platform::Registry::Hive::CurrentUser, kSkinSettingsKey, name, value)
        && value != 0;
}

}  // namespace

SkinSettings ReadSkinSettings() { return {ReadSwitch(kSkinLogValue), ReadSwitch(kSkinOnDemandValue)}; }

bool ApplySkinSettings(CSkinScheme& scheme, const SkinSettings& settings, const std::filesystem::path& logFolder)
{
    scheme.SetOnDemandOption(settings.onDemand);
    scheme.SetLogging(false);
    if (!settings.log)
        return true;
    if (!scheme.OpenLog((logFolder / kSkinLogFileName).string()))
        return false;
    scheme.SetLogging(true);
    return true;
}
