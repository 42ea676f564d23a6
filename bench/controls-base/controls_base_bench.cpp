// The control kit's base pieces against what they replace, each as the best average of a few
// rounds, with the ratio (goals: colour replacement 1.2x, skinned list box 2x, skinned menu 1.5x):
// - ReplaceColor on an 800 x 600 DIB section beside a plain loop over the same pixels;
// - repainting a 400 x 300 skinned list box with both bars beside the layer's plain list box of
//   the same items;
// - opening and closing a 20-item skinned menu (owner-drawn, the manager installed) beside a plain
//   menu of the same texts.
//   controls_base_bench [ROUNDS] [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui/controls/SkinMenuMgr.h"
#include "gui/controls/VSControls.h"
#include "gui/controls/VSDraw.h"
#include "gui/controls/VSPopupMenu.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// The best average time of `repeats` calls, in microseconds, over `rounds` rounds.
double Best(int rounds, int repeats, const std::function<void()>& work)
{
    // Any real time is smaller, so the first round replaces this, as long as rounds is at least 1.
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            work();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats;
        best = std::min(best, us);
    }
    return best;
}

// The ratio is kit over plain, so 300 us beside 200 us prints 1.50x and lower is better. The goal
// is only printed; nothing compares it with the ratio.
void Report(const char* what, double kit, double plain, double goal)
{
    std::printf("%-44s %10.1f us  plain %10.1f us  ratio %5.2fx  (goal %.1fx)\n", what, kit, plain, kit / plain, goal);
}

// Owns its handles, so a copy would release them twice. The destructor selects the old bitmap back
// first, because a bitmap should not be deleted while a DC still holds it.
struct Dib {
    Dib(int w, int h)
    {
        dc = ::CreateCompatibleDC(nullptr);
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        // A negative height stores the rows from the top down. Rows of 32-bit pixels have no
        // padding, so pixel (x, y) is bits[y * w + x] and one loop can cover them all.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<DWORD*>(p);
        old = ::SelectObject(dc, bitmap);
    }
    ~Dib()
    {
        ::SelectObject(dc, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    DWORD* bits = nullptr;
};

void ReplaceColorBench(int rounds, int repeats)
{
    constexpr int w = 800, h = 600;
    Dib dib(w, h);
    // The other pixels differ only in the low byte, 0x30 to 0x90, so they never equal magenta or
    // green and both sides have to pass over them.
    for (int i = 0; i < w * h; ++i)
        dib.bits[i] = (i % 7 == 0) ? 0x00FF00FF : 0x00102030u + static_cast<DWORD>(i % 97);
    // Each call turns magenta into green and the next turns it back, so every round does work.
    bool flip = false;
    const double kit = Best(rounds, repeats, [&] {
        flip = !flip;
        ReplaceColor(dib.dc, RECT {0, 0, w, h}, flip ? RGB(255, 0, 255) : RGB(0, 255, 0),
            flip ? RGB(0, 255, 0) : RGB(255, 0, 255));
    });
    // Sharing flip lets this go on from the colour the kit left. After 15 kit calls the pixels are
    // green and flip is true, so the first call here makes it false and looks for green.
    const double plain = Best(rounds, repeats, [&] {
        flip = !flip;
        // Magenta and green read the same with red and blue swapped, so these DIB values match the
        // COLORREFs above without conversion.
        const DWORD from = flip ? 0xFF00FF : 0x00FF00, to = flip ? 0x00FF00 : 0xFF00FF;
        DWORD* p = dib.bits;
        for (int i = 0; i < w * h; ++i)
            if ((p[i] & 0xFFFFFF) == from)
                p[i] = (p[i] & 0xFF000000) | to;
    });
    Report("ReplaceColor 800 x 600", kit, plain, 1.2);
}

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND Frame()
{
    WNDCLASSEX wc;
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = "ControlsBenchFrame";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    ::RegisterClassEx(&wc);
    return ::CreateWindowEx(0, "ControlsBenchFrame", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 460, 360,
        nullptr, nullptr, nullptr, nullptr);
}

void SolidList(CImageList& list, int w, int h, COLORREF base)
{
    list.Create(w, h, ILC_COLOR32, 4, 0);
    HDC dc = ::CreateCompatibleDC(nullptr);
    HDC screen = ::GetDC(nullptr);
    // Made from the screen DC, because a new memory DC holds a monochrome bitmap and a bitmap
    // compatible with it would lose the colours.
    HBITMAP strip = ::CreateCompatibleBitmap(screen, w * 4, h);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, strip);
    for (int i = 0; i < 4; ++i)
        FillSolidRectDC(dc, RECT {i * w, 0, (i + 1) * w, h}, base + static_cast<COLORREF>(i * 0x101010));
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    // The CBitmap takes over the strip and deletes it at the end of the scope. The image list cuts
    // the strip into four cells of width w.
    CBitmap bitmap;
    bitmap.Attach(strip);
    list.Add(&bitmap, nullptr);
}

// Both lists take the same place in one frame, one after the other. The first is destroyed before
// the second exists, so each repaint covers the frame and a single list.
void ListBoxBench(int rounds, int repeats, ui::testing::Driver& driver)
{
    HWND frame = Frame();
    CWnd* parent = CWnd::FromHandle(frame);
    const RECT place {20, 20, 420, 320};
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT;
    CImageList up, down, span, thumb, grip;
    SolidList(up, 16, 16, RGB(30, 60, 90));
    SolidList(down, 16, 16, RGB(30, 60, 90));
    SolidList(span, 16, 16, RGB(200, 210, 220));
    SolidList(thumb, 16, 16, RGB(90, 120, 160));
    SolidList(grip, 8, 8, RGB(240, 240, 240));
    // A page of 400 in a range of 1,000 positions gives the horizontal bar something to scroll,
    // and both lists get the same values.
    SCROLLINFO wide;
    wide.fMask = SIF_RANGE | SIF_PAGE;
    wide.nMin = 0;
    wide.nMax = 999;
    wide.nPage = 400;
    auto fill = [](CListBox& list) {
        for (int i = 0; i < 200; ++i)
            list.AddString(("scanned item number " + std::to_string(i)).c_str());
    };
    // RDW_UPDATENOW paints before the call returns, so the work falls inside the timed interval.
    // RDW_FRAME brings in the non-client area, where a standard list box has its scroll bars.
    auto repaint = [&] {
        ::RedrawWindow(
            frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        driver.Pump();
    };

    CVSListBox skinned;
    skinned.Create(nullptr, style, place, parent, 1);
    skinned.SetScrollBarImages(&up, &down, &span, &thumb, &grip);
    fill(skinned);
    ::SetScrollInfo(skinned.m_hWnd, SB_HORZ, &wide, TRUE);
    driver.Pump();
    const double kit = Best(rounds, repeats, repaint);
    skinned.DestroyWindow();

    CListBox plainList;
    plainList.Create(nullptr, style, place, parent, 2);
    fill(plainList);
    ::SetScrollInfo(plainList.m_hWnd, SB_HORZ, &wide, TRUE);
    driver.Pump();
    const double plain = Best(rounds, repeats, repaint);
    plainList.DestroyWindow();
    ::DestroyWindow(frame);
    Report("repaint 400 x 300 list box, both bars", kit, plain, 2.0);
}

// Ends each menu loop the first time it goes idle.
class Closer : public CSubclassWnd {
public:
    // The owner window gets the menu's idle, measure and draw messages. The last two go to the
    // kit's functions for the popup now open, and the rest to the hooked window's own procedure.
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_ENTERIDLE && wParam == MSGF_MENU) {
            ::EndMenu();
            return 0;
        }
        if (msg == WM_MEASUREITEM) {
            MeasureCurrentPopupItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
            return TRUE;
        }
        if (msg == WM_DRAWITEM) {
            DrawCurrentPopupItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        }
        return CSubclassWnd::WindowProc(hwnd, msg, wParam, lParam);
    }
};

