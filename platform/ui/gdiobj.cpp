// GDI objects: the handle table, stock objects, pens, brushes, system colours and the table of
// stock fonts and non-client metrics.
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/ui/dc.h"
#include "platform/ui/ui.h"
#include "platform/ui/internal.h"

namespace ui {

namespace {

// Hands out handles for GDI objects and keeps the objects behind them alive. The mutex guards both
// the map and the counter. Each map entry owns one shared reference, while selections and callers
// of FindObject hold their own, so removing an entry retires the handle at once but frees the
// object only when the last holder lets go.
struct Table {
    std::mutex mutex;
    std::unordered_map<HGDIOBJ, std::shared_ptr<GdiObject>> objects;
    std::uintptr_t next = 1;
};

// Allocated once and never destroyed, so code that still releases objects while the process shuts
// down finds a live table.
Table& T()
{
    static auto* t = new Table;
    return *t;
}

void Erase(HGDIOBJ handle)
{
    // Declared before the lock because locals are destroyed in reverse order: the mutex is
    // released first, then the object. A destructor that came back to this table would otherwise
    // block on the non-recursive mutex.
    std::shared_ptr<GdiObject> keep;  // freed outside the lock
    std::lock_guard lock(T().mutex);
    auto it = T().objects.find(handle);
    if (it != T().objects.end()) {
        keep = std::move(it->second);
        T().objects.erase(it);
    }
}

}  // namespace

// Takes a non-null object and gives it a handle built from the counter and its kind. The first
// object gets 0x100010 plus its kind, the second 0x100020 plus its kind. Kind values must stay
// below 16 or they would run into the counter bits. The counter only goes up, so a deleted
// object's handle is not given to the next one.
HGDIOBJ AddObject(std::shared_ptr<GdiObject> object)
{
    std::lock_guard lock(T().mutex);
    // Above the range of small integers that stand for system colour brushes and resource ids.
    HGDIOBJ h = reinterpret_cast<HGDIOBJ>(0x100000 + (T().next++ << 4) + static_cast<int>(object->kind));
    // The object remembers its handle so that Selection::Drop can erase it later. This has to come
    // before the move below, which empties the pointer.
    object->handle = h;
    T().objects.emplace(h, std::move(object));
    return h;
}

// Returns a shared reference, so the object stays usable even if another thread deletes the handle
// right afterwards. A null or unknown handle gives null.
std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle)
{
    if (!handle)
        return nullptr;
    std::lock_guard lock(T().mutex);
    auto it = T().objects.find(handle);
    return it == T().objects.end() ? nullptr : it->second;
}

// A selection that holds an object accounts for exactly one in that object's selected count. The
// constructors, assignment and Drop all keep this balance, and DeleteObject relies on it.
Selection::Selection(std::shared_ptr<GdiObject> object) : object_(std::move(object))
{
    if (object_)
        ++object_->selected;
}

Selection::Selection(const Selection& other) : object_(other.object_)
{
    if (object_)
        ++object_->selected;
}

Selection& Selection::operator=(const Selection& other)
{
    if (this != &other) {
        // The new object is held and counted before the old one is dropped. If both selections
        // already name the same object, its count goes from 2 to 3 and back to 2. The move then
        // hands over the reference without counting again.
        auto keep = other.object_;
        if (keep)
            ++keep->selected;
        Drop();
        object_ = std::move(keep);
    }
    return *this;
}

Selection::~Selection() { Drop(); }

void Selection::Drop()
{
    if (!object_)
        return;
    // The last selection to leave carries out a deletion that DeleteObject put off. Erase removes
    // only the table's reference; object_ still keeps the object valid until the reset below,
    // which also makes a second Drop do nothing.
    if (--object_->selected == 0 && object_->deletePending)
        Erase(object_->handle);
    object_.reset();
}

// ---- System colours ----------------------------------------------------------------------------

