// The CLIPBOARD selection: the process answers other programs' requests on the display's event
// thread, and asks the owner for its data from the calling window thread.
#include "platform/ui/x11/clipboard.h"

#include "platform/ui/x11/reply.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ui::x11 {

namespace {

// GetProperty counts in 4-byte units, so 1 << 18 = 262144 units make 1048576 bytes per request.
// ReadProperty loops for longer values.
constexpr std::uint32_t kReadLongs = 1u << 18;  // 1 MiB per GetProperty

// STRING is ISO Latin-1; what it cannot carry becomes '?'.
std::string Utf8ToLatin1(const std::string& in)
{
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // The lead byte gives the sequence length. A stray continuation byte (0x80 to 0xBF) gets n
        // = 1, which the check below treats as invalid.
        std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        std::uint32_t cp = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        // The length test comes before the loop, so a sequence cut off at the end of the string is
        // not read past its end.
        bool valid = n > 1 && i + n <= in.size();
        for (std::size_t k = 1; valid && k < n; ++k) {
            const auto c = static_cast<unsigned char>(in[i + k]);
            valid = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // For C3 A9, cp = (0x03 << 6) | 0x29 = 0xE9, which fits and goes out as one byte. E2 82 AC
        // gives 0x20AC, above 0xFF, so its three bytes become a single '?'.
        out.push_back(valid && cp <= 0xFF ? static_cast<char>(cp) : '?');
        i += valid ? n : 1;
    }
    return out;
}

// Latin-1 bytes equal their code points, so every input converts. Bytes from 0x80 up take two
// bytes: 0xE9 becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. The result may be up to twice the
// input size.
std::string Latin1ToUtf8(const std::string& in)
{
    std::string out;
    out.reserve(in.size());
    for (char ch : in) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

}  // namespace

SelectionClipboard::SelectionClipboard(std::shared_ptr<Display> display)
    : SelectionClipboard(std::move(display), Limits {})
{ }

SelectionClipboard::SelectionClipboard(std::shared_ptr<Display> display, Limits limits)
    : display_(std::move(display)), limits_(limits)
{
    rtf_ = RegisterClipboardFormat("Rich Text Format");
    // The numbered assignments below depend on the order of this list; a new name belongs at the
    // end.
    const auto atoms = display_->Atoms({"CLIPBOARD", "TARGETS", "TIMESTAMP", "MULTIPLE", "INCR", "UTF8_STRING", "TEXT",
        "text/plain;charset=utf-8", "text/rtf", "KORVELAV_SELECTION"});
    clipboard_ = atoms[0];
    targets_ = atoms[1];
    timestamp_ = atoms[2];
    multiple_ = atoms[3];
    incr_ = atoms[4];
    utf8_ = atoms[5];
    text_ = atoms[6];
    plain_ = atoms[7];
    rtfAtom_ = atoms[8];
    property_ = atoms[9];
    xcb_connection_t* c = display_->Connection();
    // This window is never mapped. It stands for the process as selection owner, and its property
    // receives the data other owners send back. Input-only windows require depth 0 and border
    // width 0.
    window_ = xcb_generate_id(c);
    // Without property events on this window, OnEvent would not see the steps of an incremental
    // transfer and Convert would time out.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, window_, display_->Root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    display_->Flush();
    // The filter goes in after the atoms and window_ are set, because OnEvent compares against
    // them from the event thread.
    filter_ = display_->AddEventFilter([this](const xcb_generic_event_t* e) { return OnEvent(e); });
    // The flag is set under incomingMutex_, so a thread in WaitFor cannot miss it between testing
    // lost_ and going to sleep. It then gives up at once instead of waiting out its deadline.
    lostListener_ = display_->AddLostListener([this](const std::string&) {
        std::lock_guard lock(incomingMutex_);
        lost_ = true;
        incomingReady_.notify_all();
    });
}

SelectionClipboard::~SelectionClipboard()
{
    // Both callbacks capture this, so they are unregistered before anything is torn down. The
    // window is destroyed only while the connection still works.
    display_->RemoveEventFilter(filter_);
    display_->RemoveLostListener(lostListener_);
    if (!display_->Lost()) {
        xcb_destroy_window(display_->Connection(), window_);
        display_->Flush();
    }
}

// The order is the preference order: Fetch tries UTF-8 text first and STRING, which can lose
// characters, last. An empty list means the format is not exchanged with other programs. TEXT is
// left out here because Serve adds it to the advertised targets itself.
std::vector<xcb_atom_t> SelectionClipboard::TargetsOf(UINT format) const
{
    if (format == CF_TEXT)
        return {utf8_, plain_, XCB_ATOM_STRING};
    if (format == rtf_)
        return {rtfAtom_};
    return {};
}

// ---- The process as owner: what other programs ask of it, on the event thread ----

void SelectionClipboard::Offered(const std::vector<std::pair<UINT, std::string>>& formats)
{
    Held held;
    for (const auto& [format, bytes] : formats) {
        if (TargetsOf(format).empty())
            continue;
        // Text goes out without the zero that ends it in the process.
        std::string data = format == CF_TEXT ? bytes.substr(0, std::strlen(bytes.c_str())) : bytes;
        // Shared, immutable strings let Serve and running transfers keep the old data alive after
        // a later offer or a loss of ownership replaces held_.
        held[format] = std::make_shared<const std::string>(std::move(data));
    }
    {
        // The data is published before the selection is claimed, since a request can reach the
        // event thread as soon as the server records the new owner.
        std::lock_guard lock(heldMutex_);
        held_ = std::move(held);
        owned_ = true;
    }
    xcb_connection_t* c = display_->Connection();
    xcb_set_selection_owner(c, window_, clipboard_, XCB_CURRENT_TIME);
    Reply<xcb_get_selection_owner_reply_t> owner {
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard_), nullptr)};
    // SetSelectionOwner has no reply, so ownership is confirmed by asking. A missing reply counts
    // as failure, and the offer is withdrawn so that Fetch and Available go to the real owner.
    if (!owner || owner->owner != window_) {
        std::lock_guard lock(heldMutex_);
        owned_ = false;
        held_.clear();
    }
}

