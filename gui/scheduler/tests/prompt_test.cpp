// The missed-task prompt on the sample skin, run modally: its layout as the text grows, each
// way out and what it reports, and its picture against the committed reference
// (KORVELAV_UPDATE_REFERENCE=1 writes the picture anew).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSButton.h"
#include "gui/controls/VSCheckBox.h"
#include "gui/scheduler/DlgExpTask.h"
#include "gui/scheduler/ScheduledTaskList.h"
#include "gui/scheduler/SkinScheduler.h"
#include "gui/skin/SkinScheme.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

// WM_APP starts the range kept for an application's own messages, so this number cannot clash with
// a system message.
constexpr UINT kShown = WM_APP + 7;

// The prompt with a look inside once it shows: `shown` runs in the modal loop, then `act`.
class ProbedPrompt : public CDlgExpTask {
public:
    // Both hooks are optional and an empty one is skipped. One of them has to lead to the end of
    // the dialog, by input or by EndDialog, or DoModal does not return.
    std::function<void(ProbedPrompt&)> shown;
    std::function<void(ProbedPrompt&)> act;

    BOOL OnInitDialog() override
    {
        const BOOL result = CDlgExpTask::OnInitDialog();
        // Posted rather than called: the message waits in the queue until OnInitDialog has
        // returned and the modal loop runs. A direct call would probe a dialog that is still being
        // set up.
        PostMessage(kShown, 0, 0);
        return result;
    }

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        // The private message stops here. Everything else must reach the base class, which does
        // the prompt's real work.
        if (message == kShown) {
            if (shown)
                shown(*this);
            if (act)
                act(*this);
            return TRUE;
        }
        return CDlgExpTask::OnWndMsg(message, wParam, lParam, result);
    }
};

// Gives the control's rectangle in the dialog's client coordinates by subtracting the screen
// position of the client origin. With that origin at (200, 100), a control whose left edge is at
// screen x 210 gets left 10. The numbers therefore do not depend on where the dialog opened.
RECT Placed(HWND dialog, int id)
{
    RECT rc {};
    HWND control = ::GetDlgItem(dialog, id);
    EXPECT_NE(control, nullptr) << id;
    ::GetWindowRect(control, &rc);
    POINT origin {0, 0};
    ::ClientToScreen(dialog, &origin);
    ::OffsetRect(&rc, -origin.x, -origin.y);
    return rc;
}