void MenuBench(int rounds, int repeats)
{
    HWND owner = Frame();
    Closer closer;
    // Must come before the first menu opens: TrackPopupMenu runs its own message loop and, with
    // nobody at the keyboard, returns only because the closer ends it.
    closer.HookWindow(owner);
    HMENU plainMenu = ::CreatePopupMenu();
    CVSPopupMenu skinned(nullptr, 0, 0);
    for (UINT i = 0; i < 20; ++i) {
        const std::string text = "Menu command " + std::to_string(i + 1);
        ::AppendMenu(plainMenu, MF_STRING, 100 + i, text.c_str());
        skinned.InsertSkinItem(i, 100 + i, text.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    // Timed before the manager is installed, so the plain menu runs without it.
    const double plain
        = Best(rounds, repeats, [&] { ::TrackPopupMenu(plainMenu, TPM_RETURNCMD, 50, 50, 0, owner, nullptr); });
    GetSkinMenuMgr().Install(0, 0);
    const double kit = Best(rounds, repeats, [&] { skinned.TrackPopup(TPM_RETURNCMD, 50, 50, owner); });
    GetSkinMenuMgr().Uninstall();
    ::DestroyMenu(plainMenu);
    // Unhooked while both the closer and the window still exist, so no later message reaches a
    // destroyed closer.
    closer.HookWindow(nullptr);
    ::DestroyWindow(owner);
    Report("open and close a 20-item menu", kit, plain, 1.5);
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, so the clamp to 1 also keeps Best from dividing
    // by zero repeats.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    ui::testing::Driver driver;
    ReplaceColorBench(rounds, repeats);
    ListBoxBench(rounds, repeats, driver);
    MenuBench(rounds, repeats);
    return 0;
}
