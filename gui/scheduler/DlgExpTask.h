// The missed-task prompt on skin template 3162: the text about a scheduled scan whose time
// passed, "Run now" (6), "Not now" (7, with the remind box and its delay read) and every other
// way out dropping the schedule (2).
#pragma once

#include <string>

#include "gui/controls/VSCommonPopupDlg.h"
#include "gui/scheduler/MissedTaskPrompt.h"

class CDlgExpTask : public CVSCommonPopupDlg {
public:
    static constexpr UINT kTemplateId = 3162;
    static constexpr int kLabelId = 2568;
    static constexpr int kRunNowId = 1631;
    static constexpr int kNotNowId = 1632;
    static constexpr int kHiddenButtonId = 3163;
    static constexpr int kRemindBoxId = 2544;
    static constexpr int kDelayComboId = 1848;
    static constexpr int kCloseId = 2971;

    explicit CDlgExpTask(CWnd* parent = nullptr);

    // Shows `text` modally; 6 run now, 7 not now, 2 drop the schedule.
    INT_PTR DoModal(const std::string& text);
    bool IsRemindChecked() const { return remind_; }
    int GetRemindDelay() const { return delay_; }
    // The delay of a position of the delay combo box (no selection: the first).
    static int DelayOfPosition(int position);
    // The label's height and the growth of the dialog for `lines` lines of height `lineHeight`.
    static void LabelHeight(int lines, int lineHeight, int& height, int& extra);
    static int CountLines(const std::string& text);

    BOOL OnInitDialog() override;
    void OnOK() override { EndDialog(kMissedDrop); }
    void OnCancel() override { EndDialog(kMissedDrop); }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    using CVSCommonPopupDlg::DoModal;

    std::string text_;
    bool remind_ = false;
    int delay_ = 300;
};

// The prompt the scheduler's timer asks through.
class CDlgExpTaskPrompt : public MissedTaskPrompt {
public:
    explicit CDlgExpTaskPrompt(CWnd* parent = nullptr) : parent_(parent) { }
    int Ask(const std::string& text, bool& remind, int& delaySeconds) override;

private:
    CWnd* parent_;
};
