// The schedule sub-page of the tools page: when the interface program's scheduler runs the
// scheduled scan, which kind of scan it runs, and whether the scheduler runs at all. It edits
// the first task of the scheduler's stored task list with the schedule editor.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/scheduler/ScheduledTaskList.h"
#include "gui/scheduler/SkinScheduler.h"
#include "gui/skin/SkinDialog.h"
#include "platform/devices/devices.h"

namespace KorvelAV::Shell {
class CAppSettings;
}

// The mount points a full scan covers: those of fixed and removable volumes (optical drives
// among them), each once in the table's order. Network and pseudo file systems are left out.
std::vector<std::string> FullScanTargets(const std::vector<Platform::Devices::Mount>& mounts);

class CSchedulePage : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 1312;
    static constexpr UINT kScanKind = 217, kSave = 223, kChange = 225, kNow = 231, kSummary = 224,
                          kScanKindLabel = 226, kCaption = 227, kEnabled = 10001;
    static constexpr UINT kQuickScanName = 7022, kFullScanName = 7023, kOnText = 1714, kOffText = 1715;
    // The schedule kinds the page does not offer: none, a number of starts, minutes.
    static constexpr DWORD kHiddenKinds = 0xC1;

    struct Services {
        CScheduledTaskList* tasks = nullptr;  // the application's scheduler; null: none
        KorvelAV::Shell::CAppSettings* settings = nullptr;
        // The window the scheduler's timer runs on (the main window).
        std::function<HWND()> schedulerWindow;
        // The mount table; empty: this process's.
        std::function<std::vector<Platform::Devices::Mount>()> mounts;
    };

    CSchedulePage(Services services, CWnd* parent);
    ~CSchedulePage() override;

    BOOL OnInitDialog() override;
    // Summary mode shows the schedule in words; edit mode shows the editor.
    void SetEditMode(bool edit);
    bool EditMode() const { return edit_; }
    // The editor's schedule and the chosen scan kind into task 0, which is then written.
    void Save();
    // Starts or stops the scheduler and stores the choice.
    void SwitchScheduler(bool on);
    CVSSched2& Editor() { return editor_; }
    std::string SummaryText() const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnSkinControlNotify(UINT id, LPARAM value) override;

private:
    void AddDefaultTask();
    // Task 0 from the editor's schedule, under the list's lock held by the caller.
    void TakeSchedule(SCHED_TASK& task);
    void SetQuickScan(SCHED_TASK& task);
    void ShowSummary();
    void Show(UINT id, bool on);
    HWND Item(UINT id) const { return ::GetDlgItem(m_hWnd, static_cast<int>(id)); }

    Services services_;
    CVSSched2 editor_;
    bool edit_ = false;
};
