// Device contexts: the handle table, selected objects, saved states, colours and modes,
// origins, clipping and single pixels.
#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "platform/ui/dc.h"
#include "platform/ui/backend.h"
#include "platform/ui/ui.h"

namespace ui {

namespace {
// Each DC lives in one table under its handle, and the calls here look it up with DcFromHandle and
// work on its DcState. Pixel access turns logical points into device points with ToDevice, tests
// them against the clip that MakeTarget builds, and adds the target's offset to reach the surface.
// Clip queries go through the same MakeTarget, so they agree with what pixel access allows. The
// mutex guards the table and not the contexts in it, so a DC must not be used by two threads at
// once or after FreeDc.
std::mutex& DcMutex()
{
    static std::mutex m;
    return m;
}
struct DcTable {
    std::unordered_map<HDC, std::unique_ptr<DeviceContext>> dcs;
    std::uintptr_t next = 1;
};
// Allocated once and never deleted, so the table still exists for code that frees a DC while
// static objects are being destroyed.
DcTable& Dcs()
{
    static auto* t = new DcTable;
    return *t;
}

// The bitmap a new memory DC holds: one monochrome pixel, as on Windows.
HGDIOBJ StockBitmap()
{
    // Built on first use and then shared by all new memory DCs; the stock flag is what lets
    // SelectObject accept it in several of them at once.
    static HGDIOBJ h = [] {
        auto b = std::make_shared<BitmapObject>();
        b->surface = Surface::Make(1, 1);
        b->bitsPixel = 1;
        b->stock = true;
        return AddObject(b);
    }();
    return h;
}

// Sets only the three selected objects; the other fields keep the values that DcState starts with.
void DefaultState(DcState& s)
{
    s.pen = Selection(FindObject(GetStockObject(BLACK_PEN)));
    s.brush = Selection(FindObject(GetStockObject(WHITE_BRUSH)));
    s.font = Selection(FindObject(GetStockObject(SYSTEM_FONT)));
}
}  // namespace

std::shared_ptr<Surface> Surface::Make(int width, int height)
{
    constexpr long long kMaxPixels = 1LL << 28;  // 1 GiB of pixels
    // Multiplied as long long, since two large int sizes would overflow before the check. 16384 x
    // 16384 is exactly the limit and passes; zero sizes pass too.
    if (width < 0 || height < 0 || static_cast<long long>(width) * height > kMaxPixels)
        return nullptr;
    auto s = std::make_shared<Surface>();
    s->width = width;
    s->height = height;
    // The extra element keeps the vector from being empty, so bits points at real storage even for
    // a 0 x 0 surface.
    s->own.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + 1, 0);
    s->bits = s->own.data();
    s->stride = width;
    return s;
}

// The lock covers only the lookup. The pointer stays good while other DCs come and go, because the
// table holds the contexts by unique_ptr, but it dies with FreeDc.
DeviceContext* DcFromHandle(HDC dc)
{
    if (!dc)
        return nullptr;
    std::lock_guard lock(DcMutex());
    auto it = Dcs().dcs.find(dc);
    return it == Dcs().dcs.end() ? nullptr : it->second.get();
}

HDC NewDc(std::unique_ptr<DeviceContext> context)
{
    // The default objects are looked up before the lock is taken, so the table's mutex isn't held
    // during calls into the object code.
    DefaultState(context->state);
    if (context->memory)
        context->state.bitmap = Selection(FindObject(StockBitmap()));
    std::lock_guard lock(DcMutex());
    // The counter isn't wound back when a DC is freed, so a stale handle isn't soon taken for a
    // new DC. The first handles are 0x40000010 and 0x40000020.
    HDC h = reinterpret_cast<HDC>(0x40000000 + (Dcs().next++ << 4));
    Dcs().dcs[h] = std::move(context);
    return h;
}

