// ulmara-start: how long the interface program takes from exec to the first picture of its main
// window under a private Xvfb (the fixed 1000 ms pause after the interface server starts is
// taken off and reported apart), beside a bare xcb program that maps an 800 x 600 window and puts
// one image; and a page switch of the main window (SelectPage and its repaint) beside one
// repaint of the whole window, painted headless.
//
// The first picture is seen from outside: an observer on its own connection waits for the map of
// a top-level window of the expected size and then reads one pixel of it until it is no longer
// the desktop's colour.
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/controls/ControlSkinning.h"
#include "gui/shell/KorvelAntivirus.h"
#include "gui/shell/KorvelAntivirusDlg.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11/testing/xvfb.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kDesktop = 0x123456;
constexpr double kStartPauseMs = 1000;
constexpr int kBareWidth = 800, kBareHeight = 600;
constexpr int kMainWidth = 640, kMainHeight = 440;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void RoundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// The bare reference: a window of its own, mapped, and one image put into it.
int RunBare(const char* display)
{
    xcb_connection_t* c = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kBareWidth, kBareHeight, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_map_window(c, window);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kBareWidth) * kBareHeight, 0xF2F5FA);
    // One image, in bands of rows that fit a request.
    constexpr int kRows = 100;
    for (int y = 0; y < kBareHeight; y += kRows)
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, kBareWidth, kRows, 0, static_cast<std::int16_t>(y), 0,
            24, kBareWidth * kRows * 4, reinterpret_cast<const std::uint8_t*>(pixels.data() + y * kBareWidth));
    RoundTrip(c);
    pause();  // until the bench ends it
    xcb_disconnect(c);
    return 0;
}

// Watches the screen for a newly mapped top-level window of a size and for its first picture.
class Observer {
public:
    explicit Observer(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr))
    {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const std::uint32_t values[] = {kDesktop, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_change_window_attributes(c_, screen_->root, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_clear_area(c_, 0, screen_->root, 0, 0, 0, 0);
        RoundTrip(c_);
    }
    ~Observer() { xcb_disconnect(c_); }

    // The time the window's middle first shows something other than the desktop; nullopt after
    // `limit`.
    std::optional<Clock::time_point> WaitFirstPicture(int width, int height, std::chrono::seconds limit)
    {
        const auto end = Clock::now() + limit;
        xcb_window_t window = 0;
        while (!window && Clock::now() < end) {
            xcb_flush(c_);
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                    if (Size(map->window) == std::make_pair(width, height))
                        window = map->window;
                }
                std::free(e);
            }
            if (!window)
                usleep(200);
        }
        while (window && Clock::now() < end) {
            const std::uint32_t pixel = Pixel(window, width / 2, height / 2);
            if (pixel != kDesktop && pixel != 0)
                return Clock::now();
            usleep(200);
        }
        return std::nullopt;
    }

private:
    std::pair<int, int> Size(xcb_window_t window)
    {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        if (!g)
            return {0, 0};
        const std::pair<int, int> size {g->width, g->height};
        std::free(g);
        return size;
    }
    std::uint32_t Pixel(xcb_window_t window, int x, int y)
    {
        xcb_get_image_reply_t* r = xcb_get_image_reply(c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                static_cast<std::int16_t>(y), 1, 1, ~0u),
            nullptr);
        std::uint32_t pixel = kDesktop;
        if (r && xcb_get_image_data_length(r) >= 4)
            std::memcpy(&pixel, xcb_get_image_data(r), 4);
        std::free(r);
        return pixel & 0xFFFFFF;
    }

    xcb_connection_t* c_;
    const xcb_screen_t* screen_ = nullptr;
};

// Starts a program with DISPLAY (and for ulmara a machine root and user profile of its own),
// waits for its window's first picture and ends it; the milliseconds from exec, or -1.
double TimeToFirstPicture(Observer& observer, const std::string& display, const std::vector<std::string>& args,
    const fs::path* root, int width, int height)
{
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        if (root) {
            setenv("KORVELAV_ROOT", root->c_str(), 1);
            setenv("HOME", (*root / "home").c_str(), 1);
            setenv("XDG_STATE_HOME", (*root / "home/state").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (*root / "home/config").c_str(), 1);
        }
        // The program's own output (its service-start messages) would mix with the figures.
        if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0) {
            dup2(quiet, 1);
            dup2(quiet, 2);
            close(quiet);
        }
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto shown = observer.WaitFirstPicture(width, height, std::chrono::seconds(60));
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    if (!shown)
        return -1;
    return std::chrono::duration<double, std::milli>(*shown - start).count();
}

