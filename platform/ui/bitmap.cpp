// Bitmaps: device-dependent (32-bit or monochrome) and DIB sections, DIB conversion in and
// out, packed DIB reading with every field checked against the buffer.
#include <algorithm>
#include <cstring>

#include "platform/ui/imaging.h"
#include "platform/ui/ui.h"

namespace ui {

namespace {

// Turns DIB memory into Surface pixels and back, and builds the GDI bitmap calls on top. ParseDib
// checks a header and fills a DibInfo that borrows the caller's buffer; DibInfo::Pixel then reads
// that buffer without checks, so it must follow a successful parse. DecodeDib and SetDIBits bring
// pixels in by that path, while GetDIBits and GetBitmapBits send them out through PackRow. New
// bitmaps become handles in BitmapFromSurface or CreateDIBSection, which pass a BitmapObject to
// AddObject. Pixels are 32-bit with blue in the low byte, and monochrome bitmaps use 32-bit pixels
// too.
std::uint32_t Masked(std::uint32_t v, std::uint32_t mask)
{
    // A zero mask must leave here, because the loop below looks for the lowest set bit and would
    // never find one.
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const std::uint32_t m = mask >> shift;
    const std::uint32_t x = (v & mask) >> shift;
    // Widens the field to 0..255 with rounding: mask 0x7C00 and v 0x4000 give x = 16 and m = 31,
    // so (16 * 255 + 15) / 31 = 132. An eight-bit field needs no scaling.
    return m == 0xFF ? x : (x * 255 + m / 2) / m;
}

// Reports a bad DIB in one step: a message if the caller wants one, the thread's last error, and
// false so that a check can return the call directly.
bool Refuse(std::string* error, const char* why)
{
    if (error)
        *error = why;
    SetLastError(ERROR_INVALID_DATA);
    return false;
}

// Copies the value out byte by byte, because fields in a DIB buffer may sit at addresses not
// aligned for T. The caller must have checked that sizeof(T) bytes are there.
template <class T>
T Read(const BYTE* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// Here y counts from the top of the picture whichever way the rows are stored. Neither x nor y is
// checked, and bits must hold the rows that ParseDib counted.
std::uint32_t DibInfo::Pixel(int x, int y) const
{
    // In a bottom-up DIB of 10 rows, picture row 0 is the stored row 9.
    const BYTE* row = bits + stride * static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
    switch (bitCount) {
    case 1:
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5. The
        // palette has an entry for each index the bit count can form, so the lookup stays in
        // range.
        return palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
    case 4:
        // Even columns are in the high half of the byte and odd ones in the low half.
        return palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
    case 8:
        return palette[row[x]];
    case 16: {
        const std::uint32_t v = Read<std::uint16_t>(row + 2 * x);
        return (Masked(v, masks[0]) << 16) | (Masked(v, masks[1]) << 8) | Masked(v, masks[2]);
    }
    case 24:
        // Stored order is blue, green, red. The top byte is set to opaque here, and DecodeDib and
        // SetDIBits strip it again.
        return 0xFF000000u | (std::uint32_t(row[3 * x + 2]) << 16) | (std::uint32_t(row[3 * x + 1]) << 8) | row[3 * x];
    default: {
        const std::uint32_t v = Read<std::uint32_t>(row + 4 * x);
        // With masks the result has a zero top byte; without them the stored fourth byte passes
        // through as it is.
        if (compression == BI_BITFIELDS)
            return (Masked(v, masks[0]) << 16) | (Masked(v, masks[1]) << 8) | Masked(v, masks[2]);
        return v;
    }
    }
}

// Checks run in an order that lets each one rely on those before it, and info is written only on
// success. The result points into data or bits, so that buffer must outlive it. A null bits means
// the pixels follow the header and tables; a bitsSize of 0 means their length is unknown and is
// not checked. rowsDivisor must not be zero.
bool ParseDib(const BYTE* data, std::size_t size, DibInfo* info, std::string* error, const BYTE* bits,
    std::size_t bitsSize, int rowsDivisor)
{
    if (!data || size < sizeof(BITMAPINFOHEADER))
        return Refuse(error, "DIB header truncated");
    const auto h = Read<BITMAPINFOHEADER>(data);
    // Keeping biSize within size means the later size - offset subtractions cannot wrap below
    // zero.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size)
        return Refuse(error, "DIB header size out of range");
    if (h.biPlanes != 1)
        return Refuse(error, "DIB plane count is not 1");
    const int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Refuse(error, "DIB bit count not supported");
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32)))
        return Refuse(error, "DIB compression not supported");
    // A negative height marks a top-down DIB and is allowed. INT32_MIN is refused because its
    // magnitude does not fit an int.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        return Refuse(error, "DIB size out of range");
    // The divisor serves DIBs whose header height counts more rows than the picture has: a height
    // of 64 with divisor 2 gives 32 rows. A height of 1 with divisor 2 gives 0 and is refused
    // next.
    const long long rows = std::abs(static_cast<long long>(h.biHeight)) / rowsDivisor;
    if (h.biWidth > kMaxImageSide || rows > kMaxImageSide || rows == 0 || h.biWidth * rows > kMaxImagePixels)
        return Refuse(error, "DIB size too large");
    DibInfo d;
    d.width = h.biWidth;
    d.height = static_cast<int>(rows);
    d.bottomUp = h.biHeight > 0;
    d.bitCount = bpp;
    d.compression = h.biCompression;
    std::size_t offset = h.biSize;
    if (h.biCompression == BI_BITFIELDS) {
        // The three masks follow a 40-byte header and lie inside the larger ones (52 bytes on).
        if (h.biSize == sizeof(BITMAPINFOHEADER)) {
            if (size - offset < 12)
                return Refuse(error, "DIB colour masks truncated");
            offset += 12;
        } else if (h.biSize < sizeof(BITMAPINFOHEADER) + 12) {
            return Refuse(error, "DIB colour masks truncated");
        }
        for (int i = 0; i < 3; ++i)
            d.masks[i] = Read<std::uint32_t>(data + sizeof(BITMAPINFOHEADER) + 4 * i);
    } else if (bpp == 16) {
        // Without explicit masks, 16-bit pixels hold five bits each of red, green and blue, with
        // the top bit unused.
        d.masks[0] = 0x7C00;
        d.masks[1] = 0x03E0;
        d.masks[2] = 0x001F;
    }
    if (bpp <= 8) {
        const std::size_t max = std::size_t {1} << bpp;
        // A zero biClrUsed means a full table, so 8-bit pixels then need 256 entries.
        const std::size_t count = h.biClrUsed ? h.biClrUsed : max;
        if (count > max)
            return Refuse(error, "DIB colour count out of range");
        // Dividing what is left by four, instead of multiplying count, keeps the comparison free
        // of overflow.
        if ((size - offset) / 4 < count)
            return Refuse(error, "DIB colour table truncated");
        // The table is always full length, with opaque black after the stored entries, so that a
        // pixel index beyond biClrUsed still finds a colour in Pixel.
        d.palette.assign(max, 0xFF000000u);
        for (std::size_t i = 0; i < count; ++i)
            d.palette[i] = 0xFF000000u | (Read<std::uint32_t>(data + offset + 4 * i) & 0xFFFFFF);
        offset += 4 * count;
    }
    d.headerBytes = offset;
    // Rows are padded to four bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so
    // 12 bytes.
    d.stride = ((static_cast<std::size_t>(d.width) * bpp + 31) / 32) * 4;
    const std::size_t need = d.stride * static_cast<std::size_t>(d.height);
    if (bits) {
        if (bitsSize && bitsSize < need)
            return Refuse(error, "DIB bits truncated");
        d.bits = bits;
    } else {
        if (size - offset < need)
            return Refuse(error, "DIB bits truncated");
        d.bits = data + offset;
    }
    *info = std::move(d);
    return true;
}

