// The scheduler's two hot paths beside plain code doing the same work:
//  - next runs of 10,000 schedule records of mixed kinds (put, SaveSchedule, get on one windowless
//    runner, as the task list does after a run) beside the same dates computed directly by
//    civil-day arithmetic from the local time;
//  - SaveAndRebuild of 10,000 tasks (the stored form written to the registry, the due queue
//    rebuilt and sorted) beside std::sort of the same keys and one registry write of the same
//    bytes.
// Times are the best of a few rounds. The registry lives in a temporary folder.
//   scheduler_bench [ROUNDS] [RECORDS]
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gui/scheduler/ScheduledTaskList.h"
#include "gui/scheduler/SkinScheduler.h"
#include "platform/registry/registry.h"

namespace {

using Clock = std::chrono::steady_clock;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;
using namespace Platform::SysTime;

template <class F>
double BestMs(int rounds, F&& run)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

std::vector<SCHEDULE_DATA> Records(int n)
{
    std::mt19937 random(12345);
    const DWORD kinds[] = {SCHED_HOURLY, SCHED_DAILY, SCHED_WEEKLY, SCHED_MONTHLY, SCHED_ONCE, SCHED_NONE};
    std::vector<SCHEDULE_DATA> out(static_cast<std::size_t>(n));
    for (auto& r : out) {
        r.dwKind = kinds[random() % 6];
        r.stStart.wYear = 2027;
        r.stStart.wMonth = 6;
        r.stStart.wDay = 1;
        r.stTime.wHour = static_cast<WORD>(random() % 24);
        r.stTime.wMinute = static_cast<WORD>(random() % 60);
        r.dwHours = 1 + random() % 12;
        r.dwDays = 1 + random() % 7;
        r.dwWeeks = 1 + random() % 4;
        r.dwWeekDay = random() % 7;
        r.dwDayOfMonth = 1 + random() % 31;
    }
    return out;
}

// The same next runs as day and minute counts, straight from the civil calendar.
struct Plain {
    std::int64_t day;  // days since 1970
    int minute;  // minute of the day
};
Plain PlainNextRun(const SCHEDULE_DATA& r)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    const std::int64_t today = DaysFromCivil(
        local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
    const int nowMinute = local.tm_hour * 60 + local.tm_min;
    const int at = r.stTime.wHour * 60 + r.stTime.wMinute;
    switch (r.dwKind) {
    case SCHED_HOURLY: {
        int m = at;
        while (m < nowMinute)
            m += static_cast<int>(r.dwHours) * 60;
        return {today + m / 1440, m % 1440};
    }
    case SCHED_DAILY:
        return {at > nowMinute ? today : today + r.dwDays, at};
    case SCHED_WEEKLY: {
        const int d = static_cast<int>((today % 7 + 11) % 7), w = static_cast<int>(r.dwWeekDay);
        if (d < w)
            return {today + (w - d), at};
        if (d == w)
            return {nowMinute < at ? today : today + 7 * r.dwWeeks, at};
        return {today + (7 - d) + 7 * (r.dwWeeks - 1) + w, at};
    }
    case SCHED_MONTHLY: {
        const unsigned c = static_cast<unsigned>(local.tm_mday);
        if (c < r.dwDayOfMonth)
            return {today + (r.dwDayOfMonth - c), at};
        return {today + DaysInMonth(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1)) - c + r.dwDayOfMonth,
            at};
    }
    default:
        return {0, 0};
    }
}

