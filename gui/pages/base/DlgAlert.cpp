#include "gui/pages/base/DlgAlert.h"

#include "gui/shell/Utilities.h"
#include "platform/shell/appbar.h"
#include "platform/ui/controls/tooltips.h"

std::atomic<HWND>& AlertSavedForeground()
{
    static std::atomic<HWND> saved {nullptr};
    return saved;
}

std::atomic<HWND>& CurrentAlertWindow()
{
    static std::atomic<HWND> current {nullptr};
    return current;
}

namespace {

constexpr int kGap = 5;
constexpr int kTipWidth = 300;
constexpr int kMaxEnumerated = 10;

bool CountsAsFullScreen(HWND hwnd)
{
    if (!hwnd || !::IsWindow(hwnd))
        return false;
    if (!(::GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST))
        return false;
    WINDOWPLACEMENT placement {};
    placement.length = sizeof placement;
    if (!::GetWindowPlacement(hwnd, &placement) || placement.showCmd != static_cast<UINT>(SW_SHOWNORMAL))
        return false;
    const RECT& r = placement.rcNormalPosition;
    return r.left == 0 && r.top == 0 && r.right == ::GetSystemMetrics(SM_CXSCREEN)
        && r.bottom == ::GetSystemMetrics(SM_CYSCREEN);
}

struct Enumeration {
    int seen = 0;
    bool found = false;
};

BOOL CheckTopLevel(HWND hwnd, LPARAM param)
{
    auto* e = reinterpret_cast<Enumeration*>(param);
    if (CountsAsFullScreen(hwnd)) {
        e->found = true;
        return FALSE;
    }
    return ++e->seen < kMaxEnumerated;
}

// Clears the slot when it still names `hwnd`; a later alert keeps its own.
void LeaveSlot(HWND hwnd)
{
    HWND expected = hwnd;
    if (hwnd)
        CurrentAlertWindow().compare_exchange_strong(expected, nullptr);
}

}  // namespace

bool IsFullScreenAppActive()
{
    if (CountsAsFullScreen(::GetForegroundWindow()) || CountsAsFullScreen(::GetFocus()))
        return true;
    Enumeration e;
    ::EnumWindows(CheckTopLevel, reinterpret_cast<LPARAM>(&e));
    return e.found;
}

void RedrawCurrentAlert()
{
    if (HWND alert = CurrentAlertWindow().load(); alert && ::IsWindow(alert))
        ::RedrawWindow(alert, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// ---- CDlgAlert -------------------------------------------------------------------------------

CDlgAlert::CDlgAlert(UINT templateId, CWnd* parent) : CVSSkinDialogT<CVSDialog>(templateId, parent) { }

CDlgAlert::~CDlgAlert() { LeaveSlot(m_hWnd); }

INT_PTR CDlgAlert::DoModal()
{
    AlertSavedForeground().store(::GetForegroundWindow());
    const INT_PTR result = CVSSkinDialogT<CVSDialog>::DoModal();
    CurrentAlertWindow().store(nullptr);
    return result;
}

BOOL CDlgAlert::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    CurrentAlertWindow().store(m_hWnd);
    PlaceNearNotificationArea();
    textIds_ = {ALERT_TEXT_ID_FIRST, ALERT_TEXT_ID_SECOND};
    for (UINT id : textIds_)
        if (HWND control = ::GetDlgItem(m_hWnd, static_cast<int>(id)))
            ::SetWindowLongPtr(control, GWL_STYLE, ::GetWindowLongPtr(control, GWL_STYLE) | ALERT_PATH_ELLIPSIS);
    // The alert is shown after this returns; that show must not take the foreground from the
    // full-screen program or from the window just given it back.
    if (IsFullScreenAppActive()) {
        showQuietly_ = true;
        return FALSE;
    }
    if (HWND saved = AlertSavedForeground().load(); saved && saved != m_hWnd && ::IsWindow(saved)) {
        ::SetForegroundWindow(saved);
        showQuietly_ = true;
    }
    return TRUE;
}

void CDlgAlert::PlaceNearNotificationArea() { PlaceAlertNearNotificationArea(this); }

void PlaceAlertNearNotificationArea(CWnd* alert)
{
    const HWND m_hWnd = alert->m_hWnd;
    APPBARDATA bar {};
    bar.cbSize = sizeof bar;
    UINT edge = 0xFFFFFFFF;
    RECT t {};
    if (::SHAppBarMessage(ABM_GETTASKBARPOS, &bar)) {
        edge = bar.uEdge;
        t = bar.rc;
    }
    // The tray manager's window where the desktop has one; else the strip the work area leaves.
    if (HWND tray = ::FindWindow("Shell_traywnd", nullptr))
        ::GetWindowRect(tray, &t);
    RECT own {};
    ::GetWindowRect(m_hWnd, &own);
    const int w = own.right - own.left, h = own.bottom - own.top;
    int x = 0, y = 0;
    switch (edge) {
    case ABE_LEFT:
        x = t.right + kGap, y = t.bottom - h - kGap;
        break;
    case ABE_TOP:
        x = t.right - w - kGap, y = t.bottom + kGap;
        break;
    case ABE_RIGHT:
        x = t.left - w - kGap, y = t.bottom - h - kGap;
        break;
    case ABE_BOTTOM:
        x = t.right - w - kGap, y = t.top - h - kGap;
        break;
    default:
        break;
    }
    if (IsFullScreenAppActive()) {
        alert->ModifyStyleEx(WS_EX_TOPMOST, 0, SWP_NOACTIVATE);
        ::SetWindowPos(
            m_hWnd, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING);
    } else {
        alert->SetFocus();
        alert->ModifyStyleEx(0, WS_EX_TOPMOST);
        ::SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE);
    }
}

