// PNG through libpng and GIF through giflib, with sizes checked before anything is allocated.
#include <gif_lib.h>
#include <png.h>

#include <cstring>

#include "platform/ui/imaging.h"
#include "platform/ui/ui.h"

namespace ui {

namespace {
// Stores the reason only if the caller passed a string, but sets the thread's last error either
// way. The decoders ignore the false it returns and hand back nullptr themselves.
bool Fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    SetLastError(ERROR_INVALID_DATA);
    return false;
}
}  // namespace

// Reads the header first and the pixels second, so that the size can be judged before a surface is
// made. Each refusal leaves a reason through Fail and yields nullptr.
std::shared_ptr<Surface> DecodePng(const BYTE* data, std::size_t size, std::string* error)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    // The length test must come first, because png_sig_cmp reads eight bytes.
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        Fail(error, "not a PNG stream");
        return nullptr;
    }
    if (!png_image_begin_read_from_memory(&img, data, size)) {
        Fail(error, std::string("PNG header refused: ") + img.message);
        return nullptr;
    }
    // The product is taken in 64 bits so that two large sides cannot wrap round and slip under the
    // pixel limit.
    if (img.width == 0 || img.height == 0 || img.width > kMaxImageSide || img.height > kMaxImageSide
        || static_cast<long long>(img.width) * img.height > kMaxImagePixels) {
        // Once the header has been read, libpng holds state for the image, so leaving before the
        // pixels are read has to release it.
        png_image_free(&img);
        Fail(error, "PNG size too large");
        return nullptr;
    }
    // libpng converts whatever the file holds to this layout. The stride passed below is width *
    // 4, so a row of 100 pixels takes 400 bytes.
    img.format = PNG_FORMAT_BGRA;
    auto s = Surface::Make(static_cast<int>(img.width), static_cast<int>(img.height));
    if (!s || !png_image_finish_read(&img, nullptr, s->bits, static_cast<png_int_32>(img.width * 4), nullptr)) {
        Fail(error, std::string("PNG data refused: ") + img.message);
        png_image_free(&img);
        return nullptr;
    }
    return s;
}

// Encodes in two calls: the first measures the output, the second fills `out`. If the first fails,
// `out` is left as it was.
bool EncodePng(const Surface& s, std::vector<BYTE>* out, bool keepAlpha)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(s.width);
    img.height = static_cast<png_uint_32>(s.height);
    img.format = keepAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    // Gathers the rows through Row() into one block without gaps, since libpng is given a single
    // stride for the whole picture.
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(s.width) * s.height);
    for (int y = 0; y < s.height; ++y)
        std::memcpy(
            rows.data() + static_cast<std::size_t>(y) * s.width, s.Row(y), static_cast<std::size_t>(s.width) * 4);
    std::vector<BYTE> packed;
    const void* buffer = rows.data();
    // Drops the top byte of each pixel: 0xFF112233 becomes the bytes 33, 22, 11, which is blue,
    // green, red.
    if (!keepAlpha) {
        packed.resize(rows.size() * 3);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            packed[3 * i] = static_cast<BYTE>(rows[i]);
            packed[3 * i + 1] = static_cast<BYTE>(rows[i] >> 8);
            packed[3 * i + 2] = static_cast<BYTE>(rows[i] >> 16);
        }
        buffer = packed.data();
    }
    png_alloc_size_t size = 0;
    const png_int_32 stride = static_cast<png_int_32>(s.width * (keepAlpha ? 4 : 3));
    // With a null output pointer libpng writes nothing and reports the size needed in `size`.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, buffer, stride, nullptr))
        return false;
    out->resize(size);
    return png_image_write_to_memory(&img, out->data(), &size, 0, buffer, stride, nullptr) != 0;
}

namespace {
// Read position over the caller's bytes, which it does not own. `pos` stays at or below `size`, so
// the subtraction in GifRead cannot wrap.
struct GifReader {
    const BYTE* data;
    std::size_t size;
    std::size_t pos = 0;
};
// giflib's read callback. It hands over at most what is left: with 10 bytes, `pos` at 8 and `n` of
// 4 it copies 2 and returns 2. A negative `n` counts as 0.
int GifRead(GifFileType* gif, GifByteType* out, int n)
{
    auto* r = static_cast<GifReader*>(gif->UserData);
    const std::size_t take = std::min(static_cast<std::size_t>(std::max(n, 0)), r->size - r->pos);
    std::memcpy(out, r->data + r->pos, take);
    r->pos += take;
    return static_cast<int>(take);
}
// Closes the giflib handle on every way out of DecodeGif, early errors included.
struct GifCloser {
    GifFileType* gif;
    ~GifCloser()
    {
        int err = 0;
        if (gif)
            DGifCloseFile(gif, &err);
    }
};
}  // namespace

