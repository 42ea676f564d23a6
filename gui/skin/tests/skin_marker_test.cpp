// Test mode: a file named like the program with ".vstest" appended makes every skinned dialog
// outline its skinned children. A program of its own, since the marker is per program file.
#include "gui/skin/tests/skin_dialog_fixture.h"

#include <unistd.h>

namespace {

using namespace skintest;

TEST_F(SkinDialogTest, OutlinesAppearOnlyWithTheMarkerAndOnlyAroundSkinnedChildren)
{
    char self[4096] = {};
    const DWORD n = ::GetModuleFileName(nullptr, self, sizeof self);
    ASSERT_GT(n, 0u);
    const std::string marker = std::string(self, n) + ".vstest";
    ::unlink(marker.c_str());

    TestDialog dialog;
    ASSERT_EQ(Load(FrameBitmaps() + "<dialogs><d id='" + ResId(100) + "' style='" + kPopupStyle
                  + "' width='200' height='120' bkg='" + ResId(1)
                  + "'><controls>"
                    "<c id='10' class='CVSLabel' caption='a caption far too long for its label to show whole'"
                    " left='20' top='20' width='60' height='30'/>"
                    "<c id='11' class='CStatic' caption='' left='120' top='20' width='60' height='30'/>"
                    "</controls></d></dialogs>"),
        S_OK);
    ASSERT_TRUE(dialog.Create(100, nullptr));
    // The red pixels on the line one pixel above each child.
    auto redAbove = [&](int left, int right) {
        ui::Image shot = Shot(dialog.m_hWnd);
        int red = 0;
        for (int x = left - 1; x <= right; ++x)
            red += Rgb(shot, x, 19) == 0xFF0000;
        return red;
    };
    CheckTestMarker();
    EXPECT_FALSE(IsSkinTestMode());
    EXPECT_EQ(redAbove(20, 80), 0) << "no marker, no outline";

    {
        std::FILE* f = std::fopen(marker.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    CheckTestMarker();
    EXPECT_TRUE(IsSkinTestMode());
    const int red = redAbove(20, 80);
    EXPECT_GT(red, 20) << "a dotted red frame one pixel outside the clipped label";
    EXPECT_LT(red, 62) << "dotted, not solid";
    ui::Image shot = Shot(dialog.m_hWnd);
    EXPECT_EQ(Rgb(shot, 19, 35) == 0xFF0000 || Rgb(shot, 19, 36) == 0xFF0000, true) << "left side too";
    EXPECT_EQ(redAbove(120, 180), 0) << "a plain static asks for no outline";
    ::unlink(marker.c_str());
    CheckTestMarker();
    EXPECT_FALSE(IsSkinTestMode());
    dialog.DestroyWindow();
}

}  // namespace
