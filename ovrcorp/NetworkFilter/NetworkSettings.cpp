/*
 * Reads and writes the machine-wide registry values that steer the network filter, going to the
 * registry on every call and keeping nothing in memory.
 */
#include "ovrcorp/NetworkFilter/NetworkSettings.h"

#include <cstdint>

#include "platform/registry/registry.h"

namespace NetworkSettings {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

bool DiversionEnabled()
{
    std::uint32_t value = 0;
    return RegistryKey::ReadDword(Hive::LocalMachine, kKey, kDivertTraffic, value) && value != 0;
}

bool EnableDiversion()
{
    if (!RegistryKey::KeyExists(Hive::LocalMachine, kKey) && !RegistryKey::CreateKey(Hive::LocalMachine, kKey))
        return false;
    return RegistryKey::WriteDword(Hive::LocalMachine, kKey, kDivertTraffic, 1);
}

std::vector<std::string> HttpExcludedPaths()
{
    std::vector<std::string> paths;
    // A failed read yields an empty list, even if it had already put some paths in the vector.
    if (!RegistryKey::ReadMultiString(Hive::LocalMachine, kKey, kHttpExcludedPaths, paths))
        paths.clear();
    return paths;
}

}  // namespace NetworkSettings
