#include "gui/pages/alerts/UpdateAlerts.h"

#include "gui/pages/base/SkinLookups.h"
#include "gui/shell/Utilities.h"

CDlgAlertAVBasesOutdated::CDlgAlertAVBasesOutdated(CWnd* parent) : CDlgNotify(kTemplate, parent) { }

std::atomic<CDlgAlertAVBasesOutdated*>& CDlgAlertAVBasesOutdated::Open()
{
    static std::atomic<CDlgAlertAVBasesOutdated*> open {nullptr};
    return open;
}

std::atomic<HWND>& CDlgAlertAVBasesOutdated::OpenWindow()
{
    static std::atomic<HWND> open {nullptr};
    return open;
}

INT_PTR CDlgAlertAVBasesOutdated::DoModal()
{
    CDlgAlertAVBasesOutdated* expected = nullptr;
    if (!Open().compare_exchange_strong(expected, this))
        return -1;  // another one is open
    const INT_PTR result = CDlgNotify::DoModal();
    OpenWindow().store(nullptr);
    Open().store(nullptr);
    return result;
}

BOOL CDlgAlertAVBasesOutdated::OnInitDialog()
{
    const BOOL result = CDlgNotify::OnInitDialog();
    CVSLabel* header = nullptr;
    if (GetSkinLabel(this, ALERT_HEADER_ID, &header))
        header->SetText(FitHeaderText(header), true);
    if (Open().load() == this)
        OpenWindow().store(m_hWnd);
    return result;
}

LRESULT CDlgAlertAVBasesOutdated::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ALERT_CLOSE_UNANSWERED) {
        EndDialog(IDCANCEL);
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (CVSLinkButton* link = nullptr; GetSkinLinkButton(this, LOWORD(wParam), &link)) {
            if (LOWORD(wParam) == kUpdatesLink)
                if (HWND main = KorvelAV::Shell::GetMainWindow()) {
                    ::ShowWindow(main, SW_SHOW);
                    ::PostMessage(main, WM_MAIN_SHOW_PAGE, kUpdatesPage, 0);
                }
            CDlgNotify::OnOK();
            return 0;
        }
    }
    return CDlgNotify::WindowProc(message, wParam, lParam);
}

CBasesOutdatedRaiser::CBasesOutdatedRaiser(std::function<void()> show) : show_(std::move(show))
{
    if (!show_)
        show_ = [] {
            CDlgAlertAVBasesOutdated alert;
            alert.DoModal();
        };
}

CBasesOutdatedRaiser::~CBasesOutdatedRaiser()
{
    // The program ends: an alert the thread shows is closed, never waited for.
    if (HWND open = CDlgAlertAVBasesOutdated::OpenWindow().load(); open && running_)
        ::PostMessage(open, WM_ALERT_CLOSE_UNANSWERED, 0, 0);
    if (thread_.joinable())
        thread_.join();
}

bool CBasesOutdatedRaiser::Raise()
{
    bool expected = false;
    if (!running_.compare_exchange_strong(expected, true))
        return false;
    if (thread_.joinable())
        thread_.join();  // the last one has ended: it cleared the flag
    thread_ = std::thread([this] {
        if (!CDlgAlertAVBasesOutdated::Open().load())
            show_();
        running_ = false;
    });
    return true;
}
