#include "gui/controls/VSStartupImages.h"

#include "gui/skin/SkinDraw.h"
#include "gui/skin/SkinScheme.h"

namespace {

constexpr COLORREF kFaceMask = 0x00FF00;

// The five faces composed into a new 5w x h bitmap.
HBITMAP ComposeFaces(HDC screen, HBITMAP strip, int w, int h)
{
    HDC source = ::CreateCompatibleDC(screen);
    HDC dest = ::CreateCompatibleDC(screen);
    HBITMAP faces = ::CreateCompatibleBitmap(screen, 5 * w, h);
    HGDIOBJ oldSource = ::SelectObject(source, strip);
    HGDIOBJ oldDest = ::SelectObject(dest, faces);
    for (int i = 0; i < 5; ++i) {
        const int x = i * w;
        ::BitBlt(dest, x, 0, 5, h, source, 11 * i, 0, SRCCOPY);
        if (w > 10)
            ::StretchBlt(dest, x + 5, 0, w - 10, h, source, 11 * i + 5, 0, 1, h, SRCCOPY);
        ::BitBlt(dest, x + w - 5, 0, 5, h, source, 11 * i + 6, 0, SRCCOPY);
    }
    ::SelectObject(source, oldSource);
    ::SelectObject(dest, oldDest);
    ::DeleteDC(source);
    ::DeleteDC(dest);
    return faces;
}

void AddMasked(CImageList* list, int w, int h, HBITMAP bitmap)
{
    list->DeleteImageList();
    list->Create(w, h, ILC_COLORDDB | ILC_MASK, 5, 0);
    if (bitmap)
        ::ImageList_AddMasked(list->m_hImageList, bitmap, kFaceMask);
}

}  // namespace

COLORREF ButtonBackColor()
{
    const COLORREF c = CSkinScheme::Instance().GetColor("BUTTON_BACK");
    return c == 0xFFFFFFFF ? 0 : c;
}

void BuildButtonImages(HBITMAP strip, int w, CImageList* out, CImageList* rounded, int h, COLORREF back)
{
    if (!out || w <= 0 || h <= 0)
        return;
    if (!strip) {
        AddMasked(out, w, h, nullptr);
        if (rounded)
            AddMasked(rounded, w, h, nullptr);
        return;
    }
    HDC screen = ::GetDC(nullptr);
    HBITMAP faces = ComposeFaces(screen, strip, w, h);
    AddMasked(out, w, h, faces);
    if (rounded) {
        HDC dc = ::CreateCompatibleDC(screen);
        HGDIOBJ old = ::SelectObject(dc, faces);
        for (int i = 0; i < 5; ++i) {
            const int l = i * w, r = i * w + w - 1;
            for (const POINT p : {POINT {0, 0}, POINT {0, 1}, POINT {1, 0}, POINT {0, h - 1}}) {
                ::SetPixel(dc, l + p.x, p.y, back);
                ::SetPixel(dc, r - p.x, p.y, back);
            }
        }
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        AddMasked(rounded, w, h, faces);
    }
    ::DeleteObject(faces);
    ::ReleaseDC(nullptr, screen);
}

void BuildButtonImagesWithIcon(HBITMAP strip, HBITMAP icons, int w, CImageList* out, int x, int y, int h)
{
    if (!out || w <= 0 || h <= 0)
        return;
    if (!strip) {
        AddMasked(out, w, h, nullptr);
        return;
    }
    HDC screen = ::GetDC(nullptr);
    HBITMAP faces = ComposeFaces(screen, strip, w, h);
    if (icons) {
        const SIZE size = GetBitmapSize(icons);
        const int cell = size.cx / 5;
        HDC dc = ::CreateCompatibleDC(screen);
        HDC iconDc = ::CreateCompatibleDC(screen);
        HGDIOBJ old = ::SelectObject(dc, faces);
        HGDIOBJ oldIcon = ::SelectObject(iconDc, icons);
        for (int i = 0; i < 5 && cell > 0; ++i) {
            const int shift = i == 1 ? 1 : 0;
            ::TransparentBlt(dc, i * w + x + shift, y + shift, cell, size.cy, iconDc, i * cell, 0, cell, size.cy,
                kSkinTransparent);
        }
        ::SelectObject(iconDc, oldIcon);
        ::SelectObject(dc, old);
        ::DeleteDC(iconDc);
        ::DeleteDC(dc);
    }
    AddMasked(out, w, h, faces);
    ::DeleteObject(faces);
    ::ReleaseDC(nullptr, screen);
}

RECT CalcTextRect(HWND window, const std::string& text)
{
    RECT r {0, 0, 0, 0};
    HDC dc = ::GetDC(window);
    HFONT font = reinterpret_cast<HFONT>(::SendMessage(window, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT);
    if (old)
        ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return r;
}