// Returns true when the event was meant for this class. The requestor side is only queued here and
// consumed by WaitFor on another thread; the owner side is answered in place. transfers_ is used
// only from this path, through Serve and Continue, and so has no lock.
bool SelectionClipboard::OnEvent(const xcb_generic_event_t* event)
{
    // The top bit marks events made with SendEvent, which is how SelectionNotify arrives: 31 |
    // 0x80 = 159 must still match 31.
    switch (event->response_type & 0x7F) {
    case XCB_SELECTION_REQUEST: {
        const auto* e = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        if (e->owner != window_ || e->selection != clipboard_)
            return false;
        Answer(e);
        return true;
    }
    case XCB_SELECTION_CLEAR: {
        const auto* e = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
        if (e->owner != window_ || e->selection != clipboard_)
            return false;
        {
            std::lock_guard lock(heldMutex_);
            owned_ = false;
            held_.clear();
        }
        // heldMutex_ is released before this call, so threads in Fetch or Available are not held
        // up by it.
        ui::ClipboardTakenElsewhere();
        return true;
    }
    case XCB_SELECTION_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        if (e->requestor != window_)
            return false;
        std::lock_guard lock(incomingMutex_);
        incoming_.push_back(Incoming {XCB_SELECTION_NOTIFY, e->target, e->property, 0});
        incomingReady_.notify_all();
        return true;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->window == window_) {
            // Changes of every property and state are queued, including our own deletes; WaitFor
            // discards those it does not want.
            std::lock_guard lock(incomingMutex_);
            incoming_.push_back(Incoming {XCB_PROPERTY_NOTIFY, XCB_NONE, e->atom, e->state});
            incomingReady_.notify_all();
            return true;
        }
        // On a requestor's window a delete means it has consumed the last step. New-value notices
        // there are caused by our own writes.
        if (e->state != XCB_PROPERTY_DELETE)
            return false;
        const bool ours = std::any_of(transfers_.begin(), transfers_.end(),
            [&](const Transfer& t) { return t.requestor == e->window && t.property == e->atom; });
        if (ours)
            Continue(e->window, e->atom);
        return ours;
    }
    default:
        return false;
    }
}

