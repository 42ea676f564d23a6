// The shutdown countdown on the virtual clock: 30 down to 0, closing with 1 a second after 0
// shows; either cancel button closes with 2 at once.
#include <gtest/gtest.h>

#include "gui/pages/base/ShutdownReturnTimerDlg.h"
#include "platform/ui/driver.h"

namespace {

std::string LabelText(HWND dialog)
{
    char text[128] = {};
    ::GetWindowText(::GetDlgItem(dialog, static_cast<int>(CShutdownReturnTimerDlg::kLabel)), text, sizeof text);
    return text;
}

TEST(ShutdownCountdown, RunsOutAfterThirtyOneSeconds)
{
    ui::testing::Driver driver;
    CShutdownReturnTimerDlg dialog;
    ASSERT_TRUE(dialog.Create(CShutdownReturnTimerDlg::kTemplate));
    EXPECT_EQ(LabelText(dialog.m_hWnd), "30");
    for (int shown = 29; shown >= 0; --shown) {
        driver.Advance(1000);
        ASSERT_EQ(dialog.SecondsLeft(), shown);
        EXPECT_EQ(LabelText(dialog.m_hWnd), std::to_string(shown));
        EXPECT_EQ(dialog.Closed(), 0) << "still open at " << shown;
    }
    driver.Advance(1000);
    EXPECT_EQ(dialog.Closed(), CShutdownReturnTimerDlg::kRanOut);
    dialog.DestroyWindow();
}

TEST(ShutdownCountdown, EitherCancelClosesWithTwoAtOnce)
{
    for (UINT id : {CShutdownReturnTimerDlg::kCancel, CShutdownReturnTimerDlg::kCancelToo, UINT {IDCANCEL}}) {
        ui::testing::Driver driver;
        CShutdownReturnTimerDlg dialog;
        ASSERT_TRUE(dialog.Create(CShutdownReturnTimerDlg::kTemplate));
        driver.Advance(3000);
        dialog.SendMessage(WM_COMMAND, id, 0);
        EXPECT_EQ(dialog.Closed(), CShutdownReturnTimerDlg::kCancelled) << id;
        // The timer is gone: the countdown does not go on.
        const int left = dialog.SecondsLeft();
        driver.Advance(5000);
        EXPECT_EQ(dialog.SecondsLeft(), left);
        EXPECT_EQ(dialog.Closed(), CShutdownReturnTimerDlg::kCancelled);
        dialog.DestroyWindow();
    }
}

TEST(ShutdownCountdown, TheSkinTextTakesOnlyItsFirstNumber)
{
    struct Case {
        const char* pattern;
        int seconds;
        const char* text;
    };
    const Case cases[] = {
        {"Shutting down in %d seconds", 12, "Shutting down in 12 seconds"},
        {"%u s, 100%%", 5, "5 s, 100%"},
        // Conversions a skin text should not hold are shown as written, never read from the stack.
        {"%s %d %d %n", 7, "%s 7 %d %n"},
        {"no number", 3, "no number"},
        {"trailing %", 3, "trailing %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CShutdownReturnTimerDlg::FormatCountdown(c.pattern, c.seconds), c.text) << c.pattern;
}

}  // namespace