namespace {

// The classic scheme's colours, by index.
std::array<COLORREF, 31>& SysColours()
{
    // Position in this list is the colour index, so entries cannot be reordered or removed. These
    // are starting values only: SetSysColors overwrites them in place.
    static std::array<COLORREF, 31> colours = {
        RGB(212, 208, 200),  // COLOR_SCROLLBAR
        RGB(58, 110, 165),  // COLOR_BACKGROUND
        RGB(10, 36, 106),  // COLOR_ACTIVECAPTION
        RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
        RGB(212, 208, 200),  // COLOR_MENU
        RGB(255, 255, 255),  // COLOR_WINDOW
        RGB(0, 0, 0),  // COLOR_WINDOWFRAME
        RGB(0, 0, 0),  // COLOR_MENUTEXT
        RGB(0, 0, 0),  // COLOR_WINDOWTEXT
        RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
        RGB(212, 208, 200),  // COLOR_ACTIVEBORDER
        RGB(212, 208, 200),  // COLOR_INACTIVEBORDER
        RGB(128, 128, 128),  // COLOR_APPWORKSPACE
        RGB(10, 36, 106),  // COLOR_HIGHLIGHT
        RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
        RGB(212, 208, 200),  // COLOR_BTNFACE
        RGB(128, 128, 128),  // COLOR_BTNSHADOW
        RGB(128, 128, 128),  // COLOR_GRAYTEXT
        RGB(0, 0, 0),  // COLOR_BTNTEXT
        RGB(212, 208, 200),  // COLOR_INACTIVECAPTIONTEXT
        RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
        RGB(64, 64, 64),  // COLOR_3DDKSHADOW
        RGB(212, 208, 200),  // COLOR_3DLIGHT
        RGB(0, 0, 0),  // COLOR_INFOTEXT
        RGB(255, 255, 225),  // COLOR_INFOBK
        RGB(181, 181, 181),  // 25, unused
        RGB(0, 0, 128),  // COLOR_HOTLIGHT
        RGB(166, 202, 240),  // COLOR_GRADIENTACTIVECAPTION
        RGB(192, 192, 192),  // COLOR_GRADIENTINACTIVECAPTION
        RGB(10, 36, 106),  // COLOR_MENUHILIGHT
        RGB(212, 208, 200),  // COLOR_MENUBAR
    };
    return colours;
}

std::mutex& ColourMutex()
{
    static std::mutex m;
    return m;
}

// Builds the brush without registering it, so callers can still change its style or flags before
// AddObject. The mask keeps the three colour bytes: 0x02FFFFFF is stored as 0xFFFFFF.
std::shared_ptr<BrushObject> SolidBrush(COLORREF c, bool stock)
{
    auto b = std::make_shared<BrushObject>();
    b->colour = c & 0xFFFFFF;
    b->stock = stock;
    return b;
}

// Slots that Stocks does not fill stay null. Index 9 has no stock object, so GetStockObject(9)
// returns null although it is within range.
struct Stock {
    std::array<HGDIOBJ, 20> objects {};
    std::array<HGDIOBJ, 31> sysBrushes {};
};

// The one table of the layer's fonts: the stock fonts (by stock index) and the fonts of the
// non-client metrics and the icon titles (by role), at 96 dpi. The faces map to DejaVu.
enum class Role { Stock, Caption, SmallCaption, Menu, Status, Message, IconTitle };
struct FontEntry {
    Role role;
    int stock;  // for Role::Stock
    const char* face;
    // Negative heights ask for character height rather than cell height. At 96 dpi, -11 is 11 * 72
    // / 96 = 8.25 points and -13 is 9.75 points.
    LONG height;
    LONG weight;
};
constexpr FontEntry kFonts[] = {
    {Role::Stock, OEM_FIXED_FONT, "Courier New", -13, FW_NORMAL},
    {Role::Stock, ANSI_FIXED_FONT, "Courier New", -13, FW_NORMAL},
    {Role::Stock, ANSI_VAR_FONT, "MS Shell Dlg", -11, FW_NORMAL},
    {Role::Stock, SYSTEM_FONT, "Tahoma", -13, FW_BOLD},
    {Role::Stock, DEVICE_DEFAULT_FONT, "Tahoma", -13, FW_BOLD},
    {Role::Stock, SYSTEM_FIXED_FONT, "Courier New", -13, FW_NORMAL},
    {Role::Stock, DEFAULT_GUI_FONT, "MS Shell Dlg", -11, FW_NORMAL},
    {Role::Caption, -1, "Tahoma", -11, FW_BOLD},
    {Role::SmallCaption, -1, "Tahoma", -11, FW_BOLD},
    {Role::Menu, -1, "Tahoma", -11, FW_NORMAL},
    {Role::Status, -1, "Tahoma", -11, FW_NORMAL},
    {Role::Message, -1, "Tahoma", -11, FW_NORMAL},
    {Role::IconTitle, -1, "Tahoma", -11, FW_NORMAL},
};

LOGFONT MakeLogFont(const char* face, LONG height, LONG weight)
{
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    // Copies at most LF_FACESIZE - 1 characters and pads shorter names with zeros; the faces in
    // kFonts are all far shorter than that.
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

// Returns the first row with the given role, so each role other than Stock needs just one row.
// Stock has several rows, which Stocks picks by index instead.
LOGFONT FontFor(Role role)
{
    for (const FontEntry& e : kFonts)
        if (e.role == role)
            return MakeLogFont(e.face, e.height, e.weight);
    return LOGFONT {};
}

// Builds the stock objects on first use; the language makes other threads wait until the static is
// ready. The build calls AddObject, so this must not be called with the table mutex held.
Stock& Stocks()
{
    static Stock* s = [] {
        auto* st = new Stock;
        auto brush = [&](int i, COLORREF c, UINT style = BS_SOLID) {
            auto b = SolidBrush(c, true);
            b->style = style;
            st->objects[static_cast<std::size_t>(i)] = AddObject(b);
        };
        brush(WHITE_BRUSH, RGB(255, 255, 255));
        brush(LTGRAY_BRUSH, RGB(192, 192, 192));
        brush(GRAY_BRUSH, RGB(128, 128, 128));
        brush(DKGRAY_BRUSH, RGB(64, 64, 64));
        brush(BLACK_BRUSH, 0);
        brush(NULL_BRUSH, 0, BS_NULL);
        auto dcBrush = SolidBrush(0xFFFFFF, true);
        dcBrush->dcBrush = true;
        st->objects[DC_BRUSH] = AddObject(dcBrush);
        auto pen = [&](int i, COLORREF c, UINT style) {
            auto p = std::make_shared<PenObject>();
            p->colour = c;
            p->style = style;
            p->stock = true;
            st->objects[static_cast<std::size_t>(i)] = AddObject(p);
        };
        pen(WHITE_PEN, RGB(255, 255, 255), PS_SOLID);
        pen(BLACK_PEN, 0, PS_SOLID);
        pen(NULL_PEN, 0, PS_NULL);
        auto dcPen = std::make_shared<PenObject>();
        dcPen->stock = true;
        dcPen->dcPen = true;
        st->objects[DC_PEN] = AddObject(dcPen);
        for (const FontEntry& e : kFonts) {
            // The other rows carry -1 as their stock index, which would become a huge array index
            // after the cast below.
            if (e.role != Role::Stock)
                continue;
            auto f = std::make_shared<FontObject>();
            f->lf = MakeLogFont(e.face, e.height, e.weight);
            f->stock = true;
            st->objects[static_cast<std::size_t>(e.stock)] = AddObject(f);
        }
        auto palette = std::make_shared<BrushObject>();  // no palettes on a 32-bit screen: a placeholder
        palette->stock = true;
        st->objects[DEFAULT_PALETTE] = AddObject(palette);
        // Each system brush holds its own copy of the colour, which is why SetSysColors has to
        // update the brush as well as the colour table.
        for (std::size_t i = 0; i < st->sysBrushes.size(); ++i)
            st->sysBrushes[i] = AddObject(SolidBrush(SysColours()[i], true));
        return st;
    }();
    return *s;
}

}  // namespace

// An index out of range gives 0, which a caller cannot tell from black.
COLORREF SysColour(int index)
{
    if (index < 0 || index >= static_cast<int>(SysColours().size()))
        return 0;
    std::lock_guard lock(ColourMutex());
    return SysColours()[static_cast<std::size_t>(index)];
}

std::shared_ptr<BrushObject> ResolveBrush(HBRUSH brush)
{
    // A brush argument may be a colour index plus one in place of a handle. COLOR_WINDOW is 5, so
    // the value 6 resolves to system brush 5. Values 1 to 31 are read this way and cannot clash
    // with real handles, which start above 0x100000; zero is left out and goes to FindBrush as
    // null.
    const auto v = reinterpret_cast<std::uintptr_t>(brush);
    if (v > 0 && v <= SysColours().size())
        return FindBrush(GetSysColorBrush(static_cast<int>(v - 1)));
    return FindBrush(brush);
}

// Reduces a colour to black or white by the plain sum of its channels, with the threshold at 384.
// RGB(128, 128, 128) sums to exactly 384 and turns white, RGB(127, 128, 128) turns black, and so
// does pure red with 255.
std::uint32_t MonoPixel(COLORREF c)
{
    const int sum = GetRValue(c) + GetGValue(c) + GetBValue(c);
    return sum >= 0x180 ? 0xFFFFFF : 0;
}

}  // namespace ui

