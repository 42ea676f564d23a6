#include "gui/shell/KorvelAntivirusDlg.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "gui/shell/KorvelAntivirus.h"
#include "gui/shell/SingleInstance.h"
#include "gui/shell/Utilities.h"
#include "platform/ui/logout.h"
#include "platform/ui/ui.h"

namespace KorvelAV::Shell {

namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("common")); }

}  // namespace

CVeridanDlg::CVeridanDlg(CVeridanApp& app) : CVSSkinDialogT<CVSDialog>(kMainDialogTemplate, nullptr), app_(app) { }

BOOL CVeridanDlg::OnInitDialog()
{
    const BOOL result = CVSSkinDialogT<CVSDialog>::OnInitDialog();
    SetMainWindow(GetSafeHwnd());
    app_.GetRpcProxy().SetAutoConnect(true);
    app_.GetAuxRpcProxy().SetAutoConnect(true);
    app_.GetFirewallRpcProxy().SetAutoConnect(true);
    ShowWindow(SW_SHOW);
    return result;
}

BOOL CVeridanDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case kCloseButton:
        // The program stays in the notification area; a double click on its icon brings it back.
        ShowWindow(SW_HIDE);
        return TRUE;
    case kMinimiseButton:
        ShowWindow(SW_MINIMIZE);
        return TRUE;
    default:
        return CVSSkinDialogT<CVSDialog>::OnCommand(wParam, lParam);
    }
}

LRESULT CVeridanDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kScanRequestMessage: {
        CScanRequest request;
        while (app_.GetScanRequestQueue().Pop(request)) {
            lastScanTask_ = app_.GetScanRequestQueue().Execute(request);
            LOG4CPLUS_INFO(Log(), "Scan request of kind " << request.kind << " started task " << lastScanTask_);
        }
        return 0;
    }
    case kCloseRequestMessage:
        LOG4CPLUS_INFO(Log(), "Close request");
        PostQuitMessage(0);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wParam)
            LOG4CPLUS_INFO(Log(), "The session ends");
        return 0;
    case WM_CLOSE:
        ShowWindow(SW_HIDE);
        return 0;
    default:
        return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
    }
}

}  // namespace KorvelAV::Shell
