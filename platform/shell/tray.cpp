/*
 * Keeps the master list of tray icons, gIcons, and passes each accepted change on to the current
 * host. Shell_NotifyIcon merges the caller's record into a TrayIcon, offers it to the host, and
 * stores it only when the host agrees. Clicks look the icon up in gIcons and post its callback
 * message to the owning window. gMutex guards gHost and gIcons; the recording host has a mutex of
 * its own, which is taken second when both are needed. Changing or restarting the host empties the
 * lists and then posts "TaskbarCreated".
 */
#include "platform/shell/tray.h"

#include <cstring>
#include <mutex>

namespace Platform::Shell {
namespace {

// strnlen stops at the field's size, so a field filled to its last byte without a terminator is
// not read past its end.
std::string Text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// The headless host keeps what it was given.
class RecordingHost final : public TrayHost {
public:
    bool Add(const TrayIcon& icon) override
    {
        std::lock_guard lock(mutex);
        if (FindLocked(icon.hwnd, icon.id))
            return false;
        icons.push_back(icon);
        return true;
    }
    bool Modify(const TrayIcon& icon) override
    {
        std::lock_guard lock(mutex);
        TrayIcon* at = FindLocked(icon.hwnd, icon.id);
        if (!at)
            return false;
        *at = icon;
        return true;
    }
    bool Remove(HWND hwnd, UINT id) override
    {
        std::lock_guard lock(mutex);
        for (auto it = icons.begin(); it != icons.end(); ++it)
            if (it->hwnd == hwnd && it->id == id) {
                icons.erase(it);
                return true;
            }
        return false;
    }
    // The caller holds the mutex, which cannot be locked twice by one thread. The pointer is good
    // only until icons next grows or shrinks.
    TrayIcon* FindLocked(HWND hwnd, UINT id)
    {
        for (auto& i : icons)
            if (i.hwnd == hwnd && i.id == id)
                return &i;
        return nullptr;
    }

    std::mutex mutex;
    // Holds the same icon handles as gIcons and does not free them.
    std::vector<TrayIcon> icons;
};

RecordingHost& Recording()
{
    static RecordingHost host;
    return host;
}

// The icons every host is told of, so a new host can be compared and icons' copies freed.
std::mutex gMutex;
// Not owned: it is never deleted here, so the host must outlive its time in place.
TrayHost* gHost = nullptr;
// Owns the icon copies, which are destroyed when an entry is replaced or dropped.
std::vector<TrayIcon> gIcons;

TrayHost& Host() { return gHost ? *gHost : Recording(); }

// Call with gMutex held; adding or erasing an entry invalidates the pointer.
TrayIcon* Find(HWND hwnd, UINT id)
{
    for (auto& i : gIcons)
        if (i.hwnd == hwnd && i.id == id)
            return &i;
    return nullptr;
}

void FreeIcon(TrayIcon& icon)
{
    if (icon.icon)
        DestroyIcon(icon.icon);
    icon.icon = nullptr;
}

// Callback for EnumWindows, with the message number carried in the LPARAM. It returns TRUE even if
// a post fails, so the remaining windows are still reached.
BOOL Broadcast(HWND hwnd, LPARAM message)
{
    PostMessage(hwnd, static_cast<UINT>(message), 0, 0);
    return TRUE;
}

void DropAllAndAnnounce()
{
    {
        std::lock_guard lock(gMutex);
        for (auto& i : gIcons)
            FreeIcon(i);
        gIcons.clear();
        // Same order as in Shell_NotifyIcon, which calls the recording host with gMutex held; the
        // reverse order could deadlock.
        std::lock_guard recording(Recording().mutex);
        Recording().icons.clear();
    }
    EnumWindows(Broadcast, static_cast<LPARAM>(RegisterWindowMessage("TaskbarCreated")));
}

}  // namespace

void SetTrayHost(TrayHost* host)
{
    {
        // Released before DropAllAndAnnounce, which locks gMutex itself.
        std::lock_guard lock(gMutex);
        gHost = host;
    }
    DropAllAndAnnounce();
}

void TrayHostRestarted() { DropAllAndAnnounce(); }

namespace testing {

std::vector<TrayIcon> TrayIcons()
{
    std::lock_guard lock(Recording().mutex);
    return Recording().icons;
}

bool ClickTrayIcon(HWND hwnd, UINT id, UINT mouse)
{
    TrayIcon icon;
    {
        std::lock_guard lock(gMutex);
        TrayIcon* at = Find(hwnd, id);
        if (!at || !at->callback || at->hidden)
            return false;
        // Copied so that the post happens without the lock. The result says that the message was
        // queued, not that it was handled.
        icon = *at;
    }
    return PostMessage(icon.hwnd, icon.callback, icon.id, static_cast<LPARAM>(mouse)) != FALSE;
}

bool ClickBalloon(HWND hwnd, UINT id)
{
    TrayIcon icon;
    {
        std::lock_guard lock(gMutex);
        TrayIcon* at = Find(hwnd, id);
        if (!at || !at->callback || at->balloonText.empty())
            return false;
        // Emptying the text marks the balloon as closed, so a second click returns false.
        at->balloonText.clear();
        at->balloonTitle.clear();
        icon = *at;
    }
    return PostMessage(icon.hwnd, icon.callback, icon.id, static_cast<LPARAM>(NIN_BALLOONUSERCLICK)) != FALSE;
}

void RestartTray() { TrayHostRestarted(); }

}  // namespace testing
}  // namespace Platform::Shell