using namespace ui;

HGDIOBJ GetStockObject(int index)
{
    if (index < 0 || index >= static_cast<int>(Stocks().objects.size()))
        return nullptr;
    return Stocks().objects[static_cast<std::size_t>(index)];
}

DWORD GetSysColor(int index) { return SysColour(index); }

// Returns the same shared handle on each call. These brushes are marked stock, so DeleteObject
// leaves them in place.
HBRUSH GetSysColorBrush(int index)
{
    if (index < 0 || index >= static_cast<int>(Stocks().sysBrushes.size()))
        return nullptr;
    return static_cast<HBRUSH>(Stocks().sysBrushes[static_cast<std::size_t>(index)]);
}

BOOL SetSysColors(int count, const int* indices, const COLORREF* colours)
{
    // A count of zero is valid even with null arrays and changes nothing.
    if (count < 0 || (count > 0 && (!indices || !colours)))
        return FALSE;
    for (int i = 0; i < count; ++i) {
        const int idx = indices[i];
        // A bad index is skipped without failing the call: the other entries still take effect and
        // the result is TRUE.
        if (idx < 0 || idx >= static_cast<int>(SysColours().size()))
            continue;
        {
            std::lock_guard lock(ColourMutex());
            SysColours()[static_cast<std::size_t>(idx)] = colours[i] & 0xFFFFFF;
        }
        // The brush is changed in place, so handles given out earlier pick up the new colour. The
        // colour mutex is already released here, so it is never held while the handle table is
        // being locked.
        if (auto b = FindBrush(GetSysColorBrush(idx)))
            b->colour = colours[i] & 0xFFFFFF;
    }
    return TRUE;
}

