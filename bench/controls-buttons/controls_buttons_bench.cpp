// The kit's push buttons and progress bar against the layer's raw drawing of the same pictures,
// each as the best average of a few rounds, with the ratio (goals: buttons 2x, progress 1.5x):
// - repainting a row of 10 skinned captioned 96 x 26 buttons over a skinned dialog beside the
//   same rectangles drawn straight: the dialog's background, the face in three pieces keyed on
//   magenta and the caption;
// - a skinned 240 x 16 progress bar stepped through 100 positions beside the same frame and
//   segment copies done with BitBlt.
//   controls_buttons_bench [ROUNDS] [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/VSButton.h"
#include "gui/controls/VSDraw.h"
#include "gui/controls/VSProgress.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times whole rounds and divides by the number of calls, so the cost of reading the clock is
// spread over the repeats. Keeping the smallest average drops rounds slowed by other work on the
// machine. Both counts must be at least 1.
double Best(int rounds, int repeats, const std::function<void()>& work)
{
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

// A ratio above 1 means that the kit is slower than the plain drawing. The goal stands beside it
// for the reader and does not affect the exit code.
void Report(const char* what, double kit, double plain, double goal)
{
    std::printf("%-44s %10.1f us  plain %10.1f us  ratio %5.2fx  (goal %.1fx)\n", what, kit, plain, kit / plain, goal);
}

// Both the host's answers to its children and the hand-drawn pictures start from this colour, so
// the two sides paint the same background.
constexpr COLORREF kBack = RGB(240, 244, 250);

// A skinned dialog stand-in that paints a flat background for its children.
class Host : public CWnd {
protected:
    // The reply of 1 to the two WM_USER messages and to the erase message ends their handling
    // here; everything else goes to CWnd.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_USER + 9:
            return 1;
        case WM_USER + 10: {
            // Works on a copy, so the caller's rectangle stays as it was. The size is kept and the
            // corner moves to the origin: 106, 20, 202, 46 becomes 0, 0, 96, 26, which suits a DC
            // that holds only the child's area.
            RECT r = *reinterpret_cast<RECT*>(lParam);
            ::OffsetRect(&r, -r.left, -r.top);
            FillSolidRectDC(reinterpret_cast<HDC>(wParam), r, kBack);
            return 1;
        }
        case WM_ERASEBKGND: {
            RECT r;
            ::GetClientRect(m_hWnd, &r);
            FillSolidRectDC(reinterpret_cast<HDC>(wParam), r, kBack);
            return 1;
        }
        default:
            return CWnd::WindowProc(message, wParam, lParam);
        }
    }
};

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND Frame()
{
    // Both benchmarks open a frame, but the class is registered only on the first call in the
    // process.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEX wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "ButtonsBenchFrame";
        ::RegisterClassEx(&wc);
        registered = true;
    }
    return ::CreateWindowEx(0, "ButtonsBenchFrame", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1000, 200,
        nullptr, nullptr, nullptr, nullptr);
}

// A strip of `count` cells of w x h: a magenta border column and a coloured body.
void Strip(CImageList& list, int w, int h, int count)
{
    list.Create(w, h, ILC_COLOR32, count, 0);
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP strip = ::CreateCompatibleBitmap(screen, w * count, h);
    HGDIOBJ old = ::SelectObject(dc, strip);
    for (int i = 0; i < count; ++i) {
        // The whole cell is filled with magenta first and the body then covers all but one pixel
        // on each side, so a 96 x 26 cell keeps a 94 x 24 body. Red rises by 30 per cell, from 40
        // to 160 over five cells.
        FillSolidRectDC(dc, RECT {i * w, 0, (i + 1) * w, h}, RGB(255, 0, 255));
        FillSolidRectDC(dc, RECT {i * w + 1, 1, (i + 1) * w - 1, h - 1}, RGB(40 + 30 * i, 90, 180));
    }
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    // The strip was deselected above, so it can be handed over. The CBitmap then owns it and
    // deletes it when this function returns.
    CBitmap bitmap;
    bitmap.Attach(strip);
    list.Add(&bitmap, nullptr);
}

