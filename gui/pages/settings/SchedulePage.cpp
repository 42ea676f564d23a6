/*
 * Shows and edits the first task of the scheduler's list, and turns the scheduler on or off.
 * OnInitDialog loads that task into the embedded editor, or creates a default one if the list is
 * empty; from then on the editor holds the working schedule and Save copies it back into the task.
 * The page moves between a summary in words and the edit controls through SetEditMode. The task
 * list is shared with the scheduler, so its tasks are read and changed between Lock and Unlock.
 */
#include "gui/pages/settings/SchedulePage.h"

#include <algorithm>
#include <system_error>

#include "gui/controls/VSCheckBox.h"
#include "gui/shell/AppSettings.h"
#include "gui/skin/SkinScheme.h"
#include "platform/systime/systime.h"

using namespace KorvelAV;

namespace {

std::string SkinString(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

// A year below 1900 marks a time that was never set and becomes 0 instead of being converted.
std::int64_t ToTime(const SYSTEMTIME& local)
{
    return local.wYear < 1900 ? 0 : Platform::SysTime::LocalSystemTimeToTime(local);
}

// Where the page places the schedule editor, in its client coordinates.
constexpr RECT kEditorPlace {12, 60, 416, 146};

}  // namespace

std::vector<std::string> FullScanTargets(const std::vector<Platform::Devices::Mount>& mounts)
{
    std::vector<std::string> targets;
    for (const auto& mount : mounts) {
        if (mount.kind != Platform::Devices::MountKind::Fixed && mount.kind != Platform::Devices::MountKind::Removable)
            continue;
        if (std::find(targets.begin(), targets.end(), mount.mountPoint) == targets.end())
            targets.push_back(mount.mountPoint);
    }
    return targets;
}

CSchedulePage::CSchedulePage(Services services, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), services_(std::move(services))
{
    // Filling in a default here lets Save call mounts without testing it. A mount table that
    // cannot be read counts as an empty one, so the error does not escape into the dialog code.
    if (!services_.mounts)
        services_.mounts = [] {
            try {
                return Platform::Devices::ReadMounts();
            } catch (const std::system_error&) {
                return std::vector<Platform::Devices::Mount>();
            }
        };
}

CSchedulePage::~CSchedulePage() = default;

BOOL CSchedulePage::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    editor_.SetCompactLayout();
    if (editor_.Create(CVSSkinScheduler::kTemplateId, this)) {
        editor_.MoveWindow(kEditorPlace.left, kEditorPlace.top, kEditorPlace.right - kEditorPlace.left,
            kEditorPlace.bottom - kEditorPlace.top, FALSE);
        editor_.RemoveKinds(kHiddenKinds);
    }
    if (HWND combo = Item(kScanKind)) {
        ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
        // The position carries the meaning: Save and SetEditMode take index 0 as the quick scan
        // and 1 as the full scan, the same numbers as scanType. The order must therefore stay as
        // it is.
        for (const UINT name : {kQuickScanName, kFullScanName})
            ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(SkinString(name).c_str()));
    }
    if (services_.tasks) {
        services_.tasks->Lock();
        // Remembered so that the lock can be released first; AddDefaultTask takes the lock itself.
        const bool empty = services_.tasks->GetCount() == 0;
        // FALSE loads the record into the editor; TRUE, as in TakeSchedule, writes the editor's
        // schedule into the record.
        if (!empty)
            editor_.ExchangeSchedule(&services_.tasks->GetAt(0)->schedule, FALSE);
        services_.tasks->Unlock();
        if (empty)
            AddDefaultTask();
    }
    // Has to follow the loading above, since leaving edit mode writes the summary from the
    // editor's schedule.
    SetEditMode(false);
    // Without settings the scheduler counts as enabled.
    SwitchScheduler(services_.settings ? services_.settings->GetSchedulerEnabled() : true);
    return TRUE;
}

void CSchedulePage::AddDefaultTask()
{
    auto made = std::make_unique<SCHED_TASK>();
    SCHEDULE_DATA& record = made->schedule;
    record.dwKind = SCHED_DAILY;
    GetLocalTime(&record.stTime);
    // An hour from now; past midnight the daily schedule's next run moves to the next day.
    record.stTime.wHour = static_cast<WORD>((record.stTime.wHour + 1) % 24);
    record.stStart = record.stTime;
    // The record goes into the editor and comes back through TakeSchedule because the editor
    // computes the next run. This also leaves the editor showing the new task.
    editor_.ExchangeSchedule(&record, FALSE);
    CScheduledTaskList& tasks = *services_.tasks;
    tasks.Lock();
    // Ownership passes to the list here, so the task is fetched again by its index before it is
    // completed.
    const int index = tasks.Add(std::move(made));
    if (SCHED_TASK* task = tasks.GetAt(index)) {
        TakeSchedule(*task);
        SetQuickScan(*task);
    }
    tasks.SaveAndRebuild();
    tasks.Unlock();
}

void CSchedulePage::TakeSchedule(SCHED_TASK& task)
{
    editor_.SaveSchedule();
    editor_.ExchangeSchedule(&task.schedule, TRUE);
    // The editor has computed the next run; a once-schedule without one runs at its start.
    const SYSTEMTIME& next = task.schedule.dwKind == SCHED_ONCE && task.schedule.stNextRun.wYear < 1900
        ? task.schedule.stStart
        : task.schedule.stNextRun;
    // Only a once-schedule falls back to its start; any other kind without a next run gets 0 from
    // ToTime.
    task.nextRun = ToTime(next);
}

void CSchedulePage::SetQuickScan(SCHED_TASK& task)
{
    task.name = SkinString(kQuickScanName);
    task.scanType = 0;
    // The task may have been a full scan before, so its old mount points have to go.
    task.targets.clear();
}