// The result stays in screen coordinates, unlike that of Placed, because it is handed to the
// driver as a click position.
POINT CentreOf(HWND dialog, int id)
{
    RECT rc {};
    ::GetWindowRect(::GetDlgItem(dialog, id), &rc);
    return POINT {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

class PromptTest : public ::testing::Test {
protected:
    // gtest runs this once, before the first SetUp. The text heights and the reference picture
    // depend on the fonts, so the font directory is named before a prompt is built.
    static void SetUpTestSuite()
    {
        ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
        RegisterControlKit();
    }
    void SetUp() override
    {
        // If the skin does not load, gtest skips the test body but still runs TearDown.
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        // The popups' shared look as the program's start-up builds it.
        CVSCommonPopupDlg::SetPopupImages(1705, 1703, 3056, 3055, 1711, 1603, 1602, 2516, 1707, 50, 49, 25, 15, 0);
    }
    void TearDown() override { UnloadSkin(); }
    // The window must still exist, so call this before EndDialog. A failed capture returns from
    // this function only; the caller goes on and can still close the dialog.
    void Compare(HWND window, const std::string& name)
    {
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // Handles what the forced repaint left in the queue, so that the capture shows the
        // finished picture.
        driver.Pump();
        ui::Image shot;
        ASSERT_TRUE(ui::CaptureWindow(window, &shot));
        const std::string reference = std::string(KORVELAV_SCHEDULER_TEST_DIR) + "/reference/" + name + ".png";
        EXPECT_TRUE(ui::testing::MatchesReference(shot, reference, ui::testing::Channels::Colour));
    }

    ui::testing::Driver driver;
};

// The remind flag and the delay are read after DoModal has returned, so the prompt object has to
// keep both beyond the life of its window.
TEST_F(PromptTest, EachWayOutGivesItsEndCodeAndTheRemindDelay)
{
    // Builds a hook that clicks one control. The id is captured by value because the hook runs
    // long after this call has ended.
    const auto click = [this](int id) {
        return [this, id](ProbedPrompt& p) {
            driver.RouteThrough(p.m_hWnd);
            const POINT at = CentreOf(p.m_hWnd, id);
            driver.Click(at);
        };
    };
    // A key with the focus on a control, left to the prompt's own modal loop.
    const auto key = [](UINT vk, int focus) {
        // The two key cases show that the focused control does not decide the outcome: Enter on
        // the delay combo and Escape on the "Yes" button are both expected to end with
        // kMissedDrop.
        return [vk, focus](ProbedPrompt& p) {
            ::SetFocus(::GetDlgItem(p.m_hWnd, focus));
            ui::InjectKey(vk, true);
            ui::InjectKey(vk, false);
        };
    };
    // Ticks the remind box, picks a delay position (-1: none), then presses "No" (skin string 189).
    const auto remindAt = [this, click](int position) {
        // The order matters: "No" ends the dialog, so the tick and the selection must come first.
        // Position -1 becomes an all-ones WPARAM, which CB_SETCURSEL takes as "clear the
        // selection".
        return [this, click, position](ProbedPrompt& p) {
            driver.RouteThrough(p.m_hWnd);
            driver.Click(CentreOf(p.m_hWnd, CDlgExpTask::kRemindBoxId));
            ::SendMessage(
                ::GetDlgItem(p.m_hWnd, CDlgExpTask::kDelayComboId), CB_SETCURSEL, static_cast<WPARAM>(position), 0);
            click(CDlgExpTask::kNotNowId)(p);
        };
    };
    const struct {
        const char* what;
        std::function<void(ProbedPrompt&)> act;
        INT_PTR code;
        // Has to be read together with the delay. The delay is 300 when no reminder was asked for,
        // and also when the box is ticked with nothing selected.
        bool remind;
        // In seconds: position 1 is 10 minutes, so 600, and position 5 is 12 hours, so 43200.
        int delay;
    } cases[] = {
        {"run now", click(CDlgExpTask::kRunNowId), kMissedRunNow, false, 300},
        {"not now without the box", click(CDlgExpTask::kNotNowId), kMissedNotNow, false, 300},
        {"remind after the first entry", remindAt(0), kMissedNotNow, true, 300},
        {"remind after 10 minutes", remindAt(1), kMissedNotNow, true, 600},
        {"remind after 30 minutes", remindAt(2), kMissedNotNow, true, 1800},
        {"remind after an hour", remindAt(3), kMissedNotNow, true, 3600},
        {"remind after 3 hours", remindAt(4), kMissedNotNow, true, 10800},
        {"remind after 12 hours", remindAt(5), kMissedNotNow, true, 43200},
        {"remind with no selection", remindAt(-1), kMissedNotNow, true, 300},
        {"the caption close button", click(CDlgExpTask::kCloseId), kMissedDrop, false, 300},
        {"Enter", key(VK_RETURN, CDlgExpTask::kDelayComboId), kMissedDrop, false, 300},
        {"Escape", key(VK_ESCAPE, CDlgExpTask::kRunNowId), kMissedDrop, false, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new prompt for each case, so that a tick or a delay cannot carry over from the case
        // before.
        ProbedPrompt prompt;
        prompt.act = c.act;
        EXPECT_EQ(prompt.DoModal("A scan was missed."), c.code);
        EXPECT_EQ(prompt.IsRemindChecked(), c.remind);
        EXPECT_EQ(prompt.GetRemindDelay(), c.delay);
        // The prompt's window is gone by now, so the driver must not keep routing input to it.
        driver.RouteThrough(nullptr);
    }
}

TEST_F(PromptTest, TheLabelAndTheDialogGrowWithMoreThanFourLines)
{
    const struct {
        const char* text;
        int lines;
    } cases[] = {
        {"One line", 1},
        {"1\n2\n3\n4", 4},
        {"1\n2\n3\n4\n5\n6\n7", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Counts line breaks plus one: "1\n2\n3\n4" has three breaks and gives 4.
        EXPECT_EQ(CDlgExpTask::CountLines(c.text), c.lines);
        ProbedPrompt prompt;
        // Lives outside the hook so that the check after DoModal can tell whether the hook ran at
        // all; it stays 0 if it did not.
        int lineHeight = 0;
        prompt.shown = [&](ProbedPrompt& p) {
            HWND label = ::GetDlgItem(p.m_hWnd, CDlgExpTask::kLabelId);
            HDC dc = ::GetDC(label);
            // Measures with the label's own font, since a fresh device context has another one
            // selected. The old font goes back before the context is released.
            HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessage(label, WM_GETFONT, 0, 0)));
            SIZE size {};
            ::GetTextExtentPoint32(dc, "Xg", 2, &size);
            ::SelectObject(dc, old);
            ::ReleaseDC(label, dc);
            lineHeight = size.cy;
            // The label has room for four lines in 58 pixels and grows only beyond that. With a
            // line height of 16, seven lines need 7 * 16 - 2 * 7 = 98, so extra is 40, the dialog
            // becomes 220 high and the button row moves from 140 to 180.
            const int extra = c.lines > 4 ? c.lines * lineHeight - 2 * c.lines - 58 : 0;
            RECT window {};
            ::GetWindowRect(p.m_hWnd, &window);
            EXPECT_EQ(window.right - window.left, 350);
            EXPECT_EQ(window.bottom - window.top, 180 + extra);
            const RECT label_ = Placed(p.m_hWnd, CDlgExpTask::kLabelId);
            EXPECT_EQ(label_.bottom - label_.top, c.lines > 4 ? c.lines * lineHeight - 2 * c.lines : 58);
            EXPECT_EQ(Placed(p.m_hWnd, CDlgExpTask::kRunNowId).top, extra + 140);
            ::EndDialog(p.m_hWnd, kMissedDrop);
        };
        prompt.DoModal(c.text);
        EXPECT_GT(lineHeight, 0);
    }
}

TEST_F(PromptTest, ControlsSitAtTheirPlacesAndThePictureMatches)
{
    ProbedPrompt prompt;
    prompt.shown = [&](ProbedPrompt& p) {
        HWND d = p.m_hWnd;
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(d, CDlgExpTask::kHiddenButtonId)));
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(d, CDlgExpTask::kRunNowId)));
        HWND combo = ::GetDlgItem(d, CDlgExpTask::kDelayComboId);
        // These six entries are the positions 0 to 5 of the remind cases above, with the first one
        // preselected.
        EXPECT_EQ(::SendMessage(combo, CB_GETCOUNT, 0, 0), 6);
        EXPECT_EQ(::SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
        // CB_GETLBTEXT is given no buffer size, so the buffer must be larger than the longest text
        // expected here.
        char first[64] = {};
        ::SendMessage(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
        EXPECT_STREQ(first, "5 minutes");
        char caption[64] = {};
        ::GetWindowText(::GetDlgItem(d, CDlgExpTask::kRunNowId), caption, sizeof caption);
        EXPECT_STREQ(caption, "Yes");
        const RECT run = Placed(d, CDlgExpTask::kRunNowId), notNow = Placed(d, CDlgExpTask::kNotNowId);
        // A step of 102 with a width of 92 leaves a gap of 10 pixels between the buttons.
        EXPECT_EQ(notNow.left - run.left, 102);
        EXPECT_EQ(run.right - run.left, 92);
        const RECT box = Placed(d, CDlgExpTask::kRemindBoxId), delay = Placed(d, CDlgExpTask::kDelayComboId);
        EXPECT_LE(box.right, delay.left) << "the delay combo starts right of the box's text";
        Compare(d, "missed_task_prompt");
        ::EndDialog(d, kMissedDrop);
    };
    SCHED_TASK task;
    // The percent signs would be eaten or misread if the name were ever used as a format string;
    // the check below wants them back unchanged.
    task.name = "100% %s %n";
    task.nextRun = 1780308000;
    ::setenv("TZ", "UTC", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::tzset();
    // TZ and LC_ALL are set before this call, so text that depends on them comes out the same on
    // every machine and can be compared as a picture.
    const std::string text = CScheduledTaskList::FormatMissedText(task);
    EXPECT_NE(text.find("\"100% %s %n\""), std::string::npos) << text;
    prompt.DoModal(text);
}

}  // namespace

