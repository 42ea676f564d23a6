// DrawState: text, icons, bitmaps and caller-drawn pictures drawn normally, in one colour,
// dithered or with the embossed disabled look.
#include <cstring>
#include <string>

#include "platform/ui/icon_internal.h"
#include "platform/ui/ui.h"

using namespace ui;

namespace {

// Paints `colour` through a monochrome ink mask (black where the picture has ink) at (x, y):
// the pattern where the mask is black, the destination elsewhere.
void InkThrough(HDC dc, int x, int y, int cx, int cy, HDC mask, HBRUSH brush)
{
    constexpr DWORD PSDPxax = 0x00B8074A;
    HGDIOBJ old = SelectObject(dc, brush);
    const COLORREF text = SetTextColor(dc, RGB(0, 0, 0)), back = SetBkColor(dc, RGB(255, 255, 255));
    BitBlt(dc, x, y, cx, cy, mask, 0, 0, PSDPxax);
    SetTextColor(dc, text);
    SetBkColor(dc, back);
    SelectObject(dc, old);
}

}  // namespace

BOOL DrawState(
    HDC dc, HBRUSH brush, DRAWSTATEPROC proc, LPARAM data, WPARAM wData, int x, int y, int cx, int cy, UINT flags)
{
    if (!DcFromHandle(dc))
        return FALSE;
    const UINT type = flags & 0x000F, state = flags & 0x0FF0;
    std::string text;
    if (type == DST_TEXT || type == DST_PREFIXTEXT) {
        const char* s = reinterpret_cast<const char*>(data);
        if (!s)
            return FALSE;
        text.assign(s, wData ? wData : std::strlen(s));
    }
    const UINT textFormat = DT_SINGLELINE | DT_NOCLIP | (type == DST_TEXT ? DT_NOPREFIX : 0);
    // The picture's own size where none is given.
    if (cx == 0 || cy == 0) {
        int w = 0, h = 0;
        if (type == DST_ICON) {
            if (auto icon = FindIcon(reinterpret_cast<HICON>(data))) {
                w = icon->width;
                h = icon->height;
            }
        } else if (type == DST_BITMAP) {
            BITMAP bm;
            if (GetObject(reinterpret_cast<HGDIOBJ>(data), sizeof bm, &bm)) {
                w = bm.bmWidth;
                h = bm.bmHeight;
            }
        } else if (!text.empty()) {
            RECT r {0, 0, 0, 0};
            DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, textFormat | DT_CALCRECT);
            w = r.right;
            h = r.bottom;
        }
        if (cx == 0)
            cx = w;
        if (cy == 0)
            cy = h;
    }
    if (cx <= 0 || cy <= 0)
        return FALSE;
    auto paint = [&](HDC target, int px, int py, bool ink) {
        switch (type) {
        case DST_ICON:
            return DrawIconEx(target, px, py, reinterpret_cast<HICON>(data), cx, cy, 0, nullptr, DI_NORMAL) != FALSE;
        case DST_BITMAP: {
            HDC mem = CreateCompatibleDC(target);
            HGDIOBJ old = SelectObject(mem, reinterpret_cast<HGDIOBJ>(data));
            const BOOL ok = old && BitBlt(target, px, py, cx, cy, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
            return ok != FALSE;
        }
        case DST_COMPLEX:
            return proc && proc(target, data, wData, cx, cy);
        default: {
            RECT r {px, py, px + cx, py + cy};
            const int mode = SetBkMode(target, TRANSPARENT);
            // Into the ink bitmap the text goes black, in the font of the DC asked to draw.
            const COLORREF oldText = ink ? SetTextColor(target, RGB(0, 0, 0)) : 0;
            HGDIOBJ oldFont = ink ? SelectObject(target, GetCurrentObject(dc, OBJ_FONT)) : nullptr;
            DrawText(target, text.c_str(), static_cast<int>(text.size()), &r, textFormat);
            if (ink) {
                SetTextColor(target, oldText);
                SelectObject(target, oldFont);
            }
            SetBkMode(target, mode);
            return true;
        }
        }
    };
    if (state == DSS_NORMAL) {
        if (type == DST_COMPLEX) {  // the callback draws at (0, 0): move the origin to (x, y)
            POINT old;
            OffsetViewportOrgEx(dc, x, y, &old);
            const bool ok = paint(dc, 0, 0, false);
            SetViewportOrgEx(dc, old.x, old.y, nullptr);
            return ok;
        }
        return paint(dc, x, y, false);
    }
    // The picture drawn onto white in a colour bitmap, then its ink (what is not white) as a
    // monochrome mask.
    HDC colourDc = CreateCompatibleDC(dc), maskDc = CreateCompatibleDC(dc);
    HBITMAP colour = CreateBitmap(cx, cy, 1, 32, nullptr), mask = CreateBitmap(cx, cy, 1, 1, nullptr);
    HGDIOBJ oldColour = SelectObject(colourDc, colour), oldMask = SelectObject(maskDc, mask);
    PatBlt(colourDc, 0, 0, cx, cy, WHITENESS);
    paint(colourDc, 0, 0, true);
    SetBkColor(colourDc, RGB(255, 255, 255));
    BitBlt(maskDc, 0, 0, cx, cy, colourDc, 0, 0, SRCCOPY);
    if (state & DSS_UNION) {
        // Every other pixel of the ink left out, so the picture looks half covered.
        for (int yy = 0; yy < cy; ++yy)
            for (int xx = (yy & 1); xx < cx; xx += 2)
                SetPixel(maskDc, xx, yy, RGB(255, 255, 255));
    }
    if (state & DSS_DISABLED) {
        InkThrough(dc, x + 1, y + 1, cx, cy, maskDc, GetSysColorBrush(COLOR_3DHILIGHT));
        InkThrough(dc, x, y, cx, cy, maskDc, GetSysColorBrush(COLOR_3DSHADOW));
    } else if (state & DSS_MONO) {
        InkThrough(dc, x, y, cx, cy, maskDc, brush ? brush : static_cast<HBRUSH>(GetCurrentObject(dc, OBJ_BRUSH)));
    } else {
        // DSS_UNION alone: the picture's own colours through the thinned mask.
        // Where the mask has ink, the picture; elsewhere the destination.
        for (int yy = 0; yy < cy; ++yy)
            for (int xx = 0; xx < cx; ++xx)
                if (GetPixel(maskDc, xx, yy) == 0)
                    SetPixel(dc, x + xx, y + yy, GetPixel(colourDc, xx, yy));
    }
    SelectObject(colourDc, oldColour);
    SelectObject(maskDc, oldMask);
    DeleteObject(colour);
    DeleteObject(mask);
    DeleteDC(colourDc);
    DeleteDC(maskDc);
    return TRUE;
}