void CSchedulePage::Save()
{
    if (!services_.tasks)
        return;
    HWND combo = Item(kScanKind);
    // Only index 1 means a full scan; a missing combo box or an empty selection (CB_ERR, -1) saves
    // a quick scan.
    const auto kind = combo ? ::SendMessage(combo, CB_GETCURSEL, 0, 0) : 0;
    // The mount table is read before the lock is taken: it may wait on the file system.
    const std::vector<std::string> targets = kind == 1 ? FullScanTargets(services_.mounts()) : std::vector<std::string>();
    CScheduledTaskList& tasks = *services_.tasks;
    tasks.Lock();
    if (SCHED_TASK* task = tasks.GetAt(0)) {
        TakeSchedule(*task);
        if (kind == 1) {
            task->name = SkinString(kFullScanName);
            task->scanType = 1;
            // Replaced, not extended, so repeated saves do not pile up targets. The paths are
            // those mounted at the time of saving, and this page does not renew them until the
            // next save.
            task->targets.clear();
            for (const std::string& path : targets) {
                SCHED_TARGET target;
                target.path = path;
                task->targets.push_back(std::move(target));
            }
        } else {
            SetQuickScan(*task);
        }
    }
    // Reaches SummaryText, which locks the list again on this thread, so the list's lock has to be
    // re-entrant. It must also come after the task has its new name, which the summary shows.
    SetEditMode(false);
    tasks.SaveAndRebuild();
    tasks.Unlock();
}

void CSchedulePage::SetEditMode(bool edit)
{
    edit_ = edit;
    if (editor_.m_hWnd)
        editor_.ShowWindow(edit ? SW_SHOW : SW_HIDE);
    for (const UINT id : {kScanKind, kSave, kNow, kScanKindLabel})
        Show(id, edit);
    if (HWND change = Item(kChange))
        ::EnableWindow(change, edit ? FALSE : TRUE);
    // Entering edit mode selects the stored scan kind, dropping a choice left unsaved earlier. The
    // kind is copied out so that the lock is not held while the combo box is messaged.
    if (edit && services_.tasks) {
        services_.tasks->Lock();
        const SCHED_TASK* task = services_.tasks->GetAt(0);
        const WPARAM kind = task && task->scanType == 1 ? 1 : 0;
        services_.tasks->Unlock();
        if (HWND combo = Item(kScanKind))
            ::SendMessage(combo, CB_SETCURSEL, kind, 0);
    }
    if (!edit)
        ShowSummary();
}

std::string CSchedulePage::SummaryText() const
{
    std::string words;
    // The words come from the editor and only the name from the stored task, as "name: words".
    // Without a task or a name the words stand alone.
    editor_.Describe(words);
    std::string name;
    if (services_.tasks) {
        services_.tasks->Lock();
        if (const SCHED_TASK* task = services_.tasks->GetAt(0))
            name = task->name;
        services_.tasks->Unlock();
    }
    return name.empty() ? words : name + ": " + words;
}

void CSchedulePage::ShowSummary()
{
    if (HWND summary = Item(kSummary))
        ::SetWindowText(summary, SummaryText().c_str());
}

void CSchedulePage::SwitchScheduler(bool on)
{
    if (CScheduledTaskList* tasks = services_.tasks) {
        if (on) {
            // Before the main window exists there is no window to take: the application hands
            // the scheduler its window once the window is up.
            if (HWND window = services_.schedulerWindow ? services_.schedulerWindow() : nullptr) {
                tasks->Lock();
                tasks->SetOwnerWindow(window);
                tasks->Unlock();
            }
        } else {
            tasks->Lock();
            tasks->StopTimer();
            tasks->Unlock();
        }
    }
    // Stored even when no window was available, so the choice is not lost if the page is built
    // before the main window.
    if (services_.settings)
        services_.settings->SetSchedulerEnabled(on);
    if (auto* box = dynamic_cast<CVSCheckBox*>(GetSkinControl(static_cast<int>(kEnabled)))) {
        ::SetWindowText(box->m_hWnd, SkinString(on ? kOnText : kOffText).c_str());
        box->SetTextColor(CSkinScheme::Instance().GetColor(on ? "TEXT_GREEN" : "TEXT_RED"), false);
        // Set explicitly because OnInitDialog also calls this method, without any click having
        // changed the box.
        box->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
        ::InvalidateRect(box->m_hWnd, nullptr, TRUE);
    }
}

void CSchedulePage::OnSkinControlNotify(UINT id, LPARAM)
{
    if (id == kEnabled) {
        HWND box = Item(kEnabled);
        SwitchScheduler(box && ::SendMessage(box, BM_GETCHECK, 0, 0) == BST_CHECKED);
    }
}

LRESULT CSchedulePage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == kSave && HIWORD(wParam) == BN_CLICKED) {
            Save();
            return 0;
        }
        break;
    case WM_USER + 140:  // a link button's click, wParam its id
        if (wParam == kChange) {
            SetEditMode(true);
        } else if (wParam == kNow) {
            // Changes only the controls, back to the editor's default time and the quick scan; the
            // task stays as it was until Save.
            editor_.SetDefaultTime();
            if (HWND combo = Item(kScanKind))
                ::SendMessage(combo, CB_SETCURSEL, 0, 0);
        }
        return 0;
    // Changes in the editor are ignored here: the summary is rebuilt when edit mode ends, not
    // while the user is editing.
    case kSchedChangedMessage:
        return 0;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

void CSchedulePage::Show(UINT id, bool on)
{
    if (HWND control = Item(id))
        ::ShowWindow(control, on ? SW_SHOW : SW_HIDE);
}