// Walks the records up to the first image, draws that one frame on a surface the size of the
// logical screen and returns. Later frames are not read.
std::shared_ptr<Surface> DecodeGif(const BYTE* data, std::size_t size, std::string* error)
{
    if (!data || size < 13 || std::memcmp(data, "GIF", 3) != 0) {
        Fail(error, "not a GIF stream");
        return nullptr;
    }
    GifReader reader {data, size};
    int err = 0;
    GifFileType* gif = DGifOpen(&reader, GifRead, &err);
    if (!gif) {
        Fail(error, std::string("GIF header refused: ") + GifErrorString(err));
        return nullptr;
    }
    // Declared after `reader`, so it is destroyed first and giflib is closed while its user data
    // still exists.
    GifCloser closer {gif};
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || gif->SWidth > kMaxImageSide || gif->SHeight > kMaxImageSide) {
        Fail(error, "GIF screen size out of range");
        return nullptr;
    }
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            Fail(error, "GIF record refused");
            return nullptr;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            Fail(error, "GIF has no image");
            return nullptr;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
                Fail(error, "GIF extension refused");
                return nullptr;
            }
            // ext[0] is the block's length, bit 0 of ext[1] says that a transparent index is
            // given, and ext[4] is that index.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1))
                transparent = ext[4];
            // The remaining sub-blocks must be read through, or the next record type would be
            // taken from the middle of this extension.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
                    Fail(error, "GIF extension refused");
                    return nullptr;
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
            Fail(error, "GIF image descriptor refused");
            return nullptr;
        }
        // The frame must lie wholly inside the screen, because `put` writes at d.Left and d.Top
        // without further checks.
        const GifImageDesc& d = gif->Image;
        if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 || d.Left + d.Width > gif->SWidth
            || d.Top + d.Height > gif->SHeight) {
            Fail(error, "GIF frame outside the logical screen");
            return nullptr;
        }
        // A frame's own colour table takes precedence over the global one.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || !map->Colors) {
            Fail(error, "GIF has no colour table");
            return nullptr;
        }
        auto s = Surface::Make(gif->SWidth, gif->SHeight);
        if (!s) {
            Fail(error, "GIF size too large");
            return nullptr;
        }
        std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
        // Each index's opaque colour once; 0 (left as the zero-filled transparent) for the
        // transparent index and indices past the table.
        std::uint32_t colours[256] = {};
        for (int i = 0; i < 256 && i < map->ColorCount; ++i) {
            const GifColorType c = map->Colors[i];
            colours[i] = 0xFF000000u | (std::uint32_t(c.Red) << 16) | (std::uint32_t(c.Green) << 8) | c.Blue;
        }
        if (transparent >= 0 && transparent < 256)
            colours[transparent] = 0;
        // Copies one decoded line into the surface. Opaque black is 0xFF000000 and so not zero,
        // which lets zero mean "leave this pixel alone".
        auto put = [&](int row) {
            std::uint32_t* out = s->Row(d.Top + row) + d.Left;
            for (int x = 0; x < d.Width; ++x)
                if (const std::uint32_t c = colours[line[static_cast<std::size_t>(x)]])
                    out[x] = c;
        };
        if (d.Interlace) {
            // Interlaced lines arrive in four passes. For 10 rows the order is 0, 8, then 4, then
            // 2, 6, then 1, 3, 5, 7, 9, so each row is filled once.
            static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int row = start[pass]; row < d.Height; row += step[pass]) {
                    if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
                        Fail(error, "GIF image data refused");
                        return nullptr;
                    }
                    put(row);
                }
        } else {
            for (int row = 0; row < d.Height; ++row) {
                if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
                    Fail(error, "GIF image data refused");
                    return nullptr;
                }
                put(row);
            }
        }
        return s;
    }
}

// Chooses the decoder by the leading bytes; data with neither signature goes to DecodeDib. `mono`
// is cleared first because only that last path receives it.
std::shared_ptr<Surface> DecodeImage(const BYTE* data, std::size_t size, bool* mono, std::string* error)
{
    if (mono)
        *mono = false;
    if (size >= 8 && data && png_sig_cmp(data, 0, 8) == 0)
        return DecodePng(data, size, error);
    if (size >= 3 && data && std::memcmp(data, "GIF", 3) == 0)
        return DecodeGif(data, size, error);
    return DecodeDib(data, size, mono, error);
}

}  // namespace ui
