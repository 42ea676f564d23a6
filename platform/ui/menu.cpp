// Menu handles and items. Menus live in a table keyed by a counter, so a destroyed handle stays
// invalid and never reaches a newer menu.
#include "platform/ui/menu.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/menu_internal.h"

namespace ui::detail {

MenuTable& Menus()
{
    static MenuTable table;
    return table;
}

Menu* FindMenu(HMENU handle)
{
    auto& t = Menus();
    auto it = t.menus.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.menus.end() ? nullptr : it->second.get();
}

MenuItem* FindItem(HMENU handle, UINT item, bool byPosition, Menu** owner, int* position)
{
    Menu* m = FindMenu(handle);
    if (!m)
        return nullptr;
    if (byPosition) {
        if (item >= m->items.size())
            return nullptr;
        if (owner)
            *owner = m;
        if (position)
            *position = static_cast<int>(item);
        return &m->items[item];
    }
    // By command: this level first, then the submenus, as the platform searches.
    for (std::size_t i = 0; i < m->items.size(); ++i)
        if (!m->items[i].sub && m->items[i].id == item) {
            if (owner)
                *owner = m;
            if (position)
                *position = static_cast<int>(i);
            return &m->items[i];
        }
    for (auto& it : m->items)
        if (it.sub && it.sub != handle)
            if (MenuItem* found = FindItem(it.sub, item, false, owner, position))
                return found;
    for (std::size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].sub && m->items[i].id == item) {
            if (owner)
                *owner = m;
            if (position)
                *position = static_cast<int>(i);
            return &m->items[i];
        }
    return nullptr;
}

}  // namespace ui::detail

using namespace ui::detail;

namespace {

HMENU NewMenu(bool popup)
{
    auto& t = Menus();
    MenuLock lock(t.mutex);
    const std::uintptr_t key = t.next++;
    auto m = std::make_unique<Menu>();
    m->popup = popup;
    m->handle = reinterpret_cast<HMENU>(key);
    t.menus[key] = std::move(m);
    return reinterpret_cast<HMENU>(key);
}

void DestroyLocked(HMENU handle, int depth)
{
    auto& t = Menus();
    auto it = t.menus.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.menus.end() || depth > 64)
        return;
    std::unique_ptr<Menu> m = std::move(it->second);
    t.menus.erase(it);
    for (auto& item : m->items)
        if (item.sub)
            DestroyLocked(item.sub, depth + 1);
}

bool Fail(DWORD code)
{
    SetLastError(code);
    return false;
}

// A submenu may not contain its own parent: that would make a cycle the loop walks forever.
bool Contains(HMENU menu, HMENU wanted, int depth)
{
    if (menu == wanted)
        return true;
    Menu* m = FindMenu(menu);
    if (!m || depth > 64)
        return false;
    for (auto& item : m->items)
        if (item.sub && Contains(item.sub, wanted, depth + 1))
            return true;
    return false;
}

// The item's fields from the old flag style of AppendMenu/InsertMenu/ModifyMenu.
bool ItemFromFlags(HMENU menu, UINT flags, UINT_PTR newItem, LPCSTR content, MenuItem* item)
{
    item->type = flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR | MF_MENUBARBREAK | MF_MENUBREAK);
    item->state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
    item->sub = nullptr;
    item->text.clear();
    item->data = 0;
    item->bitmap = nullptr;
    if (flags & MF_POPUP) {
        HMENU sub = reinterpret_cast<HMENU>(newItem);
        if (!FindMenu(sub) || Contains(sub, menu, 0))
            return Fail(ERROR_INVALID_MENU_HANDLE);
        item->sub = sub;
        item->id = static_cast<UINT>(newItem);
    } else {
        item->id = static_cast<UINT>(newItem);
    }
    if (flags & MF_OWNERDRAW)
        item->data = reinterpret_cast<ULONG_PTR>(content);
    else if (flags & MF_BITMAP)
        item->bitmap = reinterpret_cast<HBITMAP>(const_cast<char*>(content));
    else if (!(flags & MF_SEPARATOR) && content)
        item->text = content;
    return true;
}