namespace {
// Whether windows are dragged and sized with their contents shown: a process setting, on by
// default.
std::atomic<bool> g_dragFullWindows {true};
}  // namespace

BOOL SystemParametersInfo(UINT action, UINT param, LPVOID data, UINT)
{
    // Handled before the null check because this action passes its value in param and needs no
    // data pointer.
    if (action == SPI_SETDRAGFULLWINDOWS) {
        g_dragFullWindows.store(param != 0);
        return TRUE;
    }
    if (!data)
        return FALSE;
    if (action == SPI_GETNONCLIENTMETRICS) {
        auto* m = static_cast<NONCLIENTMETRICS*>(data);
        if (m->cbSize < sizeof(NONCLIENTMETRICS) - sizeof(int))
            return FALSE;
        const UINT size = m->cbSize;
        *m = NONCLIENTMETRICS {};
        m->cbSize = size;
        m->iBorderWidth = 1;
        m->iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
        m->iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
        m->iCaptionWidth = GetSystemMetrics(SM_CXSIZE);
        m->iCaptionHeight = GetSystemMetrics(SM_CYSIZE);
        m->lfCaptionFont = FontFor(Role::Caption);
        m->iSmCaptionWidth = 17;
        m->iSmCaptionHeight = 17;
        m->lfSmCaptionFont = FontFor(Role::SmallCaption);
        m->iMenuWidth = 18;
        m->iMenuHeight = 18;
        m->lfMenuFont = FontFor(Role::Menu);
        m->lfStatusFont = FontFor(Role::Status);
        m->lfMessageFont = FontFor(Role::Message);
        return TRUE;
    }
    if (action == SPI_GETWORKAREA) {
        RECT area;
        {
            detail::Lock lock(detail::D().mutex);
            area = detail::D().workArea;
            // An empty or inverted work area falls back to the whole screen. A work area of all
            // zeros on a 1024 by 768 screen yields 0, 0, 1024, 768. The result is copied out under
            // the lock and written to the caller afterwards.
            if (area.right <= area.left || area.bottom <= area.top)
                area = RECT {0, 0, detail::D().screenWidth, detail::D().screenHeight};
        }
        *static_cast<RECT*>(data) = area;
        return TRUE;
    }
    if (action == SPI_GETMENUANIMATION) {
        *static_cast<BOOL*>(data) = FALSE;
        return TRUE;
    }
    if (action == SPI_GETDRAGFULLWINDOWS) {
        *static_cast<BOOL*>(data) = g_dragFullWindows.load() ? TRUE : FALSE;
        return TRUE;
    }

    if (action == SPI_GETICONTITLELOGFONT) {
        *static_cast<LOGFONT*>(data) = FontFor(Role::IconTitle);
        return TRUE;
    }
    return FALSE;
}

