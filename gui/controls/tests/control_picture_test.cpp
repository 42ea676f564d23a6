// The animated picture control through the windowing layer on the virtual clock: still
// pictures, frame timing, disposal by pixels, one worker per animation, pausing and stopping,
// the click message and the program's three animations.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "gui/controls/PictureEx.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/driver.h"

namespace {

using namespace kittest;
using Controls::CPictureEx;

// Builds GIF and BMP files in memory, loads them into a CPictureEx child window and checks pixels,
// frame counts and state. A test hands the bytes to Load through a global memory block, starts the
// picture with Draw, then moves the virtual clock with driver.Advance. The animation runs on its
// own worker, so a test waits on FramesShown through WaitFor before it looks at pixels. Two clocks
// are in play: frame delays follow the driver's clock, while WaitFor gives up by real time.
struct FrameSpec {
    int left, top, width, height;
    int delay;  // -1: no graphic control extension
    // The GIF disposal mode: 1 keeps the frame, 2 clears its rectangle to the background, 3 brings
    // back what was there before. It is written in the same extension as the delay, so with delay
    // -1 it has no effect.
    int disposal;
    // Index into the table in WriteGif: 0 white, 1 red, 2 green, 3 blue.
    int colour;  // palette index of every pixel
};

// The output callback for giflib. UserData is the vector pointer given to EGifOpen, and returning
// the full length reports success; giflib takes a smaller count as a write error.
int Append(GifFileType* gif, const GifByteType* bytes, int length)
{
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
    GifColorType colours[4] = {{255, 255, 255}, {255, 0, 0}, {0, 160, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // Chooses GIF89a, which the comment and control extensions belong to. It has to come before
    // EGifPutScreenDesc, because that call writes the version into the header.
    EGifSetGifVersion(gif, true);
    // The two 2s are the colour resolution in bits and the background index, which is green in
    // this table.
    EXPECT_EQ(EGifPutScreenDesc(gif, w, h, 2, 2, map), GIF_OK);
    const char comment[] = "drawn for a test";
    EXPECT_EQ(EGifPutComment(gif, comment), GIF_OK);
    for (const FrameSpec& f : frames) {
        // A control extension applies to the image that follows it, so it is written before the
        // image descriptor.
        if (f.delay >= 0) {
            GraphicsControlBlock gcb {};
            gcb.DisposalMode = f.disposal;
            // In hundredths of a second: 50 holds a frame for 500 ms.
            gcb.DelayTime = f.delay;
            gcb.TransparentColor = NO_TRANSPARENT_COLOR;
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), GIF_OK);
        }
        EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr), GIF_OK);
        // A frame has one colour, so the same line serves for each of its rows. giflib expects
        // exactly width times height pixels before the next image or the close.
        std::vector<GifPixelType> line(static_cast<std::size_t>(f.width), static_cast<GifPixelType>(f.colour));
        for (int y = 0; y < f.height; ++y)
            EXPECT_EQ(EGifPutLine(gif, line.data(), f.width), GIF_OK);
    }
    // Closing writes the trailer through Append and frees gif, so out is complete from here on.
    // The colour map was copied by EGifPutScreenDesc and still has to be freed separately.
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(map);
    return out;
}


// Returns a movable block that the caller must free. A movable block's handle is not a pointer,
// hence the lock around the copy.
HGLOBAL Block(const std::vector<std::uint8_t>& bytes)
{
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(::GlobalLock(block), bytes.data(), bytes.size());
    ::GlobalUnlock(block);
    return block;
}

// Waits up to ten seconds for `done`, pumping the calling thread's messages.
bool WaitFor(ui::testing::Driver& driver, const std::function<bool()>& done)
{
    // Measured in real time, so a condition that never comes true fails the test instead of
    // hanging it. The condition is tried before the first pump, so one that already holds returns
    // without dispatching a message.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        driver.Pump();
        std::this_thread::yield();
    }
    return true;
}

