// Icons and cursors: directory lookup, decoding of AND-masked, 32-bit alpha and PNG images,
// drawing, the standard icons and cursors (drawn here), and loading of bitmaps, icons and
// cursors from resources and files.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include "platform/ui/icon_internal.h"
#include "platform/ui/resources.h"
#include "platform/ui/imaging.h"
#include "platform/ui/ui.h"

namespace ui {

namespace {

// The mutex guards both the map and the counter. Entries are held by shared_ptr, so a caller that
// has looked an icon up can go on using it after another thread has removed its handle.
struct IconTable {
    std::mutex mutex;
    std::unordered_map<HICON, std::shared_ptr<IconObject>> icons;
    std::uintptr_t next = 1;
};
IconTable& Icons()
{
    // Allocated once and never deleted, so the table still exists if an icon is used or destroyed
    // while static objects are being torn down.
    static auto* t = new IconTable;
    return *t;
}

// Copies byte by byte because fields in icon data may not be aligned for T. There is no bounds
// check here, so the caller must know that sizeof(T) bytes are readable at p.
template <class T>
T Read(const BYTE* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The message is optional but the last error is set either way. It returns false, so callers that
// hand back a pointer or handle need their own return of nullptr afterwards.
bool Fail(std::string* error, const char* why)
{
    if (error)
        *error = why;
    SetLastError(ERROR_INVALID_DATA);
    return false;
}

// Returns a new surface even when the size is unchanged, so the result can be changed or given
// away without touching the source. Pixels are picked, not blended, which keeps mask values at
// exactly black or white. The result is null when Surface::Make gives none.
std::shared_ptr<Surface> Scaled(const Surface& s, int w, int h)
{
    if (s.width == w && s.height == h) {
        auto copy = Surface::Make(w, h);
        if (copy)
            for (int y = 0; y < h; ++y)
                std::memcpy(copy->Row(y), s.Row(y), static_cast<std::size_t>(w) * 4);
        return copy;
    }
    auto out = Surface::Make(w, h);
    if (!out)
        return nullptr;
    // Samples the source at the centre of each target pixel. Going from 32 to 16 wide, x = 0 reads
    // column 1 * 32 / 32 = 1 and x = 15 reads 31 * 32 / 32 = 31. The result stays below the source
    // width since 2x + 1 is less than 2w, and the 64-bit arithmetic keeps the product from
    // overflowing.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out->At(x, y) = s.At(static_cast<int>((2LL * x + 1) * s.width / (2LL * w)),
                static_cast<int>((2LL * y + 1) * s.height / (2LL * h)));
    return out;
}

// The width metric serves for both sides, so default icons and cursors are square.
int DefaultSide(bool icon, bool small = false)
{
    return GetSystemMetrics(icon ? (small ? SM_CXSMICON : SM_CXICON) : SM_CXCURSOR);
}

}  // namespace

// Takes the lock itself, and the mutex is not recursive, so it must not be called by code that
// already holds the table's lock. An unknown or destroyed handle gives null.
std::shared_ptr<IconObject> FindIcon(HICON icon)
{
    std::lock_guard lock(Icons().mutex);
    auto it = Icons().icons.find(icon);
    return it == Icons().icons.end() ? nullptr : it->second;
}

HICON AddIcon(std::shared_ptr<IconObject> icon)
{
    std::lock_guard lock(Icons().mutex);
    // Handles are numbers, not pointers: the first is 0x20000010 and each later one is 16 higher.
    // The counter only goes up, so a stale handle doesn't come to mean a newer icon.
    HICON h = reinterpret_cast<HICON>(0x20000000 + (Icons().next++ << 4));
    Icons().icons.emplace(h, std::move(icon));
    return h;
}

// Turns one image, without its directory entry, into an unregistered IconObject; the caller sets
// the hot spot and sharing before AddIcon publishes it. A PNG brings its own alpha, while a DIB
// yields a colour surface and an AND mask. A cx or cy of zero or less keeps the image's own size
// on that axis.
std::shared_ptr<IconObject> DecodeIconImage(
    const BYTE* data, std::size_t size, bool icon, int cx, int cy, std::string* error)
{
    auto out = std::make_shared<IconObject>();
    out->icon = icon;
    std::shared_ptr<Surface> colour, mask;
    // The first two bytes of the PNG signature are enough to tell it from a DIB, which begins with
    // the size of its header.
    if (size >= 8 && data[0] == 0x89 && data[1] == 'P') {
        colour = DecodePng(data, size, error);
        if (!colour)
            return nullptr;
        out->alpha = true;
    } else {
        DibInfo d;
        if (!ParseDib(data, size, &d, error, nullptr, 0, 2))
            return nullptr;
        // The AND mask follows the colour rows: one bit per pixel, rows padded to 32 bits.
        const std::size_t maskStride = ((static_cast<std::size_t>(d.width) + 31) / 32) * 4;
        const std::size_t maskStart = d.headerBytes + d.stride * static_cast<std::size_t>(d.height);
        // The comparison with maskStart comes first because the unsigned subtraction would wrap on
        // short data. Dividing by the stride avoids multiplying it by the height.
        const bool haveMask
            = size >= maskStart && (size - maskStart) / maskStride >= static_cast<std::size_t>(d.height);
        // Only 32-bit images may come without a mask, as their alpha can carry the transparency.
        if (d.bitCount != 32 && !haveMask) {
            Fail(error, "icon AND mask truncated");
            return nullptr;
        }
        colour = Surface::Make(d.width, d.height);
        mask = Surface::Make(d.width, d.height);
        if (!colour || !mask) {
            Fail(error, "icon size too large");
            return nullptr;
        }
        // A 32-bit image whose alpha bytes are all zero is not taken as fully transparent. It
        // stays an ordinary colour and mask icon, and alpha blending is chosen only when some
        // pixel has a nonzero top byte.
        bool anyAlpha = false;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                const std::uint32_t p = d.Pixel(x, y);
                colour->At(x, y) = d.bitCount == 32 ? p : (p & 0xFFFFFF);
                anyAlpha = anyAlpha || (d.bitCount == 32 && (p >> 24) != 0);
                bool transparent = false;
                if (haveMask) {
                    // Mask rows are stored bottom up, so y = 0 in an image 32 high reads stored
                    // row 31.
                    const BYTE* row = data + maskStart + maskStride * static_cast<std::size_t>(d.height - 1 - y);
                    // The leftmost pixel is the highest bit. For x = 10 this takes byte 1 and
                    // shifts right by 7 - 2 = 5.
                    transparent = (row[x >> 3] >> (7 - (x & 7))) & 1;
                }
                mask->At(x, y) = transparent ? 0xFFFFFF : 0;
            }
        out->alpha = anyAlpha;
    }
    if (cx <= 0)
        cx = colour->width;
    if (cy <= 0)
        cy = colour->height;
    out->width = cx;
    out->height = cy;
    out->colour = Scaled(*colour, cx, cy);
    if (mask)
        out->mask = Scaled(*mask, cx, cy);
    if (!out->colour) {
        Fail(error, "icon size too large");
        return nullptr;
    }
    // PNG images arrive here without a mask. It is built from the colour surface after scaling, so
    // both agree pixel for pixel at the final size.
    if (!out->mask) {  // from alpha: fully transparent pixels are masked
        out->mask = Surface::Make(cx, cy);
        for (int y = 0; y < cy; ++y)
            for (int x = 0; x < cx; ++x)
                out->mask->At(x, y) = (out->colour->At(x, y) >> 24) == 0 ? 0xFFFFFF : 0;
    }
    return out;
}