// Accepts a whole bitmap file or a packed DIB, told apart by the leading "BM". Returns null with
// error filled when the data is refused; mono is written only on success.
std::shared_ptr<Surface> DecodeDib(const BYTE* data, std::size_t size, bool* mono, std::string* error)
{
    const BYTE* bits = nullptr;
    std::size_t bitsSize = 0;
    if (size >= sizeof(BITMAPFILEHEADER) && data[0] == 'B' && data[1] == 'M') {
        const auto fh = Read<BITMAPFILEHEADER>(data);
        // The bits cannot start before the 14-byte file header and the smallest 40-byte info
        // header end, so an offset under 54 is refused.
        if (fh.bfOffBits < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) || fh.bfOffBits > size) {
            Refuse(error, "bitmap file bits offset out of range");
            return nullptr;
        }
        bits = data + fh.bfOffBits;
        bitsSize = size - fh.bfOffBits;
        // ParseDib reads a length of 0 as "unknown" and would skip its check, so an empty pixel
        // area has to be refused here.
        if (bitsSize == 0) {
            Refuse(error, "DIB bits truncated");
            return nullptr;
        }
        // The bits were located from the start of the file, so the pointer may move to the info
        // header only now.
        data += sizeof(BITMAPFILEHEADER);
        size -= sizeof(BITMAPFILEHEADER);
    }
    DibInfo d;
    if (!ParseDib(data, size, &d, error, bits, bitsSize))
        return nullptr;
    auto s = Surface::Make(d.width, d.height);
    if (!s) {
        Refuse(error, "DIB size too large");
        return nullptr;
    }
    // Only 32-bit sources keep their top byte; other depths are stored with it cleared.
    const bool alpha = d.bitCount == 32;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            s->At(x, y) = alpha ? d.Pixel(x, y) : (d.Pixel(x, y) & 0xFFFFFF);
    // A one-bit DIB counts as monochrome only with black first and white second. With other
    // colours it is an ordinary picture of two colours.
    if (mono)
        *mono = d.bitCount == 1 && d.palette[0] == 0xFF000000u && d.palette[1] == 0xFFFFFFFFu;
    return s;
}

