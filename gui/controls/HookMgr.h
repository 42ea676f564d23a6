// The thread hooks of a manager class T (one object of T per process): the hook handles by
// kind, a window-class filter, and the callbacks T overrides. The hooks belong to the thread
// that installed them.
#pragma once

#include <array>
#include <string>

#include "platform/ui/mfc/afxwin.h"

template <class T>
class CHookMgr {
public:
    virtual ~CHookMgr() { UnhookAll(); }
    // A window passes the class filter when the filter is empty or names its class.
    virtual LRESULT OnCallWndProc(const CWPSTRUCT&) { return 0; }
    virtual LRESULT OnCbt(int, WPARAM, LPARAM) { return 0; }

protected:
    // The slots of the hook kinds this base installs.
    enum Slot { kCallWndProc = 0, kCbt = 2 };

    BOOL InstallCallWndProcHook() { return Install(kCallWndProc, WH_CALLWNDPROC, &CHookMgr::CallWndProcHook); }
    BOOL InstallCbtHook() { return Install(kCbt, WH_CBT, &CHookMgr::CbtHook); }
    void UnhookAll()
    {
        for (HHOOK& hook : hooks_)
            if (hook) {
                ::UnhookWindowsHookEx(hook);
                hook = nullptr;
            }
    }
    void SetClassFilter(const std::string& windowClass) { filter_ = windowClass; }
    bool PassesFilter(HWND hwnd) const
    {
        if (filter_.empty())
            return true;
        char name[128] = {};
        ::GetClassName(hwnd, name, sizeof name);
        return filter_ == name;
    }
    bool Hooked(int slot) const { return hooks_[static_cast<std::size_t>(slot)] != nullptr; }

private:
    BOOL Install(int slot, int kind, HOOKPROC proc)
    {
        HHOOK& hook = hooks_[static_cast<std::size_t>(slot)];
        if (hook)
            ::UnhookWindowsHookEx(hook);
        hook = ::SetWindowsHookEx(kind, proc, nullptr, ::GetCurrentThreadId());
        return hook != nullptr;
    }
    static LRESULT CallWndProcHook(int code, WPARAM wParam, LPARAM lParam)
    {
        T& self = T::Instance();
        if (code == HC_ACTION && lParam) {
            const auto& record = *reinterpret_cast<const CWPSTRUCT*>(lParam);
            if (self.PassesFilter(record.hwnd))
                self.OnCallWndProc(record);
        }
        return ::CallNextHookEx(self.hooks_[kCallWndProc], code, wParam, lParam);
    }
    static LRESULT CbtHook(int code, WPARAM wParam, LPARAM lParam)
    {
        T& self = T::Instance();
        self.OnCbt(code, wParam, lParam);
        return ::CallNextHookEx(self.hooks_[kCbt], code, wParam, lParam);
    }

    std::array<HHOOK, 10> hooks_ {};
    std::string filter_;
};
