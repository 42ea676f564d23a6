#include "gui/controls/SkinMenuMgr.h"

#include <cstring>

#include "gui/skin/SkinStore.h"

CVSSkinMenuMgr::CVSSkinMenuMgr() : globals_(std::make_unique<CSkinGlobals>()) { CopySkinColours(); }

void CVSSkinMenuMgr::CopySkinColours()
{
    if (!MenuRecolouringOn())
        return;
    const struct {
        int index, slot;
    } copies[] = {{4, 4}, {13, 70}, {8, 7}, {14, 71}, {17, 17}, {16, 17}};
    for (const auto& c : copies)
        if (const COLORREF colour = GetSkinSysColor(c.slot); colour != 0 && colour != 0xFFFFFFFF)
            globals_->SetColor(c.index, colour);
}

CVSSkinMenuMgr::~CVSSkinMenuMgr() { Uninstall(); }

CVSSkinMenuMgr& CVSSkinMenuMgr::Instance()
{
    static CVSSkinMenuMgr manager;
    return manager;
}

CVSSkinMenuMgr& GetSkinMenuMgr() { return CVSSkinMenuMgr::Instance(); }

BOOL CVSSkinMenuMgr::Install(DWORD flags, int bandWidth)
{
    UnhookAll();
    InstallCallWndProcHook();
    InstallCbtHook();
    SetClassFilter("");
    // A skin loaded since the last install brings its colours to the popups made from now on.
    CopySkinColours();
    flags_ = flags;
    bandWidth_ = bandWidth;
    EnableMenuSkinning(true);
    return TRUE;
}

void CVSSkinMenuMgr::Uninstall()
{
    UnhookAll();
    for (auto& [window, popup] : popups_) {
        popup->HookWindow(nullptr);
        delete popup;
    }
    popups_.clear();
    lastPopup_ = nullptr;
}

bool CVSSkinMenuMgr::IsMenuWindow(HWND hwnd)
{
    char name[128] = {};
    return hwnd && ::GetClassName(hwnd, name, 127) && std::strcmp(name, "#32768") == 0;
}

CVSPopupMenu* CVSSkinMenuMgr::PopupOf(HWND menuWindow) const
{
    auto it = popups_.find(menuWindow);
    return it == popups_.end() ? nullptr : it->second;
}

LRESULT CVSSkinMenuMgr::OnCallWndProc(const CWPSTRUCT& r)
{
    // A popup's own creation sends messages to menu windows; those are not handled again.
    if (busy_)
        return 0;
    busy_ = true;
    switch (r.message) {
    case WM_CREATE:
        if (IsMenuWindow(r.hwnd))
            Attach(r.hwnd);
        break;
    case WM_DESTROY:
    case WM_NCDESTROY:
        if (IsMenuWindow(r.hwnd)) {
            Detach(r.hwnd);
            ForgetMenuWindow(r.hwnd);
        }
        break;
    case WM_SHOWWINDOW:
        if (IsMenuWindow(r.hwnd)) {
            if (r.wParam)
                Attach(r.hwnd);
            else
                Detach(r.hwnd);
        }
        break;
    case WM_WINDOWPOSCHANGING:
        if (r.lParam && IsMenuWindow(r.hwnd)) {
            const auto* pos = reinterpret_cast<const WINDOWPOS*>(r.lParam);
            if (pos->flags & SWP_SHOWWINDOW)
                Attach(r.hwnd);
            else if (pos->flags & SWP_HIDEWINDOW)
                Detach(r.hwnd);
        }
        break;
    case WM_CONTEXTMENU:
        lastPopup_ = nullptr;
        contextOwner_ = r.hwnd;
        break;
    case MN_SIZEWINDOW:
        if (r.wParam && IsMenuWindow(r.hwnd))
            Attach(r.hwnd);
        break;
    default:
        break;
    }
    busy_ = false;
    return 0;
}

void CVSSkinMenuMgr::Attach(HWND menuWindow)
{
    if (popups_.count(menuWindow))
        return;
    auto popup = std::make_unique<CVSPopupMenu>(globals_.get(), flags_, bandWidth_);
    if (!popup->AttachWindow(menuWindow))
        return;
    lastPopup_ = popup.get();
    popup->SetOwnerWindow(contextOwner_);
    if (menuToAttach_)
        popup->AttachMenu(menuToAttach_, nullptr);
    popups_[menuWindow] = popup.release();
}

void CVSSkinMenuMgr::Detach(HWND menuWindow)
{
    lastPopup_ = nullptr;
    contextOwner_ = nullptr;
    menuToAttach_ = nullptr;
    auto it = popups_.find(menuWindow);
    if (it == popups_.end())
        return;
    CVSPopupMenu* popup = it->second;
    popups_.erase(it);
    popup->HookWindow(nullptr);
    delete popup;
}
