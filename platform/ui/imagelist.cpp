// Image lists: images of one size with optional masks, added from strips, masked by a colour,
// replaced, removed and drawn normally, transparently, blended or with an overlay.
#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

#include "platform/ui/icon_internal.h"
#include "platform/ui/imaging.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

struct Image {
    std::shared_ptr<Surface> colour;
    std::shared_ptr<Surface> mask;  // white where the background shows
    bool alpha = false;
};

struct ImageList {
    int cx = 0, cy = 0;
    UINT flags = 0;
    std::vector<Image> images;
    COLORREF bk = CLR_NONE;
    std::array<int, 16> overlays {};
    bool Masked() const { return (flags & ILC_MASK) != 0; }
};

struct Lists {
    std::mutex mutex;
    std::unordered_map<HIMAGELIST, std::shared_ptr<ImageList>> lists;
    std::uintptr_t next = 1;
};
Lists& L()
{
    static auto* l = new Lists;
    return *l;
}

std::shared_ptr<ImageList> Get(HIMAGELIST h)
{
    std::lock_guard lock(L().mutex);
    auto it = L().lists.find(h);
    return it == L().lists.end() ? nullptr : it->second;
}

HIMAGELIST Add(std::shared_ptr<ImageList> list)
{
    std::lock_guard lock(L().mutex);
    auto h = reinterpret_cast<HIMAGELIST>(0x30000000 + (L().next++ << 4));
    L().lists.emplace(h, std::move(list));
    return h;
}

// One cell of a strip: the colour part, and its mask from a mask bitmap, from a mask colour,
// or none (opaque).
Image Cut(const ImageList& list, const BitmapObject& strip, const BitmapObject* maskStrip, int index,
    const std::uint32_t* maskColour)
{
    Image img;
    img.colour = Surface::Make(list.cx, list.cy);
    img.mask = Surface::Make(list.cx, list.cy);
    const Surface& s = *strip.surface;
    const bool keepAlpha = (list.flags & 0xFE) == ILC_COLOR32;
    for (int y = 0; y < list.cy; ++y)
        for (int x = 0; x < list.cx; ++x) {
            const int sx = index * list.cx + x;
            const bool inside = sx < s.width && y < s.height;
            std::uint32_t p = inside ? s.At(sx, y) : 0;
            if (!keepAlpha)
                p &= 0xFFFFFF;
            else if (p >> 24)
                img.alpha = true;
            bool clear = false;
            if (maskColour)
                clear = (p & 0xFFFFFF) == *maskColour;
            else if (maskStrip && sx < maskStrip->surface->width && y < maskStrip->surface->height)
                clear = (maskStrip->surface->At(sx, y) & 0xFFFFFF) != 0;
            // Masked pixels keep no colour, so an unmasked draw shows black there.
            if (clear && maskColour)
                p = 0;
            img.colour->At(x, y) = p;
            img.mask->At(x, y) = list.Masked() && clear ? 0xFFFFFF : 0;
        }
    return img;
}

int AddStrip(HIMAGELIST h, HBITMAP image, HBITMAP mask, const COLORREF* maskColour)
{
    auto list = Get(h);
    auto bm = FindBitmap(image);
    if (!list || !bm)
        return -1;
    auto mb = FindBitmap(mask);
    const int count = bm->surface->width / list->cx;
    if (count <= 0)
        return -1;
    std::uint32_t key = 0;
    if (maskColour)
        key = ColourToPixel(*maskColour) & 0xFFFFFF;
    const int first = static_cast<int>(list->images.size());
    for (int i = 0; i < count; ++i)
        list->images.push_back(Cut(*list, *bm, mb.get(), i, maskColour ? &key : nullptr));
    return first;
}

