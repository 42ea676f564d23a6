// Presents an 800 x 600 window fully and a 100 x 30 damaged area of it through the X11 desktop,
// and the same buffer through a bare xcb_shm_put_image on a connection of its own. Every present
// is followed by a round trip, so each figure includes the server's copy.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11/desktop.h"
#include "platform/ui/x11/testing/xvfb.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A tenth of the rounds runs untimed first, so first-use costs stay out of the mean: 133 rounds
// give 13 warm-up calls, then 133 timed ones. rounds must not be 0, as it is the divisor.
double MicrosecondsPer(int rounds, const std::function<void()>& work)
{
    for (int i = 0; i < rounds / 10; ++i)
        work();  // warm up
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds;
}

// The server handles a connection's requests in order, so the reply to this cheap query proves
// that every earlier request on c is done. xcb allocates the reply with malloc, hence the free.
void RoundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        // Twenty bands of 30 rows cover the 600 rows exactly, the last being 570 to 600. The
        // colour parts stay within a byte: at i = 19 red is 228 and green 27.
        for (int i = 0; i < 20; ++i) {
            HBRUSH b = CreateSolidBrush(RGB(i * 12, 255 - i * 12, 90));
            RECT band {0, i * kHeight / 20, kWidth, (i + 1) * kHeight / 20};
            FillRect(dc, &band, b);
            DeleteObject(b);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    // The screen is wide enough for both windows side by side: the desktop's covers x 0 to 800,
    // the bare one x 850 to 1650. Neither hides the other, so both copies reach visible pixels.
    ui::x11::testing::Xvfb server("1700x700x24");
    std::string error;
    auto display = ui::x11::Display::Connect(server.Name().c_str(), &error);
    if (!display || !ui::x11::StartDesktop(display, &error)) {
        std::fprintf(stderr, "ui_x11_bench: %s\n", error.c_str());
        return 1;
    }
    WNDCLASSEX wc {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "X11Bench";
    RegisterClassEx(&wc);
    HWND hwnd = CreateWindowEx(0, "X11Bench", "", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    // Finishes the first paint before anything is timed.
    ui::x11::SyncDesktop();
    const bool shm = ui::x11::CurrentDesktopFeatures().sharedMemory;
    auto backend = ui::GetDesktopBackend();
    const RECT full {0, 0, kWidth, kHeight};
    // 100 x 30 around the window's centre (400, 300); it straddles the edge between bands 9 and 10
    // at y = 300.
    const RECT small {350, 285, 450, 315};

    // The bare reference: one segment, one window, shm_put_image and a round trip.
    xcb_connection_t* c = xcb_connect(server.Name().c_str(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, kWidth + 50, 0, kWidth, kHeight, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c, window);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    // Four bytes a pixel at depth 24: 800 * 600 * 4 = 1,920,000 bytes.
    const int id = shmget(IPC_PRIVATE, static_cast<std::size_t>(kWidth) * kHeight * 4, IPC_CREAT | 0600);
    void* pixels = shmat(id, nullptr, 0);
    std::memset(pixels, 0x5a, static_cast<std::size_t>(kWidth) * kHeight * 4);
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    xcb_shm_attach(c, segment, static_cast<std::uint32_t>(id), 1);
    // The server must have attached the segment before the id is marked for removal below. Once
    // marked, the kernel frees it at the last detach, even if the bench ends early.
    RoundTrip(c);
    shmctl(id, IPC_RMID, nullptr);
    // The full size describes the image in the segment, and r picks the part to copy. Source and
    // target offsets are equal, so the small area goes from (350, 285) to the same place in the
    // window.
    auto bare = [&](const RECT& r) {
        xcb_shm_put_image(c, window, gc, kWidth, kHeight, static_cast<std::uint16_t>(r.left),
            static_cast<std::uint16_t>(r.top), static_cast<std::uint16_t>(r.right - r.left),
            static_cast<std::uint16_t>(r.bottom - r.top), static_cast<std::int16_t>(r.left),
            static_cast<std::int16_t>(r.top), 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, 0);
        RoundTrip(c);
    };
    auto ours = [&](const RECT& r) {
        backend->Damaged(hwnd, r);
        ui::x11::SyncDesktop();
    };

    // The machine is shared: the two sides run in alternating blocks and the medians are kept,
    // so a burst of load elsewhere weighs on both alike.
    constexpr int kBlocks = 15;
    // 2000 rounds give blocks of 133. The floor of 10 keeps the divisor above zero and leaves at
    // least one warm-up call, also when the argument is not a number.
    const int perBlock = std::max(rounds / kBlocks, 10);
    // Takes a copy, so the caller's order survives the sort. With 15 blocks it returns element 7;
    // v must not be empty.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    struct Row {
        const char* name;
        std::function<void()> mine, reference;
    };
    const Row rows[] = {
        {"800x600 window, whole", [&] { ours(full); }, [&] { bare(full); }},
        {"100x30 damaged area", [&] { ours(small); }, [&] { bare(small); }},
        {"invalidate+paint+present 100x30",
            [&] {
                // Unlike the rows above, this one goes through Proc, so its figure includes the
                // painting code; the reference is still only the small copy.
                InvalidateRect(hwnd, &small, FALSE);
                UpdateWindow(hwnd);
                ui::x11::SyncDesktop();
            },
            [&] { bare(small); }},
    };
    std::printf("ui_x11_bench under Xvfb (%s), %d blocks of %d presents, each followed by a round trip\n",
        shm ? "MIT-SHM" : "PutImage", kBlocks, perBlock);
    std::printf("%-34s %12s %10s %8s\n", "present", "desktop us", "bare us", "ratio");
    for (const Row& row : rows) {
        std::vector<double> mine, reference, ratio;
        for (int b = 0; b < kBlocks; ++b) {
            mine.push_back(MicrosecondsPer(perBlock, row.mine));
            reference.push_back(MicrosecondsPer(perBlock, row.reference));
            // Each ratio compares two neighbouring blocks, so the printed median ratio need not
            // equal the quotient of the two printed medians.
            ratio.push_back(mine.back() / reference.back());
        }
        std::printf("%-34s %12.1f %10.1f %8.2f\n", row.name, median(mine), median(reference), median(ratio));
    }
    xcb_shm_detach(c, segment);
    shmdt(pixels);
    xcb_disconnect(c);

    DestroyWindow(hwnd);
    ui::x11::StopDesktop();
    return 0;
}
