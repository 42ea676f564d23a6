/*
 * Opens an X connection and runs one thread that reads its events and offers each to registered
 * filters until one takes it. Connect builds the object and starts the thread; the destructor
 * wakes that thread with a message to the helper window, joins it and closes the connection. One
 * mutex guards the filters, listeners and running-call counts, another the atom cache. Filters and
 * listeners are called with neither held, so they can call back into the display.
 */
#include "platform/ui/x11/display.h"

#include <cstdlib>
#include <cstring>

namespace ui::x11 {
namespace {

std::mutex g_currentMutex;
std::shared_ptr<Display> g_current;

// Set while this thread runs filters, so RemoveEventFilter can tell a call made from inside one.
// It holds the display and not a flag: a filter of one display that removes a filter of another
// must still wait.
thread_local const Display* t_dispatching = nullptr;

std::string ConnectionErrorText(int code)
{
    switch (code) {
    case XCB_CONN_ERROR:
        return "the connection to the X server failed or was closed by the server";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return "the X server lacks an extension the connection needs";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory on the X connection";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
        return "a request exceeded the X server's maximum length";
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "the display name could not be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "the X server has no such screen";
    default:
        return "the X connection failed (error " + std::to_string(code) + ")";
    }
}

}  // namespace

std::shared_ptr<Display> Display::Connect(const char* name, std::string* error)
{
    std::string display = name != nullptr ? name : "";
    if (display.empty()) {
        const char* env = std::getenv("DISPLAY");
        display = env != nullptr ? env : "";
    }
    if (display.empty()) {
        if (error != nullptr)
            *error = "no X display is set (DISPLAY is empty)";
        return nullptr;
    }
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
    // xcb_connect returns a connection object even on failure, so the error code is the test, and
    // the failed object must still be disconnected.
    if (int code = xcb_connection_has_error(connection); code != 0) {
        xcb_disconnect(connection);
        if (error != nullptr)
            *error = "cannot open X display \"" + display + "\": " + ConnectionErrorText(code);
        return nullptr;
    }
    std::shared_ptr<Display> result(new Display(connection, screen, display));
    // The event thread has not started yet, so dropping `result` here only disconnects.
    if (result->screen_ == nullptr) {
        if (error != nullptr)
            *error = "X display \"" + display + "\" has no screen " + std::to_string(screen);
        return nullptr;
    }
    result->Start();
    return result;
}

std::shared_ptr<Display> Display::Current()
{
    std::lock_guard<std::mutex> lock(g_currentMutex);
    return g_current;
}

void Display::Use(std::shared_ptr<Display> display)
{
    // Destroying a Display joins its event thread. Were the lock still held then, a filter waiting
    // in Current() on that thread would never return and the join would hang.
    std::shared_ptr<Display> previous;
    {
        std::lock_guard<std::mutex> lock(g_currentMutex);
        previous = std::move(g_current);
        g_current = std::move(display);
    }
    // `previous` may close its connection here, outside the lock.
}

Display::Display(xcb_connection_t* connection, int screenNumber, std::string name)
    : connection_(connection), screenNumber_(screenNumber), name_(std::move(name))
{
    // Walks the roots to the one with the wanted index. With two screens and number 2 the iterator
    // runs out and screen_ stays null, which Connect reports as an error.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i) {
        if (i == screenNumber_) {
            screen_ = it.data;
            break;
        }
    }
}

Display::~Display()
{
    if (thread_.joinable()) {
        // Set before the wake message goes out, because Run leaves only if it sees the flag when
        // that message arrives. After a lost connection no message is needed: Run ends by itself.
        stopping_ = true;
        if (!lost_) {
            // A client message to our own window wakes the event thread's wait.
            xcb_client_message_event_t wake {};
            wake.response_type = XCB_CLIENT_MESSAGE;
            wake.format = 32;
            wake.window = helper_;
            wake.type = wakeAtom_;
            // With an empty event mask the server delivers the event to the client that created
            // the window, so the helper window needs no event selection.
            xcb_send_event(connection_, 0, helper_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
            xcb_flush(connection_);
        }
        thread_.join();
    }
    xcb_disconnect(connection_);
}

void Display::Start()
{
    helper_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, helper_, screen_->root, -1, -1, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // Must be set before the thread starts, since Run reads helper_ and wakeAtom_ without a lock.
    wakeAtom_ = Atom("_KORVELAV_WAKE");
    thread_ = std::thread([this] { Run(); });
}

void Display::Run()
{
    for (;;) {
        xcb_generic_event_t* event = xcb_wait_for_event(connection_);
        if (event == nullptr) {
            NotifyLost(ConnectionErrorText(xcb_connection_has_error(connection_)));
            return;
        }
        // The server sets the top bit of response_type on events sent by clients: the wake message
        // arrives as 33 + 128 = 161, and the mask brings it back to 33, XCB_CLIENT_MESSAGE.
        const bool wake = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE
            && reinterpret_cast<xcb_client_message_event_t*>(event)->window == helper_
            && reinterpret_cast<xcb_client_message_event_t*>(event)->type == wakeAtom_;
        if (!wake)
            Dispatch(event);
        // xcb hands over events allocated with malloc. A filter gets only a borrowed pointer and
        // must copy whatever it needs after returning.
        std::free(event);
        if (wake && stopping_)
            return;
    }
}

void Display::Dispatch(const xcb_generic_event_t* event)
{
    // Iterating over a copy lets filters add or remove filters during the loop. One added
    // meanwhile first sees the next event.
    std::vector<Filter> filters;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        filters = filters_;
    }
    t_dispatching = this;
    for (const Filter& f : filters) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Skip a filter removed since the copy was taken.
            bool present = false;
            for (const Filter& g : filters_)
                present = present || g.id == f.id;
            if (!present)
                continue;
            // Counted under the same lock as the presence check. A concurrent removal therefore
            // either comes first, and the filter is skipped, or finds the count and waits for the
            // call to end.
            ++running_[f.id];
        }
        const bool taken = (*f.filter)(event);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The entry goes away at zero, so RemoveEventFilter can take a missing id to mean that
            // no call is running.
            if (--running_[f.id] == 0)
                running_.erase(f.id);
        }
        idle_.notify_all();
        if (taken)
            break;
    }
    t_dispatching = nullptr;
}

