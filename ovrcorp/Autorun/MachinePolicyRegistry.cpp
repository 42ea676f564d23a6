/*
 * Forwards the policy switch's registry calls to the platform registry, with the hive fixed to the
 * local machine. Values travel as a tagged record: the type read from the registry selects the
 * field that is filled, and on writing the same tag selects the field and the registry call, so a
 * saved value can be put back with its own type.
 */
#include "ovrcorp/Autorun/MachinePolicyRegistry.h"

#include "platform/registry/registry.h"

namespace Autorun {
namespace {

using Platform::Registry::Hive;
using Key = Platform::Registry::RegistryKey;
constexpr Hive kMachine = Hive::LocalMachine;

}  // namespace

bool MachinePolicyRegistry::KeyExists(std::string_view key) { return Key::KeyExists(kMachine, key); }

bool MachinePolicyRegistry::CreateKey(std::string_view key) { return Key::CreateKey(kMachine, key); }

bool MachinePolicyRegistry::ReadValue(std::string_view key, std::string_view name, RegistryValue& value)
{
    // Reads into a local, so that a failed read leaves the caller's value as it was.
    RegistryValue read;
    read.type = static_cast<ValueType>(Key::GetValueType(kMachine, key, name));
    bool ok = false;
    switch (read.type) {
    case ValueType::Dword:
        ok = Key::ReadDword(kMachine, key, name, read.dword);
        break;
    case ValueType::Qword:
        ok = Key::ReadQword(kMachine, key, name, read.qword);
        break;
    // Both string types share a reader, but the type stays in the record, so WriteValue can still
    // tell them apart.
    case ValueType::Sz:
    case ValueType::ExpandSz:
        ok = Key::ReadString(kMachine, key, name, read.text);
        break;
    case ValueType::MultiSz:
        ok = Key::ReadMultiString(kMachine, key, name, read.items);
        break;
    case ValueType::Binary:
        ok = Key::ReadBinary(kMachine, key, name, read.binary);
        break;
    case ValueType::None:
        break;
    }
    if (ok)
        value = std::move(read);
    return ok;
}

bool MachinePolicyRegistry::WriteValue(std::string_view key, std::string_view name, const RegistryValue& value)
{
    switch (value.type) {
    case ValueType::Dword:
        return Key::WriteDword(kMachine, key, name, value.dword);
    case ValueType::Qword:
        return Key::WriteQword(kMachine, key, name, value.qword);
    case ValueType::Sz:
        return Key::WriteString(kMachine, key, name, value.text);
    case ValueType::ExpandSz:
        return Key::WriteExpandString(kMachine, key, name, value.text);
    case ValueType::MultiSz:
        return Key::WriteMultiString(kMachine, key, name, value.items);
    case ValueType::Binary:
        return Key::WriteBinary(kMachine, key, name, value.binary);
    case ValueType::None:
        break;
    }
    // A value of type None, or of a type not listed, has nothing to write and counts as a failure.
    return false;
}

bool MachinePolicyRegistry::DeleteValue(std::string_view key, std::string_view name)
{
    return Key::DeleteValue(kMachine, key, name);
}

// The platform call returns a status code, where 0 becomes true here.
bool MachinePolicyRegistry::DeleteKeyTree(std::string_view key) { return Key::DeleteKeyTree(kMachine, key) == 0; }

}  // namespace Autorun