// Draws at w by h device pixels. Only the corner (x, y) goes through the mapping of the DC; the
// size is not converted. Callers must have replaced zero sizes and chosen the DI_ flags already.
bool PaintIcon(HDC dc, int x, int y, const IconObject& icon, int w, int h, UINT flags)
{
    DeviceContext* c = DcFromHandle(dc);
    Target t;
    if (!c || !MakeTarget(*c, &t))
        return false;
    auto colour = icon.colour ? Scaled(*icon.colour, w, h) : nullptr;
    auto mask = icon.mask ? Scaled(*icon.mask, w, h) : nullptr;
    const POINT p = ToDevice(c->state, x, y);
    // Clipping the icon's rectangle first means that every pixel visited lies inside both the clip
    // region and the scaled surfaces, so the loops need no further range checks.
    Region area(RECT {p.x, p.y, p.x + w, p.y + h});
    area &= t.clip;
    for (const RECT& r : area.Rects())
        for (int yy = r.top; yy < r.bottom; ++yy)
            for (int xx = r.left; xx < r.right; ++xx) {
                // Three coordinate systems meet here: xx and yy are device positions, ix and iy
                // count from the icon's corner, and t.offset moves device positions onto the
                // target surface.
                const int ix = xx - p.x, iy = yy - p.y;
                std::uint32_t& d = t.surface->At(xx + t.offset.x, yy + t.offset.y);
                // Blending needs the image and its transparency together. A request for just the
                // mask or just the image falls through to the AND and XOR steps, even for an icon
                // with alpha.
                if (icon.alpha && colour && (flags & DI_IMAGE) && (flags & DI_MASK)) {
                    // Straight alpha over the destination.
                    const std::uint32_t s = colour->At(ix, iy);
                    const unsigned a = s >> 24;
                    std::uint32_t out = d & 0xFF000000u;
                    for (int ch = 0; ch < 3; ++ch) {
                        const unsigned sc = (s >> (8 * ch)) & 0xFF, dc2 = (d >> (8 * ch)) & 0xFF;
                        // Adding 127 rounds to the nearest value. Source 200 at alpha 128 over 100
                        // gives (25600 + 12700 + 127) / 255 = 150. The destination's own top byte
                        // was put into out beforehand and is left as it was.
                        out |= ((sc * a + dc2 * (255 - a) + 127) / 255) << (8 * ch);
                    }
                    d = out;
                    continue;
                }
                // The AND must come before the XOR. A black mask pixel clears the destination so
                // that the XOR stores the colour; a white one keeps the destination, which black
                // then leaves alone and white inverts. The OR with 0xFF000000 protects the
                // destination's top byte.
                if ((flags & DI_MASK) && mask)
                    d &= (mask->At(ix, iy) & 0xFFFFFF) | 0xFF000000u;
                if ((flags & DI_IMAGE) && colour)
                    d ^= colour->At(ix, iy) & 0xFFFFFF;
            }
    return true;
}