bool ApplyInfo(HMENU menu, const MENUITEMINFO& info, MenuItem* item)
{
    if (info.fMask & MIIM_SUBMENU) {
        if (info.hSubMenu && (!FindMenu(info.hSubMenu) || Contains(info.hSubMenu, menu, 0)))
            return Fail(ERROR_INVALID_MENU_HANDLE);
    }
    if (info.fMask & (MIIM_TYPE | MIIM_FTYPE))
        item->type = info.fType & ~static_cast<UINT>(MF_POPUP);
    if (info.fMask & MIIM_STATE)
        item->state = info.fState & (MFS_GRAYED | MFS_CHECKED | MFS_HILITE | MFS_DEFAULT);
    if (info.fMask & MIIM_ID)
        item->id = info.wID;
    if (info.fMask & MIIM_SUBMENU)
        item->sub = info.hSubMenu;
    if (info.fMask & MIIM_CHECKMARKS) {
        item->checked = info.hbmpChecked;
        item->unchecked = info.hbmpUnchecked;
    }
    if (info.fMask & MIIM_DATA)
        item->data = info.dwItemData;
    if (info.fMask & MIIM_BITMAP)
        item->bitmap = info.hbmpItem;
    const bool stringType = (info.fMask & MIIM_TYPE) && !(info.fType & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW));
    if ((info.fMask & MIIM_STRING) || stringType)
        item->text = info.dwTypeData ? info.dwTypeData : "";
    if ((info.fMask & MIIM_TYPE) && (info.fType & MFT_BITMAP))
        item->bitmap = reinterpret_cast<HBITMAP>(info.dwTypeData);
    if ((info.fMask & MIIM_TYPE) && (info.fType & MFT_OWNERDRAW))
        item->data = reinterpret_cast<ULONG_PTR>(info.dwTypeData);
    return true;
}

}  // namespace

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL DestroyMenu(HMENU menu)
{
    auto& t = Menus();
    MenuLock lock(t.mutex);
    if (!FindMenu(menu))
        return Fail(ERROR_INVALID_MENU_HANDLE);
    DestroyLocked(menu, 0);
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    MenuLock lock(Menus().mutex);
    return FindMenu(menu) != nullptr;
}

int GetMenuItemCount(HMENU menu)
{
    MenuLock lock(Menus().mutex);
    Menu* m = FindMenu(menu);
    if (!m) {
        Fail(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return static_cast<int>(m->items.size());
}

UINT GetMenuItemID(HMENU menu, int position)
{
    MenuLock lock(Menus().mutex);
    MenuItem* item = position < 0 ? nullptr : FindItem(menu, static_cast<UINT>(position), true);
    return !item || item->sub ? static_cast<UINT>(-1) : item->id;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    MenuLock lock(Menus().mutex);
    MenuItem* item = position < 0 ? nullptr : FindItem(menu, static_cast<UINT>(position), true);
    return item ? item->sub : nullptr;
}

BOOL InsertMenuItem(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFO info)
{
    if (!info || info->cbSize < sizeof(MENUITEMINFO) - sizeof(HBITMAP))
        return Fail(ERROR_INVALID_PARAMETER);
    MenuLock lock(Menus().mutex);
    Menu* m = FindMenu(menu);
    if (!m)
        return Fail(ERROR_INVALID_MENU_HANDLE);
    MenuItem fresh;
    if (!ApplyInfo(menu, *info, &fresh))
        return FALSE;
    Menu* target = m;
    int position = static_cast<int>(m->items.size());
    if (byPosition) {
        position = std::min<int>(static_cast<int>(std::min<UINT>(item, 0x7FFFFFFF)), position);
    } else if (!FindItem(menu, item, false, &target, &position)) {
        position = static_cast<int>(m->items.size());  // an unknown command appends
        target = m;
    }
    target->items.insert(target->items.begin() + position, std::move(fresh));
    return TRUE;
}

BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFO info)
{
    if (!info)
        return Fail(ERROR_INVALID_PARAMETER);
    MenuLock lock(Menus().mutex);
    MenuItem* it = FindItem(menu, item, byPosition != FALSE);
    if (!it)
        return Fail(FindMenu(menu) ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_MENU_HANDLE);
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE))
        info->fType = it->type;
    if (info->fMask & MIIM_STATE)
        info->fState = it->state;
    if (info->fMask & MIIM_ID)
        info->wID = it->id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = it->sub;
    if (info->fMask & MIIM_CHECKMARKS) {
        info->hbmpChecked = it->checked;
        info->hbmpUnchecked = it->unchecked;
    }
    if (info->fMask & MIIM_DATA)
        info->dwItemData = it->data;
    if (info->fMask & MIIM_BITMAP)
        info->hbmpItem = it->bitmap;
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
        if (info->dwTypeData && info->cch > 0) {
            const std::size_t n = std::min<std::size_t>(it->text.size(), info->cch - 1);
            std::memcpy(info->dwTypeData, it->text.data(), n);
            info->dwTypeData[n] = '\0';
        }
        info->cch = static_cast<UINT>(it->text.size());
    }
    return TRUE;
}

BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFO info)
{
    if (!info)
        return Fail(ERROR_INVALID_PARAMETER);
    MenuLock lock(Menus().mutex);
    MenuItem* it = FindItem(menu, item, byPosition != FALSE);
    if (!it)
        return Fail(FindMenu(menu) ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_MENU_HANDLE);
    MenuItem copy = *it;
    if (!ApplyInfo(menu, *info, &copy))
        return FALSE;
    *it = std::move(copy);
    return TRUE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR newItem, LPCSTR content)
{
    return InsertMenu(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, newItem, content);
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCSTR content)
{
    MenuLock lock(Menus().mutex);
    Menu* m = FindMenu(menu);
    if (!m)
        return Fail(ERROR_INVALID_MENU_HANDLE);
    MenuItem fresh;
    if (!ItemFromFlags(menu, flags, newItem, content, &fresh))
        return FALSE;
    Menu* target = m;
    int at = static_cast<int>(m->items.size());
    if (flags & MF_BYPOSITION)
        at = position >= m->items.size() ? at : static_cast<int>(position);
    else if (!FindItem(menu, position, false, &target, &at))
        target = m, at = static_cast<int>(m->items.size());
    target->items.insert(target->items.begin() + at, std::move(fresh));
    return TRUE;
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCSTR content)
{
    MenuLock lock(Menus().mutex);
    MenuItem* it = FindItem(menu, position, (flags & MF_BYPOSITION) != 0);
    if (!it)
        return Fail(FindMenu(menu) ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_MENU_HANDLE);
    MenuItem copy = *it;
    if (!ItemFromFlags(menu, flags, newItem, content, &copy))
        return FALSE;
    *it = std::move(copy);
    return TRUE;
}