// Accepts line styles up to PS_ALTERNATE, and takes only the colour from the brush description.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles)
{
    if (!brush || (style & PS_STYLE_MASK) > PS_ALTERNATE)
        return nullptr;
    // A user style needs between 1 and 16 dash lengths. They are copied into the pen below, so the
    // caller's array need not outlive the call.
    if ((style & PS_STYLE_MASK) == PS_USERSTYLE && (!styles || styleCount == 0 || styleCount > 16))
        return nullptr;
    auto p = std::make_shared<PenObject>();
    p->style = style;
    p->width = static_cast<int>(width);
    p->colour = brush->lbColor & 0xFFFFFF;
    if (styles && styleCount)
        p->userStyle.assign(styles, styles + styleCount);
    return static_cast<HPEN>(AddObject(p));
}

HPEN CreatePen(int style, int width, COLORREF colour)
{
    // PS_USERSTYLE and PS_ALTERNATE lie above PS_INSIDEFRAME and are refused here; ExtCreatePen
    // takes them.
    if (style < 0 || style > static_cast<int>(PS_INSIDEFRAME))
        return nullptr;
    auto p = std::make_shared<PenObject>();
    p->style = static_cast<UINT>(style);
    // Negative widths become 0. A PS_DASH pen of width 3 ends up PS_SOLID below, while one of
    // width 0 or 1 keeps its dashes.
    p->width = std::max(width, 0);
    // Styled pens wider than one pixel are drawn solid.
    if (p->width > 1 && style >= static_cast<int>(PS_DASH) && style <= static_cast<int>(PS_DASHDOTDOT))
        p->style = PS_SOLID;
    p->colour = colour & 0xFFFFFF;
    return static_cast<HPEN>(AddObject(p));
}

HPEN CreatePenIndirect(const LOGPEN* pen)
{
    return pen ? CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor) : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF colour) { return static_cast<HBRUSH>(AddObject(SolidBrush(colour, false))); }

