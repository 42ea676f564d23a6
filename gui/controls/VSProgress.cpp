#include "gui/controls/VSProgress.h"

#include <algorithm>
#include <cstdio>

#include "gui/controls/VSDraw.h"
#include "gui/skin/SkinDraw.h"
#include "platform/ui/controls/controls.h"

IMPLEMENT_DYNAMIC(CVSProgressCtrl, CProgressCtrl)
IMPLEMENT_DYNAMIC(CVSSliderCtrl, CSliderCtrl)

namespace {

// Bitmaps stretched onto rectangles, their magenta left out; a negative width mirrors the
// bitmap left to right. The segments of a bar are one bitmap at one size, so the stretched
// piece is kept for the next rectangle of the same bitmap and size (for one paint).
class StretchedPieces {
public:
    explicit StretchedPieces(HDC dc) : dc_(dc) { }
    StretchedPieces(const StretchedPieces&) = delete;
    StretchedPieces& operator=(const StretchedPieces&) = delete;
    ~StretchedPieces() { Release(); }

    void Draw(int x, int y, int w, int h, HBITMAP bitmap)
    {
        if (!bitmap || w == 0 || h <= 0)
            return;
        const bool mirrored = w < 0;
        const int width = mirrored ? -w : w, left = mirrored ? x + w : x;
        if (bitmap != from_ || width != width_ || h != height_ || mirrored != mirrored_) {
            Release();
            BITMAP bm {};
            if (!::GetObject(bitmap, sizeof bm, &bm))
                return;
            HDC src = ::CreateCompatibleDC(dc_);
            HGDIOBJ old = ::SelectObject(src, bitmap);
            piece_ = ::CreateCompatibleDC(dc_);
            pieceBitmap_ = ::CreateCompatibleBitmap(dc_, width, h);
            oldPiece_ = ::SelectObject(piece_, pieceBitmap_);
            {
                SkinStretchMode mode(piece_, COLORONCOLOR);
                if (mirrored)
                    ::StretchBlt(piece_, width - 1, 0, -width, h, src, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
                else
                    ::StretchBlt(piece_, 0, 0, width, h, src, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
            }
            ::SelectObject(src, old);
            ::DeleteDC(src);
            from_ = bitmap;
            width_ = width;
            height_ = h;
            mirrored_ = mirrored;
        }
        TransparentBltEx(dc_, left, y, width, h, piece_, 0, 0, width, h, RGB(255, 0, 255));
    }

private:
    void Release()
    {
        if (piece_) {
            ::SelectObject(piece_, oldPiece_);
            ::DeleteObject(pieceBitmap_);
            ::DeleteDC(piece_);
        }
        piece_ = nullptr;
        pieceBitmap_ = nullptr;
        from_ = nullptr;
    }

    HDC dc_;
    HDC piece_ = nullptr;
    HBITMAP pieceBitmap_ = nullptr;
    HGDIOBJ oldPiece_ = nullptr;
    HBITMAP from_ = nullptr;
    int width_ = 0, height_ = 0;
    bool mirrored_ = false;
};

}  // namespace

BOOL CVSProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!CProgressCtrl::Create(style, rect, parent, id))
        return FALSE;
    EnableToolTips(TRUE);
    return TRUE;
}

void CVSProgressCtrl::SetImages(CImageList* frame, HBITMAP segment, HBITMAP endCap)
{
    frame_ = frame;
    segment_ = segment;
    endCap_ = endCap;
    Redraw();
}

void CVSProgressCtrl::SetTextStep(UINT step)
{
    int low = 0, high = 100;
    if (m_hWnd)
        GetRange(low, high);
    if (step <= static_cast<UINT>(std::max(0, high)))
        textStep_ = step;
}

std::string CVSProgressCtrl::Text(int pos, UINT step)
{
    const int s = step ? static_cast<int>(step) : 1;
    char text[32];
    std::snprintf(text, sizeof text, "%d%%", pos / s * s);
    return text;
}

