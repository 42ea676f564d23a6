// A frame dialog skin made of solid-colour pieces, so every piece of the composed frame can be
// found by its colour, and a dialog class that records what reaches its default handling.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/controls/ControlSkinning.h"
#include "gui/skin/SkinDialog.h"
#include "gui/skin/SkinGlobals.h"
#include "gui/skin/SkinSkinning.h"
#include "gui/skin/tests/skin_fixture.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace skintest {

// Colours of the frame pieces (0x00RRGGBB in the pictures).
constexpr std::uint32_t kBody = 0x336699;
constexpr std::uint32_t kHeader[3] = {0xAA0000, 0x00AA00, 0x0000AA};
constexpr std::uint32_t kNaHeader[3] = {0x404040, 0x505050, 0x606060};
constexpr std::uint32_t kBounds[8] = {0x110000, 0x220000, 0x330000, 0x440000, 0x550000, 0x660000, 0x770000, 0x880000};
constexpr std::uint32_t kClose[2] = {0xFFFF00, 0x00FFFF};
constexpr std::uint32_t kIcon = 0xEEEEEE;
constexpr int kHeaderCell = 20, kHeaderHeight = 24, kBoundsCell = 4, kCloseCell = 16, kIconCell = 16;

// The images every frame skin of the tests holds: 1 body, 2 header, 3 close button, 4 system
// icon, 5 bounds, 6 inactive header, 7 a two-colour background (left half 0x804020, right
// half 0x208040, 200 x 120). Ids are double-quoted, as the on-demand index reads them.
inline std::string FrameBitmaps()
{
    std::vector<std::uint32_t> bounds(std::begin(kBounds), std::end(kBounds));
    return "<bitmaps>" + Bitmap("id=\"" + ResId(1) + "\"", PackedDib(40, 40, kBody))
        + Bitmap("id=\"" + ResId(2) + "\" count='3'",
            PackedDibStrip(kHeaderCell, kHeaderHeight, {kHeader[0], kHeader[1], kHeader[2]}))
        + Bitmap("id=\"" + ResId(3) + "\" count='2'", PackedDibStrip(kCloseCell, kCloseCell, {kClose[0], kClose[1]}))
        + Bitmap("id=\"" + ResId(4) + "\"", PackedDib(kIconCell, kIconCell, kIcon))
        + Bitmap("id=\"" + ResId(5) + "\" count='8'", PackedDibStrip(kBoundsCell, kBoundsCell, bounds))
        + Bitmap("id=\"" + ResId(6) + "\" count='3'",
            PackedDibStrip(kHeaderCell, kHeaderHeight, {kNaHeader[0], kNaHeader[1], kNaHeader[2]}))
        + Bitmap("id=\"" + ResId(7) + "\"",
            PackedDibOf(200, 120, [](int x, int) { return x < 100 ? 0x804020u : 0x208040u; }))
        + "</bitmaps>";
}

// WS_POPUP | WS_VISIBLE | WS_SYSMENU
inline const std::string kPopupStyle = std::to_string(0x90080000u);

// Dialog 100: a composed frame 200 x 120 with caption "Scan", a button, a transparent label and
// an edit; `extra` adds keys to the dialog's element and `controls` further controls.
inline std::string FrameDialog(const std::string& extra = "", const std::string& controls = "")
{
    return "<dialogs><d id='" + ResId(100) + "' class='CVSDialog' caption='Scan' style='" + kPopupStyle
        + "' left='0' top='0' width='200' height='120' description='#Main' img_bkg='" + ResId(1) + "' img_header='"
        + ResId(2) + "' img_close_btn='" + ResId(3) + "' img_sys_icon='" + ResId(4) + "' img_bounds='" + ResId(5)
        + "' na_header='" + ResId(6) + "' clr_caption_act='16777215' " + extra
        + "><controls>"
          "<c id='10' class='CVSButton' description='ok' caption='OK' left='20' top='60' width='60' height='20'/>"
          "<c id='11' class='CVSLabel' description='status' transparent='1' left='90' top='90' width='20' height='20'/>"
          "<c id='12' class='CVSEdit' description='path' left='120' top='60' width='60' height='20'/>"
        + controls + "</controls></d></dialogs>";
}

// A skinned dialog of template 100 whose default handling of mouse presses is counted.
class TestDialog : public CVSSkinDialogT<CVSDialog> {
public:
    TestDialog() : CVSSkinDialogT<CVSDialog>(100, nullptr) { }
    int defaultPresses = 0;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_LBUTTONDOWN)
            ++defaultPresses;
        return CVSSkinDialogT<CVSDialog>::DefWindowProc(message, wParam, lParam);
    }
};

// A rectangle as four numbers, so failures print them.
inline std::array<int, 4> Box(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

class SkinDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
        RegisterControlKit();
    }
    void SetUp() override { ResetSkinStore(); }
    void TearDown() override
    {
        UnloadSkin();
        CSkinScheme::Instance().SetOnDemandOption(false);
    }
    HRESULT Load(const std::string& sections) { return LoadSkin(files.Write(Skin(sections)).c_str()); }
    // Loads the frame skin and creates dialog 100 from it.
    void Open(TestDialog& dialog, const std::string& extra = "", const std::string& controls = "")
    {
        ASSERT_EQ(Load(FrameBitmaps() + FrameDialog(extra, controls)), S_OK);
        ASSERT_TRUE(dialog.Create(100, nullptr));
        driver.Pump();
    }
    ui::Image Shot(HWND hwnd)
    {
        ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        driver.Pump();
        ui::Image image;
        EXPECT_TRUE(ui::CaptureWindow(hwnd, &image));
        return image;
    }
    static std::uint32_t Rgb(const ui::Image& image, int x, int y) { return image.At(x, y) & 0xFFFFFF; }

    ui::testing::Driver driver;
    SkinFiles files;
};

}  // namespace skintest
