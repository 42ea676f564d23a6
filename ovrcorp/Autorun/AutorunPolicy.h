#pragma once

// The machine's autorun and autoplay policy: saves the four values that govern it into the
// service's backup key, writes protective values in their place, and later puts the saved values
// back. The backup lives in the registry only; its existence means a backup is held.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Autorun {

enum class ValueType : uint32_t { None = 0, Sz = 1, ExpandSz = 2, Binary = 3, Dword = 4, MultiSz = 7, Qword = 11 };

struct RegistryValue {
    ValueType type = ValueType::None;
    uint32_t dword = 0;
    uint64_t qword = 0;
    std::string text;  // Sz, ExpandSz
    std::vector<std::string> items;  // MultiSz
    std::vector<uint8_t> binary;  // Binary
};

// The machine hive as the policy switch reaches it. Key paths are backslash-separated.
class IPolicyRegistry {
public:
    virtual ~IPolicyRegistry() = default;
    virtual bool KeyExists(std::string_view key) = 0;
    virtual bool CreateKey(std::string_view key) = 0;
    virtual bool ReadValue(std::string_view key, std::string_view name, RegistryValue& value) = 0;
    // Sets a value in an existing key; a missing key is not created.
    virtual bool WriteValue(std::string_view key, std::string_view name, const RegistryValue& value) = 0;
    virtual bool DeleteValue(std::string_view key, std::string_view name) = 0;
    virtual bool DeleteKeyTree(std::string_view key) = 0;
};

class AutorunPolicy {
public:
    static constexpr const char* kBackupKey = "Software\\Ulmara Devive\\Autorun";

    struct PolicyValue {
        const char* key;
        const char* name;
    };
    // In the order they are saved, applied and restored.
    static const PolicyValue kValues[4];

    explicit AutorunPolicy(std::shared_ptr<IPolicyRegistry> registry);

    // Saves the four values, unless a backup is already held.
    void Save();
    // Writes the protective values; a value whose key does not exist is not written.
    void Apply();
    // Puts the saved values back (a value absent before is deleted) and removes the backup.
    void Restore();

    // Name of a value in the backup key: "HKLM\<key>\<name>".
    static std::string BackupName(const PolicyValue& value);

private:
    void SaveValue(const PolicyValue& value);
    void RestoreValue(const PolicyValue& value);
    // Dwords stay Dwords and strings arrive as Sz; values of other types keep their type.
    bool CopyValue(
        std::string_view fromKey, std::string_view fromName, std::string_view toKey, std::string_view toName);

    std::shared_ptr<IPolicyRegistry> registry_;
};

}  // namespace Autorun
