// The connection to an X server that the desktop backend and the other X11 parts (selections,
// the system tray) share: the connection, its default screen and root window, interned atoms,
// and one event thread that hands every event to the filters registered on it.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ui::x11 {

class Display {
public:
    // Returns true when the filter took the event; later filters do not see it then.
    using EventFilter = std::function<bool(const xcb_generic_event_t* event)>;
    // Called once, on the event thread, when the server closes the connection or it fails.
    using LostListener = std::function<void(const std::string& error)>;

    // Connects to the display `name` (null or empty: $DISPLAY). Null with a message in `error`
    // when no display is named or the server cannot be reached.
    static std::shared_ptr<Display> Connect(const char* name, std::string* error = nullptr);

    // The display the process's windows use; null while the layer is headless.
    static std::shared_ptr<Display> Current();
    // Makes `display` the one in use (null: headless again).
    static void Use(std::shared_ptr<Display> display);

    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    xcb_connection_t* Connection() const { return connection_; }
    const xcb_screen_t* Screen() const { return screen_; }
    int ScreenNumber() const { return screenNumber_; }
    xcb_window_t Root() const { return screen_->root; }
    const std::string& Name() const { return name_; }

    // Interned atoms, cached for the connection's life (XCB_ATOM_NONE when the server fails).
    xcb_atom_t Atom(std::string_view name);
    // Interns several at once in one round trip; the results follow the order of `names`.
    std::vector<xcb_atom_t> Atoms(std::initializer_list<std::string_view> names);
    // The name of an atom the server knows ("" when it knows none).
    std::string AtomName(xcb_atom_t atom);

    // True when the server offers the extension (its query is cached by xcb).
    bool HasExtension(xcb_extension_t* extension) const;

    // Filters run on the event thread in the order they were added; an event no filter takes
    // is dropped. A filter must not wait for a window thread (post to it instead). Removing a
    // filter waits until no call of it is running, unless called from the event thread itself.
    int AddEventFilter(EventFilter filter);
    void RemoveEventFilter(int id);
    int AddLostListener(LostListener listener);
    void RemoveLostListener(int id);

    // True once the connection is gone; Error() says why.
    bool Lost() const { return lost_.load(); }
    std::string Error() const;

    void Flush() { xcb_flush(connection_); }
    // Flushes and waits until the server has handled every request sent before.
    void Sync();

    // A window of the display's own, never mapped: the event thread's wake-up target, and a
    // place for properties that need a window.
    xcb_window_t HelperWindow() const { return helper_; }

private:
    Display(xcb_connection_t* connection, int screenNumber, std::string name);
    void Start();
    void Run();
    void Dispatch(const xcb_generic_event_t* event);
    void NotifyLost(std::string error);

    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
    int screenNumber_ = 0;
    std::string name_;
    xcb_window_t helper_ = XCB_NONE;
    xcb_atom_t wakeAtom_ = XCB_NONE;

    std::mutex atomsMutex_;
    std::unordered_map<std::string, xcb_atom_t> atoms_;

    struct Filter {
        int id;
        std::shared_ptr<EventFilter> filter;
    };
    struct Listener {
        int id;
        LostListener listener;
    };
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<Filter> filters_;
    std::vector<Listener> listeners_;
    std::map<int, int> running_;  // filter id -> calls in progress
    int nextId_ = 1;
    std::string error_;
    std::atomic<bool> lost_ {false};
    std::atomic<bool> stopping_ {false};
    std::thread thread_;
};

}  // namespace ui::x11
