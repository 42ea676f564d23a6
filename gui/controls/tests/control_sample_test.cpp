// The sample skin's control-kit dialog: every kit class in its states (buttons normal, pressed,
// hot, focused and disabled; check boxes unchecked, checked and indeterminate; radios, labels, a
// link, a group box, progress, slider and tabs), compared with committed reference pictures,
// active and inactive. KORVELAV_UPDATE_REFERENCE=1 writes the pictures anew instead.
#include <cstdlib>
#include <cstring>

#include "gui/controls/VSButton.h"
#include "gui/controls/VSProgress.h"
#include "gui/controls/VSSmallControls.h"
#include "gui/controls/VSTab.h"
#include "gui/skin/tests/skin_dialog_fixture.h"

namespace {

using namespace skintest;

constexpr int kChannelTolerance = 16;
constexpr double kOutlierShare = 0.005;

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
        const std::string reference = std::string(KORVELAV_CONTROLS_TEST_DIR) + "/reference/" + name + ".png";
        const char* update = std::getenv("KORVELAV_UPDATE_REFERENCE");
        if (update && std::strcmp(update, "1") == 0) {
            ASSERT_TRUE(ui::SavePng(shot, reference));
            return;
        }
        ui::Image expected;
        std::string error;
        ASSERT_TRUE(ui::LoadPng(reference, &expected, &error)) << error;
        ASSERT_EQ(shot.width, expected.width);
        ASSERT_EQ(shot.height, expected.height);
        std::size_t outliers = 0;
        for (std::size_t i = 0; i < shot.pixels.size(); ++i)
            for (int shift : {0, 8, 16, 24}) {
                const int a = static_cast<int>((shot.pixels[i] >> shift) & 0xFF);
                const int b = static_cast<int>((expected.pixels[i] >> shift) & 0xFF);
                if (std::abs(a - b) > kChannelTolerance) {
                    ++outliers;
                    break;
                }
            }
        const double share = static_cast<double>(outliers) / static_cast<double>(shot.pixels.size());
        const std::string actual = ::testing::TempDir() + name + "_actual.png";
        if (share > kOutlierShare)
            ui::SavePng(shot, actual);
        EXPECT_LE(share, kOutlierShare) << outliers << " pixels differ; the picture taken is in " << actual;
    }
    template <class T>
    T* Control(CWnd& dialog, int id)
    {
        return dynamic_cast<T*>(CWnd::FromHandlePermanent(::GetDlgItem(dialog.m_hWnd, id)));
    }
};

TEST_F(ControlKitSample, EveryClassInItsStatesMatchesTheReferencesActiveAndInactive)
{
    CVSSkinDialogT<CVSDialog> dialog(9300, nullptr);
    ASSERT_TRUE(dialog.Create(9300, nullptr));
    dialog.ShowSkinnedWindow(SW_SHOW);
    auto* pressed = Control<CVSButton>(dialog, 9302);
    auto* hot = Control<CVSButton>(dialog, 9303);
    auto* focused = Control<CVSButton>(dialog, 9304);
    auto* progress = Control<CVSProgressCtrl>(dialog, 9340);
    auto* slider = Control<CVSSliderCtrl>(dialog, 9341);
    auto* tabs = Control<CVSTabCtrl>(dialog, 9350);
    ASSERT_TRUE(pressed && hot && focused && progress && slider && tabs);
    focused->SetFocus();
    pressed->SendMessage(WM_KEYDOWN, VK_SPACE, 0);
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
    dialog.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    dialog.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Compare(Shot(dialog.m_hWnd), "control_kit_active");
    dialog.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
    Compare(Shot(dialog.m_hWnd), "control_kit_inactive");
    dialog.DestroyWindow();
}

TEST_F(ControlKitSample, TheResizingBorderIsAHollowFrameFromItsTemplate)
{
    CVSSkinDialogT<CVSDialog> surrounded(9300, nullptr);
    ASSERT_TRUE(surrounded.Create(9300, nullptr));
    {
        CResizingBorderDlg border(&surrounded);
        ASSERT_TRUE(border.Create(CResizingBorderDlg::kTemplate, nullptr));
        border.SetWindowPos(nullptr, 50, 60, 220, 160, SWP_NOZORDER | SWP_NOACTIVATE);
        HRGN region = ::CreateRectRgn(0, 0, 0, 0);
        ASSERT_NE(::GetWindowRgn(border.m_hWnd, region), ERROR);
        EXPECT_TRUE(::PtInRegion(region, 0, 0)) << "the frame";
        EXPECT_TRUE(::PtInRegion(region, 219, 80));
        EXPECT_FALSE(::PtInRegion(region, 100, 75)) << "hollow inside";
        ::DeleteObject(region);
        BOOL dragging = TRUE;
        ::SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &dragging, 0);
        EXPECT_FALSE(dragging);
        border.DestroyWindow();
    }
    BOOL dragging = FALSE;
    ::SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &dragging, 0);
    EXPECT_TRUE(dragging);
    surrounded.DestroyWindow();
}

}  // namespace
