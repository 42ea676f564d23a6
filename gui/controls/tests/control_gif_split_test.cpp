// The animated picture control's GIF splitter against GIFs written with giflib: the frames with
// their delays, disposals and places, each frame a GIF that giflib reads alone, and damaged data
// of every length keeping the frames before the damage.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "gui/controls/GifSplit.h"

namespace {

using Controls::GifFrame;

// The input for one frame of WriteGif and, in the tests, the values expected back from the
// splitter.
struct FrameSpec {
    int left, top, width, height;
    int delay;  // -1: no graphic control extension
    int disposal;
    int colour;  // palette index of every pixel
};

// The write callback of giflib. It must return the number of bytes taken, since a smaller number
// counts as a write error.
int Append(GifFileType* gif, const GifByteType* bytes, int length)
{
    // UserData is the pointer handed to EGifOpen, here the output vector of WriteGif.
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// A GIF of w x h with a four-colour global table, a comment and the given frames.
std::vector<std::uint8_t> WriteGif(int w, int h, const std::vector<FrameSpec>& frames)
{
    std::vector<std::uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, Append, &error);
    EXPECT_NE(gif, nullptr);
    // The table size has to be a power of two for GifMakeMapObject. Four entries of three bytes
    // make the 12 bytes that the test expects as globalTableLength.
    GifColorType colours[4] = {{255, 255, 255}, {255, 0, 0}, {0, 160, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // Extensions belong to GIF89a, and the signature goes out with the screen descriptor, so the
    // version has to be chosen before that call.
    EGifSetGifVersion(gif, true);
    EXPECT_EQ(EGifPutScreenDesc(gif, w, h, 2, 2, map), GIF_OK);
    const char comment[] = "drawn for a test";
    // Puts an extension block in front of the first frame that the splitter has to step over.
    EXPECT_EQ(EGifPutComment(gif, comment), GIF_OK);
    for (const FrameSpec& f : frames) {
        // Delay and disposal share one extension, so a negative delay drops the disposal as well.
        if (f.delay >= 0) {
            GraphicsControlBlock gcb {};
            gcb.DisposalMode = f.disposal;
            gcb.DelayTime = f.delay;
            gcb.TransparentColor = NO_TRANSPARENT_COLOR;
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), GIF_OK);
        }
        // No local table and no interlacing: the pixels index the global table.
        EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr), GIF_OK);
        std::vector<GifPixelType> line(static_cast<std::size_t>(f.width), static_cast<GifPixelType>(f.colour));
        for (int y = 0; y < f.height; ++y)
            EXPECT_EQ(EGifPutLine(gif, line.data(), f.width), GIF_OK);
    }
    // Closing writes the trailer byte and frees the handle. The colour map is still the caller's,
    // as giflib made its own copy of it.
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(map);
    return out;
}

struct Reader {
    const std::vector<std::uint8_t>* data;
    std::size_t pos = 0;
};