namespace {

BOOL Remove(HMENU menu, UINT position, UINT flags, bool destroy)
{
    MenuLock lock(Menus().mutex);
    Menu* owner = nullptr;
    int at = -1;
    if (!FindItem(menu, position, (flags & MF_BYPOSITION) != 0, &owner, &at))
        return Fail(FindMenu(menu) ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_MENU_HANDLE);
    HMENU sub = owner->items[at].sub;
    owner->items.erase(owner->items.begin() + at);
    if (destroy && sub)
        DestroyLocked(sub, 0);
    return TRUE;
}

}  // namespace

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, false); }
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, true); }

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check)
{
    MenuLock lock(Menus().mutex);
    MenuItem* it = FindItem(menu, item, (check & MF_BYPOSITION) != 0);
    if (!it)
        return static_cast<DWORD>(-1);
    const DWORD previous = it->state & MF_CHECKED;
    it->state = (it->state & ~MF_CHECKED) | (check & MF_CHECKED);
    return previous;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags)
{
    MenuLock lock(Menus().mutex);
    Menu* owner = nullptr;
    int from = -1, to = -1, chosen = -1;
    const bool byPosition = (flags & MF_BYPOSITION) != 0;
    if (!FindItem(menu, first, byPosition, &owner, &from))
        return FALSE;
    Menu* lastOwner = nullptr;
    if (!FindItem(menu, last, byPosition, &lastOwner, &to) || lastOwner != owner)
        return FALSE;
    Menu* checkOwner = nullptr;
    if (!FindItem(menu, check, byPosition, &checkOwner, &chosen) || checkOwner != owner)
        return FALSE;
    if (from > to)
        std::swap(from, to);
    for (int i = from; i <= to; ++i) {
        MenuItem& it = owner->items[static_cast<std::size_t>(i)];
        if (i == chosen) {
            it.state |= MF_CHECKED;
            it.type |= MFT_RADIOCHECK;
        } else {
            it.state &= ~MF_CHECKED;
        }
    }
    return TRUE;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable)
{
    MenuLock lock(Menus().mutex);
    MenuItem* it = FindItem(menu, item, (enable & MF_BYPOSITION) != 0);
    if (!it)
        return -1;
    const BOOL previous = static_cast<BOOL>(it->state & (MF_GRAYED | MF_DISABLED));
    it->state = (it->state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    MenuLock lock(Menus().mutex);
    MenuItem* it = FindItem(menu, item, (flags & MF_BYPOSITION) != 0);
    if (!it)
        return static_cast<UINT>(-1);
    if (it->sub) {
        Menu* sub = FindMenu(it->sub);
        const UINT count = sub ? static_cast<UINT>(std::min<std::size_t>(sub->items.size(), 255)) : 0;
        return (count << 8) | MF_POPUP | (it->state & 0xFF) | it->type;
    }
    return it->state | it->type;
}

int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags)
{
    MenuLock lock(Menus().mutex);
    MenuItem* it = FindItem(menu, item, (flags & MF_BYPOSITION) != 0);
    if (!it)
        return 0;
    if (!buffer || size <= 0)
        return static_cast<int>(it->text.size());
    const int n = std::min<int>(static_cast<int>(it->text.size()), size - 1);
    std::memcpy(buffer, it->text.data(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition)
{
    MenuLock lock(Menus().mutex);
    Menu* m = FindMenu(menu);
    if (!m)
        return Fail(ERROR_INVALID_MENU_HANDLE);
    int at = -1;
    if (item != static_cast<UINT>(-1)) {
        Menu* owner = nullptr;
        if (!FindItem(menu, item, byPosition != 0, &owner, &at) || owner != m)
            return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    }
    for (std::size_t i = 0; i < m->items.size(); ++i)
        m->items[i].state
            = static_cast<int>(i) == at ? (m->items[i].state | MF_DEFAULT) : (m->items[i].state & ~MF_DEFAULT);
    return TRUE;
}

UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT)
{
    MenuLock lock(Menus().mutex);
    Menu* m = FindMenu(menu);
    if (!m)
        return static_cast<UINT>(-1);
    for (std::size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].state & MF_DEFAULT)
            return byPosition ? static_cast<UINT>(i) : m->items[i].id;
    return static_cast<UINT>(-1);
}

BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked)
{
    MenuLock lock(Menus().mutex);
    MenuItem* it = FindItem(menu, position, (flags & MF_BYPOSITION) != 0);
    if (!it)
        return FALSE;
    it->unchecked = unchecked;
    it->checked = checked;
    return TRUE;
}

BOOL HiliteMenuItem(HWND, HMENU menu, UINT item, UINT hilite)
{
    MenuLock lock(Menus().mutex);
    MenuItem* it = FindItem(menu, item, (hilite & MF_BYPOSITION) != 0);
    if (!it)
        return FALSE;
    it->state = (it->state & ~MF_HILITE) | (hilite & MF_HILITE);
    return TRUE;
}

