/*
 * Reads, sets and clears one DWORD mark through a single process-wide store, made on first use and
 * guarded by a mutex only while it is handed out, so SetTFoundStore must not replace it while a
 * caller still holds the reference.
 */
#include "ovrcorp/avcore/TFoundFlag.h"

#include <mutex>

#include "platform/registry/registry.h"

namespace AvCore {
namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

constexpr const char* kKey = "Software\\Ulmara Devive";
constexpr const char* kValue = "TFound";

class RegistryTFoundStore : public ITFoundStore {
public:
    State Read() override
    {
        // Asking for the type first tells a missing value, Absent, from one that is no DWORD,
        // which fails the read below and ends as Other.
        if (RegistryKey::GetValueType(Hive::LocalMachine, kKey, kValue) == Platform::Registry::ValueType::None)
            return State::Absent;
        uint32_t v = 0;
        if (!RegistryKey::ReadDword(Hive::LocalMachine, kKey, kValue, v))
            return State::Other;
        return v == 1 ? State::One : State::Other;
    }
    void Set() override
    {
        if (RegistryKey::CreateKey(Hive::LocalMachine, kKey))
            RegistryKey::WriteDword(Hive::LocalMachine, kKey, kValue, 1);
    }
    void Delete() override { RegistryKey::DeleteValue(Hive::LocalMachine, kKey, kValue); }
};

std::mutex g_mutex;
std::shared_ptr<ITFoundStore> g_store;

}  // namespace

ITFoundStore& TFoundStore()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_store)
        g_store = std::make_shared<RegistryTFoundStore>();
    return *g_store;
}

void SetTFoundStore(std::shared_ptr<ITFoundStore> store)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_store = std::move(store);
}

}  // namespace AvCore
