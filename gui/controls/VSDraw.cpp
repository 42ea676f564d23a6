#include "gui/controls/VSDraw.h"

#include <cstring>
#include <vector>

namespace {

// A memory DC with a 32-bit bitmap selected, both freed at the end.
class Field {
public:
    Field(HDC like, int cx, int cy)
    {
        dc_ = ::CreateCompatibleDC(like);
        bitmap_ = ::CreateCompatibleBitmap(like ? like : dc_, cx, cy);
        old_ = ::SelectObject(dc_, bitmap_);
    }
    ~Field()
    {
        ::SelectObject(dc_, old_);
        ::DeleteObject(bitmap_);
        ::DeleteDC(dc_);
    }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;
    HDC dc() const { return dc_; }
    void Fill(COLORREF colour, int cx, int cy)
    {
        HBRUSH brush = ::CreateSolidBrush(colour);
        const RECT all {0, 0, cx, cy};
        ::FillRect(dc_, &all, brush);
        ::DeleteObject(brush);
    }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

HBRUSH DefaultBrushMaker(COLORREF colour) { return ::CreateSolidBrush(colour); }
SolidBrushMaker g_brushMaker = DefaultBrushMaker;

SIZE ImageSize(CImageList* list)
{
    if (!list || !list->m_hImageList)
        return SIZE {0, 0};
    return ImageListGetIconSize(list);
}

}  // namespace

void DrawSkinBitmapRaw(HDC dc, int x, int y, HBITMAP bitmap, const RECT* source, bool transparent)
{
    if (!dc || !bitmap)
        return;
    RECT src {};
    if (source) {
        src = *source;
    } else {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        if (!::GetDIBits(dc, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS))
            return;
        src = RECT {0, 0, info.bmiHeader.biWidth,
            info.bmiHeader.biHeight < 0 ? -info.bmiHeader.biHeight : info.bmiHeader.biHeight};
    }
    const int w = src.right - src.left, h = src.bottom - src.top;
    if (w <= 0 || h <= 0)
        return;
    HDC memory = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    {
        SkinStretchMode mode(dc, IconStretchMode());
        if (transparent)
            TransparentBltEx(dc, x, y, w, h, memory, src.left, src.top, w, h, kSkinTransparent);
        else
            ::BitBlt(dc, x, y, w, h, memory, src.left, src.top, SRCCOPY);
    }
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
}

BOOL DrawImageListIconStretched(CImageList* list, int index, HDC dc, const RECT& dest)
{
    const SIZE size = ImageSize(list);
    if (!dc || size.cx <= 0 || size.cy <= 0)
        return FALSE;
    Field field(dc, size.cx, size.cy);
    field.Fill(kSkinTransparent, size.cx, size.cy);
    const BOOL drawn = ImageList_Draw(list->m_hImageList, index, field.dc(), 0, 0, ILD_NORMAL);
    SkinStretchMode mode(dc, COLORONCOLOR);
    ::StretchBlt(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, field.dc(), 0, 0, size.cx,
        size.cy, SRCCOPY);
    return drawn;
}

namespace {

// The image drawn whole into a field of its size, then the part copied or stretched.
void CopyImagePart(CImageList* list, int index, HDC dc, const RECT& dest, const RECT& source)
{
    const SIZE size = ImageSize(list);
    if (!dc || size.cx <= 0 || size.cy <= 0)
        return;
    Field field(dc, size.cx, size.cy);
    ImageList_DrawEx(
        list->m_hImageList, index, field.dc(), 0, 0, size.cx, size.cy, CLR_DEFAULT, CLR_DEFAULT, ILD_NORMAL);
    const int w = dest.right - dest.left, h = dest.bottom - dest.top;
    const int sw = source.right - source.left, sh = source.bottom - source.top;
    if (w == sw && h == sh) {
        ::BitBlt(dc, dest.left, dest.top, w, h, field.dc(), source.left, source.top, SRCCOPY);
        return;
    }
    SkinStretchMode mode(dc, IconStretchMode());
    ::StretchBlt(dc, dest.left, dest.top, w, h, field.dc(), source.left, source.top, sw, sh, SRCCOPY);
}

}  // namespace

void DrawImagePart(CImageList* list, int index, HDC dc, int x, int y, int width, int height, int sx, int sy)
{
    CopyImagePart(list, index, dc, RECT {x, y, x + width, y + height}, RECT {sx, sy, sx + width, sy + height});
}

void DrawImagePartStretched(CImageList* list, int index, HDC dc, const RECT& dest, const RECT& source)
{
    CopyImagePart(list, index, dc, dest, source);
}

namespace {

// The DC's pixels of `rect` when they can be changed in place: a 32-bit DIB section, plain
// coordinates and no clip region. Rows run from `first` by `stride` DWORDs; the rectangle is
// cut to the bitmap.
struct InPlace {
    DWORD* first = nullptr;
    std::ptrdiff_t stride = 0;
    RECT area {};
};

bool PixelsInPlace(HDC dc, const RECT& rect, InPlace* out)
{
    HGDIOBJ bitmap = ::GetCurrentObject(dc, OBJ_BITMAP);
    DIBSECTION ds {};
    if (!bitmap || ::GetObject(bitmap, sizeof ds, &ds) != static_cast<int>(sizeof ds) || !ds.dsBm.bmBits
        || ds.dsBm.bmBitsPixel != 32)
        return false;
    if (::GetMapMode(dc) != MM_TEXT)
        return false;
    POINT viewport {}, window {};
    ::GetViewportOrgEx(dc, &viewport);
    ::GetWindowOrgEx(dc, &window);
    if (viewport.x || viewport.y || window.x || window.y)
        return false;
    HRGN clip = ::CreateRectRgn(0, 0, 0, 0);
    const int clipped = ::GetClipRgn(dc, clip);
    ::DeleteObject(clip);
    if (clipped != 0)
        return false;
    const int width = ds.dsBm.bmWidth, height = ds.dsBm.bmHeight;
    RECT area {std::max<LONG>(rect.left, 0), std::max<LONG>(rect.top, 0), std::min<LONG>(rect.right, width),
        std::min<LONG>(rect.bottom, height)};
    auto* bits = static_cast<DWORD*>(ds.dsBm.bmBits);
    // bmBits is the lowest row in memory: the last row of a bottom-up DIB, the first of a
    // top-down one.
    if (ds.dsBmih.biHeight < 0) {
        out->first = bits;
        out->stride = width;
    } else {
        out->first = bits + static_cast<std::ptrdiff_t>(height - 1) * width;
        out->stride = -static_cast<std::ptrdiff_t>(width);
    }
    out->area = area;
    return true;
}

DWORD PixelOf(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

}  // namespace

void ReplaceColor(HDC dc, const RECT& rect, COLORREF from, COLORREF to)
{
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (!dc || w <= 0 || h <= 0)
        return;
    InPlace pixels;
    if (PixelsInPlace(dc, rect, &pixels)) {
        const DWORD key = PixelOf(from), value = PixelOf(to);
        const std::ptrdiff_t width = pixels.area.right - pixels.area.left;
        for (LONG y = pixels.area.top; y < pixels.area.bottom; ++y) {
            DWORD* p = pixels.first + pixels.stride * y + pixels.area.left;
            for (std::ptrdiff_t x = 0; x < width; ++x)
                if ((p[x] & 0xFFFFFF) == key)
                    p[x] = (p[x] & 0xFF000000) | value;
        }
        return;
    }
    Field field(dc, w, h);
    field.Fill(to, w, h);
    TransparentBltEx(field.dc(), 0, 0, w, h, dc, rect.left, rect.top, w, h, from);
    ::BitBlt(dc, rect.left, rect.top, w, h, field.dc(), 0, 0, SRCCOPY);
}

int FillSolidRectDC(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = g_brushMaker(colour);
    if (!brush)
        return 0;
    const int result = ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
    return result;
}

void SetSolidBrushMaker(SolidBrushMaker maker) { g_brushMaker = maker ? maker : DefaultBrushMaker; }

void ScreenToClientRect(HWND window, RECT* rect)
{
    if (!rect)
        return;
    POINT a {rect->left, rect->top}, b {rect->right, rect->bottom};
    ::ScreenToClient(window, &a);
    ::ScreenToClient(window, &b);
    *rect = RECT {a.x, a.y, b.x, b.y};
}

void ClientToScreenRect(HWND window, RECT* rect)
{
    if (!rect)
        return;
    POINT a {rect->left, rect->top}, b {rect->right, rect->bottom};
    ::ClientToScreen(window, &a);
    ::ClientToScreen(window, &b);
    *rect = RECT {a.x, a.y, b.x, b.y};
}

HFONT CreateFontFromDefault(const char* face, LONG weight, BOOL italic)
{
    LOGFONT base {};
    ::GetObject(::GetStockObject(DEFAULT_GUI_FONT), sizeof base, &base);
    base.lfCharSet = CVSVersion::Instance().GetCharSet();
    LOGFONT wanted = base;
    if (face) {
        std::strncpy(wanted.lfFaceName, face, sizeof wanted.lfFaceName - 1);
        wanted.lfFaceName[sizeof wanted.lfFaceName - 1] = '\0';
    }
    wanted.lfWeight = weight;
    wanted.lfItalic = italic ? 1 : 0;
    if (HFONT font = ::CreateFontIndirect(&wanted))
        return font;
    return ::CreateFontIndirect(&base);
}

void DrawTextHalo(HDC dc, const RECT& rect, const char* text, UINT format)
{
    if (!dc || !text)
        return;
    const int length = static_cast<int>(std::strlen(text));
    static const POINT offsets[] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}};
    for (const POINT& o : offsets) {
        RECT r {rect.left + o.x, rect.top + o.y, rect.right + o.x, rect.bottom + o.y};
        ::DrawText(dc, text, length, &r, format);
    }
}