// Loads from the file form of the directory by rewriting it in the resource form, so that the same
// lookup picks the image for files and resources. The chosen id then leads back to the file entry,
// which holds the offset of the data.
HICON IconFromFile(const BYTE* data, std::size_t size, bool icon, int cx, int cy, UINT flags, std::string* error)
{
    if (!data || size < 6) {
        Fail(error, "icon directory truncated");
        return nullptr;
    }
    const WORD type = Read<WORD>(data + 2), count = Read<WORD>(data + 4);
    if (Read<WORD>(data) != 0 || (type != 1 && type != 2)) {
        Fail(error, "not an icon or cursor file");
        return nullptr;
    }
    // Each file entry takes 16 bytes after the 6-byte header, so two images need at least 38
    // bytes. Later reads of the entries rely on this check.
    if (count == 0 || (size - 6) / 16 < count) {
        Fail(error, "icon directory count out of range");
        return nullptr;
    }
    // The resource form of the directory: 14-byte entries naming image i + 1.
    std::vector<BYTE> dir(6 + 14 * static_cast<std::size_t>(count));
    std::memcpy(dir.data(), data, 6);
    for (WORD i = 0; i < count; ++i) {
        const BYTE* e = data + 6 + 16 * i;
        BYTE* r = dir.data() + 6 + 14 * i;
        // Both forms of an icon entry agree in their first 12 bytes; only the 4-byte file offset
        // at the end gives way to a 2-byte id.
        if (type == 1) {
            std::memcpy(r, e, 12);
        } else {  // cursor: 16-bit width and doubled height, planes and bit count
            // The height is doubled because the lookup halves it for cursors, and a stored 0
            // stands for 256. A 32 by 32 entry becomes 32 and 64.
            const WORD w = e[0] ? e[0] : 256, h = static_cast<WORD>(2 * (e[1] ? e[1] : 256));
            std::memcpy(r, &w, 2);
            std::memcpy(r + 2, &h, 2);
            // In a cursor file these positions hold the hot spot, which must not be read as a
            // depth. A constant 1 makes all the cursors equal in depth, so size alone decides
            // between them.
            const WORD one = 1;
            std::memcpy(r + 4, &one, 2);
            std::memcpy(r + 6, &one, 2);
            std::memcpy(r + 8, e + 8, 4);
        }
        // Ids start at 1 because the lookup returns 0 for no match.
        const WORD id = static_cast<WORD>(i + 1);
        std::memcpy(r + 12, &id, 2);
    }
    const int id = LookupIconIdFromDirectoryEx(dir.data(), icon ? TRUE : FALSE, cx, cy, flags);
    if (id <= 0) {
        Fail(error, "no suitable image in the icon directory");
        return nullptr;
    }
    const BYTE* e = data + 6 + 16 * (id - 1);
    const DWORD bytes = Read<DWORD>(e + 8), offset = Read<DWORD>(e + 12);
    // The offset is tested first, so size - offset can't wrap, and the length is then compared
    // without adding two values from the file.
    if (offset > size || bytes > size - offset || bytes == 0) {
        Fail(error, "icon image outside the file");
        return nullptr;
    }
    std::string why;
    // A zero cx or cy is passed on as it is: the lookup chose the image nearest the system size,
    // but the decoded icon then keeps that image's own size.
    auto obj = DecodeIconImage(data + offset, bytes, icon, cx, cy, &why);
    if (!obj) {
        if (error)
            *error = why;
        return nullptr;
    }
    // For a cursor file the hot spot comes from the directory entry, not from the front of the
    // image data as in a resource.
    if (!icon)
        obj->hotspot = POINT {Read<WORD>(e + 4), Read<WORD>(e + 6)};
    return AddIcon(obj);
}

}  // namespace ui

using namespace ui;

