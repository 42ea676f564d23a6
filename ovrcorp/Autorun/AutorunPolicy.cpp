#include "ovrcorp/Autorun/AutorunPolicy.h"

namespace Autorun {

const AutorunPolicy::PolicyValue AutorunPolicy::kValues[4] = {
    {"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", "NoDriveTypeAutoRun"},
    {"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", "NoDriveAutoRun"},
    {"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\CancelAutoplay\\Files", "*.*"},
    {"Software\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\Autorun.inf", "@"},
};

AutorunPolicy::AutorunPolicy(std::shared_ptr<IPolicyRegistry> registry) : registry_(std::move(registry)) { }

std::string AutorunPolicy::BackupName(const PolicyValue& value)
{
    return std::string("HKLM\\") + value.key + "\\" + value.name;
}

bool AutorunPolicy::CopyValue(
    std::string_view fromKey, std::string_view fromName, std::string_view toKey, std::string_view toName)
{
    RegistryValue value;
    if (!registry_->ReadValue(fromKey, fromName, value) || value.type == ValueType::None)
        return false;
    if (value.type == ValueType::ExpandSz)
        value.type = ValueType::Sz;
    return registry_->WriteValue(toKey, toName, value);
}

void AutorunPolicy::SaveValue(const PolicyValue& value)
{
    CopyValue(value.key, value.name, kBackupKey, BackupName(value));
}

void AutorunPolicy::RestoreValue(const PolicyValue& value)
{
    RegistryValue saved;
    if (registry_->ReadValue(kBackupKey, BackupName(value), saved) && saved.type != ValueType::None)
        CopyValue(kBackupKey, BackupName(value), value.key, value.name);
    else
        registry_->DeleteValue(value.key, value.name);
}

void AutorunPolicy::Save()
{
    if (registry_->KeyExists(kBackupKey))
        return;
    registry_->CreateKey(kBackupKey);
    for (const auto& value : kValues)
        SaveValue(value);
}

void AutorunPolicy::Apply()
{
    RegistryValue dword;
    dword.type = ValueType::Dword;
    dword.dword = 0xFF;
    registry_->WriteValue(kValues[0].key, kValues[0].name, dword);
    dword.dword = 0x3FFFFFFF;
    registry_->WriteValue(kValues[1].key, kValues[1].name, dword);
    RegistryValue text;
    text.type = ValueType::Sz;
    registry_->WriteValue(kValues[2].key, kValues[2].name, text);
    text.text = "@SYS:DoesNotExist";
    registry_->WriteValue(kValues[3].key, kValues[3].name, text);
}

void AutorunPolicy::Restore()
{
    if (!registry_->KeyExists(kBackupKey))
        return;
    for (const auto& value : kValues)
        RestoreValue(value);
    registry_->DeleteKeyTree(kBackupKey);
}

}  // namespace Autorun
