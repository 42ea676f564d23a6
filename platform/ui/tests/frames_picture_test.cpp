// Frames and edges as the default window procedure paints them, compared with committed
// reference pictures: a captioned window with a thick frame, active and inactive, and controls
// with client edges, among them a combo box made with WS_VSCROLL, which keeps its whole width.
// KORVELAV_UPDATE_REFERENCE=1 writes the pictures anew instead.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/ui/testing/reference_picture.h"
#include "platform/ui/tests/controls_testkit.h"

#ifndef KORVELAV_UI_TEST_DIR
#error "the test needs the folder of its reference pictures"
#endif

namespace {

// Paints windows and controls through the default window procedure, captures the result and
// compares it with stored pictures. The fixture registers two window classes once for the suite.
// Its helpers create top-level windows, force a full repaint before each capture, and destroy in
// teardown whatever a test left open. Two tests match whole pictures and add direct checks on
// colours or sizes, so a mistake held in a reference picture can still be caught. The last one
// measures a dropped list without any picture.
LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

::testing::AssertionResult MatchesReference(const ui::Image& shot, const std::string& name)
{
    // The picture's path is the test folder, a slash, the name and ".png", so callers pass a bare
    // name such as "frames_active".
    return ui::testing::MatchesReference(
        shot, std::string(KORVELAV_UI_TEST_DIR) + "/" + name + ".png", ui::testing::Channels::Colour);
}

class FramePicture : public uitest::ControlTest {
protected:
    static void SetUpTestSuite()
    {
        uitest::ControlTest::SetUpTestSuite();
        WNDCLASSEX wc {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "FramePicture";
        wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
        // The same structure serves for two registrations: the second changes only the name and
        // the background brush, so both classes share the procedure, the icon and every other
        // field.
        RegisterClassEx(&wc);
        wc.lpszClassName = "FrameHost";
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        RegisterClassEx(&wc);
    }
    // The rectangle is in screen coordinates with right and bottom exclusive: {40, 40, 360, 220}
    // makes a window 320 wide and 180 high. The handle is remembered for TearDown.
    HWND Top(const char* title, DWORD style, RECT r, DWORD exStyle = 0, const char* cls = "FramePicture")
    {
        HWND h = CreateWindowEx(exStyle, cls, title, style, r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr,
            nullptr, nullptr, nullptr);
        windows_.push_back(h);
        return h;
    }
    void TearDown() override
    {
        // A test may have destroyed its windows already, as the caption test does in each round,
        // so a handle is checked before it is destroyed.
        for (HWND h : windows_)
            if (IsWindow(h))
                DestroyWindow(h);
    }
    ui::Image Shot(HWND hwnd)
    {
        // RDW_FRAME repaints the non-client area too, RDW_ALLCHILDREN takes in the controls, and
        // RDW_UPDATENOW paints before the call returns. Pumping afterwards handles messages still
        // queued, so the capture comes last.
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        driver_.Pump();
        ui::Image shot;
        EXPECT_TRUE(ui::CaptureWindow(hwnd, &shot));
        return shot;
    }
    std::vector<HWND> windows_;
};

TEST_F(FramePicture, ACaptionedWindowShowsItsFrameActiveAndInactive)
{
    struct Case {
        const char* reference;
        bool active;
    };
    for (const Case& c : {Case {"frames_active", true}, Case {"frames_inactive", false}}) {
        HWND top = Top("Scan settings", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT {40, 40, 360, 220});
        // The second window lies well away from the first, so it can take the activation without
        // covering any pixel that is captured.
        HWND other = Top("Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT {600, 600, 700, 700});
        SetActiveWindow(c.active ? top : other);
        driver_.Pump();
        const ui::Image shot = Shot(top);
        EXPECT_TRUE(MatchesReference(shot, c.reference));
        // The caption's colour shows the state; no strip of the frame is left black.
        const int captionY = GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
        // COLORREF keeps red in the lowest byte, while the captured pixel has it in the third. The
        // expected value is therefore rebuilt as red, green, blue from the top before the two are
        // compared.
        const COLORREF want = GetSysColor(c.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
        EXPECT_EQ(shot.At(120, captionY) & 0xFFFFFF,
            static_cast<std::uint32_t>((GetRValue(want) << 16) | (GetGValue(want) << 8) | GetBValue(want)))
            << c.reference;
        // The points lie near the middle of the left, right, bottom and top edges of the 320 by
        // 180 window, a few pixels in from the outside: 317 is two short of the last column, 319.
        for (const POINT p : {POINT {3, 100}, POINT {317, 100}, POINT {160, 177}, POINT {160, 3}})
            EXPECT_NE(shot.At(p.x, p.y) & 0xFFFFFF, 0u) << c.reference << " at " << p.x << "," << p.y;
        DestroyWindow(top);
        DestroyWindow(other);
    }
}

TEST_F(FramePicture, ControlsWithClientEdgesAndAComboWithAScrollStyle)
{
    HWND host = Top("", WS_POPUP | WS_VISIBLE, RECT {0, 0, 520, 150}, 0, "FrameHost");
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // Children take their rectangle in the host's client coordinates. Each gets the same stock
    // font, so that text in the picture doesn't depend on a control's own default.
    const auto add = [&](const char* cls, const char* text, DWORD style, RECT r, DWORD ex) {
        HWND h = CreateWindowEx(ex, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
            r.bottom - r.top, host, nullptr, nullptr, nullptr);
        SendMessage(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return h;
    };
    add("Edit", "Sunken edit", ES_AUTOHSCROLL, RECT {10, 10, 170, 32}, WS_EX_CLIENTEDGE);
    add("Edit", "Static edge", ES_AUTOHSCROLL, RECT {10, 42, 170, 62}, WS_EX_STATICEDGE);
    add("Static", "Bordered", WS_BORDER, RECT {10, 72, 170, 92}, 0);
    HWND list = add("ListBox", "", LBS_NOTIFY, RECT {180, 10, 340, 90}, WS_EX_CLIENTEDGE);
    for (const char* s : {"Quarantine", "Reports", "Updates"})
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    HWND tree = add(WC_TREEVIEW, "", TVS_HASLINES, RECT {350, 10, 510, 110}, WS_EX_CLIENTEDGE);
    TVINSERTSTRUCT tvi {};
    tvi.hParent = TVI_ROOT;
    tvi.hInsertAfter = TVI_LAST;
    tvi.item.mask = TVIF_TEXT;
    // Only the text changes between insertions. TVI_LAST appends each item, so the tree keeps the
    // order of this list.
    for (const char* s : {"Files", "Mail", "Web"}) {
        tvi.item.pszText = const_cast<char*>(s);
        SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&tvi));
    }
    // The height of 100 covers the drop-down part as well as the closed field, so it may reach
    // past the host's bottom at 150.
    HWND combo = add("ComboBox", "", CBS_DROPDOWNLIST | WS_VSCROLL, RECT {10, 120, 250, 220}, 0);
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Full width"));
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    RECT client, window;
    GetClientRect(combo, &client);
    GetWindowRect(combo, &window);
    // A client rectangle starts at zero, so its right edge is its width. It must equal the full
    // 240 pixels: a scroll bar on the combo itself would make it narrower.
    EXPECT_EQ(client.right, window.right - window.left) << "the scroll style is the list's";
    EXPECT_TRUE(MatchesReference(Shot(host), "frames_controls"));
}

TEST_F(FramePicture, AnEmptyDropListIsOneItemTall)
{
    HWND host = Top("", WS_POPUP | WS_VISIBLE, RECT {0, 0, 300, 300});
    HWND combo = CreateWindowEx(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, 10, 10, 200,
        200, host, nullptr, nullptr, nullptr);
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
    driver_.Pump();
    // The size field must be filled in before the message is sent. The list's handle is needed
    // next, hence the assertion that stops the test.
    COMBOBOXINFO info {};
    info.cbSize = sizeof info;
    ASSERT_TRUE(SendMessage(combo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info)));
    RECT r;
    GetWindowRect(info.hwndList, &r);
    const int item = static_cast<int>(SendMessage(combo, CB_GETITEMHEIGHT, 0, 0));
    // With no items the list shrinks to a single row plus two pixels, whatever larger height the
    // combo was created with.
    EXPECT_EQ(r.bottom - r.top, item + 2);
    SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
}

}  // namespace
