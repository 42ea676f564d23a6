/*
 * Keeps an in-process clipboard as an ordered list of formats and memory blocks, and answers the
 * Windows clipboard calls from it. A thread opens it, empties it to make its window the owner,
 * sets data and closes it; closing after a change passes copies of the blocks to the backend. A
 * read tries the blocks set here, then those already fetched, and asks the backend only when no
 * window owns the clipboard. One mutex guards the shared state, but the backend is called with it
 * released, so a backend may call back into these functions.
 */
#include "platform/ui/clipboard.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

// The mutex covers single calls, while open and openThread reserve the clipboard for one thread
// between OpenClipboard and CloseClipboard.
struct Clipboard {
    std::mutex mutex;
    bool open = false;
    DWORD openThread = 0;
    HWND openWindow = nullptr;
    HWND owner = nullptr;
    // Set by emptying or setting data and cleared on closing; it decides whether the backend gets
    // an offer.
    bool changed = false;
    std::vector<std::pair<UINT, HGLOBAL>> formats;  // in the order they were set
    // Kept apart from formats so that desktop data is neither enumerated, counted nor offered
    // back.
    std::vector<std::pair<UINT, HGLOBAL>> fetched;  // from the desktop, until closed
    bool takenWhileOpen = false;
    std::map<std::string, UINT> names;  // by upper-case name
    // Holds the spelling of the first registration, since the keys of names are upper-cased.
    std::map<UINT, std::string> spelled;
    UINT nextFormat = 0xC000;
    ui::ClipboardBackend* backend = nullptr;
};

Clipboard& C()
{
    static Clipboard c;
    return c;
}

// The caller must hold the mutex. The thread decides, not the window.
bool OpenedByMe(Clipboard& c) { return c.open && c.openThread == GetCurrentThreadId(); }

void FreeAll(Clipboard& c)
{
    for (auto& [format, data] : c.formats)
        GlobalFree(data);
    c.formats.clear();
}

void FreeFetched(Clipboard& c)
{
    for (auto& [format, data] : c.fetched)
        GlobalFree(data);
    c.fetched.clear();
}

// Expects the mutex to be held. Fetched blocks are left alone; closing frees those.
void DropTaken(Clipboard& c)
{
    FreeAll(c);
    c.owner = nullptr;
    c.takenWhileOpen = false;
}

std::string Upper(std::string s)
{
    // The cast matters: toupper is undefined for the negative values a plain char can have.
    for (char& ch : s)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

HGLOBAL Block(const std::string& bytes)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!h)
        return nullptr;
    if (void* p = GlobalLock(h)) {
        std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(h);
    }
    return h;
}

}  // namespace

// The thread that has it open may open it again, which only replaces the window. Openings are not
// counted, so one close ends them all.
BOOL OpenClipboard(HWND owner)
{
    Clipboard& c = C();
    std::lock_guard lock(c.mutex);
    if (c.open && !OpenedByMe(c)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    c.open = true;
    c.openThread = GetCurrentThreadId();
    c.openWindow = owner;
    return TRUE;
}

BOOL CloseClipboard()
{
    Clipboard& c = C();
    std::vector<std::pair<UINT, std::string>> offered;
    ui::ClipboardBackend* backend = nullptr;
    {
        std::lock_guard lock(c.mutex);
        if (!OpenedByMe(c)) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return FALSE;
        }
        c.open = false;
        c.openWindow = nullptr;
        // Handles that GetClipboardData returned for fetched data become invalid here.
        FreeFetched(c);
        // A loss reported while the clipboard was open takes effect now, unless the opener changed
        // the contents: then the new contents win and are offered.
        if (c.takenWhileOpen && !c.changed)
            DropTaken(c);
        c.takenWhileOpen = false;
        if (c.changed && c.backend) {
            backend = c.backend;
            // The bytes are copied under the mutex because the blocks may be freed once it is
            // released. After a mere EmptyClipboard the backend is offered an empty list.
            for (auto& [format, data] : c.formats) {
                const void* p = GlobalLock(data);
                offered.emplace_back(format, std::string(static_cast<const char*>(p), p ? GlobalSize(data) : 0));
                GlobalUnlock(data);
            }
        }
        c.changed = false;
    }
    if (backend)
        backend->Offered(offered);
    return TRUE;
}