// The new object shares the surface it is given and, for monochrome, rewrites its pixels in place:
// exact white stays white and other colours become black.
HBITMAP BitmapFromSurface(std::shared_ptr<Surface> s, int bitsPixel)
{
    if (!s)
        return nullptr;
    auto b = std::make_shared<BitmapObject>();
    b->surface = std::move(s);
    b->bitsPixel = bitsPixel == 1 ? 1 : 32;
    if (b->bitsPixel == 1)
        for (int y = 0; y < b->surface->height; ++y)
            for (int x = 0; x < b->surface->width; ++x)
                b->surface->At(x, y) = (b->surface->At(x, y) & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFF : 0;
    return static_cast<HBITMAP>(AddObject(b));
}

// Negative sizes are treated as zero, and a surface that cannot be made sets the last error.
HBITMAP NewBitmap(int width, int height, int bitsPixel)
{
    auto s = Surface::Make(std::max(width, 0), std::max(height, 0));
    if (!s) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return BitmapFromSurface(std::move(s), bitsPixel);
}

// A width or height of zero or less takes the source's own. Scaling picks one source pixel for
// each result pixel, with no averaging.
HBITMAP CopyBitmap(HBITMAP source, int width, int height, UINT flags)
{
    auto b = FindBitmap(source);
    if (!b)
        return nullptr;
    const Surface& s = *b->surface;
    if (width <= 0)
        width = s.width;
    if (height <= 0)
        height = s.height;
    auto out = Surface::Make(width, height);
    if (!out)
        return nullptr;
    // Samples at pixel centres: going from 4 columns to 2, x = 0 reads column 1 * 4 / 4 = 1 and x
    // = 1 reads column 3. An empty source gives zeros, which also avoids reading from it.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out->At(x, y) = s.width && s.height ? s.At(static_cast<int>((2LL * x + 1) * s.width / (2LL * width)),
                                static_cast<int>((2LL * y + 1) * s.height / (2LL * height)))
                                                : 0;
    const bool mono = (flags & LR_MONOCHROME) || b->Mono();
    // Colours are reduced by MonoPixel first, because BitmapFromSurface would turn everything but
    // exact white into black.
    if ((flags & LR_MONOCHROME) && !b->Mono())
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out->At(x, y) = MonoPixel(PixelToColour(out->At(x, y)));
    HBITMAP h = BitmapFromSurface(out, mono ? 1 : 32);
    if (auto nb = FindBitmap(h); nb && (flags & LR_CREATEDIBSECTION) && !mono) {
        nb->dib = true;
        nb->dibHeader.biWidth = width;
        // The negative height records the top-down row order of the copied surface.
        nb->dibHeader.biHeight = -height;
        nb->dibHeader.biBitCount = 32;
    }
    // Done last, since the copy reads from the source. An early return above leaves the source
    // alive.
    if (flags & LR_COPYDELETEORG)
        DeleteObject(source);
    return h;
}

}  // namespace ui

