// Input sent to a test's X server through XTEST, as a user's pointer and keyboard would send it,
// over a connection of its own. Each call returns once the server has taken the input.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace ui::x11::testing {

class FakeInput {
public:
    explicit FakeInput(const std::string& display)
    {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_))
            throw std::runtime_error("cannot connect to " + display);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const xcb_setup_t* setup = xcb_get_setup(c_);
        min_ = setup->min_keycode;
        max_ = setup->max_keycode;
        map_ = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, min_, static_cast<std::uint8_t>(max_ - min_ + 1)), nullptr);
    }
    ~FakeInput()
    {
        std::free(map_);
        xcb_disconnect(c_);
    }
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    xcb_connection_t* Connection() const { return c_; }

    void MoveTo(int x, int y) { Send(XCB_MOTION_NOTIFY, 0, x, y); }
    void Press(int button = 1) { Send(XCB_BUTTON_PRESS, static_cast<std::uint8_t>(button)); }
    void Release(int button = 1) { Send(XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button)); }
    void Click(int x, int y, int button = 1)
    {
        MoveTo(x, y);
        Press(button);
        Release(button);
    }
    // A key by its X keysym (XK_a, XK_Return ...); throws when the keyboard has none.
    void KeyDown(std::uint32_t keysym) { Send(XCB_KEY_PRESS, Keycode(keysym)); }
    void KeyUp(std::uint32_t keysym) { Send(XCB_KEY_RELEASE, Keycode(keysym)); }
    void Key(std::uint32_t keysym)
    {
        KeyDown(keysym);
        KeyUp(keysym);
    }

    std::uint8_t Keycode(std::uint32_t keysym) const
    {
        const int per = map_ ? map_->keysyms_per_keycode : 0;
        const xcb_keysym_t* syms = map_ ? xcb_get_keyboard_mapping_keysyms(map_) : nullptr;
        for (int code = min_; syms && code <= max_; ++code)
            for (int i = 0; i < per; ++i)
                if (syms[(code - min_) * per + i] == keysym)
                    return static_cast<std::uint8_t>(code);
        throw std::runtime_error("no keycode for keysym " + std::to_string(keysym));
    }

private:
    void Send(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0)
    {
        xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
            static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    int min_ = 0;
    int max_ = 0;
    xcb_get_keyboard_mapping_reply_t* map_ = nullptr;
};

}  // namespace ui::x11::testing