bool FreeDc(HDC dc)
{
    std::unique_ptr<DeviceContext> gone;  // its selections are let go outside the lock
    {
        std::lock_guard lock(DcMutex());
        auto it = Dcs().dcs.find(dc);
        if (it == Dcs().dcs.end())
            return false;
        gone = std::move(it->second);
        Dcs().dcs.erase(it);
    }
    // What a window's DC could draw goes up to the desktop once the DC is let go.
    if (gone->window && gone->windowSurface && !gone->memory)
        if (auto backend = GetDesktopBackend()) {
            // The clip is in device coordinates and the backend is given surface coordinates. The
            // whole clip counts as changed, as nothing records what was really drawn.
            RECT area = gone->clip.Bounds();
            OffsetRect(&area, gone->surfaceOffset.x, gone->surfaceOffset.y);
            HWND top = GetAncestor(gone->window, GA_ROOT);
            if (top && !IsRectEmpty(&area))
                backend->Damaged(top, area);
        }
    return true;
}

// Origins only shift and never scale, which fits SetMapMode taking nothing but MM_TEXT. With a
// window origin of 100 and a viewport origin of 20, logical 130 is device 50.
POINT ToDevice(const DcState& s, int x, int y)
{
    return POINT {x - s.windowOrg.x + s.viewportOrg.x, y - s.windowOrg.y + s.viewportOrg.y};
}

// Gathers what a drawing call needs: the surface, the offset from device to surface coordinates,
// and the clip in device coordinates. It fails when there is no surface to draw on, and then
// leaves out untouched.
bool MakeTarget(DeviceContext& dc, Target* out)
{
    Target t;
    if (dc.memory) {
        auto* bm = dc.state.bitmap.As<BitmapObject>();
        if (!bm || !bm->surface)
            return false;
        // Shared ownership keeps the pixels alive for as long as the Target is in use.
        t.hold = bm->surface;
        t.mono = bm->Mono();
        t.clip = Region(RECT {0, 0, bm->surface->width, bm->surface->height});
    } else {
        if (!dc.windowSurface)
            return false;
        t.hold = dc.windowSurface;
        t.offset = dc.surfaceOffset;
        t.clip = dc.clip;
        // Limits the clip to the surface, so a point inside the clip is also a valid pixel. For an
        // 800x600 surface with offset 10,30 the device range is -10 to 790 across and -30 to 570
        // down.
        t.clip &= Region(RECT {-t.offset.x, -t.offset.y, t.hold->width - t.offset.x, t.hold->height - t.offset.y});
    }
    if (dc.state.userClip)
        t.clip &= *dc.state.userClip;
    t.surface = t.hold.get();
    *out = std::move(t);
    return true;
}

}  // namespace ui

using namespace ui;

namespace {
DcState* StateOf(HDC dc)
{
    DeviceContext* c = DcFromHandle(dc);
    return c ? &c->state : nullptr;
}

// The region a DC may draw in, in device coordinates.
Region DeviceClip(DeviceContext& c)
{
    // Without a target the region is empty, so clip queries report that nothing can be drawn.
    Target t;
    if (!MakeTarget(c, &t))
        return Region();
    return t.clip;
}

// The base region the user clip starts from when a mode combines with "the current clip".
Region BaseClip(DeviceContext& c)
{
    if (c.state.userClip)
        return *c.state.userClip;
    // Stands for "no clip". Half the int limits are used so that the width, 1073741823 +
    // 1073741824 = 2147483647, still fits an int.
    return Region(RECT {std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::min() / 2,
        std::numeric_limits<int>::max() / 2, std::numeric_limits<int>::max() / 2});
}
}  // namespace

HDC CreateCompatibleDC(HDC dc)
{
    // A null handle is accepted, but a handle that names no DC is refused. The given DC is only
    // checked; nothing is copied from it.
    if (dc && !DcFromHandle(dc))
        return nullptr;
    auto c = std::make_unique<DeviceContext>();
    c->memory = true;
    return NewDc(std::move(c));
}

