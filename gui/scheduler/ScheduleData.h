// The 80-byte schedule record of every schedule of the interface program: the scheduled scans
// and the two update schedules. Twenty little-endian 32-bit words, stored as they lie in memory.
#pragma once

#include <cstddef>

#include "platform/systime/systime.h"

// Schedule kinds, one bit each.
constexpr DWORD SCHED_NONE = 1;
constexpr DWORD SCHED_ONCE = 2;  // on the start
constexpr DWORD SCHED_HOURLY = 4;  // every N hours from the time of day
constexpr DWORD SCHED_DAILY = 8;  // every N days at the time of day
constexpr DWORD SCHED_WEEKLY = 16;  // on the weekday every N weeks
constexpr DWORD SCHED_MONTHLY = 32;  // on day D of each month
constexpr DWORD SCHED_COUNT = 64;  // no next run
constexpr DWORD SCHED_MINUTES = 128;  // no next run: the update client compares the minutes itself
// The kinds that fall due.
constexpr DWORD SCHED_DUE_KINDS = SCHED_ONCE | SCHED_HOURLY | SCHED_DAILY | SCHED_WEEKLY | SCHED_MONTHLY;

// All zero when made; the schedule editor and the application give their own defaults.
struct SCHEDULE_DATA {
    DWORD dwKind = 0;
    SYSTEMTIME stStart;  // the single run of SCHED_ONCE
    SYSTEMTIME stTime;  // hour to millisecond: the time of day of the recurring kinds
    DWORD dwHours = 0;  // N of SCHED_HOURLY
    DWORD dwDays = 0;  // N of SCHED_DAILY
    DWORD dwWeeks = 0;  // N of SCHED_WEEKLY
    DWORD dwWeekDay = 0;  // of SCHED_WEEKLY, 0 Sunday to 6 Saturday
    DWORD dwDayOfMonth = 0;  // D of SCHED_MONTHLY
    DWORD dwMinutes = 0;  // N of SCHED_MINUTES
    DWORD dwCount = 0;  // N of SCHED_COUNT
    SYSTEMTIME stNextRun;  // local time, all zero when there is none
};
static_assert(sizeof(SCHEDULE_DATA) == 80);
static_assert(offsetof(SCHEDULE_DATA, stStart) == 4 && offsetof(SCHEDULE_DATA, stTime) == 20);
static_assert(offsetof(SCHEDULE_DATA, dwHours) == 36 && offsetof(SCHEDULE_DATA, dwDayOfMonth) == 52);
static_assert(offsetof(SCHEDULE_DATA, dwMinutes) == 56 && offsetof(SCHEDULE_DATA, dwCount) == 60);
static_assert(offsetof(SCHEDULE_DATA, stNextRun) == 64);
