// Keyboard shortcuts for skinned windows: a table of records (window, Alt, Ctrl, Shift, key,
// optional action) and a WH_KEYBOARD hook on the interface thread. A key press that matches a
// record of a visible, enabled window inside the active window acts on it as the mouse would:
// a skinned check box flips, a radio button is chosen, a push button clicks.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/mfc/afxwin.h"

using ShortcutAction = void (*)(HWND);

struct ShortcutRecord {
    HWND window = nullptr;
    bool alt = false, ctrl = false, shift = false;
    UINT key = 0;  // virtual-key code; for letters the upper-case character
    ShortcutAction action = nullptr;  // called instead of the built-in action when set
};

// Installs the hook for the calling thread once; answers its handle.
HHOOK InstallKeyboardHook();
bool IsKeyboardHookInstalled();
// Takes the hook away (the program's end, tests).
void RemoveKeyboardHook();

void RegisterShortcut(bool alt, bool ctrl, bool shift, HWND window, UINT key, ShortcutAction action);
// Renews the window's Alt+letter record from the first "&" of its text that is not part of an
// "&&" pair, keeping the action of the record it replaces. `text` stands for the window's text
// where the window keeps its markers elsewhere (a skinned check box).
void RefreshMnemonic(HWND window, const char* text = nullptr);
// Drops every record of the window (it is being destroyed).
void ForgetShortcuts(HWND window);
std::vector<ShortcutRecord> Shortcuts();

// The built-in handling of key `key` (modifiers from the thread's key state): 0 when an action
// ran, -1 otherwise (the key goes on to the next hook).
LRESULT Mnemonic(UINT key);