void ButtonsBench(int rounds, int repeats, ui::testing::Driver& driver)
{
    HWND frame = Frame();
    Host host;
    // The frame has to be subclassed before the buttons are created, since it is the host that
    // answers their background messages.
    host.SubclassWindow(frame);
    CImageList faces;
    Strip(faces, 96, 26, 5);
    // Held by pointer, so the vector can grow without moving a button whose window is already tied
    // to its object.
    std::vector<std::unique_ptr<CVSButton>> buttons;
    for (int i = 0; i < 10; ++i) {
        auto b = std::make_unique<CVSButton>();
        b->SetImage(&faces, 0, true);
        // The same 4-pixel edges cut the face into pieces of 4, 88 and 4 pixels in the hand-drawn
        // version below; change both together.
        b->SetEdges(4, 4);
        // A step of 98 leaves 2 pixels between buttons, and the tenth ends at 986, inside the
        // 1,000-pixel frame.
        b->Create(("Button " + std::to_string(i)).c_str(), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
            RECT {8 + 98 * i, 20, 104 + 98 * i, 46}, &host, static_cast<UINT>(100 + i));
        b->ShowText(true, false);
        buttons.push_back(std::move(b));
    }
    driver.Pump();
    const double kit = Best(rounds, repeats, [&] {
        for (auto& b : buttons)
            ::RedrawWindow(b->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    });
    // The same pictures drawn straight onto the dialog's DC.
    HFONT font = buttons[0]->ButtonFont();
    // One call draws all ten buttons, as one call of the kit's side does, so both times are for
    // the whole row. The bitmaps and DCs are created and released for each button inside the timed
    // work.
    const double plain = Best(rounds, repeats, [&] {
        HDC target = ::GetDC(frame);
        for (int i = 0; i < 10; ++i) {
            const RECT r {8 + 98 * i, 20, 104 + 98 * i, 46};
            HDC mem = ::CreateCompatibleDC(target);
            HBITMAP bitmap = ::CreateCompatibleBitmap(target, 96, 26);
            HGDIOBJ old = ::SelectObject(mem, bitmap);
            FillSolidRectDC(mem, RECT {0, 0, 96, 26}, kBack);
            // The face is put together in a bitmap of its own, so its magenta is still there when
            // the keyed copy lays it over the background in mem.
            HDC face = ::CreateCompatibleDC(target);
            HBITMAP faceBitmap = ::CreateCompatibleBitmap(target, 96, 26);
            HGDIOBJ oldFace = ::SelectObject(face, faceBitmap);
            DrawImagePart(&faces, 0, face, 0, 0, 4, 26, 0, 0);
            DrawImagePartStretched(&faces, 0, face, RECT {4, 0, 92, 26}, RECT {4, 0, 92, 26});
            DrawImagePart(&faces, 0, face, 92, 0, 4, 26, 92, 0);
            TransparentBltEx(mem, 0, 0, 96, 26, face, 0, 0, 96, 26, RGB(255, 0, 255));
            // The font comes from the first button, so the buttons have to stay alive until the
            // plain rounds are over.
            HGDIOBJ oldFont = ::SelectObject(mem, font);
            ::SetBkMode(mem, TRANSPARENT);
            RECT t {4, 0, 92, 26};
            const std::string text = "Button " + std::to_string(i);
            ::DrawText(mem, text.c_str(), static_cast<int>(text.size()), &t, CVSButton::kDefaultTextFormat);
            ::SelectObject(mem, oldFont);
            TransparentBltEx(target, r.left, r.top, 96, 26, mem, 0, 0, 96, 26, RGB(255, 0, 255));
            ::SelectObject(face, oldFace);
            ::DeleteObject(faceBitmap);
            ::DeleteDC(face);
            ::SelectObject(mem, old);
            ::DeleteObject(bitmap);
            ::DeleteDC(mem);
        }
        ::ReleaseDC(frame, target);
    });
    Report("row of 10 skinned captioned buttons", kit, plain, 2.0);
    // The buttons go first, while their parent window and the host object that serves it still
    // exist.
    for (auto& b : buttons)
        b->DestroyWindow();
    host.UnsubclassWindow();
    ::DestroyWindow(frame);
    driver.Pump();
}

void ProgressBench(int rounds, int repeats, ui::testing::Driver& driver)
{
    HWND frame = Frame();
    Host host;
    host.SubclassWindow(frame);
    // Declared before the bar, so it is destroyed after it and the address given to SetImages
    // stays valid for the bar's whole life.
    CImageList frameImage;
    Strip(frameImage, 240, 16, 1);
    CVSProgressCtrl bar;
    bar.Create(WS_CHILD | WS_VISIBLE, RECT {10, 10, 250, 26}, &host, 50);
    bar.SetImages(&frameImage, nullptr, nullptr);
    // The same 8, 10 and 2 appear in the Layout call below, and the segment bitmap is 8 x 10. They
    // must change together, or the two sides draw different segments.
    bar.SetSegmentMetrics(8, 10, 2);
    ProgressCtrlSetRange(&bar, 0, 100);
    driver.Pump();
    // One call sweeps positions 0 to 99, so the reported time is for 100 repaints, not for one.
    const double kit = Best(rounds, repeats, [&] {
        for (int pos = 0; pos < 100; ++pos) {
            ProgressCtrlSetPos(&bar, pos);
            ::RedrawWindow(bar.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        }
    });
    // The same frame and segments with BitBlt: the frame image kept in a bitmap, a segment
    // bitmap copied once per segment.
    HDC target = ::GetDC(frame);
    // The two source bitmaps are prepared outside the timed work, so the plain side pays only for
    // the layout and the copies.
    HDC frameDc = ::CreateCompatibleDC(target);
    HBITMAP frameBitmap = ::CreateCompatibleBitmap(target, 240, 16);
    HGDIOBJ oldFrame = ::SelectObject(frameDc, frameBitmap);
    FillSolidRectDC(frameDc, RECT {0, 0, 240, 16}, kBack);
    ImageList_Draw(frameImage.m_hImageList, 0, frameDc, 0, 0, ILD_TRANSPARENT);
    HDC segDc = ::CreateCompatibleDC(target);
    HBITMAP segBitmap = ::CreateCompatibleBitmap(target, 8, 10);
    HGDIOBJ oldSeg = ::SelectObject(segDc, segBitmap);
    FillSolidRectDC(segDc, RECT {0, 0, 8, 10}, RGB(255, 0, 0));
    const double plain = Best(rounds, repeats, [&] {
        for (int pos = 0; pos < 100; ++pos) {
            // Gives rectangles relative to the bar. Each copy adds 10 to both coordinates, because
            // the bar stands at (10, 10) in the frame: a segment at left 2 is drawn at 12.
            const ProgressLayout l = CVSProgressCtrl::Layout(240, 16, pos, 100, 2, 8, 10, 2, -1);
            ::BitBlt(target, 10, 10, 240, 16, frameDc, 0, 0, SRCCOPY);
            for (const RECT& s : l.segments)
                ::BitBlt(target, 10 + s.left, 10 + s.top, 8, 10, segDc, 0, 0, SRCCOPY);
            // The head can be narrower than a segment, so only its own width is copied from the
            // segment bitmap.
            if (l.head)
                ::BitBlt(target, 10 + l.headRect.left, 10 + l.headRect.top, l.headRect.right - l.headRect.left, 10,
                    segDc, 0, 0, SRCCOPY);
        }
    });
    ::SelectObject(segDc, oldSeg);
    ::DeleteObject(segBitmap);
    ::DeleteDC(segDc);
    ::SelectObject(frameDc, oldFrame);
    ::DeleteObject(frameBitmap);
    ::DeleteDC(frameDc);
    ::ReleaseDC(frame, target);
    Report("progress bar through 100 positions", kit, plain, 1.5);
    bar.DestroyWindow();
    host.UnsubclassWindow();
    ::DestroyWindow(frame);
    // Handles the messages left by the destroyed windows before the function returns.
    driver.Pump();
}

}  // namespace

int main(int argc, char** argv)
{
    // Missing arguments take the defaults, and zero, negative or non-numeric ones become 1, which
    // Best needs for its division.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    ui::testing::Driver driver;
    ButtonsBench(rounds, repeats, driver);
    ProgressBench(rounds, repeats, driver);
    return 0;
}
