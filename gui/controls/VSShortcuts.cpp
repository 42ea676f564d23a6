/*
 * Keeps a table of shortcuts and a keyboard hook on one thread that turns key presses into actions
 * on controls. The hook procedure hands a fresh press to Mnemonic, which finds the first fitting
 * record and runs its action or operates the button. RegisterShortcut and RefreshMnemonic add
 * records and sweep out those of destroyed windows. One mutex guards the table, and it is released
 * before an action runs.
 */
#include "gui/controls/VSShortcuts.h"

#include <cctype>
#include <mutex>

#include "gui/controls/VSButton.h"
#include "gui/controls/VSCheckBox.h"

namespace {

std::mutex g_mutex;
HHOOK g_hook = nullptr;
std::vector<ShortcutRecord> g_records;

// The high bit means down, as of the message the thread is handling.
bool Held(int vk) { return (::GetKeyState(vk) & 0x8000) != 0; }

// Visible, enabled and the active window or inside it.
bool MayAct(HWND window)
{
    if (!::IsWindow(window) || !::IsWindowVisible(window) || !::IsWindowEnabled(window))
        return false;
    HWND active = ::GetActiveWindow();
    if (!active)
        return false;
    // The window itself counts, then each parent in turn up to the top.
    for (HWND w = window; w; w = ::GetParent(w))
        if (w == active)
            return true;
    return false;
}

// Records of windows that are gone can only match a handle used again; they are dropped.
void SweepLocked()
{
    // The caller holds g_mutex, which cannot be locked twice by one thread.
    std::erase_if(g_records, [](const ShortcutRecord& r) { return !::IsWindow(r.window); });
}

LRESULT KeyboardProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code != HC_ACTION)
        return ::CallNextHookEx(g_hook, code, wParam, lParam);
    // Bit 30 tells that the key was already down, so a held key acts once.
    if (lParam & (1L << 30)) {
        // A repeat or a release: the Tab key's state is cleared.
        BYTE state[256];
        if (::GetKeyboardState(state)) {
            state[VK_TAB] = 0;
            ::SetKeyboardState(state);
        }
        return 0;
    }
    const LRESULT r = Mnemonic(static_cast<UINT>(wParam));
    if (r != -1)
        return r;
    return ::CallNextHookEx(g_hook, code, wParam, lParam);
}

}  // namespace

HHOOK InstallKeyboardHook()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // A second call gets the handle of the first; the hook sees the calling thread's keys alone.
    if (!g_hook)
        g_hook = ::SetWindowsHookEx(WH_KEYBOARD, KeyboardProc, nullptr, ::GetCurrentThreadId());
    return g_hook;
}

bool IsKeyboardHookInstalled()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_hook != nullptr;
}

void RemoveKeyboardHook()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_hook)
        ::UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;
}

void RegisterShortcut(bool alt, bool ctrl, bool shift, HWND window, UINT key, ShortcutAction action)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    SweepLocked();
    g_records.push_back({window, alt, ctrl, shift, key, action});
}

void RefreshMnemonic(HWND window, const char* text)
{
    std::string caption;
    if (text) {
        caption = text;
    } else {
        // 1024 characters and the terminator, the same limit as for a text passed in.
        char buffer[1025] = {};
        ::GetWindowText(window, buffer, 1025);
        caption = buffer;
    }
    if (caption.size() > 1024)
        caption.resize(1024);
    char letter = 0;
    // "Save && E&xit" skips the pair and finds 'x', stored as 'X'. A lone "&" at the end gives no
    // letter.
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (i + 1 < caption.size() && caption[i + 1] == '&') {
            ++i;
            continue;
        }
        if (i + 1 < caption.size())
            letter = caption[i + 1];
        break;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    ShortcutAction kept = nullptr;
    std::erase_if(g_records, [&](const ShortcutRecord& r) {
        // Just Alt-only records are renewed; those with Ctrl or Shift stay. Without a new letter
        // the old record is gone, and its action with it.
        if (r.window != window || !r.alt || r.ctrl || r.shift)
            return false;
        kept = r.action;
        return true;
    });
    SweepLocked();
    if (letter)
        g_records.push_back(
            {window, true, false, false, static_cast<UINT>(std::toupper(static_cast<unsigned char>(letter))), kept});
}

void ForgetShortcuts(HWND window)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::erase_if(g_records, [&](const ShortcutRecord& r) { return r.window == window; });
}

std::vector<ShortcutRecord> Shortcuts()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_records;
}

LRESULT Mnemonic(UINT key)
{
    const bool alt = Held(VK_MENU), ctrl = Held(VK_CONTROL), shift = Held(VK_SHIFT);
    ShortcutRecord match;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const ShortcutRecord* found = nullptr;
        for (const ShortcutRecord& r : g_records) {
            if (r.key != key || (r.alt && !alt) || (r.ctrl && !ctrl) || (shift && !r.shift))
                continue;
            // A record that may not act does not end the search, so two dialogs can use the same
            // letter and the active one gets it.
            if (!MayAct(r.window))
                continue;
            found = &r;
            break;
        }
        if (!found)
            return -1;
        // Copied so that the lock can go before the action runs: an action may register or forget
        // shortcuts, which lock again.
        match = *found;
    }
    if (match.action) {
        match.action(match.window);
        return 0;
    }
    char className[64] = {};
    ::GetClassName(match.window, className, sizeof className);
    if (std::string(className) != "Button")
        return -1;
    HWND parent = ::GetParent(match.window);
    const int id = ::GetDlgCtrlID(match.window);
    // Null for a window without a permanent object; the casts below then fail and nothing is done.
    CWnd* object = CWnd::FromHandlePermanent(match.window);
    if (auto* radio = dynamic_cast<CVSRadioButton*>(object)) {
        radio->Choose();
        ::SendMessage(
            parent, WM_VS_RADIOCHANGED, static_cast<WPARAM>(id + 0x10000), reinterpret_cast<LPARAM>(match.window));
        ::PostMessage(parent, WM_VS_CONTROLNOTIFY, static_cast<WPARAM>(id), 1);
    } else if (auto* box = dynamic_cast<CVSCheckBox*>(object)) {
        // The new state, 0 or 1, also travels in the notification.
        const int state = box->GetCheck() ? 0 : 1;
        box->SetCheck(state);
        ::SendMessage(parent, WM_VS_CHECKCHANGED, 0, 0);
        ::PostMessage(parent, WM_VS_CONTROLNOTIFY, static_cast<WPARAM>(id), state);
    } else if (dynamic_cast<CVSButton*>(object)) {
        ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(match.window));
    }
    return -1;
}