// Page switches against whole repaints of the main window, headless, over the sample skin.
void PageSwitch(int rounds)
{
    const fs::path root = fs::temp_directory_path() / ("ulmara-bench-pages-" + std::to_string(getpid()));
    fs::create_directories(root);
    setenv("KORVELAV_ROOT", root.c_str(), 1);
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    if (LoadSkin(KORVELAV_SAMPLE_SKIN) != S_OK) {
        std::fprintf(stderr, "ulmara-start: the sample skin did not load\n");
        return;
    }
    {
        KorvelAV::Shell::AppOptions options;
        options.args = {"/usr/bin/ulmara"};
        KorvelAV::Shell::CVeridanApp app(std::move(options));
        KorvelAV::Shell::MainWindowParts parts;
        parts.connected = [](KorvelAV::Shell::PageService) { return true; };
        parts.serviceState = [](const std::string&) { return 4u; };
        KorvelAV::Shell::CVeridanDlg dialog(app, std::move(parts));
        dialog.Create(KorvelAV::Shell::kMainDialogTemplate, nullptr);
        const HWND hwnd = dialog.m_hWnd;
        const int pages[] = {0, 1, 9, 5, 14, 15};
        std::size_t next = 0;
        auto perRound = [&](const std::function<void()>& work) {
            for (int i = 0; i < rounds / 10; ++i)
                work();
            const auto begin = Clock::now();
            for (int i = 0; i < rounds; ++i)
                work();
            return std::chrono::duration<double, std::micro>(Clock::now() - begin).count() / rounds;
        };
        std::vector<double> switches, repaints;
        for (int block = 0; block < 9; ++block) {
            switches.push_back(perRound([&] {
                dialog.SelectPage(pages[next++ % std::size(pages)]);
                ::RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            }));
            repaints.push_back(perRound([&] {
                ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            }));
        }
        const double s = Median(switches), r = Median(repaints);
        std::printf("\npage switch, headless, median of 9 blocks of %d\n", rounds);
        std::printf("%-44s %10.1f us\n", "SelectPage and its repaint", s);
        std::printf("%-44s %10.1f us\n", "one repaint of the whole main window", r);
        std::printf("%-44s %10.2f   (goal <= 1.5)\n", "ratio", r > 0 ? s / r : 0);
        dialog.DestroyWindow();
    }
    UnloadSkin();
    fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--bare") == 0)
        return RunBare(argv[2]);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    {
        ui::x11::testing::Xvfb server("1280x1024x24");
        Observer observer(server.Name());
        char self[4096] = {};
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0)
            return 1;
        std::vector<double> program, bare;
        for (int i = 0; i < runs; ++i) {
            const fs::path root
                = fs::temp_directory_path() / ("ulmara-bench-" + std::to_string(getpid()) + "-" + std::to_string(i));
            fs::create_directories(root);
            const double ms
                = TimeToFirstPicture(observer, server.Name(), {ULMARA_PATH, "/auto"}, &root, kMainWidth, kMainHeight);
            fs::remove_all(root);
            const double reference = TimeToFirstPicture(
                observer, server.Name(), {self, "--bare", server.Name()}, nullptr, kBareWidth, kBareHeight);
            if (ms < 0 || reference < 0) {
                std::fprintf(stderr, "ulmara-start: no first picture within the deadline (run %d)\n", i);
                return 1;
            }
            program.push_back(ms);
            bare.push_back(reference);
        }
        const double total = Median(program), reference = Median(bare);
        const double start = total - kStartPauseMs;
        std::printf("ulmara-start under Xvfb, median of %d runs (ulmara /auto, no services, fresh root each)\n", runs);
        std::printf("%-44s %10.1f ms\n", "exec to the main window's first picture", total);
        std::printf("%-44s %10.1f ms\n", "  of which the fixed pause after the server", kStartPauseMs);
        std::printf("%-44s %10.1f ms\n", "  the start without the pause", start);
        std::printf("%-44s %10.1f ms\n", "bare xcb: map 800x600 and put one image", reference);
        std::printf("%-44s %10.2f   (goal <= 4)\n", "ratio", reference > 0 ? start / reference : 0);
    }
    PageSwitch(argc > 2 ? std::max(10, std::atoi(argv[2])) : 200);
    return 0;
}
