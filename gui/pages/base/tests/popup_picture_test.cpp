// The popup base drawn from the sample skin and compared with committed reference pictures,
// active and inactive. KORVELAV_UPDATE_REFERENCE=1 writes the pictures anew instead.
#include "gui/skin/tests/skin_dialog_fixture.h"

#include <cstdlib>
#include <cstring>

#include "gui/controls/VSButton.h"
#include "gui/pages/base/ShutdownReturnTimerDlg.h"

namespace {

using namespace skintest;

// Every pixel may be off by this much per channel, and this share of the pixels by any amount.
constexpr int kChannelTolerance = 16;
constexpr double kOutlierShare = 0.005;

class PopupPicture : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        CVSCommonPopupDlgResizingTest::InitPopupSkin(1705, 1703, 3056, 3055, 1711, 1603, 1602, 2949, 2516, 1707, 12,
            9, 7, 0);
    }
    void Compare(const ui::Image& shot, const std::string& name)
    {
        const std::string reference = std::string(KORVELAV_PAGES_TEST_DIR) + "/reference/" + name + ".png";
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
