// The class library's menu object: a CMenu owns the menu it created or attached and destroys
// it with itself; FromHandle finds that object, or a temporary that owns nothing. A CMenu that
// draws its own items overrides MeasureItem and DrawItem, which the owner window's handlers
// call through DispatchMeasureItem/DispatchDrawItem.
#pragma once

#include "platform/ui/menu.h"
#include "platform/ui/mfc/afxwin.h"

class CMenu {
public:
    CMenu() = default;
    virtual ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;

    BOOL CreateMenu() { return Attach(::CreateMenu()); }
    BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
    BOOL LoadMenu(UINT id) { return Attach(::LoadMenu(nullptr, MAKEINTRESOURCE(id))); }
    BOOL LoadMenuIndirect(const void* tmpl) { return Attach(::LoadMenuIndirect(tmpl)); }
    BOOL DestroyMenu();
    BOOL Attach(HMENU menu);
    HMENU Detach();
    HMENU GetSafeHmenu() const { return m_hMenu; }
    operator HMENU() const { return GetSafeHmenu(); }
    static CMenu* FromHandle(HMENU menu);
    static BOOL IsMenu(HMENU menu) { return ::IsMenu(menu); }

    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr)
    {
        return ::AppendMenu(m_hMenu, flags, id, text);
    }
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr)
    {
        return ::InsertMenu(m_hMenu, position, flags, id, text);
    }
    BOOL InsertMenuItem(UINT item, LPMENUITEMINFO info, BOOL byPosition = FALSE)
    {
        return ::InsertMenuItem(m_hMenu, item, byPosition, info);
    }
    BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr)
    {
        return ::ModifyMenu(m_hMenu, position, flags, id, text);
    }
    BOOL RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
    BOOL DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
    BOOL GetMenuItemInfo(UINT item, LPMENUITEMINFO info, BOOL byPosition = FALSE) const
    {
        return ::GetMenuItemInfo(m_hMenu, item, byPosition, info);
    }
    BOOL SetMenuItemInfo(UINT item, LPMENUITEMINFO info, BOOL byPosition = FALSE)
    {
        return ::SetMenuItemInfo(m_hMenu, item, byPosition, info);
    }
    UINT GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
    UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
    UINT GetMenuState(UINT id, UINT flags) const { return ::GetMenuState(m_hMenu, id, flags); }
    int GetMenuString(UINT id, CString& out, UINT flags) const;
    CMenu* GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }
    UINT CheckMenuItem(UINT id, UINT check) { return ::CheckMenuItem(m_hMenu, id, check); }
    UINT EnableMenuItem(UINT id, UINT enable) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, id, enable)); }
    BOOL SetDefaultItem(UINT item, BOOL byPosition = FALSE) { return ::SetMenuDefaultItem(m_hMenu, item, byPosition); }
    UINT GetDefaultItem(UINT flags, BOOL byPosition = FALSE) const
    {
        return ::GetMenuDefaultItem(m_hMenu, byPosition, flags);
    }
    BOOL SetMenuItemBitmaps(UINT position, UINT flags, const CBitmap* unchecked, const CBitmap* checked);
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect = nullptr)
    {
        return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
    }

    // Owner-drawn items; the base versions do nothing.
    virtual void MeasureItem(LPMEASUREITEMSTRUCT) { }
    virtual void DrawItem(LPDRAWITEMSTRUCT) { }
    // Hands an owner's WM_MEASUREITEM / WM_DRAWITEM for a menu item to the CMenu object that
    // owns the item's menu (searched among the permanent objects); false when none does.
    static bool DispatchMeasureItem(LPMEASUREITEMSTRUCT mis);
    static bool DispatchDrawItem(LPDRAWITEMSTRUCT dis);
};
