// Menu state shared by the menu files. Not for use outside platform/ui.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/internal.h"
#include "platform/ui/menu.h"

namespace ui::detail {

struct MenuItem {
    UINT type = 0;  // MFT_ bits
    UINT state = 0;  // MFS_ bits
    UINT id = 0;
    HMENU sub = nullptr;
    HBITMAP checked = nullptr;
    HBITMAP unchecked = nullptr;
    HBITMAP bitmap = nullptr;
    ULONG_PTR data = 0;
    std::string text;
};

struct Menu {
    HMENU handle = nullptr;
    bool popup = false;
    bool system = false;
    std::vector<MenuItem> items;
};

struct MenuTable {
    std::recursive_mutex mutex;
    std::map<std::uintptr_t, std::unique_ptr<Menu>> menus;
    std::uintptr_t next = 0x10000;
    std::map<HWND, HMENU> systemMenus;
    std::map<HWND, int> barSelection;  // the highlighted menu-bar item while a bar is tracked
};

using MenuLock = std::lock_guard<std::recursive_mutex>;
MenuTable& Menus();
// Both need the table's lock.
Menu* FindMenu(HMENU handle);
MenuItem* FindItem(HMENU handle, UINT item, bool byPosition, Menu** owner = nullptr, int* position = nullptr);

// Opens the window's system menu below its top-left corner and sends the chosen command.
void TrackSystemMenu(HWND hwnd);

// The fonts of menu items (bold: the default item).
HFONT MenuFont(bool bold);
// The mnemonic letter after '&', lower case (a doubled "&&" is a literal ampersand); -1: none.
int Mnemonic(const std::string& text);
// The text before the tab that starts the accelerator column.
inline std::string Label(const std::string& text) { return text.substr(0, text.find('\t')); }

// A top-level window's menu bar: the strip above the client area, one row of items.
struct MenuBar {
    HMENU menu = nullptr;
    RECT bar {};  // window coordinates
    std::vector<RECT> items;  // window coordinates, one per item
};
// False when the window has no menu bar.
bool LayoutMenuBar(HWND hwnd, MenuBar* out);
// Draws the bar into a window DC, with the item the tracker highlights.
void PaintMenuBar(HWND hwnd, HDC windowDc);
// The bar item under a screen point, -1 for none.
int MenuBarItemAt(HWND hwnd, POINT screen);
// Runs the bar in the modal menu loop. `key` is 0 for the keyboard mode that Alt or F10 starts,
// a character for Alt+mnemonic, and `at` the pointer for a click on the bar (key -1).
void TrackMenuBar(HWND hwnd, int key, POINT at);
// Alt pressed and released alone, and F10, start the bar's keyboard mode (DefWindowProc).
void NoteMenuKey(HWND hwnd, UINT msg, WPARAM vk, LPARAM lParam);

}  // namespace ui::detail
