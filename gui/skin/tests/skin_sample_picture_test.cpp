// The sample skin's dialogs drawn and compared with committed reference pictures: the composed
// frame, caption, rounded corners and the children over it, active and inactive.
// KORVELAV_UPDATE_REFERENCE=1 writes the pictures anew instead.
#include "gui/skin/tests/skin_dialog_fixture.h"

#include "gui/controls/VSButton.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using namespace skintest;

// Every pixel may be off by this much per channel (rounding of blended glyph edges), and this
// share of the pixels by any amount.
constexpr int kChannelTolerance = 16;
constexpr double kOutlierShare = 0.005;

class SampleSkinPicture : public SkinDialogTest {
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
        const std::string reference = std::string(KORVELAV_SKIN_TEST_DIR) + "/reference/" + name + ".png";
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
};

TEST_F(SampleSkinPicture, TheFrameDialogsMatchTheirReferencesActiveAndInactive)
{
    for (UINT id : {30001u, 3542u, 9102u}) {
        SCOPED_TRACE(id);
        CVSSkinDialogT<CVSDialog> dialog(id, nullptr);
        ASSERT_TRUE(dialog.Create(id, nullptr));
        dialog.ShowSkinnedWindow(SW_SHOW);
        ::SetFocus(nullptr);
        dialog.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
        Compare(Shot(dialog.m_hWnd), "sample_" + std::to_string(id) + "_active");
        dialog.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
        const ui::Image inactive = Shot(dialog.m_hWnd);
        Compare(inactive, "sample_" + std::to_string(id) + "_inactive");
        // Rounded corners leave the corner pixel out of the window.
        if (id != 30001) {
            EXPECT_EQ(inactive.At(0, 0) >> 24, 0u);
        }
        dialog.DestroyWindow();
    }
}

// The main window as a user sees it with each page in it, active and inactive: one caption,
// legible in both states, and the page's background over the whole page.
TEST_F(SampleSkinPicture, TheMainWindowWithEachPageMatchesItsReferencesActiveAndInactive)
{
    for (UINT page : {31313u, 7183u}) {
        SCOPED_TRACE(page);
        CVSSkinDialogT<CVSDialog> main(30001, nullptr);
        ASSERT_TRUE(main.Create(30001, nullptr));
        main.ShowSkinnedWindow(SW_SHOW);
        CVSSkinDialogT<CVSDialog> child(page, &main);
        ASSERT_TRUE(child.Create(page, &main));
        child.ShowWindow(SW_SHOW);
        ::SetFocus(nullptr);
        main.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
        Compare(Shot(main.m_hWnd), "sample_main_" + std::to_string(page) + "_active");
        main.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
        const ui::Image inactive = Shot(main.m_hWnd);
        Compare(inactive, "sample_main_" + std::to_string(page) + "_inactive");
        // No pixel of the page's own background is left black (an untiled background).
        CRect place;
        child.GetWindowRect(&place);
        main.ScreenToClient(&place);
        std::vector<CRect> controls;
        for (HWND c = ::GetWindow(child.m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
            CRect r;
            ::GetWindowRect(c, &r);
            main.ScreenToClient(&r);
            controls.push_back(r);
        }
        int black = 0;
        for (int y = place.top; y < place.bottom; ++y)
            for (int x = place.left; x < place.right; ++x) {
                const bool onControl = std::any_of(
                    controls.begin(), controls.end(), [&](const CRect& r) { return r.PtInRect(CPoint(x, y)); });
                black += !onControl && (inactive.At(x, y) & 0xFFFFFF) == 0;
            }
        EXPECT_EQ(black, 0);
        child.DestroyWindow();
        main.DestroyWindow();
    }
}

}  // namespace