std::string CDlgAlert::FitHeaderText(CWnd* header) { return FitHeaderText(header, KorvelAV::Shell::LoadProductName()); }

std::string CDlgAlert::FitHeaderText(CWnd* header, const std::string& name)
{
    if (!header || !header->m_hWnd)
        return name;
    HWND hwnd = header->m_hWnd;
    RECT bounds {};
    ::GetWindowRect(hwnd, &bounds);
    HDC dc = ::GetWindowDC(hwnd);
    if (!dc)
        return name;
    HGDIOBJ old = nullptr;
    if (auto font = reinterpret_cast<HFONT>(::SendMessage(hwnd, WM_GETFONT, 0, 0)))
        old = ::SelectObject(dc, font);
    RECT measured {0, 0, 0, 0};
    ::DrawText(dc, name.c_str(), static_cast<int>(name.size()), &measured, DT_CALCRECT | DT_SINGLELINE);
    if (old)
        ::SelectObject(dc, old);
    ::ReleaseDC(hwnd, dc);
    if (measured.right - measured.left > bounds.right - bounds.left) {
        const std::size_t space = name.find(' ');
        return space == std::string::npos ? std::string() : name.substr(0, space);
    }
    return name;
}

LRESULT CDlgAlert::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        LeaveSlot(m_hWnd);
    if (message == WM_WINDOWPOSCHANGING && showQuietly_ && lParam) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        if (pos->flags & SWP_SHOWWINDOW) {
            pos->flags |= SWP_NOACTIVATE;
            showQuietly_ = false;
        }
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

// ---- CDlgAlertEx -----------------------------------------------------------------------------

BOOL CDlgAlertEx::OnInitDialog()
{
    const BOOL result = CDlgAlert::OnInitDialog();
    EnableToolTips(TRUE);
    return result;
}

