// Hooking objects into a window's window procedure. Several CSubclassWnd objects may hook one
// window: the last one hooked is the head of the window's chain and sees each message first,
// and each passes it on to the next, the last to the procedure the window had before. They can
// unhook in any order; the window's WM_NCDESTROY unhooks them all.
#pragma once

#include "platform/ui/mfc/afxwin.h"

class CSubclassWnd {
public:
    CSubclassWnd() = default;
    virtual ~CSubclassWnd();
    CSubclassWnd(const CSubclassWnd&) = delete;
    CSubclassWnd& operator=(const CSubclassWnd&) = delete;

    // Hooks into `hwnd` (only when not hooked yet and the window exists); null unhooks. With a
    // handler, the member above this one in the chain passes messages to the handler instead
    // of to this object's WindowProc. 1 on success.
    virtual BOOL HookWindow(HWND hwnd, CSubclassWnd* handler = nullptr);
    virtual BOOL IsValid() const { return IsWindowValid(); }
    virtual BOOL IsHooked() const { return m_hWnd != nullptr; }
    virtual BOOL IsWindowValid() const { return m_hWnd && ::IsWindow(m_hWnd); }
    virtual void Invalidate(BOOL erase = TRUE) const;
    virtual BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
    virtual LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // The default passes the message on: to the next member (its handler, when it has one), or
    // to the window's previous procedure after the last member; 0 when not hooked.
    virtual LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Passes on the message the window is handling now.
    LRESULT Default();

    HWND m_hWnd = nullptr;

private:
    friend struct SubclassChains;
    static LRESULT SharedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    WNDPROC oldProc_ = nullptr;
    CSubclassWnd* next_ = nullptr;
    CSubclassWnd* handler_ = nullptr;
};
