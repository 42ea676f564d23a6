// The desktop's CLIPBOARD selection behind the windowing layer's clipboard: text as
// UTF8_STRING (also TEXT, STRING and "text/plain;charset=utf-8" for older readers) and the
// registered "Rich Text Format" as "text/rtf", large data in INCR steps both ways. What other
// programs send is checked: its type and format must fit the target, and its size is bounded
// by the limit below, whatever the sender announces.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/clipboard.h"
#include "platform/ui/x11/display.h"

namespace ui::x11 {

class SelectionClipboard : public ui::ClipboardBackend {
public:
    struct Limits {
        std::size_t maxBytes = std::size_t(256) << 20;  // one format read from another program
        std::size_t chunk = std::size_t(256) << 10;  // larger data goes out in INCR steps
        std::chrono::milliseconds wait {3000};  // for each answer of the other program
        std::size_t maxTransfers = 16;  // INCR sends running at once
    };
    explicit SelectionClipboard(std::shared_ptr<Display> display);
    SelectionClipboard(std::shared_ptr<Display> display, Limits limits);
    ~SelectionClipboard() override;
    SelectionClipboard(const SelectionClipboard&) = delete;
    SelectionClipboard& operator=(const SelectionClipboard&) = delete;

    void Offered(const std::vector<std::pair<UINT, std::string>>& formats) override;
    bool Fetch(UINT format, std::string* bytes) override;
    bool Available(UINT format) override;

    // The window that owns the selection while the process holds the clipboard.
    xcb_window_t Window() const { return window_; }

private:
    // The bytes of each format, shared with the INCR sends that carry them.
    using Held = std::map<UINT, std::shared_ptr<const std::string>>;
    struct Incoming {
        std::uint8_t kind;  // XCB_SELECTION_NOTIFY or XCB_PROPERTY_NOTIFY
        xcb_atom_t target;
        xcb_atom_t property;
        std::uint8_t state;
    };
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        std::shared_ptr<const std::string> data;
        std::size_t sent = 0;
        bool ended = false;
        std::chrono::steady_clock::time_point touched;
    };

    bool OnEvent(const xcb_generic_event_t* event);
    void Answer(const xcb_selection_request_event_t* request);
    bool Serve(const xcb_selection_request_event_t* request, xcb_atom_t property);
    void Continue(xcb_window_t window, xcb_atom_t property);
    std::vector<xcb_atom_t> TargetsOf(UINT format) const;
    // Asks the owner for `target`; INCR steps are joined (and reported as 8-bit items).
    bool Convert(xcb_atom_t target, std::string* bytes, xcb_atom_t* type, std::uint8_t* format);
    bool WaitFor(std::uint8_t kind, xcb_atom_t match, Incoming* out);
    // Reads and deletes the property. Bad: not of 8-bit (or, for INCR and lists, 32-bit) items,
    // changed while read, or past the limit.
    enum class Read { Ok, Missing, Bad };
    Read ReadProperty(std::string* bytes, xcb_atom_t* type, std::uint8_t* format);

    std::shared_ptr<Display> display_;
    Limits limits_;
    xcb_window_t window_ = XCB_NONE;
    UINT rtf_ = 0;
    xcb_atom_t clipboard_, targets_, timestamp_, multiple_, incr_, utf8_, text_, plain_, rtfAtom_, property_;
    int filter_ = 0;
    int lostListener_ = 0;

    std::mutex heldMutex_;
    Held held_;
    bool owned_ = false;  // false while another program owns the selection
    xcb_timestamp_t ownedAt_ = XCB_CURRENT_TIME;
    std::vector<Transfer> transfers_;  // touched by the event thread only

    std::mutex fetchMutex_;  // one conversion at a time
    std::mutex incomingMutex_;
    std::condition_variable incomingReady_;
    std::deque<Incoming> incoming_;
    bool lost_ = false;
};

// Puts the display's CLIPBOARD behind the clipboard functions; null puts the clipboard back in
// the process. Called while no clipboard function runs.
void UseDesktopClipboard(std::shared_ptr<Display> display);

}  // namespace ui::x11