// Gives each test a parent frame with a recording hook and an empty picture window inside it, with
// the control id 77. Tests load their own bytes, so nothing is drawn until they do.
class PictureTest : public ::testing::Test {
public:
    void SetUp() override
    {
        parent = Frame(0, 0, 300, 300);
        ASSERT_TRUE(recorder.HookWindow(parent));
        ASSERT_NE(picture.CreatePictureWindow(10, 10, 0, 0, 77, parent, nullptr), nullptr);
    }
    void TearDown() override
    {
        // A test may end in mid-animation, also through a failed ASSERT, so the worker is stopped
        // before its window goes away. After that the hook is taken off the parent while the
        // parent still exists, and the last pump delivers leftover messages while the fixture's
        // members are alive.
        picture.Stop();
        if (picture.Window())
            ::DestroyWindow(picture.Window());
        recorder.HookWindow(nullptr);
        ::DestroyWindow(parent);
        driver.Pump();
    }
    BOOL LoadGif(const std::vector<std::uint8_t>& bytes)
    {
        HGLOBAL block = Block(bytes);
        // The block is freed right after Load, and tests draw later, so the picture must not
        // depend on the caller's memory once Load has returned.
        const BOOL ok = picture.Load(block, static_cast<DWORD>(bytes.size()));
        ::GlobalFree(block);
        return ok;
    }
    // Advances the clock by `ms` and waits until the worker has shown `frames` frames in all.
    bool AdvanceTo(std::uint64_t ms, std::uint64_t frames)
    {
        // FramesShown is a running total and not a frame index: in a four-frame animation a total
        // of 5 means frame 0 is up for the second time. The test is >= because the worker may
        // already have gone further.
        driver.Advance(ms);
        return WaitFor(driver, [&] { return picture.FramesShown() >= frames; });
    }

    ui::testing::Driver driver;
    HWND parent = nullptr;
    ScrollRecorder recorder;
    CPictureEx picture;
};

