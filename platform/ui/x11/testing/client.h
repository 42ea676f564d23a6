// An X client of a test's own: its own connection to the test's server and a thread that hands
// each of its events to a handler until the object goes.
#pragma once

#include <poll.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace ui::x11::testing {

class Client {
public:
    explicit Client(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) { }
    ~Client()
    {
        Stop();
        xcb_disconnect(c_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    xcb_connection_t* Connection() const { return c_; }
    xcb_window_t Root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
    const xcb_screen_t* Screen() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data; }
    xcb_atom_t Atom(const std::string& name) const
    {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }
    // Waits until the server has handled every request sent so far.
    void Sync() const { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    // Starts handing events to `handler` on the client's thread.
    void Start(std::function<void(const xcb_generic_event_t*)> handler)
    {
        handler_ = std::move(handler);
        thread_ = std::thread([this] { Run(); });
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Run()
    {
        const int fd = xcb_get_file_descriptor(c_);
        while (!stop_) {
            pollfd p {fd, POLLIN, 0};
            ::poll(&p, 1, 20);  // wakes to see the stop flag
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                handler_(e);
                std::free(e);
            }
        }
    }

    xcb_connection_t* c_;
    std::function<void(const xcb_generic_event_t*)> handler_;
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

}  // namespace ui::x11::testing