namespace {

// The sample skin's schedule texts: each kind's pattern filled from a record.
TEST_F(PromptTest, TheSampleSkinDescribesEveryKind)
{
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // The counts all differ, so a pattern filled from the wrong field shows up in the text.
    SCHEDULE_DATA record;
    record.stTime.wHour = 9;
    // The third member of SYSTEMTIME is the weekday, so this is 4 March 2030, 09:00.
    record.stStart = SYSTEMTIME {2030, 3, 0, 4, 9, 0, 0, 0};
    record.dwHours = 3;
    record.dwDays = 2;
    record.dwWeeks = 4;
    record.dwWeekDay = 0;
    record.dwDayOfMonth = 15;
    record.dwCount = 6;
    record.dwMinutes = 45;
    const struct {
        DWORD kind;
        const char* starts;
    } cases[] = {
        {SCHED_NONE, "No schedule"},
        {SCHED_ONCE, "Once, on "},
        {SCHED_HOURLY, "Every 3 hours, next on "},
        {SCHED_DAILY, "Every 2 days, next on "},
        {SCHED_WEEKLY, "Every 4 weeks on Sunday, next on "},
        {SCHED_MONTHLY, "On day 15 of each month, next on "},
        {SCHED_COUNT, "Every 6 starts"},
        {SCHED_MINUTES, "Every 45 minutes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        record.dwKind = c.kind;
        CVSSkinScheduler editor;
        editor.ExchangeSchedule(&record, FALSE);
        // Applies the loaded record, so that Describe finds the next run worked out.
        editor.SaveSchedule();
        std::string text;
        editor.Describe(text);
        // rfind with position 0 tests for a prefix without searching the rest of the text.
        EXPECT_EQ(text.rfind(c.starts, 0), 0u) << text;
        // Only the length is checked after the prefix, because most of the dates follow the real
        // clock. Kinds without a date must end exactly where the prefix ends.
        const bool dated = c.kind != SCHED_NONE && c.kind != SCHED_COUNT && c.kind != SCHED_MINUTES;
        EXPECT_EQ(text.size() > std::string(c.starts).size(), dated) << text;
    }
}

}  // namespace
