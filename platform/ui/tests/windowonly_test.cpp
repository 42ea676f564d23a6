// The window-only classes: each is created, shown, keeps its text and font and paints the
// parent's background brush (or its own colour) and its text.
#include <gtest/gtest.h>

#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;

class WindowOnly : public uitest::ControlTest { };

TEST_F(WindowOnly, EachClassKeepsTextAndFontAndPaintsItsBackground)
{
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    for (const char* cls : {WC_COMBOBOXEX, WC_LINK, ANIMATE_CLASS, STATUSCLASSNAME, TOOLBARCLASSNAME, REBARCLASSNAME}) {
        SCOPED_TRACE(cls);
        Host host;
        HWND w = host.Add(cls, "Hello", 0, 10, 10, 120, 24, 9);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(IsWindowVisible(w));
        EXPECT_EQ(uitest::TextOf(w), "Hello");
        SetWindowText(w, "World");
        EXPECT_EQ(uitest::TextOf(w), "World");
        HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
        SendMessage(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessage(w, WM_GETFONT, 0, 0)), font);

        // The parent's WM_CTLCOLORSTATIC brush fills the background; the text is drawn on it.
        host.handler = [&](UINT msg, WPARAM, LPARAM, LRESULT* r) {
            if (msg != WM_CTLCOLORSTATIC)
                return false;
            *r = reinterpret_cast<LRESULT>(red);
            return true;
        };
        auto picture = uitest::Print(w);
        EXPECT_EQ(GetPixel(picture->dc, 1, 1), RGB(255, 0, 0));
        int ink = 0;
        for (int x = 0; x < 60; ++x)
            for (int y = 0; y < 24; ++y)
                ink += GetPixel(picture->dc, x, y) != RGB(255, 0, 0);
        EXPECT_GT(ink, 10);
        // Its own colour wins over the parent's brush.
        EXPECT_EQ(SendMessage(w, CCM_SETBKCOLOR, 0, RGB(0, 255, 0)), static_cast<LRESULT>(CLR_DEFAULT));
        picture = uitest::Print(w);
        EXPECT_EQ(GetPixel(picture->dc, 1, 1), RGB(0, 255, 0));
        host.handler = nullptr;
        EXPECT_TRUE(DestroyWindow(w));
    }
    DeleteObject(red);
}

}  // namespace