using namespace ui;

namespace {

// Writes one picture row in a DIB format from pixels.
void PackRow(const std::uint32_t* px, int width, int bpp, BYTE* out, const std::vector<std::uint32_t>& palette)
{
    switch (bpp) {
    case 1:
        // The loop only sets bits, so the row must start cleared.
        std::memset(out, 0, static_cast<std::size_t>((width + 7) / 8));
        for (int x = 0; x < width; ++x) {
            // Nearest of the two table colours; white is 1 with the default table.
            const std::uint32_t p = px[x] & 0xFFFFFF;
            const bool one = palette.size() >= 2 ? p == (palette[1] & 0xFFFFFF) : p == 0xFFFFFF;
            if (one)
                out[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
        }
        break;
    case 24:
        for (int x = 0; x < width; ++x) {
            // DIB byte order is blue, green, red. Padding after the last pixel is not written.
            out[3 * x] = static_cast<BYTE>(px[x]);
            out[3 * x + 1] = static_cast<BYTE>(px[x] >> 8);
            out[3 * x + 2] = static_cast<BYTE>(px[x] >> 16);
        }
        break;
    default:
        std::memcpy(out, px, static_cast<std::size_t>(width) * 4);
        break;
    }
}

}  // namespace

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPixel, const void* bits)
{
    if (width < 0 || height < 0 || planes != 1
        || (bitsPixel != 1 && bitsPixel != 32 && bitsPixel != 24 && bitsPixel != 16 && bitsPixel != 8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HBITMAP h = NewBitmap(width, height, bitsPixel == 1 ? 1 : 32);
    if (h && bits)
        SetBitmapBits(h, static_cast<DWORD>(((width * static_cast<int>(bitsPixel) + 15) / 16) * 2 * height), bits);
    return h;
}

// A memory DC passes on the depth of its selected bitmap, so one holding a monochrome bitmap
// yields another monochrome one. Other DCs give 32 bits.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height)
{
    DeviceContext* c = DcFromHandle(dc);
    if (!c)
        return nullptr;
    int bpp = 32;
    if (c->memory)
        if (auto* bm = c->state.bitmap.As<BitmapObject>())
            bpp = bm->bitsPixel;
    return NewBitmap(width, height, bpp);
}

// The bitmap's surface is the memory handed to the caller, so drawing by either side is seen by
// the other. Mapped sections, palette indices and depths other than 32 are refused.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD)
{
    if (!info || usage != DIB_RGB_COLORS || section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biBitCount != 32
        || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS)
        || std::abs(static_cast<long long>(h.biHeight)) * h.biWidth > kMaxImagePixels) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int height = std::abs(h.biHeight);
    auto s = Surface::Make(h.biWidth, height);
    if (!s)
        return nullptr;
    if (h.biHeight > 0) {  // bottom-up: the caller's first row is the picture's last
        // Row 0 is placed at the end of the buffer and the stride runs backwards. With 3 rows of 4
        // pixels, bits starts at pixel 8, and row 2 lands on pixel 0.
        s->bits = s->own.data() + static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(h.biWidth);
        s->stride = -h.biWidth;
    }
    auto b = std::make_shared<BitmapObject>();
    b->surface = s;
    b->dib = true;
    b->dibHeader = h;
    b->dibHeader.biSize = sizeof(BITMAPINFOHEADER);
    b->dibHeader.biSizeImage = static_cast<DWORD>(h.biWidth * height * 4);
    // The caller gets the lowest address in both row orders. The surface owns this memory, so the
    // pointer is good only as long as the surface lives.
    if (bits)
        *bits = s->own.data();
    return static_cast<HBITMAP>(AddObject(b));
}

// Returns the number of lines stored, 0 on failure. The caller gives no lengths, so ParseDib is
// told the largest possible header and table, and the pixel length goes unchecked.
int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage)
{
    auto b = FindBitmap(bitmap);
    DibInfo d;
    if (!b || !info || !bits || usage != DIB_RGB_COLORS
        || !ParseDib(reinterpret_cast<const BYTE*>(info), sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), &d, nullptr,
            static_cast<const BYTE*>(bits)))
        return 0;
    Surface& s = *b->surface;
    int done = 0;
    // Lines count from the bottom of a bottom-up DIB.
    for (UINT i = start; i < start + lines && static_cast<int>(i) < d.height; ++i) {
        const int y = d.bottomUp ? d.height - 1 - static_cast<int>(i) : static_cast<int>(i);
        // Picture rows below the bitmap's end are passed over and not counted.
        if (y >= s.height)
            continue;
        for (int x = 0; x < std::min(d.width, s.width); ++x) {
            const std::uint32_t p = d.Pixel(x, y);
            s.At(x, y) = b->Mono() ? MonoPixel(PixelToColour(p)) : (d.bitCount == 32 ? p : p & 0xFFFFFF);
        }
        ++done;
    }
    return done;
}