// The arguments are ignored: whatever device is named, the caller gets the screen's DC.
HDC CreateDC(LPCSTR, LPCSTR, LPCSTR, const void*) { return GetDC(nullptr); }

BOOL DeleteDC(HDC dc)
{
    DeviceContext* c = DcFromHandle(dc);
    if (!c)
        return FALSE;
    // A window's DC goes back through ReleaseDC; memory DCs and those without a window are freed
    // directly.
    if (!c->memory && c->window)
        return ReleaseDC(c->window, dc);
    return FreeDc(dc) ? TRUE : FALSE;
}

// Returns the handle that was selected before, so the caller can put it back. Null means that
// nothing changed: an unknown DC or object, one waiting to be deleted, or a bitmap that can't go
// into this DC.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    DeviceContext* c = DcFromHandle(dc);
    auto o = FindObject(object);
    if (!c || !o || o->deletePending)
        return nullptr;
    DcState& s = c->state;
    Selection* slot = nullptr;
    switch (o->kind) {
    case ObjKind::Pen:
        slot = &s.pen;
        break;
    case ObjKind::Brush:
        slot = &s.brush;
        break;
    case ObjKind::Font:
        slot = &s.font;
        break;
    case ObjKind::Bitmap:
        // A bitmap goes into one memory DC at a time.
        if (!c->memory || (o->selected > 0 && !o->stock && s.bitmap.Get() != o.get()))
            return nullptr;
        slot = &s.bitmap;
        break;
    case ObjKind::Region: {
        // Regions have no slot. The region becomes the clip, and the result is a region kind cast
        // to a handle, so it must not be selected back.
        const int kind = SelectClipRgn(dc, static_cast<HRGN>(object));
        return reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(kind));
    }
    }
    // Read before the slot is overwritten, since the old selection is gone afterwards.
    HGDIOBJ old = slot->Handle();
    *slot = Selection(o);
    return old;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    DcState* s = StateOf(dc);
    if (!s)
        return nullptr;
    switch (type) {
    case OBJ_PEN:
        return s->pen.Handle();
    case OBJ_BRUSH:
        return s->brush.Handle();
    case OBJ_FONT:
        return s->font.Handle();
    case OBJ_BITMAP:
        return s->bitmap.Handle();
    default:
        return nullptr;
    }
}

int SaveDC(HDC dc)
{
    DeviceContext* c = DcFromHandle(dc);
    if (!c)
        return 0;
    c->saved.push_back(c->state);
    // The new depth serves as the level for RestoreDC, so the first save returns 1 and 0 is free
    // to mean failure.
    return static_cast<int>(c->saved.size());
}

BOOL RestoreDC(HDC dc, int saved)
{
    DeviceContext* c = DcFromHandle(dc);
    if (!c)
        return FALSE;
    const int depth = static_cast<int>(c->saved.size());
    // Negative values count back from the newest save. At depth 3, -1 gives 3 + -1 + 1 = 3, the
    // latest state, and -3 gives 1, the oldest. Zero gives level 0 and is refused.
    const int level = saved < 0 ? depth + saved + 1 : saved;
    if (level < 1 || level > depth)
        return FALSE;
    // The bitmap of a memory DC can only come back if no other DC took it meanwhile.
    c->state = c->saved[static_cast<std::size_t>(level - 1)];
    // Drops the restored level and those saved after it, so each saved state can be restored once.
    c->saved.resize(static_cast<std::size_t>(level - 1));
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index)
{
    DeviceContext* c = DcFromHandle(dc);
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    case BITSPIXEL:
        // A memory DC has the depth of its bitmap, so a new one reports 1 until another bitmap is
        // selected. An unknown DC gets the screen's values here instead of an error.
        if (c && c->memory)
            if (auto* bm = c->state.bitmap.As<BitmapObject>())
                return bm->bitsPixel;
        return 32;
    case PLANES:
        return 1;
    case HORZRES:
        return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
        return GetSystemMetrics(SM_CYSCREEN);
    default:
        return 0;
    }
}