// Draws one image at device-independent logical coordinates with the ILD_ style.
bool DrawImage(
    const ImageList& list, const Image& img, HDC dc, int x, int y, int w, int h, COLORREF bk, COLORREF fg, UINT style)
{
    DeviceContext* c = DcFromHandle(dc);
    Target t;
    if (!c || !MakeTarget(*c, &t))
        return false;
    if (bk == CLR_DEFAULT)
        bk = list.bk;
    const bool transparent = (style & ILD_TRANSPARENT) || bk == CLR_NONE;
    const bool blend = (style & (ILD_BLEND50 | ILD_BLEND25)) != 0;
    if (fg == CLR_DEFAULT || fg == CLR_NONE)
        fg = SysColour(COLOR_HIGHLIGHT);
    const std::uint32_t blendWith = ColourToPixel(fg), back = ColourToPixel(bk);
    const unsigned share = (style & ILD_BLEND50) ? 128 : 64;  // of the blend colour
    const POINT p = ToDevice(c->state, x, y);
    Region area(RECT {p.x, p.y, p.x + std::min(w, list.cx), p.y + std::min(h, list.cy)});
    area &= t.clip;
    auto mix = [](std::uint32_t a, std::uint32_t b, unsigned share) {
        std::uint32_t out = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const unsigned ac = (a >> (8 * ch)) & 0xFF, bc = (b >> (8 * ch)) & 0xFF;
            out |= ((ac * (255 - share) + bc * share + 127) / 255) << (8 * ch);
        }
        return out;
    };
    for (const RECT& r : area.Rects())
        for (int yy = r.top; yy < r.bottom; ++yy)
            for (int xx = r.left; xx < r.right; ++xx) {
                const int ix = xx - p.x, iy = yy - p.y;
                std::uint32_t& d = t.surface->At(xx + t.offset.x, yy + t.offset.y);
                const bool clear = list.Masked() && (img.mask->At(ix, iy) & 0xFFFFFF);
                if (style & ILD_MASK) {
                    d = clear ? 0xFFFFFF : 0;
                    continue;
                }
                std::uint32_t s = img.colour->At(ix, iy);
                if (img.alpha) {
                    const unsigned a = s >> 24;
                    std::uint32_t under = transparent ? d : back;
                    s = mix(under, s, a);
                } else if (clear) {
                    if (transparent)
                        continue;
                    s = back;
                }
                if (blend)
                    s = mix(s, blendWith, share);
                d = (s & 0xFFFFFF) | (d & 0xFF000000u);
            }
    return true;
}

}  // namespace
}  // namespace ui

using namespace ui;

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int)
{
    if (cx <= 0 || cy <= 0 || cx > kMaxImageSide || cy > kMaxImageSide || initial < 0)
        return nullptr;
    auto list = std::make_shared<ImageList>();
    list->cx = cx;
    list->cy = cy;
    list->flags = flags;
    list->images.reserve(static_cast<std::size_t>(std::min(initial, 1024)));
    return Add(list);
}

BOOL ImageList_Destroy(HIMAGELIST h)
{
    std::lock_guard lock(L().mutex);
    return L().lists.erase(h) ? TRUE : FALSE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) { return AddStrip(list, image, mask, nullptr); }

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) { return AddStrip(list, image, nullptr, &mask); }

BOOL ImageList_Replace(HIMAGELIST h, int index, HBITMAP image, HBITMAP mask)
{
    auto list = Get(h);
    auto bm = FindBitmap(image);
    if (!list || !bm || index < 0 || index >= static_cast<int>(list->images.size()))
        return FALSE;
    auto mb = FindBitmap(mask);
    list->images[static_cast<std::size_t>(index)] = Cut(*list, *bm, mb.get(), 0, nullptr);
    return TRUE;
}

int ImageList_ReplaceIcon(HIMAGELIST h, int index, HICON icon)
{
    auto list = Get(h);
    auto obj = FindIcon(icon);
    if (!list || !obj || index < -1 || index >= static_cast<int>(list->images.size()))
        return -1;
    // The icon scaled to the list's size, mask and colour.
    Image img;
    img.colour = Surface::Make(list->cx, list->cy);
    img.mask = Surface::Make(list->cx, list->cy);
    for (int y = 0; y < list->cy; ++y)
        for (int x = 0; x < list->cx; ++x) {
            const int sx = static_cast<int>((2LL * x + 1) * obj->width / (2LL * list->cx));
            const int sy = static_cast<int>((2LL * y + 1) * obj->height / (2LL * list->cy));
            img.mask->At(x, y) = obj->mask->At(sx, sy) & 0xFFFFFF;
            img.colour->At(x, y) = obj->colour ? obj->colour->At(sx, sy) : 0;
        }
    img.alpha = obj->alpha;
    if (!obj->alpha)
        for (int y = 0; y < list->cy; ++y)
            for (int x = 0; x < list->cx; ++x)
                img.colour->At(x, y) &= 0xFFFFFF;
    if (index == -1) {
        list->images.push_back(img);
        return static_cast<int>(list->images.size()) - 1;
    }
    list->images[static_cast<std::size_t>(index)] = img;
    return index;
}