ProgressLayout CVSProgressCtrl::Layout(
    int W, int H, int pos, int upper, int margin, int segmentWidth, int segmentHeight, int gap, int visible)
{
    ProgressLayout out;
    const int step = segmentWidth + gap;
    if (step <= 0 || upper <= 0)
        return out;
    out.count = ((W - 2 * margin) / step) * pos / upper;
    if (visible >= 0 && out.count > visible)
        out.first = out.count - visible + 1;
    const int top = H / 2 - segmentHeight / 2, bottom = H / 2 + segmentHeight / 2;
    const int limit = W - margin - gap - 1;
    for (int i = out.first; i < out.count; ++i) {
        const int left = margin + gap + i * step;
        if (left + segmentWidth > limit) {
            out.cut = true;
            break;
        }
        out.segments.push_back(RECT {left, top, left + segmentWidth, bottom});
    }
    if (pos != 0) {
        out.head = true;
        out.headIndex = out.cut ? out.count - 1 : out.count;
        int left = margin + gap + out.headIndex * step;
        int right = std::min(left + segmentWidth, limit);
        if (gap == 0)
            left = right - segmentWidth;
        left = std::max(left, margin);
        out.headRect = RECT {left, top, right, bottom};
    }
    return out;
}

CVSProgressCtrl::~CVSProgressCtrl()
{
    if (frameCache_)
        ::DeleteObject(frameCache_);
}

void CVSProgressCtrl::DrawFrame(HDC dc, int W, int H)
{
    // The frame image is drawn once per list and size onto a magenta field and then copied with
    // magenta left out: the same picture as drawing it transparently each time.
    HDC cache = ::CreateCompatibleDC(dc);
    if (!frameCache_ || cacheList_ != frame_ || cacheSize_.cx != W || cacheSize_.cy != H) {
        if (frameCache_)
            ::DeleteObject(frameCache_);
        frameCache_ = ::CreateCompatibleBitmap(dc, std::max(1, W), std::max(1, H));
        cacheList_ = frame_;
        cacheSize_ = SIZE {W, H};
        HGDIOBJ old = ::SelectObject(cache, frameCache_);
        FillSolidRectDC(cache, RECT {0, 0, W, H}, RGB(255, 0, 255));
        DrawImageListIconTransparent(frame_, 0, CDC::FromHandle(cache), RECT {0, 0, W, H});
        ::SelectObject(cache, old);
    }
    HGDIOBJ old = ::SelectObject(cache, frameCache_);
    TransparentBltEx(dc, 0, 0, W, H, cache, 0, 0, W, H, RGB(255, 0, 255));
    ::SelectObject(cache, old);
    ::DeleteDC(cache);
}

void CVSProgressCtrl::Paint(HDC target)
{
    if (firstPaint_) {
        firstPaint_ = false;
        ::SetWindowLongPtr(m_hWnd, GWL_EXSTYLE, ::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE) & ~WS_EX_STATICEDGE);
    }
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int W = client.right, H = client.bottom;
    HWND parent = ::GetParent(m_hWnd);
    RECT R = client;
    if (parent)
        ::MapWindowPoints(m_hWnd, parent, reinterpret_cast<POINT*>(&R), 2);
    HDC dc = target;
    HDC mem = nullptr;
    HBITMAP memBitmap = nullptr;
    HGDIOBJ memOld = nullptr;
    if (parent && ::SendMessage(parent, WM_VS_ISSKINNED, 0, 0) == 1) {
        mem = ::CreateCompatibleDC(target);
        memBitmap = ::CreateCompatibleBitmap(target, std::max(1, W), std::max(1, H));
        memOld = ::SelectObject(mem, memBitmap);
        ::SendMessage(parent, WM_VS_DRAWPARENTBKG, reinterpret_cast<WPARAM>(mem), reinterpret_cast<LPARAM>(&R));
        dc = mem;
    } else if (parent) {
        ::RedrawWindow(parent, &R, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_NOCHILDREN | RDW_UPDATENOW);
    }
    DrawFrame(dc, W, H);

    int low = 0, upper = 100;
    GetRange(low, upper);
    const int pos = GetPos();
    const int width = bar_[0], height = bar_[1], gap = bar_[2], step = width + gap;
    const ProgressLayout layout = Layout(W, H, pos, upper, margin_, width, height, gap, visible_);
    StretchedPieces pieces(dc);
    for (std::size_t n = 0; n < layout.segments.size(); ++n) {
        const RECT& s = layout.segments[n];
        if (!segment_)
            FillSolidRectDC(dc, s, barColor_);
        else
            pieces.Draw(
                s.left, s.top, s.right - s.left, s.bottom - s.top, n == 0 && endCap_ ? endCap_ : segment_);
    }
    if (layout.head) {
        const RECT& h = layout.headRect;
        if (!segment_) {
            FillSolidRectDC(dc, h, barColor_);
        } else if (!endCap_) {
            pieces.Draw(h.left, h.top, h.right - h.left, h.bottom - h.top, segment_);
        } else if (layout.count == 0) {
            const int half = (h.right - h.left) / 2;
            pieces.Draw(h.left, h.top, half, h.bottom - h.top, endCap_);
            pieces.Draw(h.right, h.top, -(h.right - h.left - half), h.bottom - h.top, endCap_);
        } else {
            pieces.Draw(h.right, h.top, (h.left - 1) - h.right, h.bottom - h.top, endCap_);
        }
    }
    if (showText_) {
        const std::string text = Text(pos, textStep_);
        SIZE size {};
        ::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
        RECT r {0, 0, W, H};
        UINT format = DT_SINGLELINE | DT_VCENTER;
        switch (textAlign_) {
        case 1: {
            r.left = step * layout.first + gap;
            r.right = step * layout.count + gap;
            if (r.right - r.left < size.cx) {
                const int grow = size.cx - (r.right - r.left);
                r.left -= grow / 2;
                r.right += grow - grow / 2;
            }
            format |= DT_CENTER;
            break;
        }
        case 2:
            r.left = step * (layout.count + 1) + gap;
            if (W - r.left < size.cx)
                r.left = W - size.cx;
            format |= DT_LEFT;
            break;
        case 3:
            r.left = 0;
            r.right = std::max<LONG>(step * (layout.count + 1) + gap, size.cx);
            format |= DT_RIGHT;
            break;
        default:
            format |= DT_CENTER;
            break;
        }
        textRect_ = r;
        ::SetBkMode(dc, TRANSPARENT);
        ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    }
    if (mem) {
        ::BitBlt(target, 0, 0, W, H, mem, 0, 0, SRCCOPY);
        ::SelectObject(mem, memOld);
        ::DeleteObject(memBitmap);
        ::DeleteDC(mem);
    }
}