// Makes a setter that returns the old value and its getter. Both return the invalid value for an
// unknown DC, and the setter stores whatever it is given without a range check.
#define KORVELAV_DC_SETTER(Set, Get, Type, field, invalid)                                                             \
    Type Set(HDC dc, Type value)                                                                                       \
    {                                                                                                                  \
        DcState* s = StateOf(dc);                                                                                      \
        if (!s)                                                                                                        \
            return invalid;                                                                                            \
        Type old = s->field;                                                                                           \
        s->field = value;                                                                                              \
        return old;                                                                                                    \
    }                                                                                                                  \
    Type Get(HDC dc)                                                                                                   \
    {                                                                                                                  \
        DcState* s = StateOf(dc);                                                                                      \
        return s ? s->field : invalid;                                                                                 \
    }

KORVELAV_DC_SETTER(SetTextColor, GetTextColor, COLORREF, textColour, CLR_INVALID)
KORVELAV_DC_SETTER(SetBkColor, GetBkColor, COLORREF, bkColour, CLR_INVALID)
KORVELAV_DC_SETTER(SetTextAlign, GetTextAlign, UINT, textAlign, 0xFFFFFFFF)
#undef KORVELAV_DC_SETTER

namespace {
// Shared by the mode setters, with the field given as a member pointer. Zero reports an unknown DC
// or a value outside low to high, and the old mode then stays.
int SetMode(HDC dc, int DcState::*field, int value, int low, int high)
{
    DcState* s = StateOf(dc);
    if (!s || value < low || value > high)
        return 0;
    int old = s->*field;
    s->*field = value;
    return old;
}
int GetMode(HDC dc, int DcState::*field)
{
    DcState* s = StateOf(dc);
    return s ? s->*field : 0;
}
}  // namespace

int SetBkMode(HDC dc, int mode) { return SetMode(dc, &DcState::bkMode, mode, TRANSPARENT, OPAQUE); }
int GetBkMode(HDC dc) { return GetMode(dc, &DcState::bkMode); }
int SetROP2(HDC dc, int mode) { return SetMode(dc, &DcState::rop2, mode, R2_BLACK, R2_WHITE); }
int GetROP2(HDC dc) { return GetMode(dc, &DcState::rop2); }
int SetStretchBltMode(HDC dc, int mode) { return SetMode(dc, &DcState::stretchMode, mode, BLACKONWHITE, HALFTONE); }
int GetStretchBltMode(HDC dc) { return GetMode(dc, &DcState::stretchMode); }
// Both limits are MM_TEXT, so any other mapping mode is refused with 0 and one logical unit stays
// one pixel.
int SetMapMode(HDC dc, int mode) { return SetMode(dc, &DcState::mapMode, mode, MM_TEXT, MM_TEXT); }
int GetMapMode(HDC dc) { return GetMode(dc, &DcState::mapMode); }
int SetPolyFillMode(HDC dc, int mode) { return SetMode(dc, &DcState::polyFillMode, mode, ALTERNATE, WINDING); }

COLORREF SetDCBrushColor(HDC dc, COLORREF colour)
{
    DcState* s = StateOf(dc);
    if (!s)
        return CLR_INVALID;
    COLORREF old = s->dcBrushColour;
    // Only the 24 colour bits are kept, so the stored value can't equal CLR_INVALID, which reports
    // failure.
    s->dcBrushColour = colour & 0xFFFFFF;
    return old;
}

COLORREF SetDCPenColor(HDC dc, COLORREF colour)
{
    DcState* s = StateOf(dc);
    if (!s)
        return CLR_INVALID;
    COLORREF old = s->dcPenColour;
    s->dcPenColour = colour & 0xFFFFFF;
    return old;
}