void Display::NotifyLost(std::string error)
{
    std::vector<Listener> listeners;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The text is stored before lost_ turns true, so whoever sees Lost() also gets the reason
        // from Error().
        error_ = error;
        lost_ = true;
        listeners = listeners_;
    }
    for (const Listener& l : listeners)
        l.listener(error);
}

std::string Display::Error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

int Display::AddEventFilter(EventFilter filter)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int id = nextId_++;
    // The shared pointer keeps the function alive through Dispatch's copy, even when a filter
    // removes itself in the middle of its own call.
    filters_.push_back({id, std::make_shared<EventFilter>(std::move(filter))});
    return id;
}

void Display::RemoveEventFilter(int id)
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::erase_if(filters_, [id](const Filter& f) { return f.id == id; });
    if (t_dispatching == this)
        return;  // the event thread itself: the running call is the caller's own
    // The wait releases mutex_, which Dispatch needs to lower the count. Once this returns, the
    // caller may destroy what the filter refers to.
    idle_.wait(lock, [&] { return running_.count(id) == 0; });
}

int Display::AddLostListener(LostListener listener)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int id = nextId_++;
    listeners_.push_back({id, std::move(listener)});
    return id;
}

// Does not wait as RemoveEventFilter does: a listener NotifyLost has already copied can still be
// called after this returns.
void Display::RemoveLostListener(int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

xcb_atom_t Display::Atom(std::string_view name) { return Atoms({name}).front(); }

// Sends all requests before reading any reply, so the wait is about one round trip however many
// names are new. With three names and the second cached, two requests go out and slot 1 is filled
// at once.
std::vector<xcb_atom_t> Display::Atoms(std::initializer_list<std::string_view> names)
{
    std::vector<xcb_atom_t> result(names.size(), XCB_ATOM_NONE);
    std::vector<xcb_intern_atom_cookie_t> cookies(names.size());
    std::vector<bool> asked(names.size(), false);
    {
        std::lock_guard<std::mutex> lock(atomsMutex_);
        std::size_t i = 0;
        for (std::string_view name : names) {
            auto found = atoms_.find(std::string(name));
            if (found != atoms_.end()) {
                result[i] = found->second;
            } else {
                cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data());
                asked[i] = true;
            }
            ++i;
        }
    }
    std::size_t i = 0;
    for (std::string_view name : names) {
        if (asked[i]) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookies[i], nullptr);
            if (reply != nullptr) {
                result[i] = reply->atom;
                std::free(reply);
                // Only successful replies are cached, so a failed name is asked for again next
                // time. If two threads asked for the same name, both got the same atom and the
                // second emplace changes nothing.
                std::lock_guard<std::mutex> lock(atomsMutex_);
                atoms_.emplace(std::string(name), result[i]);
            }
        }
        ++i;
    }
    return result;
}

std::string Display::AtomName(xcb_atom_t atom)
{
    xcb_get_atom_name_reply_t* reply
        = xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr);
    if (reply == nullptr)
        return {};
    // The name in the reply has no terminating zero, so its length must be passed.
    std::string name(xcb_get_atom_name_name(reply), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

bool Display::HasExtension(xcb_extension_t* extension) const
{
    // xcb owns this reply, so it must not be freed. The first query of an extension may wait for
    // the server.
    const xcb_query_extension_reply_t* reply = xcb_get_extension_data(connection_, extension);
    return reply != nullptr && reply->present != 0;
}

// The server handles a connection's requests in order, so the reply to this cheap query proves
// that the earlier ones are done. The reply itself is discarded.
void Display::Sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

}  // namespace ui::x11
