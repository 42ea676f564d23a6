// The sample skin's control-kit dialog: every kit class in its states (buttons normal, pressed,
// hot, focused and disabled; check boxes unchecked, checked and indeterminate; radios, labels, a
// link, a group box, progress, slider and tabs), compared with committed reference pictures,
// active and inactive. KORVELAV_UPDATE_REFERENCE=1 writes the pictures anew instead.

#include "gui/controls/VSButton.h"
#include "gui/controls/VSProgress.h"
#include "gui/controls/VSSmallControls.h"
#include "gui/controls/VSTab.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace skintest;

// Creates the sample skin's dialog from its template, puts the controls into fixed states and
// compares captures with stored pictures. The fixture loads the skin before a test creates its
// dialog. A second test drives the resizing border around such a dialog and checks its window
// region, the system's drag setting and the activation it hands on.
class ControlKitSample : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        // Button captions without a halo, as the program's start-up sets it.
        CVSButton::SetHaloMode(0);
    }
    void Compare(const ui::Image& shot, const std::string& name)
    {
        // The name is that of a PNG in the reference directory, without its extension.
        EXPECT_TRUE(ui::testing::MatchesReference(
            shot, std::string(KORVELAV_CONTROLS_TEST_DIR) + "/reference/" + name + ".png"));
    }
    template <class T>
    T* Control(CWnd& dialog, int id)
    {
        // Looks up the object already attached to the control's window. The result is null if the
        // id is absent, no object is attached or its class is not T, so callers must test it.
        return dynamic_cast<T*>(CWnd::FromHandlePermanent(::GetDlgItem(dialog.m_hWnd, id)));
    }
};

TEST_F(ControlKitSample, EveryClassInItsStatesMatchesTheReferencesActiveAndInactive)
{
    CVSSkinDialogT<CVSDialog> dialog(9390, nullptr);
    ASSERT_TRUE(dialog.Create(9390, nullptr));
    dialog.ShowSkinnedWindow(SW_SHOW);
    auto* pressed = Control<CVSButton>(dialog, 9302);
    auto* hot = Control<CVSButton>(dialog, 9303);
    auto* focused = Control<CVSButton>(dialog, 9304);
    auto* progress = Control<CVSProgressCtrl>(dialog, 9340);
    auto* slider = Control<CVSSliderCtrl>(dialog, 9341);
    auto* tabs = Control<CVSTabCtrl>(dialog, 9350);
    ASSERT_TRUE(pressed && hot && focused && progress && slider && tabs);
    focused->SetFocus();
    // A key press without its release leaves the button held down, so it is still pressed in the
    // captures.
    pressed->SendMessage(WM_KEYDOWN, VK_SPACE, 0);
    // The move lies inside the button and no leave message follows, so it stays hot.
    hot->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    ProgressCtrlSetRange(progress, 0, 100);
    ProgressCtrlSetPos(progress, 57);
    slider->SetRange(0, 100);
    slider->SetPos(30);
    for (const char* text : {"General", "Scan", "Update"})
        tabs->InsertItem(tabs->GetItemCount(), text);
    tabs->SetCurSel(1);
    EXPECT_EQ(pressed->ButtonState(), CVSButton::kPressed);
    EXPECT_EQ(hot->ButtonState(), CVSButton::kHot);
    // Activation is sent as a message, so the two pictures do not depend on which window really is
    // active.
    dialog.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    dialog.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Compare(Shot(dialog.m_hWnd), "control_kit_active");
    dialog.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
    Compare(Shot(dialog.m_hWnd), "control_kit_inactive");
    dialog.DestroyWindow();
}

TEST_F(ControlKitSample, TheResizingBorderIsAHollowFrameFromItsTemplate)
{
    CVSSkinDialogT<CVSDialog> surrounded(9390, nullptr);
    ASSERT_TRUE(surrounded.Create(9390, nullptr));
    {
        // The block ends the border's life before the last check, which expects the drag setting
        // to be back.
        CResizingBorderDlg border(&surrounded);
        ASSERT_TRUE(border.Create(CResizingBorderDlg::kTemplate, nullptr));
        border.SetWindowPos(nullptr, 50, 60, 220, 160, SWP_NOZORDER | SWP_NOACTIVATE);
        // GetWindowRgn copies into an existing region, so an empty one is made for it.
        HRGN region = ::CreateRectRgn(0, 0, 0, 0);
        ASSERT_NE(::GetWindowRgn(border.m_hWnd, region), ERROR);
        EXPECT_TRUE(::PtInRegion(region, 0, 0)) << "the frame";
        // The last column of the 220-pixel window; with the corner above it shows that the frame
        // reaches the outer edges.
        EXPECT_TRUE(::PtInRegion(region, 219, 80));
        EXPECT_FALSE(::PtInRegion(region, 100, 75)) << "hollow inside";
        ::DeleteObject(region);
        // Starts as the opposite of the expected answer, so a query that wrote nothing would fail
        // the check. The later query starts at FALSE for the same reason.
        BOOL dragging = TRUE;
        ::SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &dragging, 0);
        EXPECT_FALSE(dragging);
        // Inactive comes first and active second, so the dialog has to follow a change and cannot
        // pass by keeping one state.
        for (const bool active : {false, true}) {
            border.SendMessage(WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
            EXPECT_EQ(surrounded.IsActiveSkin(), active) << "the border's activation reaches the dialog";
        }
        border.DestroyWindow();
    }
    BOOL dragging = FALSE;
    ::SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &dragging, 0);
    EXPECT_TRUE(dragging);
    surrounded.DestroyWindow();
}

}  // namespace
