// The firing of scheduled tasks: the scheduler's timer procedure, the reminder countdown and the
// start of a task with its schedule moved on.
#include <algorithm>
#include <atomic>
#include <clocale>
#include <ctime>
#include <locale.h>
#include <new>

#include "gui/scheduler/ScheduledTaskList.h"
#include "gui/scheduler/SkinScheduler.h"
#include "gui/skin/SkinScheme.h"

namespace {

constexpr UINT kMissedTextString = 315;
constexpr std::int64_t kMissedAfterSeconds = 5;
constexpr std::int32_t kTickSeconds = 5;

std::atomic<CScheduledTaskList*> g_firing {nullptr};

// True when the pattern's only conversion is one "%s" ("%%" aside).
bool HasOneTextConversion(const std::string& pattern)
{
    int texts = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        if (i + 1 >= pattern.size())
            return false;
        const char c = pattern[++i];
        if (c == '%')
            continue;
        if (c != 's')
            return false;
        ++texts;
    }
    return texts == 1;
}

std::string LocalCTime(std::int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts {};
    if (!::localtime_r(&t, &parts))
        return std::string();
    // The user's date and time form from the environment, whatever the process locale is.
    locale_t user = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!user)
        user = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    char text[256];
    const std::size_t n = user ? ::strftime_l(text, sizeof text, "%c", &parts, user) : 0;
    if (user)
        ::freelocale(user);
    return std::string(text, n);
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

void SchedulerTimerProc(HWND window, UINT, UINT_PTR id, DWORD)
{
    if (id != kSchedulerTimerId)
        return;
    if (CScheduledTaskList* list = g_firing.load())
        list->OnTimer(window);
}

void CScheduledTaskList::StartFiring(MissedTaskPrompt* prompt)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    prompt_ = prompt;
    timerProc_ = &SchedulerTimerProc;
    g_firing.store(this);
    if (!due_.empty())
        ArmTimer();
}

void CScheduledTaskList::StopFiringIfServed()
{
    CScheduledTaskList* self = this;
    g_firing.compare_exchange_strong(self, nullptr);
}

std::string CScheduledTaskList::FormatMissedText(const SCHED_TASK& task)
{
    std::string pattern;
    if (CSkinScheme::Instance().LoadCStringA(kMissedTextString, pattern) < 0)
        pattern.clear();
    // The name is only ever the argument: a pattern that is not "one %s" is shown unformatted.
    std::string text = pattern;
    if (HasOneTextConversion(pattern)) {
        PatternArg name;
        name.isText = true;
        name.text = task.name;
        text = FormatPatternSafely(pattern, {name});
    }
    ReplaceAll(text, "_TIME_", LocalCTime(task.nextRun));
    return text;
}

void CScheduledTaskList::RunTask(int index)
{
    DWORD scanType = 0;
    ScanRunningSeam* scans = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        const SCHED_TASK* task = GetAt(index);
        if (!task)
            return;
        scanType = task->scanType;
        scans = scans_;
    }
    // The scan starts outside the lock; the schedule moves on whether it started or not.
    if (scans && CanRunNow() && (scanType == 0 || scanType == 1))
        scans->PushKind(static_cast<std::int32_t>(scanType));

    std::lock_guard<std::recursive_mutex> guard(lock_);
    SCHED_TASK* task = GetAt(index);
    if (!task)
        return;
    const DWORD kind = task->schedule.dwKind;
    if (kind == SCHED_NONE)
        return;
    if (kind == SCHED_ONCE) {
        task->schedule.dwKind = SCHED_NONE;
        SaveAndRebuild();
        return;
    }
    // The runner form from the present moment, through a calculator without a window.
    CVSSched2 calc;
    calc.ExchangeSchedule(&task->schedule, FALSE);
    calc.SaveSchedule();
    calc.ExchangeSchedule(&task->schedule, TRUE);
    const SYSTEMTIME& next = task->schedule.stNextRun;
    task->nextRun = next.wYear < 1900 ? 0 : Platform::SysTime::LocalSystemTimeToTime(next);
    SaveAndRebuild();
}

void CScheduledTaskList::OnTimer(HWND window)
{
    ::KillTimer(window, kSchedulerTimerId);
    const auto rearm = [&] { ::SetTimer(window, kSchedulerTimerId, kSchedulerTimerPeriodMs, timerProc_); };
    if (!CanRunNow()) {
        rearm();
        return;
    }

    std::unique_lock<std::recursive_mutex> guard(lock_);
    const int first = FirstDue();
    SCHED_TASK* task = GetAt(first);
    if (!task) {
        RebuildDueQueue();
        return;
    }
    const std::int64_t now = Platform::SysTime::Time64();
    if (task->nextRun > now) {
        rearm();
        return;
    }

    int answer = kMissedRunNow;
    bool remind = false;
    int delay = 300;
    if (task->nextRun + kMissedAfterSeconds < now) {
        std::string text = FormatMissedText(*task);
        if (!IsActive(*task)) {
            MoveToBack(task);
            Save();
            return;
        }
        // The countdown; the last reminder that reaches 0 is the one asked about.
        const SCHED_TASK* expired = nullptr;
        for (auto& reminder : reminders_) {
            reminder.second = reminder.second < kTickSeconds ? 0 : reminder.second - kTickSeconds;
            if (reminder.second == 0)
                expired = reminder.first;
        }
        if (expired) {
            task = const_cast<SCHED_TASK*>(expired);
            text = FormatMissedText(*task);
            reminders_.erase(std::find_if(reminders_.begin(), reminders_.end(),
                [&](const auto& r) { return r.first == expired; }));
        }
        auto found = std::find_if(
            reminders_.begin(), reminders_.end(), [&](const auto& r) { return r.first == task; });
        if (found != reminders_.end()) {
            if (found->second > 0) {
                rearm();
                return;
            }
            reminders_.erase(found);
        }
        if (!prompt_) {
            rearm();
            return;
        }
        MissedTaskPrompt* prompt = prompt_;
        // The prompt pumps messages: the list is not held while it is open.
        guard.unlock();
        answer = prompt->Ask(text, remind, delay);
        guard.lock();
    }

    // The record asked about, found again by address: a list loaded anew meanwhile has none.
    int index = -1;
    for (int i = 0; i < GetCount(); ++i)
        if (GetAt(i) == task)
            index = i;
    if (index < 0) {
        RebuildDueQueue();
        return;
    }
    switch (answer) {
    case kMissedRunNow:
        // RunTask asks the core service whether a scan runs: not under the list's lock.
        guard.unlock();
        RunTask(index);
        RebuildDueQueue();
        break;
    case kMissedDrop:
        task->schedule.dwKind = SCHED_NONE;
        SaveAndRebuild();
        break;
    case kMissedNotNow:
        if (!remind) {
            task->schedule.dwKind = SCHED_NONE;
            SaveAndRebuild();
            break;
        }
        if (std::none_of(reminders_.begin(), reminders_.end(), [&](const auto& r) { return r.first == task; })) {
            try {
                reminders_.emplace_back(task, static_cast<std::int32_t>(delay));
            } catch (const std::bad_alloc&) {
                task->schedule.dwKind = SCHED_NONE;
                SaveAndRebuild();
                break;
            }
            MoveToBack(task);
        } else {
            RebuildDueQueue();
        }
        break;
    default:
        rearm();
        break;
    }
}