// Delays of 0, 1 and 4 are raised to 100 ms, while 5 is taken as it stands and gives 50 ms. So 4
// waits longer than 5. A frame without a control extension (-1) does not wait at all.
TEST_F(PictureTest, FrameWaitsFollowTheDelay)
{
    struct Case {
        int delay;
        std::int64_t ms;
    } cases[] = {{0, 100}, {1, 100}, {4, 100}, {5, 50}, {10, 100}, {50, 500}, {-1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CPictureEx::FrameWaitMs(c.delay), c.ms) << c.delay;
}

// A 24-bit bottom-up BMP file of w x h in one colour.
std::vector<std::uint8_t> WriteBmp(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // BMP rows are padded to a multiple of four bytes. For w = 13, 39 bytes of pixels become (39 +
    // 3) & ~3 = 40.
    const int row = (w * 3 + 3) & ~3;
    // 54 is the 14-byte file header plus the 40-byte info header. A 13 x 7 picture has 40 * 7 =
    // 280 bytes of pixels and a file of 334.
    const std::uint32_t pixels = static_cast<std::uint32_t>(row * h), size = 54 + pixels;
    std::vector<std::uint8_t> out(size, 0);
    // Stores a value low byte first, as the BMP headers need it whatever the host's byte order.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    // A positive height means the bottom row comes first. With a single colour the row order
    // cannot be seen in the result.
    put32(22, static_cast<std::uint32_t>(h));
    // One plane and 24 bits per pixel. Both fields are 16 bits wide, and their high bytes stay at
    // the zero the vector was filled with.
    out[26] = 1;
    out[28] = 24;
    put32(34, pixels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t at = 54 + static_cast<std::size_t>(y * row + x * 3);
            // Pixels are stored blue, green, red.
            out[at] = b;
            out[at + 1] = g;
            out[at + 2] = r;
        }
    return out;
}

// A still picture reports no frames, and Draw succeeds without starting an animation.
TEST_F(PictureTest, ABmpIsStillAtItsOwnSize)
{
    ASSERT_TRUE(LoadGif(WriteBmp(13, 7, 200, 100, 50)));
    EXPECT_EQ(picture.FrameCount(), 0u);
    EXPECT_TRUE(picture.Draw());
    EXPECT_FALSE(picture.Animating());
    EXPECT_EQ(picture.PictureSize().cx, 13);
    EXPECT_EQ(picture.PictureSize().cy, 7);
    EXPECT_EQ(picture.OffscreenPixel(6, 3), RGB(200, 100, 50));
}

// A GIF with a single frame counts as still even though it carries a delay: FrameCount is 0 and
// not 1, and Draw leaves no worker running.
TEST_F(PictureTest, AOneFrameGifIsStillWithoutAThread)
{
    ASSERT_TRUE(LoadGif(WriteGif(20, 10, {{0, 0, 20, 10, 10, 0, 2}})));
    EXPECT_EQ(picture.FrameCount(), 0u);
    EXPECT_TRUE(picture.Draw());
    EXPECT_FALSE(picture.Animating());
    EXPECT_EQ(picture.OffscreenPixel(3, 3), RGB(0, 160, 0));
    RECT r;
    ::GetWindowRect(picture.Window(), &r);
    // SetUp created the window with zeros for its extent, so the 20 x 10 seen here comes from the
    // loaded picture.
    EXPECT_EQ(r.right - r.left, 20);
    EXPECT_EQ(r.bottom - r.top, 10);
}

TEST_F(PictureTest, FramesFollowOnTheClockWithTheirDisposal)
{
    // Frame 0 red over all (kept), frame 1 green spot restored to background, frame 2 blue spot
    // restored to what was under it, frame 3 without a control extension.
    const std::vector<FrameSpec> frames = {
        {0, 0, 20, 10, 50, 1, 1}, {2, 2, 4, 4, 0, 2, 2}, {10, 2, 4, 4, 10, 3, 3}, {18, 8, 2, 2, -1, 0, 2}};
    ASSERT_TRUE(LoadGif(WriteGif(20, 10, frames)));
    ASSERT_EQ(picture.FrameCount(), 4u);
    EXPECT_TRUE(picture.Draw());
    EXPECT_FALSE(picture.Draw()) << "a second Draw starts no second worker";
    ASSERT_TRUE(WaitFor(driver, [&] { return picture.FramesShown() >= 1; }));
    EXPECT_EQ(picture.OffscreenPixel(3, 3), RGB(255, 0, 0));
    // Stops 10 ms short of frame 0's 500 ms; the next AdvanceTo adds the missing 10 and brings the
    // total to 2.
    driver.Advance(490);
    EXPECT_EQ(picture.CurrentFrame(), 0u) << "delay 50 holds the frame for 500 ms";
    ASSERT_TRUE(AdvanceTo(10, 2));
    ASSERT_TRUE(WaitFor(driver, [&] { return picture.OffscreenPixel(3, 3) == RGB(0, 160, 0); }));
    // Frame 1 has delay 0 and so holds for 100 ms. At total 3 its spot has been disposed of, seen
    // at (3,3), and frame 2's spot covers x 10 to 13 and y 2 to 5, seen at (11,3).
    ASSERT_TRUE(AdvanceTo(100, 3)) << "delay 0 waits 100 ms";
    EXPECT_EQ(picture.OffscreenPixel(3, 3), picture.Background()) << "disposal 2 clears to the background";
    EXPECT_EQ(picture.OffscreenPixel(11, 3), RGB(0, 0, 255));
    // Frame 3 has no control extension: it follows at once and frame 0 after it.
    ASSERT_TRUE(AdvanceTo(100, 4));
    EXPECT_EQ(picture.OffscreenPixel(11, 3), RGB(255, 0, 0)) << "disposal 3 restores what was under it";
    // The clock is not advanced here. Frame 3 has a wait of 0, so the fifth frame, frame 0 again,
    // must come by itself.
    ASSERT_TRUE(WaitFor(driver, [&] { return picture.FramesShown() >= 5; })) << "no wait after frame 3";
    picture.Stop();
    EXPECT_FALSE(picture.Animating());
    EXPECT_TRUE(picture.Draw()) << "after Stop a new worker may start";
}

TEST_F(PictureTest, StopOnAPausedAnimationReturnsAfterTheJoin)
{
    ASSERT_TRUE(LoadGif(WriteGif(8, 8, {{0, 0, 8, 8, 10, 0, 1}, {0, 0, 8, 8, 10, 0, 2}})));
    ASSERT_TRUE(picture.Draw());
    ASSERT_TRUE(WaitFor(driver, [&] { return picture.FramesShown() >= 1; }));
    picture.TogglePause();
    EXPECT_TRUE(picture.IsPaused());
    // Three times the 100 ms that each frame holds, so an animation that ignored the pause would
    // have moved on.
    driver.Advance(300);
    EXPECT_EQ(picture.FramesShown(), 1u) << "paused, the clock moves no frame on";
    // The worker is waiting in its pause at this moment. Stop has to wake it, or joining it would
    // never return; it also clears the pause.
    picture.Stop();
    EXPECT_FALSE(picture.Animating());
    EXPECT_FALSE(picture.IsPaused());
}

TEST_F(PictureTest, AClickSendsItsMessageToTheParent)
{
    ASSERT_TRUE(LoadGif(WriteGif(20, 10, {{0, 0, 20, 10, 10, 0, 1}})));
    ASSERT_TRUE(picture.Draw());
    int clicks = 0;
    // Counts the click message and passes everything on, so the parent behaves as it would without
    // the hook.
    struct Counter : CSubclassWnd {
        int* n;
        LRESULT WindowProc(HWND h, UINT m, WPARAM w, LPARAM l) override
        {
            if (m == Controls::WM_PICTURE_CLICKED)
                ++*n;
            return CSubclassWnd::WindowProc(h, m, w, l);
        }
    } counter;
    counter.n = &clicks;
    // The fixture's recorder gives up the parent first, so that one hook at a time sits on the
    // window.
    recorder.HookWindow(nullptr);
    ASSERT_TRUE(counter.HookWindow(parent));
    RECT r;
    ::GetWindowRect(picture.Window(), &r);
    // The driver clicks in screen coordinates; 5,5 from the corner lies inside the 20 x 10
    // picture.
    driver.Click(POINT {r.left + 5, r.top + 5});
    EXPECT_EQ(clicks, 1);
    // The counter is local to this test, so it must leave the window before it goes out of scope;
    // TearDown still sends messages to the parent.
    counter.HookWindow(nullptr);
}

TEST_F(PictureTest, TheProgramsAnimationsLoadWithTheirFrames)
{
    struct Case {
        UINT id;
        int size;
        std::size_t frames;
        int delay;
    };
    // Each animation is square, and its delay is in hundredths of a second: 16 frames of 10 make a
    // round of 1.6 s, 12 of 5 make 0.6 s, 18 of 10 make 1.8 s. A delay of 5 is played as given and
    // not raised to 100 ms.
    for (const Case& c : {Case {7053, 80, 16, 10}, Case {7133, 32, 12, 5}, Case {7134, 53, 18, 10}}) {
        SCOPED_TRACE(c.id);
        // Loading and reading frames needs no window, so this picture is never created as one nor
        // drawn.
        CPictureEx gif;
        ASSERT_TRUE(gif.LoadFromResource(MAKEINTRESOURCE(c.id), "GIF"));
        EXPECT_EQ(gif.PictureSize().cx, c.size);
        EXPECT_EQ(gif.PictureSize().cy, c.size);
        ASSERT_EQ(gif.FrameCount(), c.frames);
        for (std::size_t i = 0; i < gif.FrameCount(); ++i)
            EXPECT_EQ(gif.Frame(i).delay, c.delay) << "frame " << i;
    }
}

}  // namespace