namespace {
BOOL SetPoint(HDC dc, POINT DcState::*field, int x, int y, POINT* old, bool relative)
{
    DcState* s = StateOf(dc);
    if (!s)
        return FALSE;
    // The caller gets the point as it was before the change, for relative moves too: offsetting a
    // viewport origin of 20 by 5 hands back 20 and stores 25.
    if (old)
        *old = s->*field;
    if (relative) {
        (s->*field).x += x;
        (s->*field).y += y;
    } else {
        s->*field = POINT {x, y};
    }
    return TRUE;
}
BOOL GetPoint(HDC dc, POINT DcState::*field, POINT* out)
{
    DcState* s = StateOf(dc);
    if (!s || !out)
        return FALSE;
    *out = s->*field;
    return TRUE;
}
}  // namespace

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old)
{
    return SetPoint(dc, &DcState::viewportOrg, x, y, old, false);
}
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* old)
{
    return SetPoint(dc, &DcState::viewportOrg, dx, dy, old, true);
}
BOOL GetViewportOrgEx(HDC dc, POINT* out) { return GetPoint(dc, &DcState::viewportOrg, out); }
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) { return SetPoint(dc, &DcState::windowOrg, x, y, old, false); }
BOOL GetWindowOrgEx(HDC dc, POINT* out) { return GetPoint(dc, &DcState::windowOrg, out); }
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old) { return SetPoint(dc, &DcState::brushOrg, x, y, old, false); }
// The position is kept in logical coordinates, so a later change of origin moves where it falls on
// the surface.
BOOL MoveToEx(HDC dc, int x, int y, POINT* old) { return SetPoint(dc, &DcState::position, x, y, old, false); }
BOOL GetCurrentPositionEx(HDC dc, POINT* out) { return GetPoint(dc, &DcState::position, out); }

BOOL DPtoLP(HDC dc, POINT* points, int count)
{
    DcState* s = StateOf(dc);
    if (!s || (count > 0 && !points))
        return FALSE;
    for (int i = 0; i < count; ++i) {
        // The reverse of ToDevice: with a window origin of 100 and a viewport origin of 20, device
        // 50 becomes logical 130 again.
        points[i].x += s->windowOrg.x - s->viewportOrg.x;
        points[i].y += s->windowOrg.y - s->viewportOrg.y;
    }
    return TRUE;
}

BOOL LPtoDP(HDC dc, POINT* points, int count)
{
    DcState* s = StateOf(dc);
    if (!s || (count > 0 && !points))
        return FALSE;
    for (int i = 0; i < count; ++i)
        points[i] = ToDevice(*s, points[i].x, points[i].y);
    return TRUE;
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    DeviceContext* c = DcFromHandle(dc);
    Target t;
    if (!c || !MakeTarget(*c, &t))
        return CLR_INVALID;
    const POINT d = ToDevice(c->state, x, y);
    // The clip includes the surface's bounds, so this test also keeps At inside the pixel storage.
    if (!t.clip.Contains(d.x, d.y))
        return CLR_INVALID;
    return PixelToColour(t.surface->At(d.x + t.offset.x, d.y + t.offset.y));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour)
{
    DeviceContext* c = DcFromHandle(dc);
    Target t;
    if (!c || !MakeTarget(*c, &t))
        return CLR_INVALID;
    const POINT d = ToDevice(c->state, x, y);
    if (!t.clip.Contains(d.x, d.y))
        return CLR_INVALID;
    const std::uint32_t p = t.mono ? MonoPixel(colour) : ColourToPixel(colour);
    t.surface->At(d.x + t.offset.x, d.y + t.offset.y) = p;
    // Returns the colour as stored, which on a monochrome bitmap can differ from the one asked
    // for.
    return PixelToColour(p);
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF colour) { return SetPixel(dc, x, y, colour) != CLR_INVALID; }

