#include "gui/pages/alerts/ServiceWindows.h"

#include "gui/controls/VSMessageBox.h"
#include "gui/controls/VSProgress.h"
#include "gui/pages/base/SkinLookups.h"
#include "gui/shell/TrayIcon.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"

CDlgCoreRepair::CDlgCoreRepair(std::function<int()> coreState, CWnd* parent, std::function<void(HWND)> publish)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), coreState_(std::move(coreState)), publish_(std::move(publish))
{ }

BOOL CDlgCoreRepair::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    SetTimer(kTimer, kTickMs, nullptr);
    CVSProgressCtrl* bar = nullptr;
    if (GetSkinControlAs(this, static_cast<int>(kProgress), &bar)) {
        ProgressCtrlSetRange(bar, 0, 100);
        ProgressCtrlSetPos(bar, 0);
    }
    ShowWindow(SW_SHOW);
    CWnd* parent = GetParent();
    CenterWindow(parent ? parent : CWnd::FromHandle(::GetDesktopWindow()));
    if (publish_)
        publish_(m_hWnd);
    return TRUE;
}

void CDlgCoreRepair::ShowRepairFailed()
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(kFailedString, text);
    const std::string caption = KorvelAV::Shell::LoadProductName();
    VSMessageBox(this, text.c_str(), caption.c_str(), MB_ICONHAND);
}

LRESULT CDlgCoreRepair::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CORE_REPAIR_PROGRESS: {
        const int progress = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (progress >= 0) {
            position_ = progress > 100 ? progress % 100 : progress;
            CVSProgressCtrl* bar = nullptr;
            if (GetSkinControlAs(this, static_cast<int>(kProgress), &bar))
                ProgressCtrlSetPos(bar, position_);
            return 0;
        }
        if (progress == -2)
            ShowRepairFailed();
        EndDialog(1);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kTimer) {
            ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            if (coreState_ && coreState_() == 2)
                EndDialog(1);
            return 0;
        }
        break;
    case WM_DESTROY:
        KillTimer(kTimer);
        if (publish_)
            publish_(nullptr);
        break;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

std::uint32_t CTrayStartState::AddStartState(const std::string& tip)
{
    return tray_ ? tray_->AddState(3, tip) : 0;
}

void CTrayStartState::RemoveStartState(std::uint32_t id)
{
    if (tray_ && id != 0)
        tray_->RemoveState(3, id);
}

CDlgServiceStart::CDlgServiceStart(std::function<int()> coreState, ServiceStartTray& tray, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), coreState_(std::move(coreState)), tray_(tray)
{ }

BOOL CDlgServiceStart::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    SetTimer(kTimer, kTickMs, nullptr);
    RECT window {};
    ::GetWindowRect(m_hWnd, &window);
    const int width = window.right - window.left;
    if (picture_.CreatePictureWindow((width - 16) / 2, kAnimationTop, 0, 0, kAnimation, m_hWnd, nullptr)
        && picture_.LoadFromResource(MAKEINTRESOURCE(kAnimation), "GIF")) {
        // Centred for the picture's own width (the place above is that of a 16-pixel one).
        const SIZE size = picture_.PictureSize();
        ::SetWindowPos(picture_.Window(), nullptr, (width - size.cx) / 2, kAnimationTop, 0, 0,
            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        picture_.Draw();
    }
    std::string pattern;
    CSkinScheme::Instance().LoadCStringA(kTipString, pattern);
    if (const auto at = pattern.find("%s"); at != std::string::npos)
        pattern.replace(at, 2, KorvelAV::Shell::LoadProductName());
    trayState_ = tray_.AddStartState(pattern);
    ShowWindow(SW_SHOW);
    CWnd* parent = GetParent();
    CenterWindow(parent ? parent : CWnd::FromHandle(::GetDesktopWindow()));
    return TRUE;
}

LRESULT CDlgServiceStart::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CORE_REPAIR_PROGRESS:
        EndDialog(1);
        return 0;
    case WM_TIMER:
        if (wParam == kTimer) {
            ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            if (coreState_ && coreState_() != 2)
                EndDialog(1);
            return 0;
        }
        break;
    case WM_DESTROY:
        KillTimer(kTimer);
        tray_.RemoveStartState(trayState_);
        trayState_ = 0;
        picture_.Stop();
        break;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

BOOL CDlgAlertCompatibility::OnInitDialog()
{
    const BOOL result = CDlgNotify::OnInitDialog();
    CVSLabel* label = nullptr;
    if (GetSkinLabel(this, static_cast<int>(kText), &label))
        label->SetText(text_, true);
    return result;
}