// Returns the id of the best matching entry, or 0 if the directory is null, empty or of the other
// kind. No length is passed in, so the caller must have checked that all the entries counted in
// the header are present.
int LookupIconIdFromDirectoryEx(const BYTE* directory, BOOL icon, int cx, int cy, UINT flags)
{
    if (!directory)
        return 0;
    const WORD type = Read<WORD>(directory + 2), count = Read<WORD>(directory + 4);
    if (Read<WORD>(directory) != 0 || type != (icon ? 1 : 2) || count == 0)
        return 0;
    // No size asked: the system size of an icon or cursor.
    if (cx == 0)
        cx = DefaultSide(icon != FALSE);
    if (cy == 0)
        cy = DefaultSide(icon != FALSE);
    const bool mono = (flags & LR_MONOCHROME) != 0;
    int best = 0;
    long bestScore = 0;
    for (WORD i = 0; i < count; ++i) {
        const BYTE* e = directory + 6 + 14 * i;
        int w, h, bits;
        if (icon) {
            w = e[0] ? e[0] : 256;
            h = e[1] ? e[1] : 256;
            bits = Read<WORD>(e + 6);
            if (bits == 0)  // old entries give a colour count instead
                bits = e[2] == 2 ? 1 : e[2] == 16 ? 4 : 8;
        } else {
            w = Read<WORD>(e);
            // The height in a cursor entry covers the colour and mask halves together, so 64 means
            // a cursor 32 high.
            h = Read<WORD>(e + 2) / 2;
            bits = Read<WORD>(e + 6);
        }
        // Nearest size first (a smaller image costs more than a larger one, which is scaled
        // down), then the depth nearest the screen's (32 bits, or 1 for monochrome requests).
        const long dw = w >= cx ? w - cx : 2L * (cx - w), dh = h >= cy ? h - cy : 2L * (cy - h);
        const long depth = mono ? std::abs(bits - 1) : 32 - std::min(bits, 32);
        // Depths up to 32 bits add at most 32, less than the 64 that a single pixel of size
        // difference costs, so depth only settles ties in size.
        const long score = (dw + dh) * 64 + depth;
        // The strict comparison keeps the earlier of two equal entries.
        if (!best || score < bestScore) {
            best = Read<WORD>(e + 12);
            bestScore = score;
        }
    }
    return best;
}

int LookupIconIdFromDirectory(const BYTE* directory, BOOL icon)
{
    return LookupIconIdFromDirectoryEx(directory, icon, 0, 0, LR_DEFAULTSIZE);
}

