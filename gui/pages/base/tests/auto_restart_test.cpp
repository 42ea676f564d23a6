// The auto-restart question: the delay follows the choice only with the box checked; cancel
// stores nothing; the restart signal sets a held event and reports a missing one.
#include <gtest/gtest.h>

#include "common/testing/testkit.h"
#include "gui/pages/base/AutoRestartDlg.h"
#include "platform/events/named_event.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/driver.h"

namespace {

TEST(AutoRestart, TheDelayFollowsTheChoiceOnlyWithTheBoxChecked)
{
    struct Case {
        bool checked;
        int index;
        bool wanted;
        int delay;
    };
    // Index 5 appears with the box both ways: unchecked it gives 0, checked it gives 86400. This
    // shows that the box alone decides whether the selected delay counts.
    const Case cases[] = {
        {false, 0, false, 0},
        {false, 5, false, 0},
        {true, 0, true, 300},
        {true, 3, true, 21600},
        {true, 5, true, 86400},
    };
    for (const Case& c : cases) {
        // Driver and dialog are made anew for each row, so the first-choice check below always
        // sees a dialog that no earlier row has touched.
        ui::testing::Driver driver;
        CAutoRestartDlg dialog;
        ASSERT_TRUE(dialog.Create(CAutoRestartDlg::kTemplate));
        HWND combo = ::GetDlgItem(dialog.m_hWnd, static_cast<int>(CAutoRestartDlg::kDelays));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(::SendMessage(combo, CB_GETCOUNT, 0, 0), CAutoRestartDlg::kChoices);
        EXPECT_EQ(::SendMessage(combo, CB_GETCURSEL, 0, 0), 0) << "the first choice is selected";
        ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(c.index), 0);
        ::SendDlgItemMessage(dialog.m_hWnd, static_cast<int>(CAutoRestartDlg::kRestart), BM_SETCHECK,
            c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
        // A WM_COMMAND with only the ID in wParam has the form of a button click. The combo box
        // and the check box were set by messages before it, so the result must reflect their state
        // at this moment.
        dialog.SendMessage(WM_COMMAND, IDOK, 0);
        EXPECT_EQ(dialog.Closed(), IDOK);
        EXPECT_EQ(dialog.RestartWanted(), c.wanted) << c.index;
        EXPECT_EQ(dialog.RestartDelay(), c.delay) << c.index;
        dialog.DestroyWindow();
    }
}

TEST(AutoRestart, CancelClosesWithTwoAndWantsNoRestart)
{
    ui::testing::Driver driver;
    CAutoRestartDlg dialog;
    ASSERT_TRUE(dialog.Create(CAutoRestartDlg::kTemplate));
    ::SendDlgItemMessage(dialog.m_hWnd, static_cast<int>(CAutoRestartDlg::kRestart), BM_SETCHECK, BST_CHECKED, 0);
    // The button's own ID is sent, yet the dialog is expected to close with IDCANCEL. The box was
    // checked first, so the two checks after it show that cancelling discards a choice already
    // made.
    dialog.SendMessage(WM_COMMAND, CAutoRestartDlg::kCancel, 0);
    EXPECT_EQ(dialog.Closed(), IDCANCEL);
    EXPECT_FALSE(dialog.RestartWanted());
    EXPECT_EQ(dialog.RestartDelay(), 0);
    dialog.DestroyWindow();
}

TEST(AutoRestart, TheSignalSetsAHeldEventAndReportsAMissingOne)
{
    korvelav::testing::TempRoot root {"kvr"};
    EXPECT_FALSE(SignalRestartExit()) << "no holder: nothing to signal";
    // A machine-wide event of the same name is not the user's.
    auto machine = Platform::Events::NamedEvent::Create("Restart.ExitEvent", Platform::Events::ResetKind::Manual, false);
    ASSERT_NE(machine, nullptr);
    EXPECT_FALSE(SignalRestartExit());
    // Same name as the event above, but in the user's scope. Only the scope differs, so it alone
    // explains why the signal now succeeds.
    auto held = Platform::Events::NamedEvent::Create(
        "Restart.ExitEvent", Platform::Events::ResetKind::Manual, false, nullptr, Platform::Events::Scope::User);
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(held->IsSet());
    EXPECT_TRUE(SignalRestartExit());
    // A manual-reset event stays set until it is reset, so the signal can still be seen after the
    // call has returned.
    EXPECT_TRUE(held->IsSet());
    // With both events alive, the signal reached the user's one and left the machine-wide one
    // alone.
    EXPECT_FALSE(machine->IsSet());
}

}  // namespace