// Always makes a 32-bit bitmap. If filling was asked for and no line was stored, the new bitmap is
// deleted so that no handle leaks.
HBITMAP CreateDIBitmap(
    HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info, UINT usage)
{
    if (!header || header->biWidth < 0)
        return nullptr;
    HBITMAP h = NewBitmap(header->biWidth, std::abs(header->biHeight), 32);
    if (h && (init & CBM_INIT) && bits && info
        && SetDIBits(dc, h, 0, static_cast<UINT>(std::abs(header->biHeight)), bits, info, usage) == 0) {
        DeleteObject(h);
        return nullptr;
    }
    return h;
}

// With null bits this is a query: a zero bit count asks for the header to be filled in. Otherwise
// the caller's header chooses the format, and the count of lines written is returned.
int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage)
{
    auto b = FindBitmap(bitmap);
    if (!b || !info || usage != DIB_RGB_COLORS)
        return 0;
    const Surface& s = *b->surface;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (!bits) {
        if (h.biBitCount == 0) {
            h = BITMAPINFOHEADER {};
            h.biWidth = s.width;
            h.biHeight = s.height;
            h.biBitCount = static_cast<WORD>(b->bitsPixel);
            h.biSizeImage = static_cast<DWORD>(((s.width * b->bitsPixel + 31) / 32) * 4 * s.height);
        }
        // Zero means failure to the caller, so a bitmap without rows answers 1.
        return s.height ? s.height : 1;
    }
    const int bpp = h.biBitCount;
    if ((bpp != 1 && bpp != 24 && bpp != 32) || h.biWidth <= 0 || h.biHeight == 0)
        return 0;
    std::vector<std::uint32_t> palette;
    if (bpp == 1) {
        info->bmiColors[0] = RGBQUAD {0, 0, 0, 0};
        // The table of a 1-bit result lives past the header: the caller sized it for two.
        auto* table = reinterpret_cast<RGBQUAD*>(&info->bmiColors[0]);
        table[1] = RGBQUAD {255, 255, 255, 0};
        palette = {0, 0xFFFFFF};
    }
    const int height = std::abs(h.biHeight);
    const std::size_t stride = ((static_cast<std::size_t>(h.biWidth) * bpp + 31) / 32) * 4;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(h.biWidth));
    int done = 0;
    for (UINT i = start; i < start + lines && static_cast<int>(i) < height; ++i) {
        // Line i counts from the bottom of a bottom-up result.
        const int y = h.biHeight > 0 ? height - 1 - static_cast<int>(i) : static_cast<int>(i);
        // The requested picture may be larger than the bitmap; pixels outside it are written as
        // zero.
        for (int x = 0; x < h.biWidth; ++x)
            row[static_cast<std::size_t>(x)] = (x < s.width && y < s.height) ? s.At(x, y) : 0;
        // Output begins at the first requested line, so line start goes to offset 0 of bits.
        PackRow(row.data(), h.biWidth, bpp, static_cast<BYTE*>(bits) + stride * (i - start), palette);
        ++done;
    }
    return done;
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT start, UINT lines,
    const void* bits, const BITMAPINFO* info, UINT usage)
{
    const int rows = info ? std::abs(info->bmiHeader.biHeight) : 0;
    // A bottom-up DIB counts srcY from its lowest row, while StretchBlt counts from the top: 100
    // rows, srcY 10 and height 20 give 100 - 10 - 20 = 70.
    return StretchDIBits(dc, x, y, static_cast<int>(width), static_cast<int>(height), srcX,
               info && info->bmiHeader.biHeight > 0 ? rows - srcY - static_cast<int>(height) : srcY,
               static_cast<int>(width), static_cast<int>(height), bits, info, usage, SRCCOPY)
            > 0
        ? static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(rows) - std::min<UINT>(start, rows)))
        : 0;
}

