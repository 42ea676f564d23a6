// A drag source for tests: owns the XDND selection on its own connection, sends the target
// window the protocol's messages and answers the conversion with its uri list.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/testkit.h"

namespace ui::x11::testing {

class DropSource {
public:
    DropSource(xcb_connection_t* c, std::string list) : c_(c), list_(std::move(list))
    {
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, s->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        for (const char* n : {"XdndSelection", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop", "XdndFinished",
                 "XdndActionCopy", "text/uri-list"}) {
            auto* r = xcb_intern_atom_reply(
                c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(n)), n), nullptr);
            atoms_.push_back(r->atom);
            std::free(r);
        }
        xcb_set_selection_owner(c_, window_, atoms_[0], XCB_CURRENT_TIME);
        xcb_flush(c_);
    }
    ~DropSource()
    {
        xcb_destroy_window(c_, window_);
        xcb_flush(c_);
    }

    void Send(
        xcb_window_t target, int atom, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3 = 0, std::uint32_t d4 = 0)
    {
        xcb_client_message_event_t m {};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = target;
        m.type = atoms_[static_cast<std::size_t>(atom)];
        m.data.data32[0] = window_;
        m.data.data32[1] = d1;
        m.data.data32[2] = d2;
        m.data.data32[3] = d3;
        m.data.data32[4] = d4;
        xcb_send_event(c_, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(c_);
    }
    // Waits for the target's answer of type `atom`, serving conversions on the way.
    bool Await(int atom, xcb_client_message_event_t* out)
    {
        return korvelav::testing::Eventually([&] {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                const int type = e->response_type & 0x7f;
                bool found = false;
                if (type == XCB_SELECTION_REQUEST)
                    Serve(reinterpret_cast<xcb_selection_request_event_t*>(e));
                if (type == XCB_CLIENT_MESSAGE) {
                    auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                    if (m->type == atoms_[static_cast<std::size_t>(atom)]) {
                        *out = *m;
                        found = true;
                    }
                }
                std::free(e);
                if (found)
                    return true;
            }
            return false;
        });
    }
    enum { kSelection, kEnter, kPosition, kStatus, kDrop, kFinished, kCopy, kUriList };
    xcb_atom_t Atom(int i) const { return atoms_[static_cast<std::size_t>(i)]; }

private:
    void Serve(const xcb_selection_request_event_t* r)
    {
        xcb_selection_notify_event_t n {};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.requestor = r->requestor;
        n.selection = r->selection;
        n.target = r->target;
        n.time = r->time;
        n.property = XCB_NONE;
        if (r->target == atoms_[kUriList]) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, r->property, r->target, 8,
                static_cast<std::uint32_t>(list_.size()), list_.data());
            n.property = r->property;
        }
        xcb_send_event(c_, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
        xcb_flush(c_);
    }

    xcb_connection_t* c_;
    std::string list_;
    xcb_window_t window_ = XCB_NONE;
    std::vector<xcb_atom_t> atoms_;
};

}  // namespace ui::x11::testing
