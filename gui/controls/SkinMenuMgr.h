// The menu skinning manager: one per process. A WH_CALLWNDPROC hook of the user-interface thread
// watches every menu window ("#32768") that is created or shown, hooks a CVSPopupMenu into it
// and removes and deletes that popup when the window is hidden or destroyed. Installing again
// replaces the hooks.
#pragma once

#include <map>
#include <memory>

#include "gui/controls/HookMgr.h"
#include "gui/controls/VSPopupMenu.h"
#include "gui/skin/SkinGlobals.h"

class CVSSkinMenuMgr : public CHookMgr<CVSSkinMenuMgr> {
public:
    CVSSkinMenuMgr();
    ~CVSSkinMenuMgr() override;
    CVSSkinMenuMgr(const CVSSkinMenuMgr&) = delete;
    CVSSkinMenuMgr& operator=(const CVSSkinMenuMgr&) = delete;
    static CVSSkinMenuMgr& Instance();

    // Unhooks, hooks the calling thread's WH_CALLWNDPROC and WH_CBT, empties the class filter,
    // copies the skin's menu colours into the cache again and keeps the flags and band width
    // every popup gets. Answers 1.
    BOOL Install(DWORD flags, int bandWidth);
    // Unhooks and deletes every popup.
    void Uninstall();
    static bool IsMenuWindow(HWND hwnd);

    LRESULT OnCallWndProc(const CWPSTRUCT& record) override;
    LRESULT OnCbt(int, WPARAM, LPARAM) override { return 0; }

    CSkinGlobals* Globals() { return globals_.get(); }
    // The popup hooked into a menu window, or null.
    CVSPopupMenu* PopupOf(HWND menuWindow) const;
    std::size_t PopupCount() const { return popups_.size(); }
    bool Installed() const { return Hooked(kCallWndProc); }

private:
    // Cache colours by system colour index from the skin colour table's slots.
    void CopySkinColours();
    void Attach(HWND menuWindow);
    void Detach(HWND menuWindow);

    int bandWidth_ = 0;
    std::map<HWND, CVSPopupMenu*> popups_;
    DWORD flags_ = 0;
    std::unique_ptr<CSkinGlobals> globals_;
    CVSPopupMenu* lastPopup_ = nullptr;
    HWND contextOwner_ = nullptr;
    HMENU menuToAttach_ = nullptr;
    bool busy_ = false;
};

CVSSkinMenuMgr& GetSkinMenuMgr();
