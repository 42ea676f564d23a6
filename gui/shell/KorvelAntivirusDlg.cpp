#include "gui/shell/KorvelAntivirusDlg.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "gui/shell/DlgBanner.h"
#include "gui/shell/KorvelAntivirus.h"
#include "gui/shell/SingleInstance.h"
#include "gui/shell/Utilities.h"
#include "platform/instance/instance.h"
#include "platform/shell/drop.h"
#include "platform/ui/logout.h"
#include "platform/ui/ui.h"

namespace KorvelAV::Shell {

namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("common")); }

}  // namespace

CVeridanDlg::CVeridanDlg(CVeridanApp& app) : CVSSkinDialogT<CVSDialog>(kMainDialogTemplate, nullptr), app_(app) { }

CVeridanDlg::~CVeridanDlg() = default;

void CVeridanDlg::OnDropFiles(HDROP drop)
{
    std::vector<std::string> paths;
    const UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::string path(DragQueryFile(drop, i, nullptr, 0) + 1, '\0');
        DragQueryFile(drop, i, path.data(), static_cast<UINT>(path.size()));
        path.pop_back();
        if (!path.empty())
            paths.push_back(path);
    }
    DragFinish(drop);
    if (paths.empty())
        return;
    LOG4CPLUS_INFO(Log(), "Handed-over scan of " << paths.front());
    app_.GetScanRequestQueue().Push(kCustomScan, &paths);
}

BOOL CVeridanDlg::OnInitDialog()
{
    const BOOL result = CVSSkinDialogT<CVSDialog>::OnInitDialog();
    SetMainWindow(GetSafeHwnd());
    // Another start of the program finds this window by its mark.
    mark_ = Platform::Instance::WindowMark::Create(GetSafeHwnd(), kMainWindowMark);
    app_.GetRpcProxy().SetAutoConnect(true);
    app_.GetAuxRpcProxy().SetAutoConnect(true);
    app_.GetFirewallRpcProxy().SetAutoConnect(true);
    // The banner window waits hidden for records.
    banner_ = std::make_unique<CDlgBanner>(app_.GetAuxRpcProxy());
    if (!banner_->Create(CDlgBanner::kTemplate, CWnd::FromHandle(GetDesktopWindow()))) {
        LOG4CPLUS_WARN(Log(), "The banner window could not be created");
        banner_.reset();
    }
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
    case kBannerMessage: {
        std::unique_ptr<BannerInfo> info(reinterpret_cast<BannerInfo*>(wParam));
        if (info && banner_)
            banner_->ShowBanner(*info);
        return 0;
    }
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_RESTORE) {
            LOG4CPLUS_INFO(Log(), "Restored by another start");
            ShowWindow(SW_RESTORE);
            ::SetForegroundWindow(GetSafeHwnd());
            return 0;
        }
        break;
    case WM_DESTROY:
        mark_.reset();
        SetMainWindow(nullptr);
        break;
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
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

}  // namespace KorvelAV::Shell