BOOL EmptyClipboard()
{
    Clipboard& c = C();
    std::lock_guard lock(c.mutex);
    if (!OpenedByMe(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    FreeAll(c);
    c.owner = c.openWindow;
    c.changed = true;
    return TRUE;
}

// On success the clipboard owns the block; on failure the caller keeps it. Format 0 is refused
// because EnumClipboardFormats uses it for both start and end.
HANDLE SetClipboardData(UINT format, HANDLE data)
{
    Clipboard& c = C();
    std::lock_guard lock(c.mutex);
    if (!OpenedByMe(c) || format == 0) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    auto block = static_cast<HGLOBAL>(data);
    if (!block)
        return nullptr;
    for (auto& [f, d] : c.formats)
        if (f == format) {
            // Setting the same handle again must not free the block that is about to be stored. A
            // replaced format keeps its place in the order.
            if (d != block)
                GlobalFree(d);
            d = block;
            c.changed = true;
            return data;
        }
    c.formats.emplace_back(format, block);
    c.changed = true;
    return data;
}

// The returned handle stays the clipboard's, so the caller must not free it.
HANDLE GetClipboardData(UINT format)
{
    Clipboard& c = C();
    ui::ClipboardBackend* backend = nullptr;
    {
        std::lock_guard lock(c.mutex);
        if (!OpenedByMe(c)) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return nullptr;
        }
        for (auto& [f, d] : c.formats)
            if (f == format)
                return d;
        for (auto& [f, d] : c.fetched)
            if (f == format)
                return d;
        backend = c.owner ? nullptr : c.backend;  // a process that owns the clipboard holds it all
    }
    std::string bytes;
    if (!backend || !backend->Fetch(format, &bytes))
        return nullptr;
    // Text from outside is made to end in one zero byte, whatever it carried.
    if (format == CF_TEXT) {
        // The bytes "ab", zero, "cd" are cut to length 2 and end as "ab" plus one zero. Empty
        // input becomes a single zero byte.
        bytes.resize(std::min(bytes.size(), std::strlen(bytes.c_str())));
        bytes.push_back('\0');
    }
    HGLOBAL h = Block(bytes);
    std::lock_guard lock(c.mutex);
    // Remembering the block lets a repeated request in the same session return the same handle
    // without another Fetch, and lets closing free it.
    c.fetched.emplace_back(format, h);
    return h;
}

// Works without opening the clipboard. As with reading, the backend is not asked while a window
// here is the owner.
BOOL IsClipboardFormatAvailable(UINT format)
{
    Clipboard& c = C();
    ui::ClipboardBackend* backend = nullptr;
    {
        std::lock_guard lock(c.mutex);
        if (std::any_of(c.formats.begin(), c.formats.end(), [&](auto& f) { return f.first == format; }))
            return TRUE;
        backend = c.owner ? nullptr : c.backend;
    }
    return backend && backend->Available(format);
}

// With formats 1 and 0xC000 held, passing 0 gives 1, passing 1 gives 0xC000, and passing 0xC000
// gives 0. A format that is not held also gives 0.
UINT EnumClipboardFormats(UINT format)
{
    Clipboard& c = C();
    std::lock_guard lock(c.mutex);
    if (!OpenedByMe(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return 0;
    }
    if (format == 0)
        return c.formats.empty() ? 0 : c.formats.front().first;
    for (std::size_t i = 0; i + 1 < c.formats.size(); ++i)
        if (c.formats[i].first == format)
            return c.formats[i + 1].first;
    return 0;
}

int CountClipboardFormats()
{
    Clipboard& c = C();
    std::lock_guard lock(c.mutex);
    return static_cast<int>(c.formats.size());
}

UINT RegisterClipboardFormat(LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Clipboard& c = C();
    std::lock_guard lock(c.mutex);
    const std::string key = Upper(name);
    auto it = c.names.find(key);
    if (it != c.names.end())
        return it->second;
    // Numbers run from 0xC000 to 0xFFFE and are never given back; after that new names get 0,
    // while known names still resolve.
    if (c.nextFormat == 0xFFFF)
        return 0;
    c.spelled[c.nextFormat] = name;
    return c.names[key] = c.nextFormat++;
}

int GetClipboardFormatName(UINT format, LPSTR buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    Clipboard& c = C();
    std::lock_guard lock(c.mutex);
    auto it = c.spelled.find(format);
    if (it == c.spelled.end())
        return 0;
    // One byte is reserved for the terminator: "Rich Text Format" with size 5 gives "Rich" and
    // returns 4. Formats that were never registered by name, such as CF_TEXT, give 0.
    const int n = std::min<int>(static_cast<int>(it->second.size()), size - 1);
    std::memcpy(buffer, it->second.data(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
}

HWND GetClipboardOwner()
{
    Clipboard& c = C();
    std::lock_guard lock(c.mutex);
    return c.owner;
}

// Null means either closed or opened without a window.
HWND GetOpenClipboardWindow()
{
    Clipboard& c = C();
    std::lock_guard lock(c.mutex);
    return c.open ? c.openWindow : nullptr;
}

namespace ui {

// The pointer is not owned. Other calls use a copy of it after releasing the mutex, so the mutex
// alone does not make swapping or destroying a backend possible during a call.
void SetClipboardBackend(ClipboardBackend* backend)
{
    Clipboard& c = C();
    std::lock_guard lock(c.mutex);
    c.backend = backend;
}

// When the clipboard is closed the contents go at once; otherwise only a flag is set, which
// CloseClipboard acts on.
void ClipboardTakenElsewhere()
{
    Clipboard& c = C();
    std::lock_guard lock(c.mutex);
    // Blocks an opener may be reading stay until it closes the clipboard.
    if (c.open)
        c.takenWhileOpen = true;
    else
        DropTaken(c);
}

}  // namespace ui
