// A tray manager for tests: owns _NET_SYSTEM_TRAY_S0 on a test's X server, announces itself and
// embeds what asks to dock in 24 x 24 places of its window at the screen's top-left corner.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/x11/testing/client.h"

namespace ui::x11::testing {

class TrayManager {
public:
    explicit TrayManager(const std::string& display) : client_(display)
    {
        c_ = client_.Connection();
        root_ = client_.Root();
        const xcb_atom_t selection = client_.Atom("_NET_SYSTEM_TRAY_S0");
        opcode_ = client_.Atom("_NET_SYSTEM_TRAY_OPCODE");
        xembed_ = client_.Atom("_XEMBED");
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {client_.Screen()->white_pixel, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 240, 24, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, window_);
        xcb_set_selection_owner(c_, window_, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t m {};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = root_;
        m.type = client_.Atom("MANAGER");
        m.data.data32[1] = selection;
        m.data.data32[2] = window_;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&m));
        xcb_flush(c_);
        client_.Start([this](const xcb_generic_event_t* e) {
            if ((e->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
                return;
            const auto* msg = reinterpret_cast<const xcb_client_message_event_t*>(e);
            if (msg->type == opcode_ && msg->data.data32[1] == 0)
                Embed(msg->data.data32[2]);
        });
    }
    ~TrayManager() { client_.Stop(); }

    std::vector<xcb_window_t> Docked()
    {
        std::lock_guard lock(mutex_);
        return docked_;
    }
    // Whether `w` is mapped and so takes the pointer: a docked icon maps itself when it hears
    // that it was embedded, which is after Docked() lists it.
    bool Viewable(xcb_window_t w)
    {
        xcb_get_window_attributes_reply_t* a
            = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }
    // XTEST presses and releases of `button` in the middle of a docked window.
    void Click(xcb_window_t w, std::uint8_t button, int times)
    {
        xcb_translate_coordinates_reply_t* at
            = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 12, 12), nullptr);
        if (!at)
            return;
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, at->dst_x, at->dst_y, 0);
        std::free(at);
        for (int i = 0; i < times; ++i) {
            xcb_test_fake_input(c_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        xcb_flush(c_);
    }

private:
    void Embed(xcb_window_t icon)
    {
        std::lock_guard lock(mutex_);
        xcb_reparent_window(c_, icon, window_, static_cast<std::int16_t>(24 * docked_.size()), 0);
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
        xcb_flush(c_);
        docked_.push_back(icon);
    }

    ui::x11::testing::Client client_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE, window_ = XCB_NONE;
    xcb_atom_t opcode_ = XCB_NONE, xembed_ = XCB_NONE;
    std::mutex mutex_;
    std::vector<xcb_window_t> docked_;
};

}  // namespace ui::x11::testing
