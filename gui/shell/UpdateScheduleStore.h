// The two automatic-update schedules of the interface program (program updates in slot 0,
// virus-base updates in slot 1) and the state the update client and the main window share. Each
// schedule is an 80-byte REG_BINARY value under the settings key; a value of any other size or
// type is no schedule, and the slot gets its default.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "gui/scheduler/ScheduleData.h"

namespace KorvelAV::Shell {

class CAppSettings;

class CUpdateScheduleStore {
public:
    static constexpr int kProgramSlot = 0;
    static constexpr int kBasesSlot = 1;

    // Copies the statistics participation of `settings` (1 without), loads each slot (its
    // default when that fails, written at once), the last update times and "!ArchTimeout".
    explicit CUpdateScheduleStore(const CAppSettings* settings = nullptr);
    // Saves both slots and the last update times.
    ~CUpdateScheduleStore();
    CUpdateScheduleStore(const CUpdateScheduleStore&) = delete;
    CUpdateScheduleStore& operator=(const CUpdateScheduleStore&) = delete;

    // True when the slot's stored value was a schedule record.
    bool LoadSchedule(int slot);
    // Writes the slot's record; 0, or the registry's errno-style reason.
    int SaveSchedule(int slot);
    // The default record of the slot with the present local time and its next run, saved.
    void ResetSchedule(int slot);
    // The record with the present time of day and its next run computed anew; not saved.
    void RecalculateSchedule(int slot);
    SCHEDULE_DATA GetSchedule(int slot);
    void SetSchedule(int slot, const SCHEDULE_DATA& record);

    // "!ArchTimeout" in milliseconds (seconds times 1000, at most the largest 32-bit number);
    // -1 when it is missing.
    std::int32_t GetWaitPeriod() const { return archiveTimeout_; }
    bool StatisticsParticipation() const { return statistics_; }

    // The last successful virus-base and program updates ("LastUpdateTimeDBOK",
    // "LastUpdateTimeBin", 16-byte SYSTEMTIME values).
    SYSTEMTIME GetLastBasesUpdate();
    SYSTEMTIME GetLastProgramUpdate();
    void SetLastBasesUpdate(const SYSTEMTIME& time);
    void SetLastProgramUpdate(const SYSTEMTIME& time);

    // Set by the close watcher before it asks the main window to close.
    std::atomic<bool> closeRequested {false};
    // The update client's own counters and flag.
    std::atomic<std::int32_t> counters[3] {0, 0, 0};
    std::atomic<bool> flag {false};

private:
    struct Slot {
        std::mutex lock;
        SCHEDULE_DATA record;
        const char* value;
    };
    Slot& At(int slot) { return slots_[slot == kBasesSlot ? 1 : 0]; }
    void LoadLastUpdateTimes();
    void SaveLastUpdateTimes();

    std::array<Slot, 2> slots_;
    std::mutex timesLock_;
    SYSTEMTIME lastBases_ {};
    SYSTEMTIME lastProgram_ {};
    bool statistics_ = true;
    std::int32_t archiveTimeout_ = -1;
};

// The store that start-up creates and exit deletes.
CUpdateScheduleStore* UpdateScheduleStore();
void SetUpdateScheduleStore(CUpdateScheduleStore* store);

}  // namespace KorvelAV::Shell
