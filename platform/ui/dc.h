// GDI objects, pixel surfaces and the device-context record behind an HDC. Not for use outside
// platform/ui.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/region.h"

namespace ui {

// A 32-bit pixel buffer. `stride` counts pixels and is negative for a bottom-up DIB section,
// whose first stored row is the last line of the picture.
struct Surface {
    int width = 0;
    int height = 0;
    std::uint32_t* bits = nullptr;
    std::ptrdiff_t stride = 0;
    std::vector<std::uint32_t> own;
    std::shared_ptr<void> keep;  // memory `bits` lives in when it is not `own` (a shared segment)

    std::uint32_t* Row(int y) const { return bits + y * stride; }
    std::uint32_t& At(int x, int y) const { return Row(y)[x]; }
    // A zero-filled top-down buffer; null when the size is negative or too large.
    static std::shared_ptr<Surface> Make(int width, int height);
};

enum class ObjKind { Pen, Brush, Font, Bitmap, Region };

struct GdiObject {
    explicit GdiObject(ObjKind k) : kind(k) { }
    virtual ~GdiObject() = default;
    ObjKind kind;
    bool stock = false;
    std::atomic<int> selected {0};
    std::atomic<bool> deletePending {false};
    HGDIOBJ handle = nullptr;
};

struct PenObject : GdiObject {
    PenObject() : GdiObject(ObjKind::Pen) { }
    UINT style = PS_SOLID;  // with the end-cap and type bits
    int width = 1;
    COLORREF colour = 0;
    std::vector<DWORD> userStyle;
    bool dcPen = false;  // the DC_PEN stock object: colour from the DC
};

struct BrushObject : GdiObject {
    BrushObject() : GdiObject(ObjKind::Brush) { }
    UINT style = BS_SOLID;
    COLORREF colour = 0;
    int hatch = 0;
    std::shared_ptr<Surface> pattern;  // BS_PATTERN
    bool monoPattern = false;  // drawn in the DC's text and background colours
    bool dcBrush = false;
};

struct FontObject : GdiObject {
    FontObject() : GdiObject(ObjKind::Font) { }
    LOGFONT lf;
};

struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(ObjKind::Bitmap) { }
    std::shared_ptr<Surface> surface;
    int bitsPixel = 32;  // 1 for monochrome bitmaps: pixels are then 0 or 0xFFFFFF
    bool dib = false;
    BITMAPINFOHEADER dibHeader;
    bool Mono() const { return bitsPixel == 1; }
};

struct RegionObject : GdiObject {
    RegionObject() : GdiObject(ObjKind::Region) { }
    Region region;
};

// Handles are issued from a counter, so a handle of a freed object never names a newer one.
HGDIOBJ AddObject(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> Find(HGDIOBJ handle, ObjKind kind)
{
    auto o = FindObject(handle);
    return o && o->kind == kind ? std::static_pointer_cast<T>(o) : nullptr;
}
inline std::shared_ptr<BitmapObject> FindBitmap(HGDIOBJ h) { return Find<BitmapObject>(h, ObjKind::Bitmap); }
inline std::shared_ptr<BrushObject> FindBrush(HGDIOBJ h) { return Find<BrushObject>(h, ObjKind::Brush); }
inline std::shared_ptr<PenObject> FindPen(HGDIOBJ h) { return Find<PenObject>(h, ObjKind::Pen); }
inline std::shared_ptr<FontObject> FindFont(HGDIOBJ h) { return Find<FontObject>(h, ObjKind::Font); }

// One object selected into a device context (or kept in a saved state of one). While any
// selection holds it, a DeleteObject only marks it; the last selection to go frees it.
class Selection {
public:
    Selection() = default;
    explicit Selection(std::shared_ptr<GdiObject> object);
    Selection(const Selection& other);
    Selection& operator=(const Selection& other);
    ~Selection();
    HGDIOBJ Handle() const { return object_ ? object_->handle : nullptr; }
    GdiObject* Get() const { return object_.get(); }
    template <class T>
    T* As() const
    {
        return static_cast<T*>(object_.get());
    }

private:
    void Drop();
    std::shared_ptr<GdiObject> object_;
};

struct DcState {
    Selection pen, brush, font, bitmap;
    COLORREF textColour = 0;
    COLORREF bkColour = 0xFFFFFF;
    COLORREF dcBrushColour = 0xFFFFFF;
    COLORREF dcPenColour = 0;
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int stretchMode = BLACKONWHITE;
    int polyFillMode = ALTERNATE;
    int mapMode = MM_TEXT;
    UINT textAlign = TA_LEFT | TA_TOP;
    POINT viewportOrg, windowOrg, brushOrg, position;
    std::optional<Region> userClip;  // device coordinates
};

struct DeviceContext {
    HWND window = nullptr;  // null for memory DCs
    POINT origin;  // where device (0, 0) lies in the window
    Region clip;  // what the window lets this DC draw, in device coordinates
    bool memory = false;
    std::shared_ptr<Surface> windowSurface;  // the top-level window's backing store
    POINT surfaceOffset;  // where device (0, 0) lies in that store
    DcState state;
    std::vector<DcState> saved;
};

DeviceContext* DcFromHandle(HDC dc);
HDC NewDc(std::unique_ptr<DeviceContext> context);
bool FreeDc(HDC dc);

// Where a DC draws: the surface, the device-to-surface offset and the clip in device
// coordinates (already inside the surface).
struct Target {
    Surface* surface = nullptr;
    POINT offset;
    Region clip;
    bool mono = false;
    std::shared_ptr<Surface> hold;
};
bool MakeTarget(DeviceContext& dc, Target* out);
// Logical to device coordinates.
POINT ToDevice(const DcState& s, int x, int y);

// Colour helpers. Pixels are 0xAARRGGBB; COLORREF is 0x00BBGGRR.
inline std::uint32_t ColourToPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF PixelToColour(std::uint32_t p) { return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16); }
// A colour as a monochrome surface holds it: white when bright, else black.
std::uint32_t MonoPixel(COLORREF c);
// System colour lookups; a brush handle below 32 names system colour (handle - 1).
COLORREF SysColour(int index);
std::shared_ptr<BrushObject> ResolveBrush(HBRUSH brush);

// Fills device rectangles through the clip with a brush under a ROP3 code.
void FillWithBrush(Target& t, const DcState& s, const BrushObject* brush, const Region& area, DWORD rop);
std::uint32_t Rop3(BYTE index, std::uint32_t p, std::uint32_t s, std::uint32_t d);
std::uint32_t Rop2(int mode, std::uint32_t pen, std::uint32_t d);

// The backing store of a top-level window, sized to its window rectangle (content kept).
std::shared_ptr<Surface> WindowSurface(HWND topLevel, int width, int height);

HBITMAP BitmapFromSurface(std::shared_ptr<Surface> s, int bitsPixel);
HBITMAP NewBitmap(int width, int height, int bitsPixel);

}  // namespace ui
