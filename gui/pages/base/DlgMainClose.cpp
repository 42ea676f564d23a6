#include "gui/pages/base/DlgMainClose.h"

#include "gui/controls/XhtmlToRtf.h"
#include "gui/shell/AppSettings.h"
#include "gui/skin/SkinScheme.h"

CDlgMainClose::CDlgMainClose(KorvelAV::Shell::CAppSettings& settings, CWnd* owner)
    : CVSSkinDialogT<CVSDialog>(kTemplate, owner), settings_(settings)
{ }

BOOL CDlgMainClose::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    std::string text;
    CSkinScheme::Instance().LoadCStringA(kTextString, text);
    rtf_ = text.empty() ? std::string() : XhtmlToRtf(text);
    // A rich label takes the RTF as formatted text; any other control shows it as it stands.
    if (HWND label = ::GetDlgItem(m_hWnd, static_cast<int>(kText)); label && !StreamRtfInto(label, rtf_))
        ::SetWindowText(label, rtf_.c_str());
    CenterWindow(CWnd::FromHandle(GetDesktopWindow()));
    return TRUE;
}

void CDlgMainClose::Close()
{
    if (closed_)
        return;
    closed_ = true;
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    EndDialog(0);
    if (owner)
        ::ShowWindow(owner, SW_HIDE);
}

LRESULT CDlgMainClose::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && LOWORD(wParam) == kClose) {
        Close();
        return 0;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == kCloseAndMind) {
        if (::SendDlgItemMessage(m_hWnd, static_cast<int>(kDoNotShow), BM_GETCHECK, 0, 0) == BST_CHECKED)
            settings_.SetShowMainCloseDialog(false);
        Close();
        return 0;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}
