// Backing stores of top-level windows and their composition into the screen.
#include "platform/ui/screen.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/ui/dc.h"
#include "platform/ui/imaging.h"
#include "platform/ui/internal.h"

namespace ui {

namespace {
// Keeps a backing store for each top-level window and turns those stores into pictures.
// WindowSurface finds, creates or resizes a store. CaptureWindow copies one window out of its
// top-level store, and CaptureScreen blends the visible stores over the desktop colour from the
// bottom up. SavePng and LoadPng move an Image to and from disk. The store map is shared state
// under its own mutex, which is taken after the window lock.
struct Stores {
    std::mutex mutex;
    std::map<HWND, std::shared_ptr<Surface>> byWindow;
};
// Allocated once and not freed, so the map and its mutex stay usable while other static objects
// are being destroyed.
Stores& S()
{
    static auto* s = new Stores;
    return *s;
}

// Blends each colour channel with rounding and ignores the source's own top byte; the result is
// opaque. For example, source 200 over 100 at alpha 128 gives (25600 + 12700 + 127) / 255 = 150.
std::uint32_t Over(std::uint32_t src, std::uint32_t dst, unsigned alpha)
{
    if (alpha >= 255)
        return src | 0xFF000000u;
    std::uint32_t out = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const unsigned s = (src >> (8 * c)) & 0xFF, d = (dst >> (8 * c)) & 0xFF;
        out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << (8 * c);
    }
    return out;
}
}  // namespace

// Both captures call this with the window lock already held, so that mutex has to let the same
// thread lock it again. After a resize, a caller still holding the old pointer has a live surface
// that is no longer the window's store.
std::shared_ptr<Surface> WindowSurface(HWND topLevel, int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    detail::Lock windows(detail::D().mutex);  // always taken before the stores' lock
    std::lock_guard lock(S().mutex);
    auto& slot = S().byWindow[topLevel];
    if (slot && slot->width == width && slot->height == height)
        return slot;
    std::shared_ptr<Surface> fresh;
    if (auto backend = GetDesktopBackend())
        fresh = backend->MakeStore(topLevel, width, height);
    if (!fresh)
        fresh = Surface::Make(width, height);
    // If no new surface can be made, the previous store stays in place; for a new window that is
    // null, so callers must test the result.
    if (!fresh)
        return slot;
    // Rows are copied one at a time because the two stores differ in size: going from 100x50 to
    // 80x60 keeps 80 pixels of 50 rows.
    if (slot)  // a resized window keeps what it had drawn
        for (int y = 0; y < std::min(height, slot->height); ++y)
            std::memcpy(fresh->Row(y), slot->Row(y), static_cast<std::size_t>(std::min(width, slot->width)) * 4);
    // Stores of windows that are gone are dropped as new ones come.
    for (auto it = S().byWindow.begin(); it != S().byWindow.end();)
        it = (it->first != topLevel && !IsWindow(it->first)) ? S().byWindow.erase(it) : std::next(it);
    S().byWindow[topLevel] = fresh;
    return fresh;
}

bool CaptureWindow(HWND hwnd, Image* out)
{
    using namespace detail;
    if (!out)
        return false;
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w)
        return false;
    POINT offset {0, 0};
    Window* cur = w;
    // A child's rectangle counts from its parent's client area, so both offsets add up on the way
    // to the top-level window. A child at (10, 20) in a client area starting at (4, 23) begins at
    // (14, 43) in the store.
    while ((cur->style & WS_CHILD) && cur->parent && cur->parent != D().desktop) {
        Window* p = Find(cur->parent);
        if (!p)
            break;
        offset.x += cur->rect.left + p->client.left;
        offset.y += cur->rect.top + p->client.top;
        cur = p;
    }
    auto store = WindowSurface(cur->handle, cur->rect.right - cur->rect.left, cur->rect.bottom - cur->rect.top);
    const int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    out->width = std::max(width, 0);
    out->height = std::max(height, 0);
    out->pixels.assign(static_cast<std::size_t>(out->width) * out->height, 0);
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x) {
            const int sx = x + offset.x, sy = y + offset.y;
            // Parts of a child that reach outside the store keep the zero they were assigned.
            if (!store || sx < 0 || sy < 0 || sx >= store->width || sy >= store->height)
                continue;
            if (cur == w && w->windowRegion && !w->windowRegion->Contains(x, y))
                continue;
            out->pixels[static_cast<std::size_t>(y) * out->width + x] = store->At(sx, sy) | 0xFF000000u;
        }
    return true;
}

Image CaptureScreen()
{
    using namespace detail;
    Image img;
    img.width = GetSystemMetrics(SM_CXSCREEN);
    img.height = GetSystemMetrics(SM_CYSCREEN);
    img.pixels.assign(
        static_cast<std::size_t>(img.width) * img.height, ColourToPixel(SysColour(COLOR_DESKTOP)) | 0xFF000000u);
    std::vector<HWND> order;
    for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT))
        order.push_back(h);
    // The list runs from top to bottom, so it is walked backwards. The lock is taken anew for each
    // window, hence the second lookup: a window may have gone since it was listed.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Lock lock(D().mutex);
        Window* w = Find(*it);
        if (!w || !(w->style & WS_VISIBLE) || w->minimized || w->messageOnly)
            continue;
        const int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
        auto store = WindowSurface(w->handle, width, height);
        if (!store)
            continue;
        const bool layered = (w->exStyle & WS_EX_LAYERED) != 0;
        const unsigned alpha = layered && (w->layeredFlags & 0x2) ? w->layeredAlpha : 255;
        const bool keyed = layered && (w->layeredFlags & 0x1);
        const std::uint32_t key = ColourToPixel(w->layeredKey);
        for (int y = 0; y < height; ++y) {
            const int sy = w->rect.top + y;
            if (sy < 0 || sy >= img.height)
                continue;
            for (int x = 0; x < width; ++x) {
                const int sx = w->rect.left + x;
                if (sx < 0 || sx >= img.width || (w->windowRegion && !w->windowRegion->Contains(x, y)))
                    continue;
                const std::uint32_t p = store->At(x, y);
                // The key is matched on the colour bits before any blending, so a keyed pixel
                // shows what lies below whatever the window's alpha.
                if (keyed && (p & 0xFFFFFF) == key)
                    continue;
                std::uint32_t& d = img.pixels[static_cast<std::size_t>(sy) * img.width + sx];
                d = Over(p, d, alpha);
            }
        }
    }
    return img;
}

bool SavePng(const Image& image, const std::string& path, std::string* error)
{
    Surface s;
    s.width = image.width;
    s.height = image.height;
    // The surface borrows the image's pixels without copying, so the encoder must only read them.
    // The stride counts pixels, not bytes.
    s.bits = const_cast<std::uint32_t*>(image.pixels.data());
    s.stride = image.width;
    std::vector<BYTE> bytes;
    if (!EncodePng(s, &bytes, true)) {
        if (error)
            *error = "PNG encoding failed";
        return false;
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so this test covers opening as well as
    // writing.
    if (!f) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool LoadPng(const std::string& path, Image* out, std::string* error)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A file that cannot be opened arrives here as zero bytes, so the decoder reports the failure.
    // `out` is changed only after a successful decode.
    auto s = DecodePng(bytes.data(), bytes.size(), error);
    if (!s)
        return false;
    out->width = s->width;
    out->height = s->height;
    out->pixels.assign(s->own.begin(), s->own.begin() + static_cast<std::ptrdiff_t>(s->width) * s->height);
    return true;
}

}  // namespace ui