// Takes the data of one image, as picked through a group directory, and registers the result.
// Without LR_DEFAULTSIZE a zero cx or cy keeps the image's own size.
HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL icon, DWORD version, int cx, int cy, UINT flags)
{
    if (!bits || (version != 0x30000 && version != 0x20000)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    POINT hotspot;
    if (!icon) {  // a cursor image starts with its hot spot
        if (size < 4) {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        hotspot = POINT {Read<WORD>(bits), Read<WORD>(bits + 2)};
        // The decoder expects the image header at the very start, so the pointer and the remaining
        // size have to move together.
        bits += 4;
        size -= 4;
    }
    if ((flags & LR_DEFAULTSIZE) && cx == 0)
        cx = DefaultSide(icon != FALSE);
    if ((flags & LR_DEFAULTSIZE) && cy == 0)
        cy = DefaultSide(icon != FALSE);
    std::string error;
    auto obj = DecodeIconImage(bits, size, icon != FALSE, cx, cy, &error);
    if (!obj)
        return nullptr;
    obj->hotspot = hotspot;
    // A shared icon stays in the table when DestroyIcon is called on it.
    obj->shared = (flags & LR_SHARED) != 0;
    return AddIcon(obj);
}

HICON CreateIconFromResource(const BYTE* bits, DWORD size, BOOL icon, DWORD version)
{
    return CreateIconFromResourceEx(bits, size, icon, version, 0, 0, LR_DEFAULTSIZE);
}

// Builds the icon from copies of the bitmaps' pixels, so the caller still owns both bitmaps and
// may change or delete them. The mask is required; without a colour bitmap it has to hold both
// halves of the picture.
HICON CreateIconIndirect(const ICONINFO* info)
{
    if (!info)
        return nullptr;
    auto mask = FindBitmap(info->hbmMask);
    auto colour = FindBitmap(info->hbmColor);
    if (!mask)
        return nullptr;
    auto obj = std::make_shared<IconObject>();
    obj->icon = info->fIcon != FALSE;
    obj->hotspot = POINT {static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)};
    if (colour) {
        obj->width = colour->surface->width;
        obj->height = colour->surface->height;
        obj->colour = Scaled(*colour->surface, obj->width, obj->height);
        // The colour bitmap sets the size, and a mask of another size is stretched to fit.
        obj->mask = Scaled(*mask->surface, obj->width, obj->height);
        // The search ends at the first pixel that proves alpha. A nonzero top byte counts only in
        // a 32-bit DIB; for other bitmaps the icon is drawn through its mask.
        for (int y = 0; y < obj->height && !obj->alpha; ++y)
            for (int x = 0; x < obj->width; ++x)
                if (obj->colour->At(x, y) >> 24) {
                    obj->alpha = colour->bitsPixel == 32 && colour->dib;
                    break;
                }
    } else {  // monochrome: the mask's top half is AND, its bottom half XOR
        obj->width = mask->surface->width;
        // A mask 32 wide and 64 high makes a 32 by 32 icon: rows 0 to 31 become the mask and rows
        // 32 to 63 the colour.
        obj->height = mask->surface->height / 2;
        obj->mask = Surface::Make(obj->width, obj->height);
        obj->colour = Surface::Make(obj->width, obj->height);
        for (int y = 0; y < obj->height; ++y)
            for (int x = 0; x < obj->width; ++x) {
                obj->mask->At(x, y) = mask->surface->At(x, y);
                obj->colour->At(x, y) = mask->surface->At(x, y + obj->height);
            }
    }
    if (!obj->colour || !obj->mask)
        return nullptr;
    return AddIcon(obj);
}

BOOL GetIconInfo(HICON icon, ICONINFO* info)
{
    auto obj = FindIcon(icon);
    if (!obj || !info)
        return FALSE;
    info->fIcon = obj->icon;
    // Icons report their centre, whatever hot spot was stored: (16, 16) for a 32 by 32 icon.
    info->xHotspot = static_cast<DWORD>(obj->icon ? obj->width / 2 : obj->hotspot.x);
    info->yHotspot = static_cast<DWORD>(obj->icon ? obj->height / 2 : obj->hotspot.y);
    // Scaled is used at the same size just to copy, so drawing on the returned bitmaps can't alter
    // the icon. Both bitmaps are new and belong to the caller, who must delete them.
    info->hbmMask = BitmapFromSurface(Scaled(*obj->mask, obj->width, obj->height), 1);
    info->hbmColor = obj->colour ? BitmapFromSurface(Scaled(*obj->colour, obj->width, obj->height), 32) : nullptr;
    return TRUE;
}

HICON CopyIcon(HICON icon)
{
    auto obj = FindIcon(icon);
    if (!obj)
        return nullptr;
    auto copy = std::make_shared<IconObject>(*obj);
    // The copy gets its own handle and can be destroyed, even when it was taken from a shared
    // icon. Its surfaces are held by shared_ptr, so they outlive the original if that goes first.
    copy->shared = false;
    return AddIcon(copy);
}

BOOL DestroyIcon(HICON icon)
{
    std::lock_guard lock(Icons().mutex);
    auto it = Icons().icons.find(icon);
    if (it == Icons().icons.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Destroying a shared icon succeeds but does nothing, because the same handle may be in use
    // elsewhere, as with the cached standard icons.
    if (!it->second->shared)
        Icons().icons.erase(it);
    return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) { return DestroyIcon(cursor); }

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH flicker, UINT flags)
{
    auto obj = FindIcon(icon);
    if (!obj || !DcFromHandle(dc))
        return FALSE;
    // A zero size means the system size with DI_DEFAULTSIZE and the icon's own size without it.
    // This has to be settled before the bitmap below is created with cx and cy.
    if (cx == 0)
        cx = (flags & DI_DEFAULTSIZE) ? DefaultSide(obj->icon) : obj->width;
    if (cy == 0)
        cy = (flags & DI_DEFAULTSIZE) ? DefaultSide(obj->icon) : obj->height;
    // A cursor is drawn with its top left at (x, y), as an icon is; without DI_MASK or DI_IMAGE
    // both are drawn.
    if (!(flags & DI_NORMAL))
        flags |= DI_NORMAL;
    // The brush covers the whole cx by cy rectangle, so transparent parts show the brush and not
    // what was on the DC before. The single copy at the end spares the screen the steps in
    // between.
    if (flicker) {
        // Drawn first into a bitmap filled with the brush, then copied.
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bm = CreateCompatibleBitmap(dc, cx, cy);
        HGDIOBJ old = SelectObject(mem, bm);
        RECT r {0, 0, cx, cy};
        FillRect(mem, &r, flicker);
        PaintIcon(mem, 0, 0, *obj, cx, cy, flags);
        BitBlt(dc, x, y, cx, cy, mem, 0, 0, SRCCOPY);
        // The old bitmap goes back first, since a bitmap still selected into a DC can't be
        // deleted.
        SelectObject(mem, old);
        DeleteObject(bm);
        DeleteDC(mem);
        return TRUE;
    }
    return PaintIcon(dc, x, y, *obj, cx, cy, flags) ? TRUE : FALSE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

// ---- Standard icons and cursors ----------------------------------------------------------------

namespace {

// A 32 x 32 picture drawn with the layer's own functions, with its mask from what was drawn.
HICON DrawStock(bool icon, POINT hotspot, void (*draw)(HDC))
{
    constexpr int n = 32;
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateBitmap(n, n, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(mem, bm);
    RECT all {0, 0, n, n};
    // Drawn on magenta, which the pictures never use, so the mask is what differs from it.
    HBRUSH key = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(mem, &all, key);
    DeleteObject(key);
    draw(mem);
    auto obj = std::make_shared<IconObject>();
    obj->icon = icon;
    obj->hotspot = hotspot;
    obj->width = obj->height = n;
    obj->colour = Surface::Make(n, n);
    obj->mask = Surface::Make(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const COLORREF c = GetPixel(mem, x, y);
            const bool clear = c == RGB(255, 0, 255);
            obj->mask->At(x, y) = clear ? 0xFFFFFF : 0;
            // Transparent pixels are stored as black so that the XOR step of painting leaves the
            // destination unchanged there.
            obj->colour->At(x, y) = clear ? 0 : ColourToPixel(c);
        }
    // Stock hands the same handle to every caller, so a DestroyIcon by one of them must not remove
    // it.
    obj->shared = true;
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
    return AddIcon(obj);
}

// The previous brush and pen are selected back before the new ones are deleted, because GDI
// objects can't be deleted while in use by a DC.
void Shape(HDC dc, COLORREF fill, COLORREF outline, const std::vector<POINT>& pts)
{
    HBRUSH b = CreateSolidBrush(fill);
    HPEN p = CreatePen(PS_SOLID, 1, outline);
    HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, p);
    Polygon(dc, pts.data(), static_cast<int>(pts.size()));
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(b);
    DeleteObject(p);
}

void Disc(HDC dc, COLORREF fill)
{
    HBRUSH b = CreateSolidBrush(fill);
    HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, GetStockObject(BLACK_PEN));
    // The bounds leave a margin of one pixel around the disc inside the 32 by 32 picture. The
    // outline pen is a stock object, so only the brush is deleted.
    Ellipse(dc, 1, 1, 31, 31);
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(b);
}

// FillRect leaves out the right and bottom edges, so Bar(dc, 1, 0, 8, 1, c) fills 7 pixels in one
// row.
void Bar(HDC dc, int l, int t, int r, int b, COLORREF c)
{
    HBRUSH br = CreateSolidBrush(c);
    RECT rc {l, t, r, b};
    FillRect(dc, &rc, br);
    DeleteObject(br);
}

struct StockEntry {
    // Cursor ids carry an extra 0x10000, because icons and cursors use the same numbers: 32512 is
    // both the application icon and the arrow. Resource ordinals fit in 16 bits, so the extra bit
    // can't collide with one.
    UINT_PTR id;
    bool icon;
    POINT hotspot;
    void (*draw)(HDC);
};

// Coordinates are pixels in the 32 by 32 picture, and later shapes cover earlier ones, so the
// order of calls matters. Frames are made by filling a dark rectangle and then a lighter one set
// in by a pixel. For cursors, the hot spot must match the drawing, as with the arrow's tip at (0,
// 0).
const StockEntry kStock[] = {
    {32512, true, {},
        [](HDC dc) {  // application: a window with a caption
            Bar(dc, 2, 4, 30, 28, 0);
            Bar(dc, 3, 5, 29, 27, RGB(255, 255, 255));
            Bar(dc, 3, 5, 29, 10, RGB(10, 36, 106));
        }},
    {32513, true, {},
        [](HDC dc) {  // error: a red disc with a white cross
            Disc(dc, RGB(220, 0, 0));
            Shape(dc, RGB(255, 255, 255), RGB(255, 255, 255), {{9, 11}, {11, 9}, {23, 21}, {21, 23}});
            Shape(dc, RGB(255, 255, 255), RGB(255, 255, 255), {{21, 9}, {23, 11}, {11, 23}, {9, 21}});
        }},
    {32514, true, {},
        [](HDC dc) {  // question: a blue disc with a white mark
            Disc(dc, RGB(0, 64, 200));
            Bar(dc, 12, 7, 20, 10, RGB(255, 255, 255));
            Bar(dc, 18, 9, 21, 15, RGB(255, 255, 255));
            Bar(dc, 14, 14, 18, 19, RGB(255, 255, 255));
            Bar(dc, 14, 21, 18, 25, RGB(255, 255, 255));
        }},
    {32515, true, {},
        [](HDC dc) {  // warning: a yellow triangle with a black bar
            Shape(dc, RGB(255, 210, 0), 0, {{16, 2}, {30, 29}, {2, 29}});
            Bar(dc, 15, 10, 18, 21, 0);
            Bar(dc, 15, 23, 18, 26, 0);
        }},
    {32516, true, {},
        [](HDC dc) {  // information: a blue disc with a white i
            Disc(dc, RGB(0, 64, 200));
            Bar(dc, 14, 7, 18, 11, RGB(255, 255, 255));
            Bar(dc, 14, 13, 18, 25, RGB(255, 255, 255));
        }},
    {32517, true, {}, [](HDC dc) { Disc(dc, RGB(0, 128, 0)); }},
    {32512 | 0x10000, false, {0, 0},
        [](HDC dc) {  // arrow
            Shape(dc, 0, RGB(255, 255, 255), {{0, 0}, {0, 16}, {4, 12}, {7, 19}, {9, 18}, {6, 11}, {11, 11}});
        }},
    {32513 | 0x10000, false, {4, 8},
        [](HDC dc) {  // I-beam
            Bar(dc, 1, 0, 8, 1, 0);
            Bar(dc, 4, 1, 5, 16, 0);
            Bar(dc, 1, 16, 8, 17, 0);
        }},
    {32514 | 0x10000, false, {8, 10},
        [](HDC dc) {  // wait: an hourglass
            Shape(dc, RGB(255, 255, 255), 0, {{2, 0}, {14, 0}, {8, 10}});
            Shape(dc, RGB(255, 255, 255), 0, {{8, 10}, {14, 20}, {2, 20}});
        }},
    {32515 | 0x10000, false, {8, 8},
        [](HDC dc) {  // cross
            Bar(dc, 8, 0, 9, 17, 0);
            Bar(dc, 0, 8, 17, 9, 0);
        }},
    {32649 | 0x10000, false, {5, 0},
        [](HDC dc) {  // hand: a pointing finger over a palm
            Bar(dc, 4, 0, 8, 10, 0);
            Bar(dc, 5, 1, 7, 10, RGB(255, 255, 255));
            Bar(dc, 1, 9, 15, 20, 0);
            Bar(dc, 2, 10, 14, 19, RGB(255, 255, 255));
        }},
};

// Draws a standard picture on first request and returns the same handle from then on. The lock is
// held while drawing, so two threads can't create the same picture twice. An unknown icon id gives
// null, while an unknown cursor id gives the arrow.
HICON Stock(UINT_PTR id, bool icon)
{
    // Recursive: a cursor without a picture of its own asks for the arrow under the lock.
    static std::recursive_mutex m;
    static std::unordered_map<UINT_PTR, HICON> made;
    const UINT_PTR key = icon ? id : (id | 0x10000);
    std::lock_guard lock(m);
    if (auto it = made.find(key); it != made.end())
        return it->second;
    for (const StockEntry& e : kStock)
        if (e.id == key)
            return made[key] = DrawStock(icon, e.hotspot, e.draw);
    // Cursors without a picture of their own use the arrow.
    if (!icon && key != (32512 | 0x10000))
        return made[key] = Stock(32512, false);
    return nullptr;
}

// Writes size only when the resource is found, so callers set it to 0 beforehand. The pointer
// refers to the resource data itself and is not to be freed.
const void* FindResourceData(HINSTANCE instance, LPCSTR name, LPCSTR type, DWORD* size)
{
    HRSRC r = FindResource(instance, name, type);
    if (!r)
        return nullptr;
    *size = SizeofResource(instance, r);
    return LockResource(LoadResource(instance, r));
}

// Works in two steps: the group resource lists the available sizes, and the id chosen from it
// names the resource with the actual image.
HICON IconFromResources(HINSTANCE instance, LPCSTR name, bool icon, int cx, int cy, UINT flags)
{
    DWORD size = 0;
    const auto* group = static_cast<const BYTE*>(
        FindResourceData(instance, name, icon ? RT_GROUP_ICON : MAKEINTRESOURCE(RT_GROUP_CURSOR_ID), &size));
    // The lookup is not told the size of the directory, so this check must come before it. Three
    // entries need 6 + 3 * 14 = 48 bytes.
    if (!group || size < 6 || (size - 6) / 14 < Read<WORD>(group + 4))
        return nullptr;
    const int id = LookupIconIdFromDirectoryEx(group, icon, cx, cy, flags);
    if (id <= 0)
        return nullptr;
    DWORD bytes = 0;
    const auto* image = static_cast<const BYTE*>(FindResourceData(
        instance, MAKEINTRESOURCE(static_cast<UINT_PTR>(id)), icon ? RT_ICON : MAKEINTRESOURCE(RT_CURSOR_ID), &bytes));
    if (!image)
        return nullptr;
    return CreateIconFromResourceEx(image, bytes, icon, 0x30000, cx, cy, flags);
}

// Returns an empty vector for a file that can't be opened, is empty, is too large or can't be read
// in full; callers can't tell these cases apart.
std::vector<BYTE> ReadWholeFile(LPCSTR path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return {};
    // Files of pictures are small; anything past 64 MiB is refused before reading.
    f.seekg(0, std::ios::end);
    const auto size = f.tellg();
    // A failed tellg gives -1, which the first test catches before the value is used as a vector
    // size.
    if (size <= 0 || size > (64 << 20))
        return {};
    f.seekg(0);
    std::vector<BYTE> bytes(static_cast<std::size_t>(size));
    f.read(reinterpret_cast<char*>(bytes.data()), size);
    return f ? bytes : std::vector<BYTE> {};
}

}  // namespace

HICON LoadIcon(HINSTANCE instance, LPCSTR name)
{
    // A redirect, when set, is asked first for the program's own module. If it has no such icon,
    // the search goes on as usual.
    if (ResourceRedirect* redirect = GetResourceRedirect(); redirect && IsProgramModule(instance))
        if (HICON h = redirect->Icon(name, 0, 0, LR_DEFAULTSIZE))
            return h;
    // Without an instance, a numeric name means a standard icon; a text name still goes through
    // the resource search.
    if (!instance && IS_INTRESOURCE(name))
        return Stock(reinterpret_cast<UINT_PTR>(name), true);
    HICON h = IconFromResources(instance, name, true, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
    if (!h)
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return h;
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name)
{
    if (ResourceRedirect* redirect = GetResourceRedirect(); redirect && IsProgramModule(instance))
        if (HCURSOR h = redirect->Cursor(name, 0, 0, LR_DEFAULTSIZE))
            return h;
    // Any numeric name gives a usable cursor here, because Stock falls back to the arrow.
    if (!instance && IS_INTRESOURCE(name))
        return Stock(reinterpret_cast<UINT_PTR>(name), false);
    HICON h = IconFromResources(instance, name, false, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
    if (!h)
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return h;
}

HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name)
{
    if (ResourceRedirect* redirect = GetResourceRedirect(); redirect && IsProgramModule(instance))
        if (HBITMAP h = redirect->Bitmap(name))
            return h;
    DWORD size = 0;
    const auto* data = static_cast<const BYTE*>(FindResourceData(instance, name, RT_BITMAP, &size));
    if (!data) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    bool mono = false;
    std::string error;
    auto s = DecodeDib(data, size, &mono, &error);
    // The bitmap is made with 1 bit per pixel if the decoder reported a monochrome image, and with
    // 32 bits otherwise.
    return s ? BitmapFromSurface(s, mono ? 1 : 32) : nullptr;
}

HANDLE LoadImage(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags)
{
    // Files are left out, since there the name is a path and not the name of a resource.
    if (ResourceRedirect* redirect = GetResourceRedirect();
        redirect && !(flags & LR_LOADFROMFILE) && IsProgramModule(instance)) {
        HANDLE h = type == IMAGE_BITMAP ? static_cast<HANDLE>(redirect->Bitmap(name))
            : type == IMAGE_ICON        ? static_cast<HANDLE>(redirect->Icon(name, cx, cy, flags))
            : type == IMAGE_CURSOR      ? static_cast<HANDLE>(redirect->Cursor(name, cx, cy, flags))
                                        : nullptr;
        if (h)
            return h;
    }
    // Bitmaps have no system size, so for them zero goes on meaning the size of the image.
    if ((flags & LR_DEFAULTSIZE) && type != IMAGE_BITMAP) {
        if (cx == 0)
            cx = DefaultSide(type == IMAGE_ICON);
        if (cy == 0)
            cy = DefaultSide(type == IMAGE_ICON);
    }
    if (flags & LR_LOADFROMFILE) {
        const std::vector<BYTE> bytes = ReadWholeFile(name);
        if (bytes.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        std::string error;
        if (type == IMAGE_BITMAP) {
            bool mono = false;
            auto s = DecodeImage(bytes.data(), bytes.size(), &mono, &error);
            if (!s)
                return nullptr;
            if (flags & LR_LOADTRANSPARENT) {
                // The top left pixel defines the transparent colour. Its value has to be saved
                // first, because the loop overwrites that very pixel.
                const std::uint32_t key = s->At(0, 0) & 0xFFFFFF, window = ColourToPixel(SysColour(COLOR_WINDOW));
                for (int y = 0; y < s->height; ++y)
                    for (int x = 0; x < s->width; ++x)
                        if ((s->At(x, y) & 0xFFFFFF) == key)
                            s->At(x, y) = window;
            }
            HBITMAP h = BitmapFromSurface(s, mono && !(flags & LR_CREATEDIBSECTION) ? 1 : 32);
            // Resizing makes a second bitmap; LR_COPYDELETEORG has the first one deleted, so only
            // one handle is left for the caller to own.
            if (h && (cx || cy))
                return CopyBitmap(h, cx, cy, LR_COPYDELETEORG | (flags & LR_CREATEDIBSECTION));
            return h;
        }
        return IconFromFile(bytes.data(), bytes.size(), type == IMAGE_ICON, cx, cy, flags, &error);
    }
    // Standard icons and cursors come at their fixed size, so cx and cy have no effect here, and
    // there are no standard bitmaps to return.
    if (!instance && IS_INTRESOURCE(name)) {
        if (type == IMAGE_ICON)
            return LoadIcon(nullptr, name);
        if (type == IMAGE_CURSOR)
            return LoadCursor(nullptr, name);
        return nullptr;
    }
    if (type == IMAGE_BITMAP) {
        HBITMAP h = LoadBitmap(instance, name);
        // A copy is also made at an unchanged size when a DIB section is asked for, since
        // LoadBitmap takes no flags.
        if (h && (cx || cy || (flags & LR_CREATEDIBSECTION)))
            return CopyBitmap(h, cx, cy, LR_COPYDELETEORG | (flags & LR_CREATEDIBSECTION));
        return h;
    }
    return IconFromResources(instance, name, type == IMAGE_ICON, cx, cy, flags);
}

HANDLE CopyImage(HANDLE image, UINT type, int width, int height, UINT flags)
{
    if (type == IMAGE_BITMAP)
        return CopyBitmap(static_cast<HBITMAP>(image), width, height, flags);
    auto obj = FindIcon(static_cast<HICON>(image));
    if (!obj)
        return nullptr;
    auto copy = std::make_shared<IconObject>(*obj);
    copy->shared = false;
    // Zero keeps that side as it is: a 32 by 32 icon copied with width 16 and height 0 becomes 16
    // by 32. At an unchanged size no pixels are scaled.
    if ((width && width != obj->width) || (height && height != obj->height)) {
        copy->width = width ? width : obj->width;
        copy->height = height ? height : obj->height;
        copy->colour = obj->colour ? Scaled(*obj->colour, copy->width, copy->height) : nullptr;
        copy->mask = Scaled(*obj->mask, copy->width, copy->height);
    }
    // The original may go now, because the copy holds its own references to the surfaces. A shared
    // original stays in the table all the same.
    if (flags & LR_COPYDELETEORG)
        DestroyIcon(static_cast<HICON>(image));
    return AddIcon(copy);
}
