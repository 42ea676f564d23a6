/*
 * Ties CMenu objects to menu handles and passes owner-draw requests for menu items to them. Attach
 * enters an object in a process-wide map guarded by one mutex, and Detach takes it out. FromHandle
 * reads that map first and falls back to a wrapper kept per thread. A measure request names just
 * the item, so its object is found by command id; a draw request also carries the menu handle,
 * which is tried first.
 */
#include "platform/ui/mfc/afxmenu.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/mfc/afxgdi.h"

namespace {

std::mutex& PermanentMutex()
{
    static std::mutex m;
    return m;
}
// Callers hold PermanentMutex while they use the map, since objects on different threads share it.
std::map<HMENU, CMenu*>& Permanent()
{
    static auto* map = new std::map<HMENU, CMenu*>;
    return *map;
}
thread_local std::map<HMENU, std::unique_ptr<CMenu>> tTemp;

// The permanent object whose menu (or a submenu of it) holds the command.
CMenu* OwnerOfItem(UINT id)
{
    std::lock_guard lock(PermanentMutex());
    for (auto& [menu, object] : Permanent())
        if (::GetMenuState(menu, id, MF_BYCOMMAND) != static_cast<UINT>(-1))
            return object;
    return nullptr;
}

}  // namespace

CMenu::~CMenu() { DestroyMenu(); }

BOOL CMenu::Attach(HMENU menu)
{
    // One object stands for one menu at a time: a null handle, or an object that already has a
    // menu, is refused.
    if (!menu || m_hMenu)
        return FALSE;
    m_hMenu = menu;
    std::lock_guard lock(PermanentMutex());
    Permanent()[menu] = this;
    return TRUE;
}

HMENU CMenu::Detach()
{
    HMENU menu = m_hMenu;
    if (menu) {
        std::lock_guard lock(PermanentMutex());
        auto it = Permanent().find(menu);
        // The entry is erased just when it still names this object, so detaching cannot drop
        // another object's registration.
        if (it != Permanent().end() && it->second == this)
            Permanent().erase(it);
    }
    m_hMenu = nullptr;
    return menu;
}

BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu)
        return FALSE;
    // Detach runs first, so the handle has left the map before the system destroys the menu and
    // can give the same value to a new one.
    return ::DestroyMenu(Detach());
}

CMenu* CMenu::FromHandle(HMENU menu)
{
    if (!menu)
        return nullptr;
    {
        std::lock_guard lock(PermanentMutex());
        auto it = Permanent().find(menu);
        if (it != Permanent().end())
            return it->second;
    }
    auto& slot = tTemp[menu];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = menu;  // a temporary never destroys the menu it wraps
    }
    return slot.get();
}

int CMenu::GetMenuString(UINT id, CString& out, UINT flags) const
{
    // The first call, without a buffer, returns the length without the terminator; a 4-character
    // text therefore gets a 5-byte buffer.
    const int n = ::GetMenuString(m_hMenu, id, nullptr, 0, flags);
    std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
    const int got = ::GetMenuString(m_hMenu, id, buffer.data(), n + 1, flags);
    out = CString(std::string(buffer.data(), static_cast<std::size_t>(got)));
    return got;
}

BOOL CMenu::SetMenuItemBitmaps(UINT position, UINT flags, const CBitmap* unchecked, const CBitmap* checked)
{
    return ::SetMenuItemBitmaps(m_hMenu, position, flags, unchecked ? static_cast<HBITMAP>(*unchecked) : nullptr,
        checked ? static_cast<HBITMAP>(*checked) : nullptr);
}

bool CMenu::DispatchMeasureItem(LPMEASUREITEMSTRUCT mis)
{
    if (!mis || mis->CtlType != ODT_MENU)
        return false;
    CMenu* menu = OwnerOfItem(mis->itemID);
    if (!menu)
        return false;
    menu->MeasureItem(mis);
    return true;
}

bool CMenu::DispatchDrawItem(LPDRAWITEMSTRUCT dis)
{
    if (!dis || dis->CtlType != ODT_MENU)
        return false;
    // For a menu item, hwndItem carries the menu's handle, not a window's.
    CMenu* menu = FromHandle(reinterpret_cast<HMENU>(dis->hwndItem));
    std::lock_guard lock(PermanentMutex());
    // A submenu without an object of its own is drawn by the object of a menu that holds it.
    if (Permanent().count(menu->m_hMenu) == 0) {
        for (auto& [handle, object] : Permanent())
            if (::GetMenuState(handle, dis->itemID, MF_BYCOMMAND) != static_cast<UINT>(-1)) {
                menu = object;
                break;
            }
    }
    menu->DrawItem(dis);
    return true;
}
