// The registry: hierarchical keys with typed values, one SQLite file per hive.
//
// HKLM is the machine file (Platform::Paths::MachineRegistryFile), HKCU the
// current user's (Platform::Paths::UserRegistryFile). Files are created 0600.
// Every operation opens the hive, works inside one transaction and closes it
// again, so threads and processes may use the same hive at once; a writer waits
// for another writer's transaction (busy timeout) instead of failing.
//
// HKU holds every user's hive: its keys begin with the user (account name or decimal uid),
// "1000\\Software\\Ulmara Devive" being "Software\\Ulmara Devive" in that user's hive file (the
// current user's is HKCU's file, another user's lies in that account's home folder). A user's
// hive is never created through HKU: writes need a hive the user already has (ENOENT otherwise).
// No hive is opened through a symbolic link anywhere in its path.
//
// Key paths are backslash-separated ("Software\\Ulmara Devive"); the empty path
// is the hive's root. Key and value names compare without regard to ASCII case
// and keep the case they were created with. Text is UTF-8.
//
// Operations report failure by their result, never by exceptions; LastError()
// then gives the errno-style reason: ENOENT (key or value missing), ENOMSG (the
// value has another type), EINVAL (bad name or argument), EBUSY (the hive stayed
// locked), EACCES, EIO.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform::Registry {

enum class Hive { LocalMachine, CurrentUser, Users };

// "HKLM", "HKCU" or "HKU".
const char* RootKeyName(Hive hive);

// The file that holds a hive; empty for HKU, whose hives are one per user.
std::filesystem::path HiveFile(Hive hive);

// Value types, numbered as the Windows registry numbers them in its stored data.
enum class ValueType : std::uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    MultiSz = 7,
    Qword = 11,
};

struct ValueInfo {
    std::string name;
    ValueType type = ValueType::None;
};

// The reason of the calling thread's last failed operation; 0 after a success.
int LastError();

class RegistryKey {
public:
    // The service's backup key under HKLM.
    static constexpr const char* kBackupKey = "Software\\Ulmara Devive\\Autorun";

    // Reads succeed only for a value of the matching type (ReadString: Sz or ExpandSz).
    static bool ReadDword(Hive root, std::string_view key, std::string_view name, std::uint32_t& value);
    static bool ReadQword(Hive root, std::string_view key, std::string_view name, std::uint64_t& value);
    static bool ReadString(Hive root, std::string_view key, std::string_view name, std::string& text);
    static bool ReadMultiString(
        Hive root, std::string_view key, std::string_view name, std::vector<std::string>& items);
    static bool ReadBinary(Hive root, std::string_view key, std::string_view name, std::vector<std::uint8_t>& data);

    // Writes set the value in an existing key, replacing a value of any type; a
    // missing key is not created (the write fails with ENOENT).
    static bool WriteDword(Hive root, std::string_view key, std::string_view name, std::uint32_t value);
    static bool WriteQword(Hive root, std::string_view key, std::string_view name, std::uint64_t value);
    static bool WriteString(Hive root, std::string_view key, std::string_view name, std::string_view text);
    static bool WriteExpandString(Hive root, std::string_view key, std::string_view name, std::string_view text);
    // Items may not contain a zero byte.
    static bool WriteMultiString(
        Hive root, std::string_view key, std::string_view name, const std::vector<std::string>& items);
    static bool WriteBinary(
        Hive root, std::string_view key, std::string_view name, const std::vector<std::uint8_t>& data);
    // Sets several binary values of one existing key in one transaction: all or none.
    static bool WriteBinaries(Hive root, std::string_view key,
        const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& values);

    // The value's type; None when the key or the value cannot be read.
    static ValueType GetValueType(Hive root, std::string_view key, std::string_view name);
    static bool KeyExists(Hive root, std::string_view key);
    // Creates the key and any missing keys above it; true when it exists afterwards.
    static bool CreateKey(Hive root, std::string_view key);
    static bool DeleteValue(Hive root, std::string_view key, std::string_view name);

    // Copies a Dword as Dword and an Sz or ExpandSz as Sz; a value of another type
    // is not copied (false). The target key must exist.
    static bool CopyValue(Hive sourceRoot, std::string_view sourceKey, std::string_view sourceName, Hive targetRoot,
        std::string_view targetKey, std::string_view targetName);

    // Creates (or finds) kBackupKey under HKLM.
    static bool CreateBackupKey();

    // Deletes the key with all keys and values below it, in one transaction.
    // Returns 0, or the errno-style reason (ENOENT for a missing key; the root
    // cannot be deleted: EINVAL).
    static int DeleteKeyTree(Hive root, std::string_view key);

    // Names of the key's direct sub-keys, sorted without regard to ASCII case.
    static bool EnumSubKeys(Hive root, std::string_view key, std::vector<std::string>& names);
    // The key's values in the order they were first written.
    static bool EnumValues(Hive root, std::string_view key, std::vector<ValueInfo>& values);
};

}  // namespace Platform::Registry