// The region is taken in device coordinates, without the shift that ClipRect applies, and is
// copied, so the caller keeps its handle. A null region removes the user clip and is valid only
// with RGN_COPY.
int ExtSelectClipRgn(HDC dc, HRGN region, int mode)
{
    DeviceContext* c = DcFromHandle(dc);
    if (!c)
        return RGN_ERROR;
    if (!region) {
        if (mode != RGN_COPY)
            return RGN_ERROR;
        c->state.userClip.reset();
    } else {
        Region* r = RegionFromHandle(region);
        if (!r || mode < RGN_AND || mode > RGN_COPY)
            return RGN_ERROR;
        c->state.userClip = mode == RGN_COPY ? *r : Region::Combine(BaseClip(*c), *r, mode);
    }
    // The result describes the clip after the surface and window limits are applied, so it can be
    // empty although the given region isn't.
    return DeviceClip(*c).Kind();
}

int SelectClipRgn(HDC dc, HRGN region) { return ExtSelectClipRgn(dc, region, RGN_COPY); }

namespace {
int ClipRect(HDC dc, int left, int top, int right, int bottom, int mode)
{
    DeviceContext* c = DcFromHandle(dc);
    if (!c)
        return RGN_ERROR;
    const POINT a = ToDevice(c->state, left, top), b = ToDevice(c->state, right, bottom);
    // The corners may come in either order, so they are sorted before a region is made from them.
    const Region r(RECT {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
    c->state.userClip = Region::Combine(BaseClip(*c), r, mode);
    return DeviceClip(*c).Kind();
}
}  // namespace

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom)
{
    return ClipRect(dc, left, top, right, bottom, RGN_AND);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom)
{
    // On a DC without a user clip this cuts the rectangle out of BaseClip's huge one, and the DC
    // has a user clip from then on.
    return ClipRect(dc, left, top, right, bottom, RGN_DIFF);
}

// Reports only the clip set by the program, in device coordinates: 1 when there is one, 0 when
// there is none and the region is left alone, -1 on a bad handle. GetClipBox is the call that
// includes the surface limits.
int GetClipRgn(HDC dc, HRGN region)
{
    DeviceContext* c = DcFromHandle(dc);
    Region* out = RegionFromHandle(region);
    if (!c || !out)
        return -1;
    if (!c->state.userClip)
        return 0;
    *out = *c->state.userClip;
    return 1;
}

int GetClipBox(HDC dc, RECT* rect)
{
    DeviceContext* c = DcFromHandle(dc);
    if (!c || !rect)
        return RGN_ERROR;
    const Region clip = DeviceClip(*c);
    RECT b = clip.Bounds();
    // The box is returned in logical coordinates: with a viewport origin of 20, device 0 to 100
    // becomes -20 to 80. An empty box isn't shifted.
    if (!clip.Empty())
        OffsetRect(&b, c->state.windowOrg.x - c->state.viewportOrg.x, c->state.windowOrg.y - c->state.viewportOrg.y);
    *rect = b;
    return clip.Kind();
}

BOOL PtVisible(HDC dc, int x, int y)
{
    DeviceContext* c = DcFromHandle(dc);
    if (!c)
        return FALSE;
    const POINT d = ToDevice(c->state, x, y);
    return DeviceClip(*c).Contains(d.x, d.y);
}

BOOL RectVisible(HDC dc, const RECT* rect)
{
    DeviceContext* c = DcFromHandle(dc);
    if (!c || !rect)
        return FALSE;
    const POINT a = ToDevice(c->state, rect->left, rect->top), b = ToDevice(c->state, rect->right, rect->bottom);
    return DeviceClip(*c).Intersects(
        RECT {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
}

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // The product of two ints always fits 64 bits, so only the final result needs a range check.
    long long v = static_cast<long long>(number) * numerator;
    // Rounded half away from zero.
    const long long half = std::abs(static_cast<long long>(denominator)) / 2;
    // Half the divisor is added away from zero before the division, which cuts towards zero. 7 * 1
    // / 2 gives (7 + 1) / 2 = 4, and -7 * 1 / 2 gives (-7 - 1) / 2 = -4.
    v = ((v < 0) != (denominator < 0)) ? (v - half) / denominator : (v + half) / denominator;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        return -1;
    return static_cast<int>(v);
}
