// ui-snapshot: on the X server $DISPLAY names, hosts the notification area (the freedesktop
// system tray: icons that ask to dock are embedded in a row of 24 x 24 places at the screen's
// bottom-right corner), waits until a top-level window of the given title is shown and its picture
// has settled, and a tray icon has docked, then writes one PNG of the screen and prints its path.
// It then goes on hosting the tray until SIGINT or SIGTERM. Exit code 0, 1 on a usage or X error,
// 2 when the deadline passes first.
#include <cairo.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string out;
    std::string title = "KorvelAV";
    int timeoutSeconds = 60;
};

constexpr std::uint32_t kDesktopColour = 0x5A6E82;
constexpr std::uint32_t kPanelColour = 0xE6E8EC;
constexpr std::uint16_t kPanelWidth = 240;

class Snapshot {
public:
    explicit Snapshot(xcb_connection_t* c) : c_(c)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        width_ = screen->width_in_pixels;
        height_ = screen->height_in_pixels;
        selection_ = Atom("_NET_SYSTEM_TRAY_S0");
        opcode_ = Atom("_NET_SYSTEM_TRAY_OPCODE");
        xembed_ = Atom("_XEMBED");
        netName_ = Atom("_NET_WM_NAME");
        utf8_ = Atom("UTF8_STRING");
        // A plain desktop colour instead of the server's black root.
        const std::uint32_t desktop = kDesktopColour;
        xcb_change_window_attributes(c_, root_, XCB_CW_BACK_PIXEL, &desktop);
        xcb_clear_area(c_, 0, root_, 0, 0, 0, 0);
        // The tray is a panel at the screen's bottom-right corner, out of the windows' way.
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {kPanelColour, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, static_cast<std::int16_t>(width_ - kPanelWidth),
            static_cast<std::int16_t>(height_ - 24), kPanelWidth, 24, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const std::uint32_t overrideRedirect = 1;
        xcb_change_window_attributes(c_, window_, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        xcb_map_window(c_, window_);
        xcb_set_selection_owner(c_, window_, selection_, XCB_CURRENT_TIME);
        xcb_client_message_event_t m {};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = root_;
        m.type = Atom("MANAGER");
        m.data.data32[1] = selection_;
        m.data.data32[2] = window_;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&m));
        xcb_flush(c_);
    }

    void HandleEvents()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto* msg = reinterpret_cast<const xcb_client_message_event_t*>(e);
                if (msg->type == opcode_ && msg->data.data32[1] == 0)
                    Embed(msg->data.data32[2]);
            }
            std::free(e);
        }
    }

    std::size_t Docked() const { return docked_.size(); }

    // Whether a shown top-level window (or a frame holding one) carries `title`.
    bool TitleShown(const std::string& title)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree)
            return false;
        bool found = false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
            found = Viewable(children[i]) && Holds(children[i], title, 4);
        std::free(tree);
        return found;
    }

    // The screen as cairo's RGB24 rows.
    std::vector<std::uint32_t> Capture()
    {
        std::vector<std::uint32_t> pixels;
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, width_, height_, ~0u), nullptr);
        if (r && xcb_get_image_data_length(r) >= static_cast<int>(4u * width_ * height_)) {
            pixels.resize(static_cast<std::size_t>(width_) * height_);
            std::memcpy(pixels.data(), xcb_get_image_data(r), pixels.size() * 4);
        }
        std::free(r);
        return pixels;
    }

    // Whether two pictures agree outside the tray panel (whose icons may be animated).
    bool Settled(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) const
    {
        if (a.empty() || a.size() != b.size())
            return false;
        for (int y = 0; y < height_; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * width_;
            const std::size_t span = y >= height_ - 24 ? width_ - kPanelWidth : width_;
            if (std::memcmp(a.data() + row, b.data() + row, span * 4) != 0)
                return false;
        }
        return true;
    }

    bool Write(const std::vector<std::uint32_t>& pixels, const std::string& path)
    {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
        cairo_surface_flush(s);
        auto* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < height_; ++y)
            std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
                pixels.data() + static_cast<std::size_t>(y) * width_, static_cast<std::size_t>(width_) * 4);
        cairo_surface_mark_dirty(s);
        const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(s);
        return ok;
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }

    bool Viewable(xcb_window_t w)
    {
        xcb_get_window_attributes_reply_t* a
            = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }

    std::string Property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
    {
        xcb_get_property_reply_t* r
            = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, type, 0, 256), nullptr);
        std::string text;
        if (r && xcb_get_property_value_length(r) > 0)
            text.assign(static_cast<const char*>(xcb_get_property_value(r)),
                static_cast<std::size_t>(xcb_get_property_value_length(r)));
        std::free(r);
        return text;
    }

    // The window or one of its descendants, up to `depth` levels down (a window manager's frame holds the window), is named `title`.
    bool Holds(xcb_window_t w, const std::string& title, int depth)
    {
        if (Property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == title || Property(w, netName_, utf8_) == title)
            return true;
        if (depth == 0)
            return false;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        if (!tree)
            return false;
        bool found = false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
            found = Holds(children[i], title, depth - 1);
        std::free(tree);
        return found;
    }

    void Embed(xcb_window_t icon)
    {
        const std::int16_t x = static_cast<std::int16_t>(24 * docked_.size());
        xcb_reparent_window(c_, icon, window_, x, 0);
        const std::uint32_t size[] = {24, 24};
        xcb_configure_window(c_, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_client_message_event_t m {};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = icon;
        m.type = xembed_;
        m.data.data32[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
        m.data.data32[3] = window_;
        xcb_send_event(c_, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_map_window(c_, icon);
        xcb_flush(c_);
        docked_.push_back(icon);
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE, window_ = XCB_NONE;
    std::uint16_t width_ = 0, height_ = 0;
    xcb_atom_t selection_ = XCB_NONE, opcode_ = XCB_NONE, xembed_ = XCB_NONE, netName_ = XCB_NONE, utf8_ = XCB_NONE;
    std::vector<xcb_window_t> docked_;
};

int Usage()
{
    std::fprintf(stderr, "usage: ui-snapshot --out FILE.png [--title TEXT] [--timeout SECONDS]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (arg == "--out")
            options.out = argv[++i];
        else if (arg == "--title")
            options.title = argv[++i];
        else if (arg == "--timeout")
            options.timeoutSeconds = std::atoi(argv[++i]);
        else
            return Usage();
    }
    if (options.out.empty() || options.timeoutSeconds <= 0)
        return Usage();

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "ui-snapshot: cannot open the display\n");
        return 1;
    }
    Snapshot snapshot(c);
    const auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
    std::vector<std::uint32_t> previous;
    bool written = false;
    int code = 0;
    for (;;) {
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {signalFd, POLLIN, 0}};
        ::poll(fds, 2, 250);  // a picture is compared with the one a quarter second before
        if (fds[1].revents != 0)
            break;
        if (xcb_connection_has_error(c)) {
            code = written ? 0 : 1;
            break;
        }
        snapshot.HandleEvents();
        if (written)
            continue;
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "ui-snapshot: no window \"%s\" and docked icon within %d s\n", options.title.c_str(),
                options.timeoutSeconds);
            code = 2;
            break;
        }
        if (snapshot.Docked() == 0 || !snapshot.TitleShown(options.title))
            continue;
        std::vector<std::uint32_t> now = snapshot.Capture();
        if (snapshot.Settled(now, previous)) {
            if (!snapshot.Write(now, options.out)) {
                std::fprintf(stderr, "ui-snapshot: cannot write %s\n", options.out.c_str());
                code = 1;
                break;
            }
            std::printf("%s\n", options.out.c_str());
            std::fflush(stdout);
            written = true;
        }
        previous = std::move(now);
    }
    xcb_disconnect(c);
    return code;
}