HMENU GetMenu(HWND hwnd)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

BOOL SetMenu(HWND hwnd, HMENU menu)
{
    if (menu && !IsMenu(menu))
        return Fail(ERROR_INVALID_MENU_HANDLE);
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w)
            return Fail(ERROR_INVALID_WINDOW_HANDLE);
        if (w->style & WS_CHILD)
            return Fail(ERROR_INVALID_PARAMETER);
        w->menu = menu;
    }
    // The client area shrinks or grows by the menu bar.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return TRUE;
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert)
{
    if (!IsWindow(hwnd))
        return nullptr;
    auto& t = Menus();
    HMENU existing = nullptr;
    {
        MenuLock lock(t.mutex);
        for (auto it = t.systemMenus.begin(); it != t.systemMenus.end();) {
            // Copies of windows that are gone are dropped as they are met.
            if (!IsWindow(it->first)) {
                DestroyLocked(it->second, 0);
                it = t.systemMenus.erase(it);
                continue;
            }
            ++it;
        }
        auto it = t.systemMenus.find(hwnd);
        if (it != t.systemMenus.end())
            existing = it->second;
        if (revert) {
            if (existing) {
                DestroyLocked(existing, 0);
                t.systemMenus.erase(hwnd);
            }
            return nullptr;
        }
        if (existing)
            return existing;
    }
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, SC_RESTORE, "&Restore");
    AppendMenu(menu, MF_STRING, SC_MOVE, "&Move");
    AppendMenu(menu, MF_STRING, SC_SIZE, "&Size");
    AppendMenu(menu, MF_STRING, SC_MINIMIZE, "Mi&nimize");
    AppendMenu(menu, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
    SetMenuDefaultItem(menu, SC_CLOSE, FALSE);
    {
        MenuLock lock(t.mutex);
        if (Menu* m = FindMenu(menu))
            m->system = true;
        t.systemMenus[hwnd] = menu;
    }
    return menu;
}

namespace {

// Reads a menu template with every length checked against the buffer.
class TemplateReader {
public:
    TemplateReader(const BYTE* data, std::size_t size) : data_(data), size_(size) { }

    bool Word(WORD* out)
    {
        if (size_ - at_ < 2)
            return false;
        *out = static_cast<WORD>(data_[at_] | (data_[at_ + 1] << 8));
        at_ += 2;
        return true;
    }
    bool DWord(DWORD* out)
    {
        WORD low = 0, high = 0;
        if (!Word(&low) || !Word(&high))
            return false;
        *out = static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16);
        return true;
    }
    bool Skip(std::size_t n)
    {
        if (size_ - at_ < n)
            return false;
        at_ += n;
        return true;
    }
    // Items of an extended template start on double words, counted from the template's start.
    bool Align4() { return Skip((4 - at_ % 4) % 4); }
    // A zero-ended UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
    bool Text(std::string* out)
    {
        out->clear();
        for (;;) {
            WORD unit;
            if (!Word(&unit))
                return false;
            if (unit == 0)
                return true;
            std::uint32_t cp = unit;
            if (unit >= 0xD800 && unit < 0xDC00) {
                WORD low = 0;
                const std::size_t keep = at_;
                if (Word(&low) && low >= 0xDC00 && low < 0xE000)
                    cp = 0x10000 + ((unit - 0xD800u) << 10) + (low - 0xDC00u);
                else
                    at_ = keep, cp = 0xFFFD;
            } else if (unit >= 0xDC00 && unit < 0xE000) {
                cp = 0xFFFD;
            }
            if (cp < 0x80) {
                out->push_back(static_cast<char>(cp));
            } else if (cp < 0x800) {
                out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
                out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            } else if (cp < 0x10000) {
                out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
                out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            } else {
                out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
                out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
                out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            }
        }
    }

private:
    const BYTE* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

constexpr std::size_t kUnknownSize = 1u << 20;

bool ReadLevel(TemplateReader& r, HMENU menu, int depth)
{
    if (depth > 16)
        return false;
    for (int count = 0; count < 4096; ++count) {
        WORD flags = 0, id = 0;
        std::string text;
        if (!r.Word(&flags))
            return false;
        if (!(flags & MF_POPUP) && !r.Word(&id))
            return false;
        if (!r.Text(&text))
            return false;
        const UINT itemFlags = flags & ~static_cast<UINT>(MF_END);
        if (flags & MF_POPUP) {
            HMENU sub = CreatePopupMenu();
            if (!ReadLevel(r, sub, depth + 1)
                || !AppendMenu(menu, itemFlags, reinterpret_cast<UINT_PTR>(sub), text.c_str())) {
                DestroyMenu(sub);
                return false;
            }
        } else if (text.empty() && id == 0 && !(itemFlags & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED))) {
            AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        } else if (!AppendMenu(menu, itemFlags & ~static_cast<UINT>(MF_BITMAP | MF_OWNERDRAW), id, text.c_str())) {
            return false;
        }
        if (flags & MF_END)
            return true;
    }
    return false;
}

