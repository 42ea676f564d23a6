// The popup base drawn from the sample skin and compared with committed reference pictures,
// active and inactive. KORVELAV_UPDATE_REFERENCE=1 writes the pictures anew instead.
#include "gui/skin/tests/skin_dialog_fixture.h"

#include "gui/controls/VSButton.h"
#include "gui/pages/base/ShutdownReturnTimerDlg.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace skintest;

class PopupPicture : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        CVSCommonPopupDlgResizingTest::InitPopupSkin(
            1705, 1703, 3056, 3055, 1711, 1603, 1602, 2949, 2516, 1707, 12, 9, 7, 0);
    }
    void Compare(const ui::Image& shot, const std::string& name)
    {
        EXPECT_TRUE(
            ui::testing::MatchesReference(shot, std::string(KORVELAV_PAGES_TEST_DIR) + "/reference/" + name + ".png"));
    }
};

TEST_F(PopupPicture, TheCountdownPopupMatchesItsReferencesActiveAndInactive)
{
    CShutdownReturnTimerDlg dialog;
    ASSERT_TRUE(dialog.Create(CShutdownReturnTimerDlg::kTemplate));
    dialog.ShowSkinnedWindow(SW_SHOW);
    dialog.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    Compare(Shot(dialog.m_hWnd), "popup_active");
    dialog.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
    const ui::Image inactive = Shot(dialog.m_hWnd);
    Compare(inactive, "popup_inactive");
    EXPECT_EQ(inactive.At(0, 0) >> 24, 0u) << "the rounded corner leaves its pixel out";
    dialog.DestroyWindow();
}

}  // namespace
