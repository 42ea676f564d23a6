// The main window's page from which the user starts a quick, a full or a custom scan of chosen
// files and folders. It only queues the request; the scan task monitor and the progress page take
// over from there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/shell/MainPages.h"
#include "gui/shell/ScanRequestQueue.h"
#include "gui/skin/SkinDialog.h"

namespace KorvelAV::Gui {

// The custom scan's browser: the title, the owner, the chosen paths; true when confirmed. The
// program's own is BrowseScanPaths.
using ScanPathsBrowser = std::function<bool(CWnd* owner, const std::string& title, std::vector<std::string>* paths)>;
// The skinned browse dialog rooted at the computer, files shown too (SkinBrowseForFolders).
bool BrowseScanPaths(CWnd* owner, const std::string& title, std::vector<std::string>* paths);

class CPageMainSystemScan : public CVSSkinDialogT<CVSDialog>, public Shell::IMainPage {
public:
    static constexpr UINT kTemplate = 1679;
    static constexpr UINT kQuick = 1690, kFull = 1691, kCustom = 1693;
    static constexpr UINT kBrowseTitle = 3186, kLinkMessage = 1164, kButtonCursor = 17;

    explicit CPageMainSystemScan(Shell::CScanRequestQueue& queue, ScanPathsBrowser browser = {});

    // IMainPage.
    bool CreatePage(CWnd* parent) override;
    void ShowPage() override { ShowWindow(SW_SHOW); }
    void HidePage() override { ShowWindow(SW_HIDE); }
    void SelectTab(int) override { }
    void Refresh() override { }
    void Activate() override { }
    HWND PageWindow() const override { return GetSafeHwnd(); }

    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }

    void QuickScan();
    void FullScan();
    void CustomScan();
    // Sends the main window its message that shows the scan progress page.
    void ShowScanProgress();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    Shell::CScanRequestQueue& queue_;
    ScanPathsBrowser browser_;
};

}  // namespace KorvelAV::Gui