// Loads the DIB into a temporary bitmap and lets StretchBlt do the scaling and the raster
// operation.
int StretchDIBits(HDC dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
    const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    if (!info || !bits)
        return 0;
    HBITMAP tmp = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, bits, info, usage);
    if (!tmp)
        return 0;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, tmp);
    const BOOL ok = StretchBlt(dc, x, y, width, height, mem, srcX, srcY, srcWidth, srcHeight, rop);
    // The old bitmap goes back first, because GDI does not allow deleting a bitmap that is still
    // selected into a DC.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(tmp);
    return ok ? std::abs(srcHeight) : 0;
}

// Rows are padded to two bytes here, not four as in a DIB. With null bits the needed size is
// returned and nothing is copied.
LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits)
{
    auto b = FindBitmap(bitmap);
    if (!b || size < 0)
        return 0;
    const Surface& s = *b->surface;
    const int bpp = b->bitsPixel;
    const std::size_t stride = static_cast<std::size_t>(((s.width * bpp + 15) / 16) * 2);
    const std::size_t total = stride * static_cast<std::size_t>(s.height);
    if (!bits)
        return static_cast<LONG>(total);
    std::vector<BYTE> row(stride);
    std::size_t written = 0;
    for (int y = 0; y < s.height && written < static_cast<std::size_t>(size); ++y) {
        PackRow(s.Row(y), s.width, bpp, row.data(), {});
        // The last row may be cut short to fit size, so the caller's buffer is never overrun.
        const std::size_t n = std::min(stride, static_cast<std::size_t>(size) - written);
        std::memcpy(static_cast<BYTE*>(bits) + written, row.data(), n);
        written += n;
    }
    return static_cast<LONG>(written);
}

// Reads the row layout that GetBitmapBits writes and returns the bytes used. A final row that is
// not complete in size is ignored.
LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits)
{
    auto b = FindBitmap(bitmap);
    if (!b || !bits)
        return 0;
    Surface& s = *b->surface;
    const int bpp = b->bitsPixel;
    const std::size_t stride = static_cast<std::size_t>(((s.width * bpp + 15) / 16) * 2);
    const BYTE* in = static_cast<const BYTE*>(bits);
    std::size_t used = 0;
    for (int y = 0; y < s.height && used + stride <= size; ++y, used += stride)
        for (int x = 0; x < s.width; ++x) {
            if (bpp == 1)
                s.At(x, y) = ((in[used + (x >> 3)] >> (7 - (x & 7))) & 1) ? 0xFFFFFF : 0;
            else
                std::memcpy(&s.At(x, y), in + used + 4 * x, 4);
        }
    return static_cast<LONG>(used);
}

// No dimensions are stored for a bitmap, so a valid handle answers zero by zero.
BOOL GetBitmapDimensionEx(HBITMAP bitmap, SIZE* size)
{
    if (!FindBitmap(bitmap) || !size)
        return FALSE;
    *size = SIZE {};
    return TRUE;
}
