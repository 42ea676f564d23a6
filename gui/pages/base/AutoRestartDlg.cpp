#include "gui/pages/base/AutoRestartDlg.h"

#include <chrono>
#include <string>
#include <thread>

#include "gui/skin/SkinScheme.h"
#include "platform/events/named_event.h"

CAutoRestartDlg::CAutoRestartDlg(CWnd* parent) : CVSSkinDialogT<CVSDialog>(kTemplate, parent) { }

BOOL CAutoRestartDlg::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    if (HWND combo = ::GetDlgItem(m_hWnd, static_cast<int>(kDelays))) {
        ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
        for (int i = 0; i < kChoices; ++i) {
            std::string text;
            CSkinScheme::Instance().LoadCStringA(kFirstDelayString + static_cast<UINT>(i), text);
            ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        ::SendMessage(combo, CB_SETCURSEL, 0, 0);
    }
    CenterWindow(CWnd::FromHandle(GetDesktopWindow()));
    return TRUE;
}

void CAutoRestartDlg::OnOK()
{
    const LRESULT index = ::SendDlgItemMessage(m_hWnd, static_cast<int>(kDelays), CB_GETCURSEL, 0, 0);
    delay_ = index >= 0 && index < kChoices ? kDelaySeconds[index] : kDelaySeconds[0];
    restartWanted_ = ::SendDlgItemMessage(m_hWnd, static_cast<int>(kRestart), BM_GETCHECK, 0, 0) == BST_CHECKED;
    Close(IDOK);
}

void CAutoRestartDlg::Close(int code)
{
    if (closed_)
        return;
    closed_ = code;
    EndDialog(code);
}

LRESULT CAutoRestartDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && LOWORD(wParam) == kCancel) {
        Close(IDCANCEL);
        return 0;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

bool SignalRestartExit()
{
    auto event = Platform::Events::NamedEvent::Open("Restart.ExitEvent", Platform::Events::Scope::User);
    if (!event)
        return false;
    event->Set();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
}