using namespace Platform::Shell;

BOOL Shell_NotifyIcon(DWORD message, PNOTIFYICONDATA data)
{
    if (!data || data->cbSize < offsetof(NOTIFYICONDATA, szInfo) || !IsWindow(data->hWnd))
        return FALSE;
    std::lock_guard lock(gMutex);
    TrayIcon* existing = Find(data->hWnd, data->uID);
    switch (message) {
    case NIM_ADD:
    case NIM_MODIFY: {
        // True for an add of an icon that exists and for a modify of one that does not; both are
        // refused.
        if ((message == NIM_ADD) == (existing != nullptr))
            return FALSE;
        TrayIcon icon;
        if (existing)
            icon = *existing;
        icon.hwnd = data->hWnd;
        icon.id = data->uID;
        HICON oldIcon = nullptr;
        if (data->uFlags & NIF_MESSAGE)
            icon.callback = data->uCallbackMessage;
        if (data->uFlags & NIF_ICON) {
            // The replaced handle is kept until the host has accepted the change, since a refusal
            // leaves the existing entry using it. For an add it is null.
            oldIcon = icon.icon;
            icon.icon = data->hIcon ? CopyIcon(data->hIcon) : nullptr;
        }
        if (data->uFlags & NIF_TIP)
            icon.tip = Text(data->szTip, sizeof data->szTip);
        if (data->uFlags & NIF_STATE)
            icon.hidden = ((data->dwState & data->dwStateMask) & NIS_HIDDEN) != 0;
        const bool full = data->cbSize >= sizeof(NOTIFYICONDATA);
        if ((data->uFlags & NIF_INFO) && full) {
            icon.balloonTitle = Text(data->szInfoTitle, sizeof data->szInfoTitle);
            icon.balloonText = Text(data->szInfo, sizeof data->szInfo);
            icon.balloonFlags = data->dwInfoFlags;
            // An empty text takes the balloon away without counting as a new one.
            if (!icon.balloonText.empty())
                ++icon.balloonSerial;
        }
        // Runs with gMutex held, so a host must not call Shell_NotifyIcon or TrayHostRestarted
        // from Add or Modify.
        const bool ok = existing ? Host().Modify(icon) : Host().Add(icon);
        if (!ok) {
            // Only a copy made in this call is freed. Without NIF_ICON the handle still belongs to
            // the existing entry.
            if (icon.icon != oldIcon && (data->uFlags & NIF_ICON) && icon.icon)
                DestroyIcon(icon.icon);
            return FALSE;
        }
        if (oldIcon)
            DestroyIcon(oldIcon);
        if (existing)
            *existing = icon;
        else
            gIcons.push_back(icon);
        return TRUE;
    }
    case NIM_DELETE: {
        if (!existing)
            return FALSE;
        Host().Remove(data->hWnd, data->uID);
        FreeIcon(*existing);
        // Turns the pointer back into an index: an entry two places after data() is begin() + 2.
        gIcons.erase(gIcons.begin() + (existing - gIcons.data()));
        return TRUE;
    }
    case NIM_SETFOCUS:
    case NIM_SETVERSION:
        return existing != nullptr;
    default:
        return FALSE;
    }
}
