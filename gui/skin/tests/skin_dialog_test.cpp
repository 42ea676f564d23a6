// The skinned dialog base driven through the windowing layer: the window tree a skin builds,
// the composed frame's pixels, regions, layered looks, hit testing, the system menu, tab clicks
// and the background given back while hidden.
#include "gui/skin/tests/skin_dialog_fixture.h"

#include <cstdlib>
#include <cstring>

#include "gui/controls/VSCheckBox.h"
#include "gui/controls/VSControls.h"
#include "platform/ui/chars.h"
#include "platform/ui/menu.h"

namespace {

using namespace skintest;

TEST_F(SkinDialogTest, TheSkinBuildsTheWindowTreeAndControlMap)
{
    TestDialog dialog;
    // These two follow the fixture's own controls in the element list. Id 10 is therefore already
    // taken by the OK button when the label asks for it, and NoSuchClass has no registered
    // creator.
    Open(dialog, "",
        "<c id='10' class='CVSLabel' description='again' caption='second' left='0' top='0' width='10' height='10'/>"
        "<c id='14' class='NoSuchClass' left='0' top='0'/>");
    ASSERT_NE(dialog.m_hWnd, nullptr);

    // Element 0 placed the dialog; the frame took the header's height as caption height.
    CRect window;
    dialog.GetWindowRect(&window);
    EXPECT_EQ(window.Width(), 200);
    EXPECT_EQ(window.Height(), 120);
    EXPECT_EQ(dialog.CaptionHeight(), kHeaderHeight);

    // Each row pairs the skin's class with the system window class beneath it. The path is the
    // dialog's own path, a dot and the control's description.
    struct {
        int id;
        const char* kind;
        const char* windowClass;
        const char* path;
    } const rows[] = {
        {10, "CVSButton", "Button", "Main.ok"},
        {11, "CVSLabel", "Static", "Main.status"},
        {12, "CVSEdit", "Edit", "Main.path"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        CWnd* control = dialog.GetSkinControl(row.id);
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(control->GetRuntimeClass()->m_lpszClassName, row.kind);
        char cls[32] = {};
        ::GetClassName(control->m_hWnd, cls, sizeof cls);
        EXPECT_STREQ(cls, row.windowClass);
        EXPECT_EQ(::GetParent(control->m_hWnd), dialog.m_hWnd);
        EXPECT_EQ(GetSkinPath(control->m_hWnd), row.path);
    }
    EXPECT_EQ(GetSkinPath(dialog.m_hWnd), "Main") << "a leading '#' starts the path";
    EXPECT_EQ(dialog.ControlCount(), 3u) << "the duplicate id and the unknown class are not in the map";
    // The getter checks the object's class as well as the id: 12 is an edit and is returned, 10 is
    // a button and gives null, and 99 is not in the map at all.
    EXPECT_NE(GetSkinControlAs<CVSEdit>(dialog, 12), nullptr);
    EXPECT_EQ(GetSkinControlAs<CVSEdit>(dialog, 10), nullptr) << "typed getters refuse another class";
    EXPECT_EQ(GetSkinControlAs<CVSCheckBox>(dialog, 99), nullptr);

    // The duplicate's window lives on beside the first control of its id.
    HWND duplicate = ::FindWindowEx(dialog.m_hWnd, nullptr, "Static", "second");
    // The lookup goes by window class and text because id 10 is shared with the OK button and
    // would not tell the two windows apart.
    ASSERT_NE(duplicate, nullptr);
    EXPECT_TRUE(::IsWindowVisible(duplicate));
    EXPECT_EQ(GetSkinPath(duplicate), "Main.again");

    // The close button is child 2 with an empty description, sized to one close image.
    HWND close = ::GetDlgItem(dialog.m_hWnd, IDCANCEL);
    // The frame makes this button itself from the close image. It has no element in the controls
    // list and is not among the three controls counted above.
    ASSERT_EQ(close, dialog.CloseButton().m_hWnd);
    EXPECT_EQ(GetSkinPath(close), "Main");
    EXPECT_EQ(::GetWindowLongPtr(close, GWL_STYLE) & WS_TABSTOP, 0);
    CRect closeRect;
    ::GetWindowRect(close, &closeRect);
    dialog.ScreenToClient(&closeRect);
    // With the fixture's sizes this is x from 164 to 180 and y from 4 to 20: one header cell in
    // from the right edge and centred in the 24-pixel header. The rectangle was read in screen
    // coordinates, so it had to be converted before this comparison.
    EXPECT_EQ(Box(closeRect),
        Box(CRect(200 - kHeaderCell - kCloseCell, (kHeaderHeight - kCloseCell) / 2, 200 - kHeaderCell,
            (kHeaderHeight - kCloseCell) / 2 + kCloseCell)));
    EXPECT_NE(ui::testing::Driver::Tree(dialog.m_hWnd).find("Edit"), std::string::npos);

    dialog.DestroyWindow();
    // The duplicate is reachable through its handle but not through the control map, so this shows
    // that the cleanup covers windows the map does not know.
    EXPECT_FALSE(::IsWindow(duplicate)) << "every control window goes with the dialog";
}

TEST_F(SkinDialogTest, TheComposedFrameShowsEveryPieceActiveAndInactive)
{
    TestDialog dialog;
    Open(dialog);
    // The activation state is sent directly, so the expected header does not depend on which
    // window the desktop happens to have activated.
    dialog.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    ui::Image active = Shot(dialog.m_hWnd);
    ASSERT_EQ(active.width, 200);
    // Every point lies well inside one piece. The header's end cells cover x 0 to 19 and 180 to
    // 199, with the middle cell stretched between them. The bounds are 4 pixels thick and begin
    // below the header, so their top edge covers y 24 to 27. The header's middle is read at x =
    // 150 because the icon ends at 36 and the close button starts at 164.
    struct {
        const char* piece;
        int x, y;
        std::uint32_t colour;
    } const pieces[] = {
        {"header left", 5, 1, kHeader[0]},
        {"header middle stretched", 150, 1, kHeader[1]},
        {"header right", 195, 1, kHeader[2]},
        {"bounds top-left corner", 1, kHeaderHeight + 1, kBounds[0]},
        {"bounds top edge", 100, kHeaderHeight + 1, kBounds[1]},
        {"bounds top-right corner", 198, kHeaderHeight + 1, kBounds[2]},
        {"bounds right edge", 198, 70, kBounds[3]},
        {"bounds bottom-right corner", 198, 118, kBounds[4]},
        {"bounds bottom edge", 100, 118, kBounds[5]},
        {"bounds bottom-left corner", 1, 118, kBounds[6]},
        {"bounds left edge", 1, 70, kBounds[7]},
        {"body", 100, 50, kBody},
        {"system icon after the left header piece", kHeaderCell + 2, kHeaderHeight / 2, kIcon},
        {"close button", 200 - kHeaderCell - kCloseCell / 2, kHeaderHeight / 2, kClose[0]},
        {"transparent label shows the body", 100, 100, kBody},
    };
    for (const auto& p : pieces)
        EXPECT_EQ(Rgb(active, p.x, p.y), p.colour) << p.piece;

    // The caption text is white, right of the icon, in the header strip.
    int white = 0;
    // The scan starts where the icon ends, at x = 36, and stops well before the close button.
    // Counting pixels instead of comparing a picture keeps the test independent of glyph shapes,
    // and more than ten rules out a stray dot.
    for (int y = 0; y < kHeaderHeight; ++y)
        for (int x = kHeaderCell + kIconCell; x < 100; ++x)
            white += Rgb(active, x, y) == 0xFFFFFF;
    EXPECT_GT(white, 10) << "caption text drawn";

    // Inactive: the inactive header replaces the header and the frame is composed again.
    dialog.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(dialog.IsActiveSkin());
    // The same points are read as in the active shot. The header colours change and the body does
    // not, so a frame left over from the active state would fail at the first two points.
    ui::Image inactive = Shot(dialog.m_hWnd);
    EXPECT_EQ(Rgb(inactive, 5, 1), kNaHeader[0]);
    EXPECT_EQ(Rgb(inactive, 150, 1), kNaHeader[1]);
    EXPECT_EQ(Rgb(inactive, 100, 50), kBody);
    dialog.DestroyWindow();
}

TEST_F(SkinDialogTest, ChildrenPaintTheDialogBackgroundUnderThemselves)
{
    // A plain background of two halves; a transparent label straddles the border at x = 100.
    TestDialog dialog;
    // This dialog uses the plain bkg key and none of the frame's image keys, so the bitmap lands
    // at the dialog's origin unchanged and its colour border stays at x = 100.
    ASSERT_EQ(Load(FrameBitmaps() + "<dialogs><d id='" + ResId(100) + "' style='" + kPopupStyle
                  + "' width='200' height='120' bkg='" + ResId(7)
                  + "'><controls>"
                    "<c id='11' class='CVSLabel' transparent='1' left='90' top='40' width='20' height='20'/>"
                    "<c id='13' class='CVSLabel' clr_back='255' left='90' top='70' width='20' height='20'/>"
                    "</controls></d></dialogs>"),
        S_OK);
    ASSERT_TRUE(dialog.Create(100, nullptr));
    ui::Image shot = Shot(dialog.m_hWnd);
    EXPECT_EQ(Rgb(shot, 95, 50), 0x804020u) << "left of the border, from the dialog's background";
    // The transparent label covers x 90 to 109. Had it copied the background from the dialog's
    // origin instead of its own place, this point would show the left half's colour as well.
    EXPECT_EQ(Rgb(shot, 105, 50), 0x208040u) << "right of the border: copied from the label's own place";
    EXPECT_EQ(Rgb(shot, 95, 80), 0xFF0000u) << "a label with its own colour (COLORREF 255 is red)";

    // The answer of the dialog itself: the background under the rectangle at the DC's origin.
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP target = ::CreateCompatibleBitmap(screen, 20, 10);
    ::ReleaseDC(nullptr, screen);
    // The previous bitmap is kept so that the target can be deselected before it is deleted.
    HGDIOBJ old = ::SelectObject(memory, target);
    // Dialog column 95 is drawn at column 0 of the memory DC, so the colour border at 100 falls on
    // column 5. Column 2 then shows the left half and column 12 the right half.
    RECT under {95, 0, 115, 10};
    EXPECT_EQ(
        dialog.SendMessage(WM_VS_DRAWPARENTBKG, reinterpret_cast<WPARAM>(memory), reinterpret_cast<LPARAM>(&under)),
        TRUE);
    EXPECT_EQ(::GetPixel(memory, 2, 2), RGB(0x80, 0x40, 0x20));
    EXPECT_EQ(::GetPixel(memory, 12, 2), RGB(0x20, 0x80, 0x40));
    ::SelectObject(memory, old);
    ::DeleteObject(target);
    ::DeleteDC(memory);
    EXPECT_EQ(dialog.SendMessage(WM_VS_ISSKINNED), 1);
    dialog.DestroyWindow();
}

TEST_F(SkinDialogTest, RoundedCornersKeepEachRequestedRadius)
{
    TestDialog dialog;
    Open(dialog);
    // GetWindowRgn copies into a region that the caller must already own, which is why an empty
    // one is created and deleted on every call. A window without a region answers false for each
    // point, so the square corners tested below also prove that a region is set.
    auto inside = [&](int x, int y) {
        HRGN region = ::CreateRectRgn(0, 0, 0, 0);
        const bool in = ::GetWindowRgn(dialog.m_hWnd, region) != ERROR && ::PtInRegion(region, x, y);
        ::DeleteObject(region);
        return in;
    };
    // Element 0 had no round keys: all four corners stay square.
    EXPECT_EQ(dialog.RequestedRadii(), (std::array<int, 4> {-1, -1, -1, -1}));
    // A corner that was never requested is remembered as -1 but applied as radius 0.
    EXPECT_EQ(dialog.CornerRadii(), (std::array<int, 4> {0, 0, 0, 0}));
    EXPECT_TRUE(inside(0, 0));
    EXPECT_TRUE(inside(199, 119));

    dialog.SetEdgesRounds(10, -1, -1, -1);
    // A -1 leaves that corner's earlier request in place, so the first corner keeps its 10 while
    // the second becomes 5.
    dialog.SetEdgesRounds(-1, 5, -1, -1);
    EXPECT_EQ(dialog.CornerRadii(), (std::array<int, 4> {10, 5, 0, 0}));
    // With radius 10 the arc's centre is (10, 10). The point (2, 2) is about 11.3 away and falls
    // outside, while (5, 5) is about 7.1 away and is kept. The top-right corner has radius 5, so
    // (199, 0) is cut and (198, 4) stays. The two lower corners are still square.
    struct {
        int x, y;
        bool in;
    } const points[] = {{0, 0, false}, {2, 2, false}, {5, 5, true}, {10, 0, true}, {199, 0, false}, {198, 4, true},
        {0, 119, true}, {199, 119, true}, {100, 60, true}};
    for (const auto& p : points)
        EXPECT_EQ(inside(p.x, p.y), p.in) << p.x << "," << p.y;

    // Outside the region the captured window is transparent.
    ui::Image shot = Shot(dialog.m_hWnd);
    // The top byte of a captured pixel is its alpha.
    EXPECT_EQ(shot.At(0, 0) >> 24, 0u);
    EXPECT_EQ(shot.At(5, 5) >> 24, 0xFFu);

    // Without a window only the request is kept.
    CVSDialog loose;
    loose.SetEdgesRounds(3, 4, 5, 6);
    EXPECT_EQ(loose.RequestedRadii(), (std::array<int, 4> {3, 4, 5, 6}));
    // There is no window size to apply the radii to, so the effective values stay 0 although the
    // request is stored.
    EXPECT_EQ(loose.CornerRadii(), (std::array<int, 4> {0, 0, 0, 0}));
    dialog.DestroyWindow();
}

TEST_F(SkinDialogTest, AMaskColourShapesTheWindowWithTrimmedRuns)
{
    // A background whose left 10 columns are RGB(0x12, 0x34, 0x56): the COLORREF 0x563412.
    const std::string bitmaps = "<bitmaps>" + Bitmap("id='" + ResId(8) + "'", PackedDibOf(60, 40, [](int x, int) {
        return x < 10 ? 0x123456u : 0x336699u;
    })) + "</bitmaps>";
    auto dialogWith = [&](const std::string& mask) {
        return "<dialogs><d id='" + ResId(100) + "' style='" + kPopupStyle + "' width='60' height='40' bkg='" + ResId(8)
            + "' " + mask + "/></dialogs>";
    };
    // Builds a fresh skin and dialog for each mask and returns one digit per probed column, 1 for
    // inside. The columns sit on both sides of the mask's border and at the right edge, where an
    // error of one pixel would show.
    auto regionOf = [&](const std::string& mask, bool* hasRegion) {
        // Each call loads its own dialog 100 and image 8, so the skin of the previous call is
        // dropped first.
        UnloadSkin();
        EXPECT_EQ(Load(bitmaps + dialogWith(mask)), S_OK);
        TestDialog dialog;
        EXPECT_TRUE(dialog.Create(100, nullptr));
        // The region starts empty. If the window had none, the digits would all be 0, so the
        // "11111" expected without a mask also proves that a region exists.
        HRGN region = ::CreateRectRgn(0, 0, 0, 0);
        *hasRegion = ::GetWindowRgn(dialog.m_hWnd, region) != ERROR;
        std::string inside;
        for (int x : {9, 10, 11, 58, 59})
            inside += ::PtInRegion(region, x, 5) ? '1' : '0';
        ::DeleteObject(region);
        dialog.DestroyWindow();
        return inside;
    };
    bool hasRegion = false;
    // Columns 0 to 9 carry the mask colour. The remaining run loses one pixel at each end, so 9,
    // 10 and 59 are outside while 11 and 58 are inside.
    EXPECT_EQ(regionOf("bkg_mask='" + std::to_string(0x563412) + "'", &hasRegion), "00110")
        << "the run 10..59 keeps 11..58";
    EXPECT_TRUE(hasRegion);
    EXPECT_EQ(regionOf("", &hasRegion), "11111") << "no mask colour: the plain rectangle of the corners";
}

TEST(SkinRegion, TheMaskIsComparedAsAColorref)
{
    // Bottom-up rows of 6 pixels, 0x00RRGGBB in memory order.
    const DWORD k = 0x123456;  // RGB(0x12, 0x34, 0x56), the COLORREF 0x563412
    const DWORD o = 0x000000;
    // Each unmasked run loses its first and last pixel. In the magenta row, columns 0 and 4 are
    // masked: the run 1 to 3 leaves column 2, and the single pixel at 5 leaves nothing. The same
    // colour value in the other byte order masks nothing, so the whole row 0 to 5 keeps 1 to 4.
    struct {
        const char* name;
        std::vector<DWORD> row;
        COLORREF mask;
        std::vector<int> inside;  // x of the pixels in the region (a single-row picture)
    } const cases[] = {
        {"asymmetric colour masked", {k, k, o, o, o, o}, 0x563412, {3, 4}},
        {"the same bytes as blue-first do not mask", {k, k, o, o, o, o}, 0x123456, {1, 2, 3, 4}},
        {"magenta", {0xFF00FF, o, o, o, 0xFF00FF, o}, 0xFF00FF, {2}},
        {"green", {o, o, o, 0x00FF00, o, o}, 0x00FF00, {1}},
        {"runs of two add nothing", {o, o, k, o, o, k}, 0x563412, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HRGN region = CreateRegionFromMask(c.row.data(), 6, 1, c.mask);
        std::vector<int> inside;
        for (int x = 0; x < 6; ++x)
            if (region && ::PtInRegion(region, x, 0))
                inside.push_back(x);
        EXPECT_EQ(inside, c.inside);
        // A picture that leaves no pixels gives a null region and not an empty one, which is why
        // the lookup above and the deletion below both test the handle first.
        EXPECT_EQ(region == nullptr, c.inside.empty());
        if (region)
            ::DeleteObject(region);
    }
    // Stored row 0 is the picture's bottom line.
    const DWORD two[12] = {o, o, o, o, o, o, k, k, k, k, k, k};
    HRGN region = CreateRegionFromMask(two, 6, 2, 0x563412);
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(::PtInRegion(region, 2, 1));
    EXPECT_FALSE(::PtInRegion(region, 2, 0));
    ::DeleteObject(region);
}

TEST_F(SkinDialogTest, LayeredAlphaAndColourKeyReachTheScreen)
{
    TestDialog dialog;
    Open(dialog, "layered_alpha='128'");
    EXPECT_NE(dialog.GetExStyle() & WS_EX_LAYERED, 0u);
    EXPECT_TRUE(dialog.LayeredEntryKnown());
    ::RedrawWindow(dialog.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    driver.Pump();
    // Taken while the dialog is visible. The shot after hiding it supplies the desktop colour
    // behind the same pixel, which the blend below needs.
    const ui::Image withDialog = ui::CaptureScreen();
    dialog.ShowWindow(SW_HIDE);
    const ui::Image desktop = ui::CaptureScreen();
    // Blue, green and red are compared one at a time, because a tolerance of 2 has no meaning on
    // the packed value. At alpha 128 the body contributes 128 parts of 255 and the desktop the
    // other 127.
    for (int shift : {0, 8, 16}) {
        const int body = static_cast<int>((kBody >> shift) & 0xFF);
        const int desk = static_cast<int>((desktop.At(100, 50) >> shift) & 0xFF);
        const int seen = static_cast<int>((withDialog.At(100, 50) >> shift) & 0xFF);
        EXPECT_NEAR(seen, (body * 128 + desk * 127) / 255, 2) << "channel at shift " << shift;
    }
    dialog.ShowWindow(SW_SHOW);
    // A colour key of the body's colour lets the desktop through there.
    dialog.LayeredWindowSetTransparentColor(RGB(0x33, 0x66, 0x99));
    const ui::Image keyed = ui::CaptureScreen();
    EXPECT_EQ(keyed.At(100, 50) & 0xFFFFFF, desktop.At(100, 50) & 0xFFFFFF);
    // The header is back at its full colour, so setting the colour key also ended the
    // half-transparent blend.
    EXPECT_EQ(keyed.At(5, 1) & 0xFFFFFF, kHeader[0]);
    dialog.DestroyWindow();
}

TEST_F(SkinDialogTest, TheCaptionStripMovesTheWindowAndTheIconOpensTheSystemMenu)
{
    TestDialog dialog;
    Open(dialog, "sys_menu_left='0' sys_menu_top='0'");
    // The custom frame made the system-menu rectangle the icon's place.
    EXPECT_EQ(Box(dialog.SysMenuRect()),
        Box(CRect(kHeaderCell, (kHeaderHeight - kIconCell) / 2, kHeaderCell + kIconCell,
            (kHeaderHeight - kIconCell) / 2 + kIconCell)))
        << "set by the custom frame after the skin's rectangle";
    // WM_NCHITTEST carries screen coordinates, so each client point is converted first.
    auto hit = [&](int x, int y) {
        POINT p {x, y};
        dialog.ClientToScreen(&p);
        return dialog.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
    };
    EXPECT_EQ(hit(150, 5), HTCAPTION);
    EXPECT_EQ(hit(kHeaderCell + 3, kHeaderHeight / 2), HTSYSMENU);
    // The strip covers rows 0 to 23, which makes row 24 the first one that belongs to the client
    // area.
    EXPECT_EQ(hit(100, kHeaderHeight), HTCLIENT);
    EXPECT_EQ(hit(100, 100), HTCLIENT);

    // Dragging the caption strip moves the dialog.
    CRect before;
    dialog.GetWindowRect(&before);
    POINT from {150, 5};
    dialog.ClientToScreen(&from);
    // The start point was converted to screen coordinates before the drag, so it stays on the
    // caption strip wherever the dialog was placed.
    driver.Drag(from, POINT {from.x + 30, from.y + 20});
    CRect after;
    dialog.GetWindowRect(&after);
    EXPECT_EQ(after.left - before.left, 30);
    EXPECT_EQ(after.top - before.top, 20);

    // Without a skinned caption the default hit test answers.
    dialog.SetCaptionHeight(-1);
    // The same point was HTCAPTION before. The dialog is a popup without a system caption, so the
    // default handling sees plain client area there.
    EXPECT_EQ(hit(150, 5), HTCLIENT);
    dialog.DestroyWindow();
}

// Counts the system menus opened on a dialog and closes each at once with Escape.
struct MenuWatch {
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
    {
        // The high word of lParam is nonzero when the popup being opened is the window menu, so
        // other menus are not counted.
        if (message == WM_INITMENUPOPUP && HIWORD(lParam)) {
            ++reinterpret_cast<MenuWatch*>(data)->opened;
            // An open menu runs its own message loop. The Escape press is queued before that loop
            // starts waiting, so the menu closes and the test goes on.
            ui::InjectKey(VK_ESCAPE, true);
            ui::InjectKey(VK_ESCAPE, false);
        }
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    int opened = 0;
};

TEST_F(SkinDialogTest, AltSpaceOpensTheSystemMenuOnlyWithACaptionAndPermission)
{
    struct {
        const char* name;
        std::string keys;
        // -2 is used as the marker because both -1 and 0 are caption heights with a meaning of
        // their own.
        int captionHeight;  // -2: as the frame sets it
        int opened;
    } const cases[] = {
        {"skinned caption, menu allowed", "", -2, 1},
        {"system menu not allowed", "sys_menu='0'", -2, 0},
        {"caption height 0", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnloadSkin();
        TestDialog dialog;
        Open(dialog, c.keys);
        if (c.captionHeight != -2)
            dialog.SetCaptionHeight(c.captionHeight);
        // The subclass holds a raw pointer to this object. It is declared after the dialog and
        // destroyed before it, so the subclass has to be removed before the loop body ends.
        MenuWatch watch;
        ::SetWindowSubclass(dialog.m_hWnd, &MenuWatch::Proc, 1, reinterpret_cast<DWORD_PTR>(&watch));
        ::SetFocus(dialog.GetSkinControl(12)->m_hWnd);
        // The focus is on the edit control, so the key combination starts at a child and still has
        // to reach the dialog's system menu handling.
        driver.AltKey(VK_SPACE);
        driver.Pump();
        EXPECT_EQ(watch.opened, c.opened);
        ::RemoveWindowSubclass(dialog.m_hWnd, &MenuWatch::Proc, 1);
        dialog.DestroyWindow();
    }
}

TEST_F(SkinDialogTest, AClickOnADisabledTabControlIsSwallowed)
{
    TestDialog dialog;
    Open(dialog, "", "<c id='20' class='CVSTabCtrl' left='20' top='30' width='160' height='25'/>");
    CWnd* tab = dialog.GetSkinControl(20);
    ASSERT_NE(tab, nullptr);
    for (const char* text : {"One", "Two"}) {
        TCITEM item {};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(text);
        // An index beyond the current count appends the item, so "One" becomes tab 0 and "Two" tab
        // 1.
        tab->SendMessage(TCM_INSERTITEM, 9, reinterpret_cast<LPARAM>(&item));
    }
    RECT second {};
    tab->SendMessage(TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    // The first point is on the second tab. The other is inside the 160 x 25 control but to the
    // right of both tabs, so the empty part of the strip is covered too.
    POINT onSecond {second.left + 3, second.top + 3}, beyond {150, 10};
    ::ClientToScreen(tab->m_hWnd, &onSecond);
    ::ClientToScreen(tab->m_hWnd, &beyond);

    // Windows hands mouse input over a disabled child to its parent. The dialog therefore receives
    // these presses itself and has to recognise that they lie on the tab control.
    tab->EnableWindow(FALSE);
    driver.Click(onSecond);
    driver.Pump();
    EXPECT_EQ(tab->SendMessage(TCM_GETCURSEL), 0) << "a disabled tab control keeps its selection";
    driver.Click(beyond);
    driver.Pump();
    EXPECT_EQ(dialog.defaultPresses, 0) << "both presses were swallowed";

    // A press on the dialog elsewhere goes on to the default handling.
    POINT body {100, 100};
    // This point lies within the transparent label at 90 to 109, yet the press arrives at the
    // dialog. It raises the count from 0 to 1, which also shows that the counter works and that
    // the zero above was not an idle one.
    dialog.ClientToScreen(&body);
    driver.Click(body);
    driver.Pump();
    EXPECT_EQ(dialog.defaultPresses, 1);

    tab->EnableWindow(TRUE);
    driver.Click(onSecond);
    driver.Pump();
    EXPECT_EQ(tab->SendMessage(TCM_GETCURSEL), 1) << "an enabled tab control takes its own clicks";
    dialog.DestroyWindow();
}

TEST_F(SkinDialogTest, AHiddenDialogGivesItsBackgroundBackAndTakesItAgainToPaint)
{
    CSkinScheme& scheme = CSkinScheme::Instance();
    // The option is switched on before the skin is loaded, and the check after loading confirms
    // that the on-demand mode really took effect.
    scheme.SetOnDemandOption(true);
    TestDialog dialog;
    ASSERT_EQ(Load(FrameBitmaps() + "<dialogs><d id='" + ResId(100) + "' style='" + kPopupStyle
                  + "' width='200' height='120' bkg='" + ResId(7)
                  + "'><controls><c id='11' class='CVSLabel' transparent='1' left='90' top='40' width='20' "
                    "height='20'/></controls></d></dialogs>"),
        S_OK);
    ASSERT_TRUE(scheme.OnDemand());
    ASSERT_TRUE(dialog.Create(100, nullptr));
    ASSERT_NE(dialog.Background(), nullptr);
    // The dialog borrows the bitmap and the scheme keeps it, which is what lets the scheme drop it
    // while the dialog is hidden. The dialog keeps the id 7 so that it can ask for the image
    // again.
    EXPECT_FALSE(dialog.OwnsBackground());
    EXPECT_EQ(dialog.BackgroundId(), 7u);

    dialog.ShowSkinnedWindow(SW_HIDE);
    EXPECT_FALSE(dialog.IsWindowVisible());
    EXPECT_TRUE(dialog.BackgroundReleased());
    EXPECT_EQ(dialog.Background(), nullptr);
    // The image's entry survives the unloading and is merely marked, so a later request can still
    // find it by id.
    ASSERT_NE(scheme.FindImage(MAKEINTRESOURCE(7)), nullptr);
    EXPECT_TRUE(scheme.FindImage(MAKEINTRESOURCE(7))->unloaded) << "the scheme let the bitmap go";

    // Shown again, the next paint reads the bitmap again and the label copies it.
    dialog.ShowSkinnedWindow(SW_SHOW);
    // Taking the shot forces a repaint, and it is this paint that fetches the background again.
    ui::Image shot = Shot(dialog.m_hWnd);
    EXPECT_FALSE(dialog.BackgroundReleased());
    EXPECT_NE(dialog.Background(), nullptr);
    EXPECT_EQ(Rgb(shot, 50, 10), 0x804020u);
    // This point belongs to the transparent label, so the right half's colour shows that the child
    // got the reloaded bitmap as well.
    EXPECT_EQ(Rgb(shot, 105, 50), 0x208040u);

    // A release asked by message, and a reload by a child's background request.
    dialog.SendMessage(WM_VS_RELEASESKIN);
    EXPECT_TRUE(dialog.BackgroundReleased());
    // The background can be restored without a paint: this call reloads it directly and reports
    // success.
    EXPECT_TRUE(dialog.EnsureBackground());
    EXPECT_FALSE(dialog.BackgroundReleased());

    // Outside the unloading mode nothing is given back.
    scheme.SetOnDemandOption(false);
    UnloadSkin();
    TestDialog plain;
    ASSERT_EQ(Load(FrameBitmaps() + "<dialogs><d id='" + ResId(100) + "' style='" + kPopupStyle
                  + "' width='200' height='120' bkg='" + ResId(7) + "'/></dialogs>"),
        S_OK);
    ASSERT_TRUE(plain.Create(100, nullptr));
    plain.ShowSkinnedWindow(SW_HIDE);
    EXPECT_FALSE(plain.BackgroundReleased());
    EXPECT_NE(plain.Background(), nullptr);
    plain.DestroyWindow();
    dialog.DestroyWindow();
}

TEST_F(SkinDialogTest, OnlyASmallIconGivesTheWindowBothIconsAndBothGoWithIt)
{
    // The icon file's bytes are written into the skin as hex text. If the file cannot be opened
    // the text stays empty, and the test then fails at the icon checks further down.
    const std::string icons = "<icons><icon id='" + ResId(30) + "' dt:dt='bin.hex'>" + [] {
        std::FILE* f = std::fopen(KORVELAV_TINY_ICON, "rb");
        std::vector<unsigned char> bytes;
        if (f) {
            // An int is needed here, since a char could not tell the byte 0xFF from EOF.
            int c;
            while ((c = std::fgetc(f)) != EOF)
                bytes.push_back(static_cast<unsigned char>(c));
            std::fclose(f);
        }
        return Hex(bytes);
    }() + "</icon></icons>";
    ASSERT_EQ(Load(FrameBitmaps() + icons + "<dialogs><d id='" + ResId(100) + "' style='" + kPopupStyle
                  + "' width='200' height='120' icon_small='" + ResId(30) + "'/></dialogs>"),
        S_OK);
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(100, nullptr));
    // The skin names just icon_small, so the big icon also has to come from that one resource.
    // Different handles show that it was loaded separately and not shared.
    HICON big = reinterpret_cast<HICON>(dialog.SendMessage(WM_GETICON, ICON_BIG));
    HICON small = reinterpret_cast<HICON>(dialog.SendMessage(WM_GETICON, ICON_SMALL));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(big, small) << "each loaded at its own size";
    ICONINFO info {};
    // The handle is shown to be valid while the dialog lives; otherwise the failing calls after
    // DestroyWindow would prove nothing.
    ASSERT_TRUE(::GetIconInfo(big, &info));
    dialog.DestroyWindow();
    EXPECT_FALSE(::GetIconInfo(big, &info)) << "destroyed";
    EXPECT_FALSE(::GetIconInfo(small, &info));
}

}  // namespace

namespace {

TEST(SkinDialogCaption, KeepsAtMost255CharactersAndNeverCutsOne)
{
    std::string cyrillic;
    for (int i = 0; i < 300; ++i)
        cyrillic += "Ж";  // two bytes each
    CVSDialog dialog;
    dialog.SetCaption(cyrillic.c_str(), 0, 0, 0, 0);
    // The limit counts characters and not bytes: 255 of these letters take 510 bytes.
    EXPECT_EQ(ui::chars::Count(dialog.CaptionText()), 255u);
    EXPECT_EQ(std::string(dialog.CaptionText()), cyrillic.substr(0, 510));
    dialog.SetCaptionTextAndFont(true, ("a" + cyrillic).c_str(), "Tahoma", 9, 0, 0, 0);
    // The leading one-byte letter shifts all the others to odd offsets. The result is 1 + 254
    // characters, or 509 bytes, so a cut at a fixed even byte position would split a letter here.
    EXPECT_EQ(ui::chars::Count(dialog.CaptionText()), 255u);
    EXPECT_EQ(std::string(dialog.CaptionText()), "a" + cyrillic.substr(0, 508));
}

}  // namespace
