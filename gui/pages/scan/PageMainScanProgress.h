// The main window's page of the running scan or action task: the kind of scan, the object being
// scanned, the percentage and elapsed time, and the threats found so far with the action chosen
// for each. From it the user pauses, resumes or stops the task, applies the chosen actions
// (directly or through the custom actions dialog) and has the computer shut down when the scan
// completes. Everything it shows arrives through the scan task monitor's signals; every command
// goes through the scan request queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/pages/scan/ScanTaskMonitor.h"
#include "gui/shell/MainPages.h"
#include "gui/skin/SkinDialog.h"

class CThreatsListCtrl;

namespace Controls {
class CPictureEx;
}

namespace KorvelAV::Gui {

// The main window's message that shows the scan progress page.
inline constexpr UINT kShowScanProgressMessage = 2024;

// The threat-count template with its ending markers replaced by the endings of `n` in their
// language (UTF-8): "ru" and "ua" by the East-Slavic rule, "en" singular only at 1, "br" none.
std::string ReplaceCountEndings(std::string text, std::int64_t n);

// What the page runs modally or asks elsewhere; an empty member is the program's own.
struct ScanProgressHooks {
    // The skinned message box.
    std::function<int(HWND owner, const std::string& text, const std::string& caption, UINT type)> ask;
    // The shutdown countdown: 1 when it ran out, 2 cancelled.
    std::function<int(CWnd* parent)> countdown;
    // Asks the auxiliary service to shut the system down.
    std::function<void()> shutdown;
    // The scan summary of a finished scan (mode 0).
    std::function<void(CWnd* parent, std::shared_ptr<CThreatsCache> cache, const TaskInfo& info, int scanKind)> summary;
    // The custom actions dialog: 1 accepted.
    std::function<int(CWnd* parent, std::shared_ptr<CThreatsCache> cache)> customActions;
    // Whether the application is about to exit.
    std::function<bool()> exiting;
};

class CPageMainScanProgress : public CVSSkinDialogT<CVSDialog>, public Shell::IMainPage {
public:
    static constexpr UINT kTemplate = 130;
    static constexpr UINT kPause = 1792, kResume = 1884, kStop = 1793, kApply = 7015, kCustomLink = 1808,
                          kCustomButton = 7151, kCount = 3000, kDescription = 1829, kObject = 1807, kRunning = 1800,
                          kElapsed = 1709, kProgress = 1809, kList = 909, kShutdownBox = 7182;
    static constexpr UINT kStopQuestion = 2839, kCountString = 3000, kPausedString = 7137, kCompletedString = 7138,
                          kStoppedString = 7139, kGif = 7053, kRowBitmap = 1763;
    static constexpr UINT kLinkMessage = 1164;

    CPageMainScanProgress(CScanTaskMonitor& monitor, Shell::CScanRequestQueue& queue, CRpcProxy& core,
        CAuxServiceRpcProxy* aux, ScanProgressHooks hooks = {});
    ~CPageMainScanProgress() override;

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

    // The monitor's signals.
    void OnScanStarted(const Shell::CScanRequest& task, std::shared_ptr<CThreatsCache> cache);
    void OnScanFinished(const Shell::CScanRequest& task, std::int32_t result);
    void OnScanPaused();
    void OnScanResumed();
    void OnTaskInfo(const TaskInfo& info);
    void OnThreatsChanged();

    // The commands.
    void OnStop();
    void OnPause();
    void OnResume();
    void OnApplyActions();
    void OnCustomActions();

    CThreatsListCtrl* List() const { return list_; }
    Controls::CPictureEx* Animation() const { return gif_.get(); }
    bool Completed() const { return completed_; }
    const TaskInfo& LastInfo() const { return lastInfo_; }
    int LastScanKind() const { return lastScanKind_; }
    std::string ItemText(UINT id) const;
    bool ItemVisible(UINT id) const;
    bool ItemEnabled(UINT id) const;
    // The RTF last put into the description (empty when it did not convert).
    const std::string& DescriptionRtf() const { return descriptionRtf_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void UpdateButtons(bool finished, bool paused, bool actionsAllowed);
    void SetText(UINT id, const std::string& text);
    void ShowItem(UINT id, bool show);
    void EnableItem(UINT id, bool enable);
    void ShowPageZero();
    int Ask(const std::string& text, UINT type);
    HWND Item(UINT id) const { return m_hWnd ? ::GetDlgItem(m_hWnd, static_cast<int>(id)) : nullptr; }

    CScanTaskMonitor& monitor_;
    Shell::CScanRequestQueue& queue_;
    CRpcProxy& core_;
    CAuxServiceRpcProxy* aux_;
    ScanProgressHooks hooks_;
    std::vector<boost::signals2::scoped_connection> connections_;
    std::shared_ptr<CThreatsCache> cache_;
    int kind_ = 0;
    int lastScanKind_ = 0;
    TaskInfo lastInfo_;
    bool completed_ = false;
    CThreatsListCtrl* list_ = nullptr;
    CImageList rows_;
    std::unique_ptr<Controls::CPictureEx> gif_;
    std::string descriptionRtf_;
};

}  // namespace KorvelAV::Gui
