// Repainting an 800 x 600 skinned frame dialog with 30 skinned children (their backgrounds copied
// from the dialog's cached frame) beside one BitBlt of 800 x 600 pixels. Times are the best
// average of a few rounds.
//   skin_repaint_bench [ROUNDS] [REPAINTS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/controls/ControlSkinning.h"
#include "gui/skin/SkinDialog.h"
#include "gui/skin/SkinStore.h"
#include "gui/skin/tests/skin_fixture.h"
#include "platform/ui/screen.h"
#include "tools/mkskin/SkinPacker.h"

namespace {

using Clock = std::chrono::steady_clock;

// The size goes into both the dialog's definition and the blitted bitmap, so both sides of the
// ratio cover the same area. The child count is checked after the dialog is created.
constexpr int kWidth = 800, kHeight = 600, kChildren = 30;

// A count of 0 leaves the attribute out, for a single picture. Otherwise it must match the number
// of colours given to PackedDibStrip, one per cell.
mkskin::Resource Image(unsigned id, std::vector<unsigned char> bytes, int count = 0)
{
    mkskin::Resource r {std::to_string(id), std::move(bytes), {}};
    if (count)
        r.attributes.push_back({"count", std::to_string(count)});
    return r;
}

// A composed frame (body, header, close button, icon, bounds) and 30 children: transparent
// labels, buttons and labels with their own colour, in a 6 x 5 grid.
std::string FrameSkin()
{
    mkskin::Skin skin;
    // The pattern adds 0 to 31 to the lowest byte, which runs from 0x60 to 0x7F and never carries
    // into the next one.
    skin.bitmaps.push_back(Image(1,
        skintest::PackedDibOf(64, 64, [](int x, int y) { return 0x204060u + static_cast<unsigned>((x ^ y) & 0x1F); })));
    skin.bitmaps.push_back(Image(2, skintest::PackedDibStrip(24, 30, {0xAA0000, 0x00AA00, 0x0000AA}), 3));
    skin.bitmaps.push_back(Image(3, skintest::PackedDibStrip(18, 18, {0xFFFF00, 0x00FFFF}), 2));
    skin.bitmaps.push_back(Image(4, skintest::PackedDib(16, 16, 0xEEEEEE)));
    skin.bitmaps.push_back(Image(5,
        skintest::PackedDibStrip(
            6, 6, {0x110000, 0x220000, 0x330000, 0x440000, 0x550000, 0x660000, 0x770000, 0x880000}),
        8));
    std::string controls;
    for (int i = 0; i < kChildren; ++i) {
        // Child 29 lands at x = 20 + 5 * 125 = 645, y = 60 + 4 * 100 = 460. With its 110 x 40 size
        // it ends at 755, 500, inside the dialog.
        const int x = 20 + (i % 6) * 125, y = 60 + (i / 6) * 100;
        // Each text closes the class quote itself and leaves its last attribute open; the quote
        // before caption closes it. For i = 0 this gives class='CVSLabel' transparent='1'
        // caption='Item 0'. There are ten children of each kind.
        const char* kind = i % 3 == 0 ? "CVSLabel' transparent='1"
            : i % 3 == 1              ? "CVSButton"
                                      : "CVSLabel' clr_back='12632256";
        controls += "<c id='" + std::to_string(100 + i) + "' class='" + kind + "' caption='Item " + std::to_string(i)
            + "' left='" + std::to_string(x) + "' top='" + std::to_string(y) + "' width='110' height='40'/>";
    }
    // The img_ attributes name the bitmaps above by id, 1 to 5, so the two must stay in step.
    skin.dialogs.push_back("<d id='100' caption='Repaint' style='" + std::to_string(0x90080000u) + "' width='"
        + std::to_string(kWidth) + "' height='" + std::to_string(kHeight)
        + "' img_bkg='1' img_header='2' img_close_btn='3' img_sys_icon='4' img_bounds='5'><controls>" + controls
        + "</controls></d>");
    return mkskin::Pack(skin);
}

// Times a whole batch and divides by its steps, which spreads the cost of reading the clock. A
// batch of 50 steps in 25 ms counts as 0.5 ms; the lowest such average wins.
template <class Step>
double BestMsPerStep(int rounds, int steps, Step step)
{
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < steps; ++i)
            step();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / steps;
        if (ms < best)
            best = ms;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int repaints = argc > 2 ? std::atoi(argv[2]) : 50;
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    skintest::SkinFiles files;
    if (LoadSkin(files.Write(FrameSkin()).c_str()) != S_OK) {
        std::fprintf(stderr, "the generated skin does not load\n");
        return 1;
    }
    CVSSkinDialogT<CVSDialog> dialog(100, nullptr);
    // Id 100 is the dialog FrameSkin defines. A missing child would make the repaint look cheaper
    // than it is, so the count is checked before anything is timed.
    if (!dialog.Create(100, nullptr) || dialog.ControlCount() != kChildren) {
        std::fprintf(stderr, "the dialog was not made with its %d children\n", kChildren);
        return 1;
    }
    dialog.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    // RDW_UPDATENOW has the painting done before the call returns; without it the timing would
    // cover little more than marking the window invalid. The null rectangle and region mean the
    // whole window, and RDW_ALLCHILDREN brings in the children.
    auto repaint
        = [&] { ::RedrawWindow(dialog.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW); };
    // Run once outside the timing, so the rounds measure repaints from the cached frame and not
    // its first composition.
    repaint();  // composes and caches the frame

    // The blit: the dialog's 800 x 600 picture copied once into a window DC of the same size.
    HDC window = ::GetDC(dialog.m_hWnd);
    HDC memory = ::CreateCompatibleDC(window);
    HBITMAP picture = ::CreateCompatibleBitmap(window, kWidth, kHeight);
    // The previous object is kept so it can be selected back at the end: a bitmap must not be
    // deleted while it is selected into a DC.
    HGDIOBJ old = ::SelectObject(memory, picture);
    auto blit = [&] { ::BitBlt(window, 0, 0, kWidth, kHeight, memory, 0, 0, SRCCOPY); };

    // Both sides run the same rounds and steps, so the ratio below compares like with like: 1.2 ms
    // against 0.5 ms prints 2.40.
    const double repaintMs = BestMsPerStep(rounds, repaints, repaint);
    const double blitMs = BestMsPerStep(rounds, repaints, blit);
    std::printf(
        "repaint of an %dx%d frame dialog with %d skinned children: %.3f ms\n", kWidth, kHeight, kChildren, repaintMs);
    std::printf("one BitBlt of %dx%d: %.3f ms\n", kWidth, kHeight, blitMs);
    std::printf("repaint / blit: %.2f (goal: within 3)\n", repaintMs / blitMs);

    ::SelectObject(memory, old);
    ::DeleteObject(picture);
    ::DeleteDC(memory);
    ::ReleaseDC(dialog.m_hWnd, window);
    // The window goes before the skin it was built from, and after its DC has been released.
    dialog.DestroyWindow();
    UnloadSkin();
    return 0;
}