void SelectionClipboard::Answer(const xcb_selection_request_event_t* request)
{
    // Old clients name no property: the target is the property then.
    const xcb_atom_t property = request->property != XCB_NONE ? request->property : request->target;
    // The property must be written before the notify goes out, as the requestor reads it on
    // receipt. A refusal is reported as property None.
    const bool served = Serve(request, property);
    xcb_selection_notify_event_t notify {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = served ? property : static_cast<xcb_atom_t>(XCB_NONE);
    xcb_send_event(
        display_->Connection(), 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    display_->Flush();
}

// Writes the answer into the requestor's property, or returns false with nothing written there.
// Large data is only announced here; Continue sends it.
bool SelectionClipboard::Serve(const xcb_selection_request_event_t* request, xcb_atom_t property)
{
    xcb_connection_t* c = display_->Connection();
    // A snapshot taken under the lock. It copies pointers, not the data, so the lock is not held
    // during conversion and sending.
    Held held;
    {
        std::lock_guard lock(heldMutex_);
        if (!owned_)
            return false;
        held = held_;
    }
    const xcb_atom_t target = request->target;
    if (target == targets_) {
        std::vector<xcb_atom_t> list {targets_, timestamp_};
        for (const auto& [format, bytes] : held)
            for (xcb_atom_t a : TargetsOf(format))
                list.push_back(a);
        // TEXT lets the owner choose the encoding, so it is advertised whenever text is held and
        // answered below with type UTF8_STRING.
        if (held.count(CF_TEXT))
            list.push_back(text_);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
            static_cast<std::uint32_t>(list.size()), list.data());
        return true;
    }
    if (target == timestamp_) {
        const std::uint32_t when = ownedAt_;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER, 32, 1, &when);
        return true;
    }
    std::shared_ptr<const std::string> data;
    xcb_atom_t type = target;
    if (target == utf8_ || target == plain_ || target == text_ || target == XCB_ATOM_STRING) {
        auto it = held.find(CF_TEXT);
        if (it == held.end())
            return false;
        data = it->second;
        if (target == XCB_ATOM_STRING)
            data = std::make_shared<const std::string>(Utf8ToLatin1(*data));
        else if (target == text_)
            type = utf8_;
    } else if (target == rtfAtom_) {
        auto it = held.find(rtf_);
        if (it == held.end())
            return false;
        data = it->second;
    } else {
        return false;  // MULTIPLE and formats the process does not hold
    }
    if (data->size() <= limits_.chunk) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, type, 8,
            static_cast<std::uint32_t>(data->size()), data->data());
        return true;
    }
    // Too large for one request: announce INCR and send a step each time the requestor deletes
    // the property. Sends that stopped moving are dropped first.
    const auto now = std::chrono::steady_clock::now();
    transfers_.erase(std::remove_if(transfers_.begin(), transfers_.end(),
                         [&](const Transfer& t) { return now - t.touched > 10 * limits_.wait; }),
        transfers_.end());
    // The limit bounds how many unfinished sends can pin their data. A request beyond it is
    // refused.
    if (transfers_.size() >= limits_.maxTransfers)
        return false;
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Deletes on another program's window are reported only after asking for them. This precedes
    // the announcement so that a quick delete is not missed.
    xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &events);
    // The INCR value is a 32-bit number, so the size is capped to fit.
    const std::uint32_t size = static_cast<std::uint32_t>(std::min<std::size_t>(data->size(), 0xFFFFFFFFu));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, incr_, 32, 1, &size);
    transfers_.push_back(Transfer {request->requestor, property, type, data, 0, false, now});
    return true;
}

// Sends one step per delete. With a chunk of 100 and 250 bytes of data, the steps are 100, 100, 50
// and 0; the delete after the empty step removes the transfer.
void SelectionClipboard::Continue(xcb_window_t window, xcb_atom_t property)
{
    auto it = std::find_if(transfers_.begin(), transfers_.end(),
        [&](const Transfer& t) { return t.requestor == window && t.property == property; });
    if (it == transfers_.end())
        return;
    xcb_connection_t* c = display_->Connection();
    if (it->ended) {
        // The requestor took the closing empty step.
        const std::uint32_t none = 0;
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &none);
        transfers_.erase(it);
        display_->Flush();
        return;
    }
    // When everything has been sent, n is 0 and the write below creates an empty property, which
    // tells the requestor the data is complete.
    const std::size_t n = std::min(limits_.chunk, it->data->size() - it->sent);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, it->type, 8, static_cast<std::uint32_t>(n),
        it->data->data() + it->sent);
    it->sent += n;
    it->ended = n == 0;
    // Each step restarts the idle period, so Serve drops stalled sends but not slow ones.
    it->touched = std::chrono::steady_clock::now();
    display_->Flush();
}

// ---- The process as requestor, on the calling thread ----

