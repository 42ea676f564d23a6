#pragma once

#include "ovrcorp/Autorun/AutorunPolicy.h"

namespace Autorun {

// The policy switch's view of the machine hive (HKLM) of platform/registry.
class MachinePolicyRegistry : public IPolicyRegistry {
public:
    bool KeyExists(std::string_view key) override;
    bool CreateKey(std::string_view key) override;
    bool ReadValue(std::string_view key, std::string_view name, RegistryValue& value) override;
    bool WriteValue(std::string_view key, std::string_view name, const RegistryValue& value) override;
    bool DeleteValue(std::string_view key, std::string_view name) override;
    bool DeleteKeyTree(std::string_view key) override;
};

}  // namespace Autorun
