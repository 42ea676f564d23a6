// What the kit's window tests share: a plain window class whose messages a CSubclassWnd can
// watch, image lists of solid cells, and a recorder of scroll notifications.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "gui/controls/SubclassWnd.h"
#include "gui/controls/VSDraw.h"
#include "platform/ui/controls/controls.h"

namespace kittest {

inline LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

inline HWND Frame(int x, int y, int w, int h, DWORD style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN)
{
    static const bool registered = [] {
        WNDCLASSEX wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "KitTestFrame";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
        return ::RegisterClassEx(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return ::CreateWindowEx(0, "KitTestFrame", "", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
}

// An image list of `count` cells of w x h, cell i filled with colours[i].
inline void SolidList(CImageList& list, int w, int h, const std::vector<COLORREF>& colours)
{
    const int count = static_cast<int>(colours.size());
    list.Create(w, h, ILC_COLOR32, count, 0);
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP strip = ::CreateCompatibleBitmap(screen, w * count, h);
    HGDIOBJ old = ::SelectObject(dc, strip);
    for (int i = 0; i < count; ++i)
        FillSolidRectDC(dc, RECT {i * w, 0, (i + 1) * w, h}, colours[static_cast<std::size_t>(i)]);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    CBitmap bitmap;
    bitmap.Attach(strip);
    list.Add(&bitmap, nullptr);
}

// Records WM_VSCROLL and WM_HSCROLL (code, position) and the posted 0x400 and 0x709 of a window;
// `answer` may answer a scroll report as a real owner would.
class ScrollRecorder : public CSubclassWnd {
public:
    struct Report {
        UINT message;
        UINT code;
        int pos;
        bool operator==(const Report& o) const { return message == o.message && code == o.code && pos == o.pos; }
    };
    std::vector<Report> reports;
    int showing = 0, dragEnds = 0;
    std::function<void(UINT message, UINT code, int pos)> answer;
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_VSCROLL || msg == WM_HSCROLL) {
            reports.push_back({msg, LOWORD(wParam), static_cast<short>(HIWORD(wParam))});
            if (answer)
                answer(msg, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
            return 0;
        }
        if (msg == WM_USER + 777)
            ++showing;
        if (msg == WM_USER)
            ++dragEnds;
        return CSubclassWnd::WindowProc(hwnd, msg, wParam, lParam);
    }
};

inline std::ostream& operator<<(std::ostream& o, const ScrollRecorder::Report& r)
{
    return o << (r.message == WM_VSCROLL ? "V" : "H") << "(" << r.code << "," << r.pos << ")";
}

inline std::array<int, 4> Box(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace kittest