bool SelectionClipboard::WaitFor(std::uint8_t kind, xcb_atom_t match, Incoming* out)
{
    std::unique_lock lock(incomingMutex_);
    // The deadline is fixed once per call, so unrelated notices and spurious wakeups do not extend
    // it.
    const auto deadline = std::chrono::steady_clock::now() + limits_.wait;
    for (;;) {
        while (!incoming_.empty()) {
            Incoming e = incoming_.front();
            incoming_.pop_front();
            const bool wanted = kind == XCB_SELECTION_NOTIFY
                ? e.kind == XCB_SELECTION_NOTIFY && e.target == match
                : e.kind == XCB_PROPERTY_NOTIFY && e.property == match && e.state == XCB_PROPERTY_NEW_VALUE;
            if (wanted) {
                *out = e;
                return true;
            }
        }
        // Reached only with the queue empty, so a matching notice that arrived before the
        // connection was lost is still delivered.
        if (lost_ || incomingReady_.wait_until(lock, deadline) == std::cv_status::timeout)
            return false;
    }
}

// Reads the value in pieces and deletes it once complete. Missing means there was nothing to read
// at the start; Bad means the value was malformed, too large or vanished midway. On Bad the
// property stays, and bytes may hold a partial value.
SelectionClipboard::Read SelectionClipboard::ReadProperty(std::string* bytes, xcb_atom_t* type, std::uint8_t* format)
{
    xcb_connection_t* c = display_->Connection();
    bytes->clear();
    *type = XCB_NONE;
    *format = 0;
    std::uint32_t offset = 0;
    for (;;) {
        Reply<xcb_get_property_reply_t> r {xcb_get_property_reply(
            c, xcb_get_property(c, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset, kReadLongs), nullptr)};
        if (!r || r->type == XCB_NONE)
            return offset == 0 ? Read::Missing : Read::Bad;
        if (offset > 0 && (r->type != *type || r->format != *format))
            return Read::Bad;  // changed while being read
        *type = r->type;
        *format = r->format;
        if (r->format != 8 && r->format != 32)
            return Read::Bad;
        // The reply's own size bounds the value, whatever its length field says.
        const int length = xcb_get_property_value_length(r.p);
        const std::size_t carried = static_cast<std::size_t>(r->length) * 4;
        if (length < 0 || static_cast<std::size_t>(length) > carried)
            return Read::Bad;
        // Checked before appending, so the buffer does not grow past maxBytes however large the
        // property is.
        if (bytes->size() + static_cast<std::size_t>(length) > limits_.maxBytes)
            return Read::Bad;
        bytes->append(static_cast<const char*>(xcb_get_property_value(r.p)), static_cast<std::size_t>(length));
        if (r->bytes_after == 0)
            break;
        // The offset counts 4-byte units, so a partial piece must be a multiple of 4 for the next
        // to join up exactly. An empty piece with bytes remaining would repeat the same request
        // forever.
        if (length == 0 || length % 4 != 0)
            return Read::Bad;
        offset += static_cast<std::uint32_t>(length / 4);
    }
    // In an incremental transfer this delete is the signal for the owner to write the next step,
    // so it must follow a complete read.
    xcb_delete_property(c, window_, property_);
    display_->Flush();
    return Read::Ok;
}

