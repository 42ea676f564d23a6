#include "gui/controls/SubclassWnd.h"

#include <map>
#include <mutex>
#include <set>

// The window map (window to the head of its chain and the procedure it had before) and the
// live members. A window whose procedure was replaced again by someone else after ours keeps
// its entry with no members, so the shared procedure can still pass messages on.
struct SubclassChains {
    struct Chain {
        CSubclassWnd* head = nullptr;
        WNDPROC original = nullptr;
    };
    std::recursive_mutex mutex;
    std::map<HWND, Chain> windows;
    std::set<const CSubclassWnd*> live;

    static SubclassChains& Get()
    {
        static auto* chains = new SubclassChains;
        return *chains;
    }
};

namespace {

// The message the shared procedure is handling on this thread, for Default().
struct CurrentMessage {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
thread_local CurrentMessage t_current;

}  // namespace

CSubclassWnd::~CSubclassWnd() { HookWindow(nullptr); }

BOOL CSubclassWnd::HookWindow(HWND hwnd, CSubclassWnd* handler)
{
    SubclassChains& c = SubclassChains::Get();
    std::lock_guard<std::recursive_mutex> lock(c.mutex);
    if (!hwnd) {
        if (!m_hWnd)
            return FALSE;
        auto it = c.windows.find(m_hWnd);
        if (it != c.windows.end()) {
            SubclassChains::Chain& chain = it->second;
            if (chain.head == this) {
                chain.head = next_;
            } else {
                for (CSubclassWnd* m = chain.head; m; m = m->next_)
                    if (m->next_ == this) {
                        m->next_ = next_;
                        break;
                    }
            }
            if (!chain.head) {
                const auto ours = reinterpret_cast<LONG_PTR>(&CSubclassWnd::SharedProc);
                if (!::IsWindow(m_hWnd)) {
                    c.windows.erase(it);
                } else if (::GetWindowLongPtr(m_hWnd, GWLP_WNDPROC) == ours) {
                    ::SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(chain.original));
                    c.windows.erase(it);
                }
            }
        }
        c.live.erase(this);
        m_hWnd = nullptr;
        oldProc_ = nullptr;
        next_ = nullptr;
        handler_ = nullptr;
        return TRUE;
    }
    if (m_hWnd || !::IsWindow(hwnd))
        return FALSE;
    SubclassChains::Chain& chain = c.windows[hwnd];
    if (!chain.original) {
        chain.original = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CSubclassWnd::SharedProc)));
    }
    oldProc_ = chain.original;
    next_ = chain.head;
    chain.head = this;
    m_hWnd = hwnd;
    handler_ = handler;
    c.live.insert(this);
    return TRUE;
}

void CSubclassWnd::Invalidate(BOOL erase) const
{
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, erase);
}

BOOL CSubclassWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    return m_hWnd ? ::PostMessage(m_hWnd, msg, wParam, lParam) : FALSE;
}

LRESULT CSubclassWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    return m_hWnd ? ::SendMessage(m_hWnd, msg, wParam, lParam) : 0;
}

LRESULT CSubclassWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CSubclassWnd* next;
    WNDPROC old;
    {
        SubclassChains& c = SubclassChains::Get();
        std::lock_guard<std::recursive_mutex> lock(c.mutex);
        if (!m_hWnd)
            return 0;
        next = next_;
        old = oldProc_;
        if (next && next->handler_)
            next = next->handler_;
    }
    if (!next)
        return old ? ::CallWindowProc(old, hwnd, msg, wParam, lParam) : ::DefWindowProc(hwnd, msg, wParam, lParam);
    return next->WindowProc(hwnd, msg, wParam, lParam);
}

LRESULT CSubclassWnd::Default()
{
    const CurrentMessage m = t_current;
    return WindowProc(m.hwnd, m.msg, m.wParam, m.lParam);
}

LRESULT CSubclassWnd::SharedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const CurrentMessage saved = t_current;
    t_current = CurrentMessage {hwnd, msg, wParam, lParam};
    SubclassChains& c = SubclassChains::Get();
    CSubclassWnd* head = nullptr;
    WNDPROC original = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(c.mutex);
        auto it = c.windows.find(hwnd);
        if (it != c.windows.end()) {
            head = it->second.head;
            original = it->second.original;
            if (head && head->handler_)
                head = head->handler_;
        }
    }
    LRESULT result;
    if (head)
        result = head->WindowProc(hwnd, msg, wParam, lParam);
    else
        result = original ? ::CallWindowProc(original, hwnd, msg, wParam, lParam)
                          : ::DefWindowProc(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        std::lock_guard<std::recursive_mutex> lock(c.mutex);
        auto it = c.windows.find(hwnd);
        while (it != c.windows.end() && it->second.head) {
            it->second.head->HookWindow(nullptr);
            it = c.windows.find(hwnd);
        }
        c.windows.erase(hwnd);
    }
    t_current = saved;
    return result;
}
