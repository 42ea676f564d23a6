// Memory streams and pictures over the layer's readers.
#include "platform/ui/picture.h"

#include <cstring>
#include <memory>

#include "platform/ui/dc.h"
#include "platform/ui/imaging.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IPicture = {0x7BF80980, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};

bool GUID::operator==(const GUID& o) const
{
    return Data1 == o.Data1 && Data2 == o.Data2 && Data3 == o.Data3 && std::memcmp(Data4, o.Data4, 8) == 0;
}

namespace {

// HIMETRIC (hundredths of a millimetre) at the screen's 96 dpi.
LONG ToHimetric(int pixels) { return MulDiv(pixels, 2540, 96); }
int ToPixels(LONG himetric) { return MulDiv(himetric, 96, 2540); }

class MemoryStream final : public IStream {
public:
    MemoryStream(HGLOBAL block, bool owns) : block_(block), owns_(owns) { }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IStream) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Read(void* out, ULONG size, ULONG* read) override
    {
        const std::size_t total = GlobalSize(block_);
        const std::size_t n = std::min<std::size_t>(size, total - std::min(pos_, total));
        if (n)
            std::memcpy(out, static_cast<const BYTE*>(GlobalLock(block_)) + pos_, n);
        GlobalUnlock(block_);
        pos_ += n;
        if (read)
            *read = static_cast<ULONG>(n);
        return n == size ? S_OK : S_FALSE;
    }
    std::size_t Left() const
    {
        const std::size_t total = GlobalSize(block_);
        return total - std::min(pos_, total);
    }

private:
    ~MemoryStream() override
    {
        if (owns_)
            GlobalFree(block_);
    }
    HGLOBAL block_;
    bool owns_;
    std::size_t pos_ = 0;
    std::atomic<ULONG> refs_ {1};
};

class Picture final : public IPicture {
public:
    explicit Picture(std::shared_ptr<ui::Surface> pixels) : pixels_(std::move(pixels)) { }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IPicture) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT get_Handle(OLE_HANDLE* handle) override
    {
        if (!handle)
            return E_POINTER;
        if (!bitmap_) {
            auto copy = ui::Surface::Make(pixels_->width, pixels_->height);
            for (int y = 0; copy && y < pixels_->height; ++y)
                for (int x = 0; x < pixels_->width; ++x)
                    copy->At(x, y) = pixels_->At(x, y) & 0xFFFFFF;
            bitmap_ = ui::BitmapFromSurface(copy, 32);
        }
        *handle = static_cast<OLE_HANDLE>(reinterpret_cast<std::uintptr_t>(bitmap_));
        return bitmap_ ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT get_Type(SHORT* type) override
    {
        if (!type)
            return E_POINTER;
        *type = PICTYPE_BITMAP;
        return S_OK;
    }
    HRESULT get_Width(OLE_XSIZE_HIMETRIC* w) override
    {
        if (!w)
            return E_POINTER;
        *w = ToHimetric(pixels_->width);
        return S_OK;
    }
    HRESULT get_Height(OLE_YSIZE_HIMETRIC* h) override
    {
        if (!h)
            return E_POINTER;
        *h = ToHimetric(pixels_->height);
        return S_OK;
    }
    HRESULT Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
        OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, const RECT*) override
    {
        if (!ui::DcFromHandle(dc) || cx == 0 || cy == 0 || cxSrc == 0 || cySrc == 0)
            return E_INVALIDARG;
        // Source pixels: y counts up from the bottom in HIMETRIC.
        const int height = pixels_->height;
        const int sx = ToPixels(xSrc), sw = ToPixels(cxSrc);
        const int top = height - ToPixels(ySrc), sh = -ToPixels(cySrc);
        // Transparent pixels stay out: an alpha copy of the picture premultiplied (0 or 255).
        BITMAPINFO bi {};
        bi.bmiHeader.biWidth = pixels_->width;
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!dib)
            return E_OUTOFMEMORY;
        auto* px = static_cast<std::uint32_t*>(bits);
        for (int yy = 0; yy < height; ++yy)
            for (int xx = 0; xx < pixels_->width; ++xx) {
                const std::uint32_t p = pixels_->At(xx, yy);
                px[yy * pixels_->width + xx] = (p >> 24) ? (p | 0xFF000000u) : 0;
            }
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, dib);
        BOOL ok;
        if (sw > 0 && sh > 0) {
            BLENDFUNCTION f {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            ok = AlphaBlend(dc, x, y, cx, cy, mem, sx, top, sw, sh, f);
        } else {  // a mirrored request: copied opaque through a stretch
            ok = StretchBlt(dc, x, y, cx, cy, mem, sx, top, sw, sh, SRCCOPY);
        }
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(dib);
        return ok ? S_OK : E_FAIL;
    }

private:
    ~Picture() override
    {
        if (bitmap_)
            DeleteObject(bitmap_);
    }
    std::shared_ptr<ui::Surface> pixels_;
    HBITMAP bitmap_ = nullptr;
    std::atomic<ULONG> refs_ {1};
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, LPSTREAM* out)
{
    if (!out)
        return E_POINTER;
    if (!block) {
        block = GlobalAlloc(GMEM_MOVEABLE, 0);
        deleteOnRelease = TRUE;
    }
    *out = new MemoryStream(block, deleteOnRelease != FALSE);
    return S_OK;
}

HRESULT OleLoadPicture(LPSTREAM stream, LONG size, BOOL, REFIID iid, void** out)
{
    if (!stream || !out)
        return E_POINTER;
    *out = nullptr;
    if (!(iid == IID_IPicture || iid == IID_IUnknown))
        return E_NOINTERFACE;
    auto* memory = dynamic_cast<MemoryStream*>(stream);
    const std::size_t left = memory ? memory->Left() : 0;
    if (size < 0)
        return E_INVALIDARG;
    const std::size_t want = size ? std::min<std::size_t>(static_cast<std::size_t>(size), left) : left;
    std::vector<BYTE> bytes(want);
    ULONG read = 0;
    if (want && FAILED(stream->Read(bytes.data(), static_cast<ULONG>(want), &read)))
        return E_FAIL;
    bytes.resize(read);
    std::string error;
    bool mono = false;
    auto pixels = ui::DecodeImage(bytes.data(), bytes.size(), &mono, &error);
    if (!pixels)
        return CTL_E_INVALIDPICTURE;
    // A BMP has no transparency: every pixel shows.
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        for (int y = 0; y < pixels->height; ++y)
            for (int x = 0; x < pixels->width; ++x)
                pixels->At(x, y) |= 0xFF000000u;
    *out = static_cast<IPicture*>(new Picture(std::move(pixels)));
    return S_OK;
}
