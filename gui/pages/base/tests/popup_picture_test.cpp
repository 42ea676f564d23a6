// The popup base drawn from the sample skin, active and inactive, a notify alert, the close
// notice and the restart question, compared with committed reference pictures. KORVELAV_UPDATE_REFERENCE=1 writes the pictures anew instead.
#include "gui/skin/tests/skin_dialog_fixture.h"

#include "gui/controls/VSButton.h"
#include <cstdlib>

#include "common/testing/testkit.h"
#include "gui/pages/base/AutoRestartDlg.h"
#include "gui/pages/base/DlgAlert.h"
#include "gui/pages/base/DlgMainClose.h"
#include "gui/shell/AppSettings.h"
#include "gui/pages/base/ShutdownReturnTimerDlg.h"
#include "gui/pages/base/SkinLookups.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace skintest;

class PopupPicture : public SkinDialogTest {
protected:
    // The popup images are looked up by number, so the sample skin is loaded before InitPopupSkin.
    // The base fixture's own set-up comes before both.
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        CVSCommonPopupDlgResizingTest::InitPopupSkin(
            1705, 1703, 3056, 3055, 1711, 1603, 1602, 2949, 2516, 1707, 12, 9, 7, 0);
    }
    // Uses EXPECT, so a test that compares several pictures goes on after a mismatch and reports
    // all of them.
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
    // Activation is sent by hand, so the picture does not depend on which window the layer holds
    // active at that moment.
    dialog.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    Compare(Shot(dialog.m_hWnd), "popup_active");
    dialog.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
    const ui::Image inactive = Shot(dialog.m_hWnd);
    Compare(inactive, "popup_inactive");
    // The top byte of a pixel is its alpha. For 0 the corner is fully transparent, whatever colour
    // the other three bytes hold.
    EXPECT_EQ(inactive.At(0, 0) >> 24, 0u) << "the rounded corner leaves its pixel out";
    dialog.DestroyWindow();
}

TEST_F(PopupPicture, TheApplicationsSetUpTakesThePopupImagesAndTheIconPlaceFromTheSkin)
{
    // A reference to the one skin that the popups share, not a copy. Two of its fields are spoilt
    // first, so the checks below pass only if SetUpPopupSkins writes them again.
    PopupSkin& skin = CVSCommonPopupDlgResizingTest::Skin();
    skin.iconPosition = POINT {0, 0};
    skin.topRadius = -1;
    SetUpPopupSkins();
    EXPECT_EQ(skin.iconPosition.x, 12);
    // The fixture passed 9 for this coordinate, so 40 cannot be left over from SetUp.
    EXPECT_EQ(skin.iconPosition.y, 40);
    EXPECT_EQ(skin.topRadius, 7);
    EXPECT_EQ(skin.bottomRadius, 0);
    EXPECT_EQ(skin.header.GetImageCount(), 3);
    EXPECT_EQ(skin.frame.GetImageCount(), 8);
    EXPECT_EQ(skin.inactiveFrame.GetImageCount(), 8);
    EXPECT_EQ(skin.captionButtons.GetImageCount(), 10);
    EXPECT_EQ(skin.maximize.GetImageCount(), 5);
    EXPECT_EQ(skin.closeId, 1603u);
    EXPECT_EQ(skin.maximizeId, 2949u);
    EXPECT_NE(skin.icon, nullptr);
    EXPECT_NE(skin.background, nullptr);
}

TEST_F(PopupPicture, TheNotifyAlertMatchesItsReference)
{
    ui::SetScreenSize(1280, 1024);
    // 30 pixels shorter than the screen (1024 - 994), as with a panel along the bottom edge.
    ui::SetWorkArea(RECT {0, 0, 1280, 994});
    CDlgNotify alert(2940);
    ASSERT_TRUE(alert.Create(2940));
    CVSLabel *header = nullptr, *first = nullptr, *second = nullptr;
    ASSERT_TRUE(GetSkinLabel(&alert, ALERT_HEADER_ID, &header));
    ASSERT_TRUE(GetSkinLabel(&alert, ALERT_TEXT_ID_FIRST, &first));
    ASSERT_TRUE(GetSkinLabel(&alert, ALERT_TEXT_ID_SECOND, &second));
    // The header text goes through FitHeaderText with the label that will show it, so the label
    // has to be found first. The two other texts are set as they are.
    header->SetText(CDlgAlert::FitHeaderText(header, "KorvelAV"), true);
    first->SetText("/home/user/Downloads/a folder with a rather long name/setup-archive.tar.gz", true);
    second->SetText("Trojan.Generic.Loader", true);
    alert.ShowSkinnedWindow(SW_SHOW);
    alert.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
    Compare(Shot(alert.m_hWnd), "notify_alert");
    alert.DestroyWindow();
    // The work area belongs to the windowing layer and not to this test, so it is put back to
    // empty for the tests that follow.
    ui::SetWorkArea(RECT {});
}

TEST_F(PopupPicture, TheCloseNoticeAndTheRestartQuestionMatchTheirReferences)
{
    korvelav::testing::TempRoot root {"kpp"};
    ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
    {
        // Created only after XDG_CONFIG_HOME points into the temporary folder, so the notice works
        // on settings kept there and not on the user's own.
        KorvelAV::Shell::CAppSettings settings;
        CDlgMainClose notice(settings, nullptr);
        ASSERT_TRUE(notice.Create(CDlgMainClose::kTemplate));
        notice.ShowSkinnedWindow(SW_SHOW);
        ::SetFocus(nullptr);
        // The focus was removed just before, so the picture does not depend on which control
        // received it when the window was shown.
        notice.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
        Compare(Shot(notice.m_hWnd), "main_close_notice");
        notice.DestroyWindow();
    }
    ::unsetenv("XDG_CONFIG_HOME");
    CAutoRestartDlg question;
    ASSERT_TRUE(question.Create(CAutoRestartDlg::kTemplate));
    question.ShowSkinnedWindow(SW_SHOW);
    ::SetFocus(nullptr);
    question.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    Compare(Shot(question.m_hWnd), "auto_restart");
    question.DestroyWindow();
}

}  // namespace
