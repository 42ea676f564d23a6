#include "gui/pages/alerts/ServiceWindows.h"

#include "gui/controls/VSMessageBox.h"
#include "gui/controls/VSProgress.h"
#include "gui/pages/base/SkinLookups.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"

CDlgCoreRepair::CDlgCoreRepair(std::function<int()> coreState, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), coreState_(std::move(coreState))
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