// An extended template's level: per item type, state and id (double words), flags (0x01: a
// popup, 0x80: the last item), the text, padding, and for a popup its help id and its items.
bool ReadExLevel(TemplateReader& r, HMENU menu, int depth)
{
    if (depth > 16)
        return false;
    for (int count = 0; count < 4096; ++count) {
        DWORD type = 0, state = 0, id = 0, helpId = 0;
        WORD flags = 0;
        std::string text;
        if (!r.DWord(&type) || !r.DWord(&state) || !r.DWord(&id) || !r.Word(&flags) || !r.Text(&text) || !r.Align4())
            return false;
        MENUITEMINFO info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID;
        // A template carries no bitmaps or item data for owner drawing.
        info.fType = type & (MFT_SEPARATOR | MFT_RADIOCHECK | MFT_MENUBREAK | MFT_MENUBARBREAK);
        info.fState = state & (MFS_GRAYED | MFS_CHECKED | MFS_HILITE | MFS_DEFAULT);
        info.wID = id;
        if (!(info.fType & MFT_SEPARATOR)) {
            info.fMask |= MIIM_STRING;
            info.dwTypeData = text.data();
        }
        HMENU sub = nullptr;
        if (flags & 0x01) {
            sub = CreatePopupMenu();
            if (!r.DWord(&helpId) || !ReadExLevel(r, sub, depth + 1)) {
                DestroyMenu(sub);
                return false;
            }
            info.fMask |= MIIM_SUBMENU;
            info.hSubMenu = sub;
        }
        if (!InsertMenuItem(menu, static_cast<UINT>(-1), TRUE, &info)) {
            if (sub)
                DestroyMenu(sub);
            return false;
        }
        if (flags & MF_END)
            return true;
    }
    return false;
}

}  // namespace

HMENU LoadMenuIndirectSized(const void* tmpl, std::size_t size)
{
    if (!tmpl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    TemplateReader r(static_cast<const BYTE*>(tmpl), size);
    // Version 0 is the plain template, 1 the extended one; the offset counts from its own end.
    WORD version = 0, offset = 0;
    if (!r.Word(&version) || !r.Word(&offset) || version > 1 || !r.Skip(offset)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HMENU menu = CreateMenu();
    if (!(version == 0 ? ReadLevel(r, menu, 0) : ReadExLevel(r, menu, 0))) {
        DestroyMenu(menu);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return menu;
}

HMENU LoadMenuIndirect(const void* tmpl) { return LoadMenuIndirectSized(tmpl, kUnknownSize); }

HMENU LoadMenu(HINSTANCE instance, LPCSTR name)
{
    HRSRC found = FindResource(instance, name, RT_MENU);
    if (!found)
        return nullptr;
    HGLOBAL data = LoadResource(instance, found);
    const void* bytes = data ? LockResource(data) : nullptr;
    return bytes ? LoadMenuIndirectSized(bytes, SizeofResource(instance, found)) : nullptr;
}
