/*
 * Keeps registry keys and values in memory for the tests, in two containers under one mutex. A key
 * exists only once CreateKey, or a test that fills keys directly, has put it there; its parent
 * keys are not added with it. WriteValue depends on that record and fails for an unknown key.
 */
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "ovrcorp/Autorun/AutorunPolicy.h"

namespace AutorunTest {

// The machine hive in memory: keys exist or not, values live in existing keys only.
struct FakeRegistry : Autorun::IPolicyRegistry {
    std::mutex lock;
    // Names are compared exactly, so unlike in the Windows registry a different letter case means
    // a different key.
    std::set<std::string> keys;
    std::map<std::pair<std::string, std::string>, Autorun::RegistryValue> values;

    bool KeyExists(std::string_view key) override
    {
        std::lock_guard guard(lock);
        return keys.contains(std::string(key));
    }
    bool CreateKey(std::string_view key) override
    {
        std::lock_guard guard(lock);
        keys.insert(std::string(key));
        return true;
    }
    bool ReadValue(std::string_view key, std::string_view name, Autorun::RegistryValue& value) override
    {
        std::lock_guard guard(lock);
        auto it = values.find({std::string(key), std::string(name)});
        if (it == values.end())
            return false;
        value = it->second;
        return true;
    }
    bool WriteValue(std::string_view key, std::string_view name, const Autorun::RegistryValue& value) override
    {
        std::lock_guard guard(lock);
        if (!keys.contains(std::string(key)))
            return false;
        values[{std::string(key), std::string(name)}] = value;
        return true;
    }
    bool DeleteValue(std::string_view key, std::string_view name) override
    {
        std::lock_guard guard(lock);
        return values.erase({std::string(key), std::string(name)}) > 0;
    }
    bool DeleteKeyTree(std::string_view key) override
    {
        std::lock_guard guard(lock);
        std::string prefix = std::string(key);
        // The added backslash limits the match to real subkeys: deleting A\B also removes A\B\C
        // but leaves A\BC.
        std::erase_if(keys, [&](const std::string& k) { return k == prefix || k.starts_with(prefix + "\\"); });
        std::erase_if(
            values, [&](const auto& v) { return v.first.first == prefix || v.first.first.starts_with(prefix + "\\"); });
        return true;
    }
};

}  // namespace AutorunTest