// The read callback of giflib. At the end of the data it hands out fewer bytes than asked, which
// giflib treats as an error, so a truncated GIF fails to decode instead of being read past its
// end.
int Read(GifFileType* gif, GifByteType* bytes, int length)
{
    auto* r = static_cast<Reader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), r->data->size() - r->pos);
    std::memcpy(bytes, r->data->data() + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

// giflib's reading of one frame's GIF: its image count and first pixel.
std::pair<int, int> Decode(const std::vector<std::uint8_t>& data)
{
    Reader r {&data};
    int error = 0;
    GifFileType* gif = DGifOpen(&r, Read, &error);
    if (!gif)
        return {-1, -1};
    const bool ok = DGifSlurp(gif) == GIF_OK;
    // The result is copied out before DGifCloseFile frees the saved images. As WriteGif fills a
    // frame with one colour, the first pixel is enough to tell which frame was read.
    const std::pair<int, int> result {ok ? gif->ImageCount : -1, ok && gif->ImageCount ? gif->SavedImages[0].RasterBits[0] : -1};
    DGifCloseFile(gif, &error);
    return result;
}

// The delay 0 of the first frame must stay distinct from the missing extension of the third. The
// last frame ends exactly on the screen's corner, 18 + 2 = 20 and 8 + 2 = 10, and must still be
// accepted.
const std::vector<FrameSpec> kFrames = {
    {0, 0, 20, 10, 0, 2, 1},
    {5, 2, 10, 6, 50, 3, 2},
    {0, 0, 20, 10, -1, 0, 3},
    {18, 8, 2, 2, 4, 1, 1},
};

TEST(GifSplit, FramesCarryTheirFieldsAndReadAlone)
{
    const std::vector<std::uint8_t> gif = WriteGif(20, 10, kFrames);
    Controls::GifInfo info;
    ASSERT_TRUE(Controls::ReadGifInfo(gif.data(), gif.size(), &info));
    EXPECT_EQ(info.width, 20);
    EXPECT_EQ(info.height, 10);
    EXPECT_EQ(info.globalTableLength, 12u);
    EXPECT_EQ(Controls::CountGifFrames(gif.data(), gif.size()), 4);
    const std::vector<GifFrame> frames = Controls::SplitGifFrames(gif.data(), gif.size());
    // Stops here on a wrong count, because the loop indexes both lists with the same number.
    ASSERT_EQ(frames.size(), kFrames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameSpec& s = kFrames[i];
        EXPECT_EQ(frames[i].left, s.left);
        EXPECT_EQ(frames[i].top, s.top);
        EXPECT_EQ(frames[i].width, s.width);
        EXPECT_EQ(frames[i].height, s.height);
        EXPECT_EQ(frames[i].delay, s.delay);
        // Without the extension there is no disposal to report, and 0 is expected.
        EXPECT_EQ(frames[i].disposal, s.delay >= 0 ? s.disposal : 0);
        EXPECT_EQ(Decode(frames[i].data), std::make_pair(1, s.colour)) << "a GIF of that frame alone";
    }
}

TEST(GifSplit, DamagedDataKeepsTheFramesBeforeTheDamage)
{
    const std::vector<std::uint8_t> gif = WriteGif(20, 10, kFrames);
    const std::vector<GifFrame> full = Controls::SplitGifFrames(gif.data(), gif.size());
    // Cuts the file at each length from nothing up to one byte short. A cut may cost frames, but
    // those that remain must be byte for byte the ones from the whole file.
    for (std::size_t cut = 0; cut < gif.size(); ++cut) {
        const std::vector<GifFrame> part = Controls::SplitGifFrames(gif.data(), cut);
        ASSERT_LE(part.size(), full.size()) << cut;
        for (std::size_t i = 0; i < part.size(); ++i)
            ASSERT_EQ(part[i].data, full[i].data) << "cut " << cut << " frame " << i;
        EXPECT_EQ(static_cast<std::size_t>(Controls::CountGifFrames(gif.data(), cut)), part.size()) << cut;
    }
    // The last byte is the trailer, so losing it costs no frame.
    EXPECT_EQ(Controls::SplitGifFrames(gif.data(), gif.size() - 1).size(), full.size()) << "a missing trailer";

    struct Case {
        const char* name;
        std::size_t offset;  // from the start of the second frame's image descriptor
        std::uint8_t value;
        std::size_t frames;
    };
    // Find the second image descriptor (after the first frame's blocks).
    std::size_t second = 0;
    // The search starts at byte 25: 6 bytes of signature, 7 of screen descriptor and 12 of colour
    // table. It is a plain search for the comma that opens an image descriptor, so the comment
    // text written by WriteGif must not contain one.
    for (std::size_t p = 13 + 12, seen = 0; p < gif.size(); ++p)
        if (gif[p] == ',' && ++seen == 2) {
            second = p;
            break;
        }
    // An offset of 0 would damage the signature instead of the second frame.
    ASSERT_GT(second, 0u);
    // In the descriptor, byte 1 is the low byte of the left edge, byte 5 that of the width, and
    // byte 9 holds the flags. In 0x87 the top bit announces a local table and the low three bits
    // give 2^(7+1) = 256 entries, or 768 bytes. In all four cases just the first frame is left.
    const Case cases[] = {
        {"a frame wider than the screen", 5, 200, 1},
        {"a frame placed off the screen", 1, 250, 1},
        {"a local table past the end", 9, 0x87, 1},
        {"a foreign block", 0, 'x', 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bad = gif;
        bad[second + c.offset] = c.value;
        EXPECT_EQ(Controls::SplitGifFrames(bad.data(), bad.size()).size(), c.frames);
    }
    EXPECT_TRUE(Controls::SplitGifFrames(reinterpret_cast<const std::uint8_t*>("BM"), 2).empty());
}

}  // namespace
