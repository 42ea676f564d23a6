// The animated picture control against giflib, as the best average of a few rounds:
// - an 80 x 80 GIF of 16 frames (delay 10) split into frame GIFs and each decoded through the
//   picture loader, beside giflib's DGifSlurp of the whole GIF (goal: at most 1.5x);
// - the CPU time of the process per frame while the worker plays the GIF on the real clock.
//   controls_popups_bench [ROUNDS] [REPEATS]
#include <gif_lib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "gui/controls/GifSplit.h"
#include "gui/controls/PictureEx.h"
#include "platform/ui/picture.h"

namespace {

using Clock = std::chrono::steady_clock;

double Best(int rounds, int repeats, const std::function<void()>& work)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            work();
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats);
    }
    return best;
}

int Append(GifFileType* gif, const GifByteType* bytes, int length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// 80 x 80, 16 frames of a turning spoke pattern, delay 10.
std::vector<std::uint8_t> Spinner()
{
    std::vector<std::uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, Append, &error);
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = GifColorType {static_cast<GifByteType>(255 - i * 12), static_cast<GifByteType>(40 + i * 10),
            static_cast<GifByteType>(200)};
    ColorMapObject* map = GifMakeMapObject(16, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 80, 80, 4, 0, map);
    std::vector<GifPixelType> line(80);
    for (int f = 0; f < 16; ++f) {
        GraphicsControlBlock gcb {};
        gcb.DisposalMode = 1;
        gcb.DelayTime = 10;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif, 0, 0, 80, 80, false, nullptr);
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 80; ++x) {
                const double a = std::atan2(y - 40.0, x - 40.0) + f * 0.3927;
                line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(static_cast<int>((a + 7) * 2.55) & 15);
            }
            EGifPutLine(gif, line.data(), 80);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

struct Reader {
    const std::vector<std::uint8_t>* data;
    std::size_t pos = 0;
};

int Read(GifFileType* gif, GifByteType* bytes, int length)
{
    auto* r = static_cast<Reader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), r->data->size() - r->pos);
    std::memcpy(bytes, r->data->data() + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

double CpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::vector<std::uint8_t> gif = Spinner();

    const double ours = Best(rounds, repeats, [&] {
        for (const Controls::GifFrame& f : Controls::SplitGifFrames(gif.data(), gif.size())) {
            HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, f.data.size());
            std::memcpy(::GlobalLock(block), f.data.data(), f.data.size());
            ::GlobalUnlock(block);
            IStream* stream = nullptr;
            ::CreateStreamOnHGlobal(block, TRUE, &stream);
            IPicture* picture = nullptr;
            ::OleLoadPicture(stream, static_cast<LONG>(f.data.size()), FALSE, IID_IPicture,
                reinterpret_cast<void**>(&picture));
            if (picture)
                picture->Release();
            stream->Release();
        }
    });
    const double giflib = Best(rounds, repeats, [&] {
        Reader r {&gif};
        int error = 0;
        GifFileType* g = DGifOpen(&r, Read, &error);
        DGifSlurp(g);
        DGifCloseFile(g, &error);
    });
    std::printf("split and decode 80x80x16 GIF: %.1f us; giflib DGifSlurp: %.1f us; ratio %.2f (goal <= 1.5)\n", ours,
        giflib, ours / giflib);

    // CPU per frame while playing on the real clock for about two seconds (100 ms per frame).
    Controls::CPictureEx picture;
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, gif.size());
    std::memcpy(::GlobalLock(block), gif.data(), gif.size());
    ::GlobalUnlock(block);
    if (!picture.Load(block, static_cast<DWORD>(gif.size()))) {
        std::printf("load failed\n");
        return 1;
    }
    ::GlobalFree(block);
    const double cpu0 = CpuSeconds();
    picture.Draw();
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    picture.Stop();
    const double cpu = CpuSeconds() - cpu0;
    const auto frames = picture.FramesShown();
    std::printf("animation: %llu frames in 2 s, CPU %.3f ms per frame\n", static_cast<unsigned long long>(frames),
        frames ? cpu * 1000.0 / static_cast<double>(frames) : 0.0);
    return 0;
}