std::vector<std::unique_ptr<SCHED_TASK>> Tasks(int n)
{
    std::mt19937 random(777);
    std::vector<std::unique_ptr<SCHED_TASK>> out;
    for (int i = 0; i < n; ++i) {
        auto t = std::make_unique<SCHED_TASK>();
        t->name = "Scheduled scan " + std::to_string(i);
        t->schedule.dwKind = (i % 5 == 0) ? SCHED_NONE : SCHED_DAILY;
        t->nextRun = 1800000000 + static_cast<std::int64_t>(random() % 10'000'000);
        for (unsigned k = 0; k < random() % 3; ++k)
            t->targets.push_back({0, "/home/user/folder " + std::to_string(k)});
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;

    char folder[] = "/tmp/kvschedbench.XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("XDG_CONFIG_HOME", folder, 1);
    ::setenv("KORVELAV_ROOT", folder, 1);

    // Next runs.
    const std::vector<SCHEDULE_DATA> records = Records(count);
    std::int64_t sink = 0;
    const double runnerMs = BestMs(rounds, [&] {
        CVSSched2 runner;
        for (const SCHEDULE_DATA& r : records) {
            SCHEDULE_DATA record = r;
            runner.ExchangeSchedule(&record, FALSE);
            runner.SaveSchedule();
            runner.ExchangeSchedule(&record, TRUE);
            sink += record.stNextRun.wDay;
        }
    });
    const double objectsMs = BestMs(rounds, [&] {
        for (const SCHEDULE_DATA& r : records) {
            CVSSched2 runner;
            SCHEDULE_DATA record = r;
            runner.ExchangeSchedule(&record, FALSE);
            runner.SaveSchedule();
            runner.ExchangeSchedule(&record, TRUE);
            sink += record.stNextRun.wDay;
        }
    });
    const double plainMs = BestMs(rounds, [&] {
        for (const SCHEDULE_DATA& r : records) {
            const Plain p = PlainNextRun(r);
            sink += p.day + p.minute;
        }
    });

    // The due queue and the save.
    // Stored once and loaded, as the program finds its list at start-up (Add saves each time).
    std::vector<std::unique_ptr<SCHED_TASK>> tasks = Tasks(count);
    RegistryKey::CreateKey(Hive::CurrentUser, kSchedTasksKey);
    RegistryKey::WriteBinary(Hive::CurrentUser, kSchedTasksKey, kSchedTasksValue, CScheduledTaskList::Serialise(tasks));
    CScheduledTaskList list;
    std::vector<std::int64_t> keys;
    for (const auto& t : tasks)
        if (CScheduledTaskList::IsActive(*t))
            keys.push_back(t->nextRun);

    // Each round changes one task's next run, so both sides write a value that differs from the
    // stored one in the same place (SQLite rewrites only the pages that changed); the plain
    // side's bytes and keys are made outside its timing.
    double saveRebuildMs = 1e300, saveMs = 1e300, rebuildMs = 1e300, sortMs = 1e300, writeMs = 1e300;
    std::size_t storedBytes = 0;
    auto since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (int r = 0; r < rounds * 2; ++r) {
        list.Lock();
        list.GetAt(1)->nextRun += 1;
        list.Unlock();
        auto start = Clock::now();
        list.SaveAndRebuild();
        saveRebuildMs = std::min(saveRebuildMs, since(start));

        list.Lock();
        list.GetAt(1)->nextRun += 1;
        list.Unlock();
        start = Clock::now();
        list.Save();
        saveMs = std::min(saveMs, since(start));
        start = Clock::now();
        list.RebuildDueQueue();
        rebuildMs = std::min(rebuildMs, since(start));

        tasks[1]->nextRun = list.GetAt(1)->nextRun + 1;
        const std::vector<std::uint8_t> bytes = CScheduledTaskList::Serialise(tasks);
        storedBytes = bytes.size();
        std::vector<std::int64_t> copy = keys;
        start = Clock::now();
        std::sort(copy.begin(), copy.end());
        const double sorted = since(start);
        RegistryKey::WriteBinary(Hive::CurrentUser, kSchedTasksKey, kSchedTasksValue, bytes);
        sortMs = std::min(sortMs, sorted);
        writeMs = std::min(writeMs, since(start) - sorted);
        sink += copy.front();
        list.Lock();
        list.GetAt(1)->nextRun = tasks[1]->nextRun;
        list.Unlock();
    }

    std::printf(
        "next runs of %d mixed records, one runner: %.3f ms (%.0f ns each)\n", count, runnerMs, runnerMs * 1e6 / count);
    std::printf("next runs of %d mixed records, a runner each: %.3f ms\n", count, objectsMs);
    std::printf("plain civil-day computation of the same dates: %.3f ms\n", plainMs);
    std::printf(
        "next runs / plain: %.2f (a runner each: %.2f; goal: within 3)\n", runnerMs / plainMs, objectsMs / plainMs);
    std::printf(
        "SaveAndRebuild of %d tasks (%zu bytes, %zu due): %.3f ms\n", count, storedBytes, keys.size(), saveRebuildMs);
    std::printf("  RebuildDueQueue %.3f ms beside std::sort of the keys %.3f ms\n", rebuildMs, sortMs);
    std::printf("  Save %.3f ms beside one registry write of the same bytes %.3f ms\n", saveMs, writeMs);
    std::printf("SaveAndRebuild / (sort + write): %.2f (goal: within 1.5)\n", saveRebuildMs / (sortMs + writeMs));
    if (sink == 42)
        std::printf(" ");

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