BOOL ImageList_Remove(HIMAGELIST h, int index)
{
    auto list = Get(h);
    if (!list)
        return FALSE;
    if (index == -1) {
        list->images.clear();
        return TRUE;
    }
    if (index < 0 || index >= static_cast<int>(list->images.size()))
        return FALSE;
    list->images.erase(list->images.begin() + index);
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST h)
{
    auto list = Get(h);
    return list ? static_cast<int>(list->images.size()) : 0;
}

BOOL ImageList_SetImageCount(HIMAGELIST h, UINT count)
{
    auto list = Get(h);
    if (!list || count > 100000)
        return FALSE;
    const std::size_t old = list->images.size();
    list->images.resize(count);
    for (std::size_t i = old; i < count; ++i) {
        list->images[i].colour = Surface::Make(list->cx, list->cy);
        list->images[i].mask = Surface::Make(list->cx, list->cy);
    }
    return TRUE;
}

BOOL ImageList_GetIconSize(HIMAGELIST h, int* cx, int* cy)
{
    auto list = Get(h);
    if (!list || !cx || !cy)
        return FALSE;
    *cx = list->cx;
    *cy = list->cy;
    return TRUE;
}

BOOL ImageList_GetImageInfo(HIMAGELIST h, int index, IMAGEINFO* info)
{
    auto list = Get(h);
    if (!list || !info || index < 0 || index >= static_cast<int>(list->images.size()))
        return FALSE;
    *info = IMAGEINFO {};
    info->rcImage = RECT {0, 0, list->cx, list->cy};
    return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST h, COLORREF colour)
{
    auto list = Get(h);
    if (!list)
        return CLR_NONE;
    const COLORREF old = list->bk;
    list->bk = colour;
    return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST h)
{
    auto list = Get(h);
    return list ? list->bk : CLR_NONE;
}

BOOL ImageList_SetOverlayImage(HIMAGELIST h, int image, int overlay)
{
    auto list = Get(h);
    if (!list || overlay < 1 || overlay > 15 || image < -1 || image >= static_cast<int>(list->images.size()))
        return FALSE;
    list->overlays[static_cast<std::size_t>(overlay)] = image + 1;
    return TRUE;
}

BOOL ImageList_DrawEx(
    HIMAGELIST h, int index, HDC dc, int x, int y, int dx, int dy, COLORREF bk, COLORREF fg, UINT style)
{
    auto list = Get(h);
    if (!list || index < 0 || index >= static_cast<int>(list->images.size()))
        return FALSE;
    const int w = dx ? dx : list->cx, hh = dy ? dy : list->cy;
    if (!DrawImage(*list, list->images[static_cast<std::size_t>(index)], dc, x, y, w, hh, bk, fg, style))
        return FALSE;
    const UINT overlay = (style & ILD_OVERLAYMASK) >> 8;
    if (overlay) {
        const int o = list->overlays[overlay] - 1;
        if (o >= 0 && o < static_cast<int>(list->images.size()))
            DrawImage(*list, list->images[static_cast<std::size_t>(o)], dc, x, y, w, hh, CLR_NONE, fg, ILD_TRANSPARENT);
    }
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style)
{
    return ImageList_DrawEx(list, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

HICON ImageList_GetIcon(HIMAGELIST h, int index, UINT)
{
    auto list = Get(h);
    if (!list || index < 0 || index >= static_cast<int>(list->images.size()))
        return nullptr;
    const auto& img = list->images[static_cast<std::size_t>(index)];
    auto obj = std::make_shared<IconObject>();
    obj->width = list->cx;
    obj->height = list->cy;
    obj->colour = Surface::Make(list->cx, list->cy);
    obj->mask = Surface::Make(list->cx, list->cy);
    for (int y = 0; y < list->cy; ++y)
        for (int x = 0; x < list->cx; ++x) {
            obj->colour->At(x, y) = img.colour->At(x, y);
            obj->mask->At(x, y) = img.mask->At(x, y);
        }
    obj->alpha = img.alpha;
    return AddIcon(obj);
}

HIMAGELIST ImageList_Duplicate(HIMAGELIST h)
{
    auto list = Get(h);
    if (!list)
        return nullptr;
    auto copy = std::make_shared<ImageList>(*list);
    for (auto& img : copy->images) {
        auto c = Surface::Make(list->cx, list->cy), m = Surface::Make(list->cx, list->cy);
        for (int y = 0; y < list->cy; ++y)
            for (int x = 0; x < list->cx; ++x) {
                c->At(x, y) = img.colour->At(x, y);
                m->At(x, y) = img.mask->At(x, y);
            }
        img.colour = c;
        img.mask = m;
    }
    return Add(copy);
}