INT_PTR CDlgAlertEx::OnToolHitTest(CPoint point, TOOLINFO* ti) const
{
    for (UINT id : textIds_) {
        HWND control = id ? ::GetDlgItem(m_hWnd, static_cast<int>(id)) : nullptr;
        if (!control)
            continue;
        RECT r {};
        ::GetWindowRect(control, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        if (!::PtInRect(&r, POINT {point.x, point.y}))
            continue;
        if (ti) {
            ti->hwnd = m_hWnd;
            ti->uId = reinterpret_cast<UINT_PTR>(control);
            ti->uFlags |= TTF_IDISHWND | 0x40000000;
            ti->lpszText = LPSTR_TEXTCALLBACK;
        }
        return 0;
    }
    return -1;
}

BOOL CDlgAlertEx::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
    if (!info || info->hdr.code != TTN_NEEDTEXTA)
        return CDlgAlert::OnNotify(wParam, lParam, result);
    UINT_PTR id = info->hdr.idFrom;
    HWND control = nullptr;
    if (info->uFlags & TTF_IDISHWND) {
        control = reinterpret_cast<HWND>(id);
        id = static_cast<UINT_PTR>(::GetDlgCtrlID(control));
    } else {
        control = ::GetDlgItem(m_hWnd, static_cast<int>(id));
    }
    ::SendMessage(info->hdr.hwndFrom, TTM_SETMAXTIPWIDTH, 0, kTipWidth);
    tipText_.clear();
    if (id && control) {
        const int length = ::GetWindowTextLength(control);
        tipText_.resize(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
        ::GetWindowText(control, tipText_.data(), static_cast<int>(tipText_.size()));
        tipText_.resize(std::char_traits<char>::length(tipText_.c_str()));
    }
    info->lpszText = tipText_.data();
    info->hinst = nullptr;
    if (result)
        *result = 0;
    return TRUE;
}

// ---- CDlgNotify ------------------------------------------------------------------------------

CDlgNotify::CDlgNotify(UINT templateId, CWnd* parent) : CDlgAlertEx(templateId, parent) { }

CDlgNotify::~CDlgNotify() { ReleaseLayering(); }

BOOL CDlgNotify::OnInitDialog()
{
    const BOOL result = CDlgAlertEx::OnInitDialog();
    LayeredWindow(true);
    if (LayeredEntryKnown()) {
        layering_ = ::LoadLibrary("user32.dll");
        ApplyAlpha(255);
    }
    SetTimer(NOTIFY_TIMER, kShowMs, nullptr);
    return result;
}

void CDlgNotify::ApplyAlpha(int alpha)
{
    alpha_ = alpha;
    LayeredWindowSetAlpha(static_cast<BYTE>(alpha));
}

void CDlgNotify::ReleaseLayering()
{
    if (layering_)
        ::FreeLibrary(layering_);
    layering_ = nullptr;
}

void CDlgNotify::OnOK()
{
    KillTimer(NOTIFY_TIMER);
    if (!closed_)
        closed_ = IDOK;
    CDlgAlertEx::OnOK();
}

void CDlgNotify::OnFadeTimer()
{
    if (hover_) {
        POINT cursor {};
        ::GetCursorPos(&cursor);
        RECT r {};
        ::GetWindowRect(m_hWnd, &r);
        if (!::PtInRect(&r, cursor)) {
            hover_ = false;
            SetTimer(NOTIFY_TIMER, kShowMs, nullptr);
        }
        return;
    }
    if (!LayeredEntryKnown()) {
        OnOK();
        return;
    }
    if (!fading_) {
        fading_ = true;
        SetTimer(NOTIFY_TIMER, kFadeStepMs, nullptr);
        return;
    }
    const int next = alpha_ - kFadeStep;
    if (next > 0) {
        ApplyAlpha(next);
        return;
    }
    alpha_ = 0;
    fading_ = false;
    OnOK();
}

void CDlgNotify::OnHoverBegin()
{
    if (hover_)
        return;
    if (LayeredEntryKnown() && fading_) {
        ApplyAlpha(255);
        fading_ = false;
    }
    SetTimer(NOTIFY_TIMER, kHoverPollMs, nullptr);
    hover_ = true;
}

void CDlgNotify::OnHoverEnd()
{
    hover_ = false;
    SetTimer(NOTIFY_TIMER, kShowMs, nullptr);
}

LRESULT CDlgNotify::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == NOTIFY_TIMER) {
            OnFadeTimer();
            return 0;
        }
        break;
    case WM_MOUSEMOVE: {
        const LRESULT r = CDlgAlertEx::WindowProc(message, wParam, lParam);
        OnHoverBegin();
        return r;
    }
    case WM_MOUSELEAVE:
        OnHoverEnd();
        return 0;
    case WM_LBUTTONUP:
        OnClick();
        return 0;
    case WM_DESTROY: {
        const LRESULT r = CDlgAlertEx::WindowProc(message, wParam, lParam);
        KillTimer(NOTIFY_TIMER);
        ReleaseLayering();
        return r;
    }
    default:
        break;
    }
    return CDlgAlertEx::WindowProc(message, wParam, lParam);
}