LRESULT CVSProgressCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        if (frame_)
            Paint(dc);
        ::EndPaint(m_hWnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        if (frame_)
            Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    default:
        return CVSSkinned<CProgressCtrl>::WindowProc(message, wParam, lParam);
    }
}

void CVSSliderCtrl::Paint()
{
    PAINTSTRUCT ps;
    ::BeginPaint(m_hWnd, &ps);
    HDC window = ::GetWindowDC(m_hWnd);
    RECT thumb {};
    ::SendMessage(m_hWnd, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    HWND parent = ::GetParent(m_hWnd);
    RECT w;
    ::GetWindowRect(m_hWnd, &w);
    if (parent)
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&w), 2);
    const RECT bk {adjust_[0], adjust_[1], adjust_[0] + adjust_[2], adjust_[1] + adjust_[3]};
    if (background_ && bk.right > bk.left && bk.bottom > bk.top) {
        HDC src = ::CreateCompatibleDC(window);
        HGDIOBJ old = ::SelectObject(src, background_);
        if (parent) {
            HDC pdc = ::GetDC(parent);
            ::BitBlt(pdc, bk.left, bk.top, bk.right - bk.left, bk.bottom - bk.top, src, 0, 0, SRCCOPY);
            ::ReleaseDC(parent, pdc);
        }
        ::BitBlt(window, 0, 0, w.right - w.left, w.bottom - w.top, src, w.left - bk.left, w.top - bk.top, SRCCOPY);
        ::SelectObject(src, old);
        ::DeleteDC(src);
    } else if (!DrawParentBackground(window)) {
        // No background piece: the dialog's own background, so nothing undrawn shows.
        RECT all {0, 0, w.right - w.left, w.bottom - w.top};
        ::FillRect(window, &all, ::GetSysColorBrush(COLOR_BTNFACE));
    }
    if (images_)
        DrawImageListIconTransparent(images_, 0, CDC::FromHandle(window), thumb);
    ::ReleaseDC(m_hWnd, window);
    ::EndPaint(m_hWnd, &ps);
    ::ValidateRect(m_hWnd, nullptr);
}

LRESULT CVSSliderCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        Paint();
        return 0;
    default:
        return CVSSkinned<CSliderCtrl>::WindowProc(message, wParam, lParam);
    }
}

void ProgressCtrlSetPos(CVSProgressCtrl* progress, int pos)
{
    if (progress && progress->m_hWnd)
        progress->SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos));
}

void ProgressCtrlSetRange(CVSProgressCtrl* progress, int low, int high)
{
    if (progress && progress->m_hWnd)
        progress->SendMessage(PBM_SETRANGE, 0, MAKELPARAM(low, high));
}