HBRUSH CreateHatchBrush(int hatch, COLORREF colour)
{
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS)
        return nullptr;
    auto b = SolidBrush(colour, false);
    b->style = BS_HATCHED;
    b->hatch = hatch;
    return static_cast<HBRUSH>(AddObject(b));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap)
{
    auto bm = FindBitmap(bitmap);
    if (!bm)
        return nullptr;
    auto b = std::make_shared<BrushObject>();
    b->style = BS_PATTERN;
    // The brush keeps its own copy: the bitmap may be deleted after the brush is made.
    b->pattern = Surface::Make(bm->surface->width, bm->surface->height);
    if (!b->pattern)
        return nullptr;
    // Copied row by row through Row because the two surfaces may differ in stride or row
    // direction. Pixels take 4 bytes, so a bitmap 8 pixels wide copies 32 bytes a row.
    for (int y = 0; y < bm->surface->height; ++y)
        std::memcpy(b->pattern->Row(y), bm->surface->Row(y), static_cast<std::size_t>(bm->surface->width) * 4);
    // Recorded now because the brush keeps no link to the bitmap it was made from.
    b->monoPattern = bm->Mono();
    return static_cast<HBRUSH>(AddObject(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush)
{
    if (!brush)
        return nullptr;
    // The meaning of lbHatch depends on the style: a hatch index for BS_HATCHED, a bitmap handle
    // for BS_PATTERN. Styles not listed give null.
    switch (brush->lbStyle) {
    case BS_SOLID:
        return CreateSolidBrush(brush->lbColor);
    case BS_NULL: {
        auto b = SolidBrush(0, false);
        b->style = BS_NULL;
        return static_cast<HBRUSH>(AddObject(b));
    }
    case BS_HATCHED:
        return CreateHatchBrush(static_cast<int>(brush->lbHatch), brush->lbColor);
    case BS_PATTERN:
        return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    default:
        return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ object)
{
    auto o = FindObject(object);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Deleting a stock object reports success but leaves it alone, so callers may pass any handle
    // they drew with.
    if (o->stock)
        return TRUE;
    // Set before the count is tested, so a selection that ends in between sees the flag and erases
    // the object itself; a second Erase finds nothing and does no harm. While a selection remains,
    // the handle can still be looked up.
    o->deletePending = true;
    if (o->selected == 0)
        Erase(object);
    // A selected object goes when its last DC lets it go (Selection::Drop).
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ object)
{
    // Device contexts are looked up separately and come first; other handles go to the object
    // table.
    if (DeviceContext* dc = DcFromHandle(static_cast<HDC>(object)))
        return dc->memory ? OBJ_MEMDC : OBJ_DC;
    auto o = FindObject(object);
    if (!o)
        return 0;
    switch (o->kind) {
    case ObjKind::Pen:
        return OBJ_PEN;
    case ObjKind::Brush:
        return OBJ_BRUSH;
    case ObjKind::Font:
        return OBJ_FONT;
    case ObjKind::Bitmap:
        return OBJ_BITMAP;
    case ObjKind::Region:
        return OBJ_REGION;
    }
    return 0;
}

// Returns the number of bytes written, or the number needed when out is null. Zero means an
// unknown handle, a kind without a record, or a buffer too small.
int GetObject(HGDIOBJ object, int size, LPVOID out)
{
    auto o = FindObject(object);
    if (!o)
        return 0;
    auto give = [&](const void* record, int bytes) {
        if (!out)
            return bytes;
        if (size < bytes && !(o->kind == ObjKind::Bitmap && size >= static_cast<int>(sizeof(BITMAP))))
            return 0;
        // A larger buffer receives only the record, and the bytes after it are left untouched.
        const int n = std::min(size, bytes);
        std::memcpy(out, record, static_cast<std::size_t>(n));
        return n;
    };
    switch (o->kind) {
    case ObjKind::Pen: {
        auto* p = static_cast<PenObject*>(o.get());
        LOGPEN lp;
        lp.lopnStyle = p->style;
        lp.lopnWidth.x = p->width;
        lp.lopnColor = p->colour;
        return give(&lp, sizeof lp);
    }
    case ObjKind::Brush: {
        auto* b = static_cast<BrushObject*>(o.get());
        LOGBRUSH lb;
        lb.lbStyle = b->style;
        lb.lbColor = b->colour;
        lb.lbHatch = static_cast<ULONG_PTR>(b->hatch);
        return give(&lb, sizeof lb);
    }
    case ObjKind::Font:
        return give(&static_cast<FontObject*>(o.get())->lf, sizeof(LOGFONT));
    case ObjKind::Bitmap: {
        auto* b = static_cast<BitmapObject*>(o.get());
        DIBSECTION ds;
        ds.dsBm.bmWidth = b->surface->width;
        ds.dsBm.bmHeight = b->surface->height;
        ds.dsBm.bmPlanes = 1;
        ds.dsBm.bmBitsPixel = static_cast<WORD>(b->bitsPixel);
        // Rows are rounded up to whole 16-bit words. At 1 bit per pixel, a width of 10 gives (10 +
        // 15) / 16 = 1 word, or 2 bytes; a width of 17 gives 2 words, or 4 bytes.
        ds.dsBm.bmWidthBytes = ((b->surface->width * b->bitsPixel + 15) / 16) * 2;
        if (b->dib) {
            ds.dsBm.bmWidthBytes = b->surface->width * 4;
            // With a negative stride the last row lies lowest in memory, so its address is the
            // start of the pixel block. For a height of 3 that is row 2.
            ds.dsBm.bmBits = b->surface->stride < 0 ? b->surface->Row(b->surface->height - 1) : b->surface->bits;
            ds.dsBmih = b->dibHeader;
        }
        // The full DIBSECTION is given only when size has room for it. A size query with a null
        // out and size 0 therefore reports sizeof(BITMAP), even for a DIB section.
        if (size >= static_cast<int>(sizeof(DIBSECTION)) && b->dib)
            return give(&ds, sizeof ds);
        return give(&ds.dsBm, sizeof(BITMAP));
    }
    case ObjKind::Region:
        return 0;
    }
    return 0;
}
