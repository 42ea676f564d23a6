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
    UINT type = 0;   // MFT_ bits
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
};

using MenuLock = std::lock_guard<std::recursive_mutex>;
MenuTable& Menus();
// Both need the table's lock.
Menu* FindMenu(HMENU handle);
MenuItem* FindItem(HMENU handle, UINT item, bool byPosition, Menu** owner = nullptr, int* position = nullptr);

// Opens the window's system menu below its top-left corner and sends the chosen command.
void TrackSystemMenu(HWND hwnd);

}  // namespace ui::detail
