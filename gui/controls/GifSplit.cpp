#include "gui/controls/GifSplit.h"

namespace Controls {

namespace {

enum class Block { Control, PlainText, Comment, Application, Image, Trailer, Foreign, Damaged };

struct Walker {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;

    Block Kind() const
    {
        if (pos >= size)
            return Block::Damaged;
        const std::uint8_t c = data[pos];
        if (c == ',')
            return Block::Image;
        if (c == ';')
            return Block::Trailer;
        if (c != '!' || pos + 1 >= size)
            return Block::Foreign;
        switch (data[pos + 1]) {
        case 0xF9: return Block::Control;
        case 0x01: return Block::PlainText;
        case 0xFE: return Block::Comment;
        case 0xFF: return Block::Application;
        default: return Block::Foreign;
        }
    }

    // The length of a run of sub-blocks starting at `at`, with its zero end; 0 when damaged.
    std::size_t SubBlocks(std::size_t at) const
    {
        std::size_t p = at;
        while (p < size) {
            const std::size_t n = data[p];
            if (n == 0)
                return p + 1 - at;
            p += 1 + n;
        }
        return 0;
    }

    // The whole length of the block at the position; 0 when it runs past the data.
    std::size_t Length(Block kind) const
    {
        std::size_t fixed = 0;
        switch (kind) {
        case Block::Control:
            return pos + 8 <= size && data[pos + 2] == 4 ? 8 : 0;
        case Block::Trailer:
            return 1;
        case Block::Application: fixed = 14; break;
        case Block::Comment: fixed = 2; break;
        case Block::PlainText: fixed = 15; break;
        case Block::Image: {
            if (pos + 10 > size)
                return 0;
            const std::uint8_t packed = data[pos + 9];
            const std::size_t table = (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0;
            fixed = 10 + table + 1;  // descriptor, local table, LZW minimum code size
            break;
        }
        default:
            return 0;
        }
        if (pos + fixed > size)
            return 0;
        const std::size_t sub = SubBlocks(pos + fixed);
        return sub ? fixed + sub : 0;
    }

    // Past comments and application extensions; false on damage.
    bool SkipAside()
    {
        for (;;) {
            const Block k = Kind();
            if (k != Block::Comment && k != Block::Application)
                return true;
            const std::size_t n = Length(k);
            if (!n)
                return false;
            pos += n;
        }
    }
};

std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void PutWord(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// One graphic block (an optional control extension with its image or plain text) at the
// walker; `frame` gets its bytes (a GIF of the frame's size) and fields when given. False at the end or on damage.
bool NextGraphic(Walker& w, std::size_t headerLength, GifFrame* frame)
{
    if (!w.SkipAside())
        return false;
    Block k = w.Kind();
    const std::size_t start = w.pos;
    int delay = -1, disposal = 0;
    if (k == Block::Control) {
        const std::size_t n = w.Length(k);
        if (!n)
            return false;
        disposal = (w.data[w.pos + 3] >> 2) & 7;
        delay = Word(w.data + w.pos + 4);
        w.pos += n;
        if (!w.SkipAside())
            return false;
        k = w.Kind();
        if (k != Block::Image && k != Block::PlainText)
            return false;
    }
    if (k != Block::Image && k != Block::PlainText)
        return false;
    const std::size_t n = w.Length(k);
    if (!n)
        return false;
    if (frame) {
        frame->delay = delay;
        frame->disposal = disposal;
        if (k == Block::Image) {
            const std::uint8_t* d = w.data + w.pos;
            frame->left = Word(d + 1);
            frame->top = Word(d + 3);
            frame->width = Word(d + 5);
            frame->height = Word(d + 7);
        }
        frame->data.assign(w.data, w.data + headerLength);
        frame->data.insert(frame->data.end(), w.data + start, w.data + w.pos + n);
        frame->data.push_back(';');
        if (k == Block::Image) {
            // The frame's own GIF is the frame's size with the image at its origin; the place
            // inside the logical screen is in `left` and `top`.
            std::uint8_t* d = frame->data.data();
            PutWord(d + 6, static_cast<std::uint16_t>(frame->width));
            PutWord(d + 8, static_cast<std::uint16_t>(frame->height));
            std::uint8_t* image = d + headerLength + (w.pos - start);
            PutWord(image + 1, 0);
            PutWord(image + 3, 0);
        }
    }
    w.pos += n;
    return true;
}

}  // namespace

bool ReadGifInfo(const std::uint8_t* data, std::size_t size, GifInfo* out)
{
    *out = GifInfo();
    if (!data || size < 3 || data[0] != 'G' || data[1] != 'I' || data[2] != 'F')
        return false;
    out->isGif = true;
    if (size < 13)
        return false;
    out->width = Word(data + 6);
    out->height = Word(data + 8);
    const std::uint8_t packed = data[10];
    if (packed & 0x80) {
        out->globalTableLength = 3u << ((packed & 7) + 1);
        if (13 + out->globalTableLength > size)
            return false;
        const std::size_t index = data[11];
        if (index * 3 + 3 <= out->globalTableLength) {
            out->hasBackground = true;
            for (int c = 0; c < 3; ++c)
                out->background[c] = data[13 + index * 3 + static_cast<std::size_t>(c)];
        }
    }
    return true;
}

int CountGifFrames(const std::uint8_t* data, std::size_t size)
{
    GifInfo info;
    if (!ReadGifInfo(data, size, &info))
        return 0;
    Walker w {data, size, 13 + info.globalTableLength};
    int count = 0;
    while (NextGraphic(w, 0, nullptr))
        ++count;
    return count;
}

std::vector<GifFrame> SplitGifFrames(const std::uint8_t* data, std::size_t size)
{
    std::vector<GifFrame> frames;
    GifInfo info;
    if (!ReadGifInfo(data, size, &info))
        return frames;
    const std::size_t header = 13 + info.globalTableLength;
    Walker w {data, size, header};
    for (;;) {
        GifFrame f;
        if (!NextGraphic(w, header, &f))
            break;
        // A frame outside the logical screen is damage.
        if (f.left + f.width > info.width || f.top + f.height > info.height)
            break;
        frames.push_back(std::move(f));
    }
    return frames;
}

}  // namespace Controls
