/*
 * Holds two update schedules and two last-update times in memory and mirrors them in the current
 * user's registry as raw structure bytes. The constructor loads everything and the destructor
 * saves it; in between, the Set methods and RecalculateSchedule change memory only, while
 * SaveSchedule and ResetSchedule write a slot out. Each slot has its own mutex and the two times
 * share another, so work on one schedule does not block the other.
 */
#include "gui/shell/UpdateScheduleStore.h"

#include <cstring>
#include <limits>
#include <vector>

#include "gui/scheduler/SkinScheduler.h"
#include "gui/shell/AppSettings.h"
#include "platform/registry/registry.h"

namespace KorvelAV::Shell {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

namespace {

std::atomic<CUpdateScheduleStore*> g_store {nullptr};

// The size must match exactly before any byte is copied, so on failure `out` keeps what the caller
// had in it.
template <class T>
bool ReadExactly(const char* name, T& out)
{
    std::vector<std::uint8_t> data;
    if (!RegistryKey::ReadBinary(Hive::CurrentUser, kSettingsKey, name, data) || data.size() != sizeof(T))
        return false;
    std::memcpy(&out, data.data(), sizeof(T));
    return true;
}

// The structure's memory layout is the stored format: if its size changes, ReadExactly turns down
// the values written before.
template <class T>
int WriteWhole(const char* name, const T& value)
{
    if (!RegistryKey::CreateKey(Hive::CurrentUser, kSettingsKey))
        return Platform::Registry::LastError();
    std::vector<std::uint8_t> data(sizeof(T));
    std::memcpy(data.data(), &value, sizeof(T));
    return RegistryKey::WriteBinary(Hive::CurrentUser, kSettingsKey, name, data) ? 0 : Platform::Registry::LastError();
}

}  // namespace

CUpdateScheduleStore::CUpdateScheduleStore(const CAppSettings* settings)
{
    if (settings)
        statistics_ = settings->GetEnableScatisticsParticipation();
    // The value names must be set before the loop below, as loading and saving both look the slot
    // up in the registry by them.
    slots_[0].value = "UpdateDataBin";
    slots_[1].value = "UpdateData";
    for (int slot : {kProgramSlot, kBasesSlot}) {
        if (!LoadSchedule(slot))
            ResetSchedule(slot);
    }
    LoadLastUpdateTimes();
    std::uint32_t seconds = 0;
    if (RegistryKey::ReadDword(Hive::CurrentUser, kSettingsKey, "!ArchTimeout", seconds)) {
        // The product is formed in 64 bits and then capped: 3,000,000 seconds would be
        // 3,000,000,000 ms, which does not fit, so 2,147,483,647 is kept.
        const std::int64_t ms = static_cast<std::int64_t>(seconds) * 1000;
        archiveTimeout_
            = static_cast<std::int32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::int32_t>::max()));
    }
}

CUpdateScheduleStore::~CUpdateScheduleStore()
{
    // Changes made through SetSchedule or RecalculateSchedule and not saved since reach the
    // registry here.
    SaveSchedule(kProgramSlot);
    SaveSchedule(kBasesSlot);
    SaveLastUpdateTimes();
}

bool CUpdateScheduleStore::LoadSchedule(int slot)
{
    Slot& s = At(slot);
    // The read goes into a local record, so a failed one leaves the slot untouched and the lock
    // covers only the copy.
    SCHEDULE_DATA record;
    if (!ReadExactly(s.value, record))
        return false;
    std::lock_guard lock(s.lock);
    s.record = record;
    return true;
}

int CUpdateScheduleStore::SaveSchedule(int slot)
{
    Slot& s = At(slot);
    std::lock_guard lock(s.lock);
    return WriteWhole(s.value, s.record);
}

void CUpdateScheduleStore::ResetSchedule(int slot)
{
    Slot& s = At(slot);
    {
        // The inner block releases the slot's lock before SaveSchedule takes it again; std::mutex
        // is not recursive, so calling it from inside would hang.
        std::lock_guard lock(s.lock);
        SCHEDULE_DATA& r = s.record;
        // Virus bases default to every 3 hours, the program to every day. Record fields not
        // assigned here keep their values.
        if (slot == kBasesSlot) {
            r.dwKind = SCHED_HOURLY;
            r.dwHours = 3;
        } else {
            r.dwKind = SCHED_DAILY;
            r.dwDays = 1;
        }
        SYSTEMTIME now;
        GetLocalTime(&now);
        r.stStart = now;
        r.stTime = now;
        r.stNextRun = SYSTEMTIME {};
        CVSSched2 runner;
        // The record goes into the runner with FALSE and comes back with TRUE. SaveSchedule has to
        // run between the two, or the slot would not get the newly computed next run.
        runner.ExchangeSchedule(&r, FALSE);
        runner.SaveSchedule();
        runner.ExchangeSchedule(&r, TRUE);
    }
    SaveSchedule(slot);
}

void CUpdateScheduleStore::RecalculateSchedule(int slot)
{
    Slot& s = At(slot);
    std::lock_guard lock(s.lock);
    CVSSched2 runner;
    runner.ExchangeSchedule(&s.record, FALSE);
    // This step is what renews the time of day; the kind and interval come from the record loaded
    // just above.
    runner.SetDefaultTime();
    runner.SaveSchedule();
    runner.ExchangeSchedule(&s.record, TRUE);
}

SCHEDULE_DATA CUpdateScheduleStore::GetSchedule(int slot)
{
    Slot& s = At(slot);
    std::lock_guard lock(s.lock);
    return s.record;
}

void CUpdateScheduleStore::SetSchedule(int slot, const SCHEDULE_DATA& record)
{
    Slot& s = At(slot);
    std::lock_guard lock(s.lock);
    s.record = record;
}

void CUpdateScheduleStore::LoadLastUpdateTimes()
{
    std::lock_guard lock(timesLock_);
    // A missing value leaves the member as it was, which is all zeros at construction. The two
    // reads are independent, so one may succeed without the other.
    ReadExactly("LastUpdateTimeDBOK", lastBases_);
    ReadExactly("LastUpdateTimeBin", lastProgram_);
}

void CUpdateScheduleStore::SaveLastUpdateTimes()
{
    std::lock_guard lock(timesLock_);
    WriteWhole("LastUpdateTimeDBOK", lastBases_);
    WriteWhole("LastUpdateTimeBin", lastProgram_);
}

SYSTEMTIME CUpdateScheduleStore::GetLastBasesUpdate()
{
    // The copy is made under the lock, so a caller never gets a time that is half old and half
    // new.
    std::lock_guard lock(timesLock_);
    return lastBases_;
}

SYSTEMTIME CUpdateScheduleStore::GetLastProgramUpdate()
{
    std::lock_guard lock(timesLock_);
    return lastProgram_;
}

void CUpdateScheduleStore::SetLastBasesUpdate(const SYSTEMTIME& time)
{
    std::lock_guard lock(timesLock_);
    lastBases_ = time;
}

void CUpdateScheduleStore::SetLastProgramUpdate(const SYSTEMTIME& time)
{
    std::lock_guard lock(timesLock_);
    lastProgram_ = time;
}

// Null until a store is set. The atomic covers the pointer only, not the life of the object, so
// users must be done with the store before it is deleted.
CUpdateScheduleStore* UpdateScheduleStore() { return g_store.load(); }
void SetUpdateScheduleStore(CUpdateScheduleStore* store) { g_store.store(store); }

}  // namespace KorvelAV::Shell
