#include "gui/pages/base/ShutdownReturnTimerDlg.h"

#include "gui/skin/SkinScheme.h"

CShutdownReturnTimerDlg::CShutdownReturnTimerDlg(CWnd* parent) : CVSCommonPopupDlgResizingTest(kTemplate, parent) { }

std::string CShutdownReturnTimerDlg::FormatCountdown(const std::string& pattern, int seconds)
{
    std::string out;
    bool done = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size()) {
            const char n = pattern[i + 1];
            if (n == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (!done && (n == 'd' || n == 'u' || n == 'i')) {
                out += std::to_string(seconds);
                done = true;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

BOOL CShutdownReturnTimerDlg::OnInitDialog()
{
    CVSCommonPopupDlgResizingTest::OnInitDialog();
    AddCaptionButton(kClose);
    CenterWindow(CWnd::FromHandle(GetDesktopWindow()));
    ShowCountdown();
    SetTimer(kTimer, 1000);
    return TRUE;
}

void CShutdownReturnTimerDlg::ShowCountdown()
{
    std::string pattern;
    if (CSkinScheme::Instance().LoadCStringA(kTextString, pattern) < 0 || pattern.empty())
        pattern = "%d";
    text_ = FormatCountdown(pattern, seconds_);
    if (HWND label = ::GetDlgItem(m_hWnd, static_cast<int>(kLabel)))
        ::SetWindowText(label, text_.c_str());
}

void CShutdownReturnTimerDlg::Close(int code)
{
    KillTimer(kTimer);
    if (closed_)
        return;
    closed_ = code;
    EndDialog(code);
}

LRESULT CShutdownReturnTimerDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && wParam == kTimer) {
        KillTimer(kTimer);
        if (seconds_ > 0) {
            --seconds_;
            ShowCountdown();
            SetTimer(kTimer, 1000);
        } else {
            Close(kRanOut);
        }
        return 0;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == kCancel || LOWORD(wParam) == kCancelToo)) {
        Close(kCancelled);
        return 0;
    }
    return CVSCommonPopupDlgResizingTest::WindowProc(message, wParam, lParam);
}