// Asks the current owner for one target and waits for the full value. The caller holds
// fetchMutex_, because property_ and incoming_ serve one conversion at a time. On false the
// outputs may already have been changed.
bool SelectionClipboard::Convert(xcb_atom_t target, std::string* bytes, xcb_atom_t* type, std::uint8_t* format)
{
    xcb_connection_t* c = display_->Connection();
    {
        std::lock_guard lock(incomingMutex_);
        if (lost_)
            return false;
        // Notices left over from an earlier conversion that timed out could otherwise be taken for
        // this answer.
        incoming_.clear();
    }
    xcb_delete_property(c, window_, property_);
    xcb_convert_selection(c, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
    display_->Flush();
    Incoming notify {};
    // Property None is the answer when the owner refuses the target or when there is no owner.
    if (!WaitFor(XCB_SELECTION_NOTIFY, target, &notify) || notify.property == XCB_NONE)
        return false;
    if (notify.property != property_)
        return false;  // the owner wrote somewhere else
    if (ReadProperty(bytes, type, format) != Read::Ok)
        return false;
    if (*type != incr_)
        return true;
    // INCR: the announced size is only a hint and is not used. Each step comes as a new
    // value of the property, the last one empty.
    if (*format != 32)
        return false;
    // ReadProperty has already deleted the INCR announcement, so the owner may start sending. Each
    // step gets its own wait, so a long transfer can take longer than limits_.wait in total.
    std::string whole;
    xcb_atom_t stepType = XCB_NONE;
    for (;;) {
        Incoming step {};
        if (!WaitFor(XCB_PROPERTY_NOTIFY, property_, &step))
            return false;
        std::string part;
        xcb_atom_t partType = XCB_NONE;
        std::uint8_t partFormat = 0;
        const Read read = ReadProperty(&part, &partType, &partFormat);
        if (read == Read::Missing)
            continue;  // a notice of a value already read
        if (read == Read::Bad)
            return false;
        // Steps must be byte data of one type throughout. An owner that sends its target list
        // incrementally therefore fails here, as atoms have format 32.
        if (partFormat != 8 || (stepType != XCB_NONE && partType != stepType))
            return false;
        stepType = partType;
        if (part.empty())
            break;
        // ReadProperty limits a single step; this limits their sum.
        if (whole.size() + part.size() > limits_.maxBytes)
            return false;
        whole += part;
    }
    *bytes = std::move(whole);
    *type = stepType;
    *format = 8;
    return true;
}

// While the process owns the selection, the answer comes from held_ without a server round trip,
// and a format not held is a plain false. Otherwise each target is tried in turn until one gives
// usable data.
bool SelectionClipboard::Fetch(UINT format, std::string* bytes)
{
    {
        std::lock_guard lock(heldMutex_);
        if (owned_) {
            auto it = held_.find(format);
            if (it == held_.end())
                return false;
            *bytes = *it->second;
            return true;
        }
    }
    // heldMutex_ is already released, so the event thread can go on handling requests while this
    // thread waits.
    std::lock_guard fetching(fetchMutex_);
    for (xcb_atom_t target : TargetsOf(format)) {
        std::string data;
        xcb_atom_t type = XCB_NONE;
        std::uint8_t unit = 0;
        // A refused or timed-out target is not final; the next one may work. Only byte data is
        // accepted.
        if (!Convert(target, &data, &type, &unit) || unit != 8)
            continue;
        // The type must be the one asked for (STRING may answer the text targets).
        if (type != target && !(format == CF_TEXT && (type == utf8_ || type == XCB_ATOM_STRING)))
            continue;
        *bytes = type == XCB_ATOM_STRING ? Latin1ToUtf8(data) : std::move(data);
        return true;
    }
    return false;
}

// For a foreign owner this costs a TARGETS conversion and can block like Fetch. Any failure reads
// as not available.
bool SelectionClipboard::Available(UINT format)
{
    const std::vector<xcb_atom_t> wanted = TargetsOf(format);
    {
        std::lock_guard lock(heldMutex_);
        if (owned_)
            return held_.count(format) != 0;
    }
    // A format with no target cannot come from another program, so the owner is not asked.
    if (wanted.empty())
        return false;
    std::lock_guard fetching(fetchMutex_);
    std::string list;
    xcb_atom_t type = XCB_NONE;
    std::uint8_t unit = 0;
    // The list must be whole 32-bit atoms; the size check keeps the 4-byte copies below inside the
    // string.
    if (!Convert(targets_, &list, &type, &unit) || type != XCB_ATOM_ATOM || unit != 32 || list.size() % 4 != 0)
        return false;
    for (std::size_t i = 0; i < list.size(); i += 4) {
        xcb_atom_t atom;
        // Copying avoids reading the character buffer through an atom pointer, which alignment and
        // aliasing rules do not allow.
        std::memcpy(&atom, list.data() + i, 4);
        if (std::find(wanted.begin(), wanted.end(), atom) != wanted.end())
            return true;
    }
    return false;
}

// Installs a backend for the display, or a null one when display is null. The static pointer owns
// the installed object.
void UseDesktopClipboard(std::shared_ptr<Display> display)
{
    static std::unique_ptr<SelectionClipboard> current;
    std::unique_ptr<SelectionClipboard> next = display ? std::make_unique<SelectionClipboard>(display) : nullptr;
    // The new backend is registered before the assignment destroys the old one, so the registered
    // pointer does not refer to a deleted object.
    ui::SetClipboardBackend(next.get());
    current = std::move(next);
}

}  // namespace ui::x11
