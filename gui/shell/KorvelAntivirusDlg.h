// The interface program's main window: the skinned dialog 30001 with its menu buttons. It sets
// the three service proxies to reconnect on their own, takes the scan requests the queue posts
// to it and the paths another start hands over, and ends the program on a close request.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/skin/SkinDialog.h"
#include "platform/shell/drop.h"

class CDlgBanner;

namespace Platform::Instance {
class WindowMark;
}

namespace KorvelAV::Shell {

class CVeridanApp;

class CVeridanDlg : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr int kCloseButton = 200;
    static constexpr int kMinimiseButton = 205;
    // wParam: a heap BannerInfo record, freed here after the banner window has taken it.
    static constexpr UINT kBannerMessage = 0x6BC;

    explicit CVeridanDlg(CVeridanApp& app);
    ~CVeridanDlg() override;

    BOOL OnInitDialog() override;
    // The scan task of the last request taken from the queue, 0 for none.
    std::int64_t LastScanTask() const { return lastScanTask_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // A path block another start of the program handed over: a custom scan of its paths.
    void OnDropFiles(HDROP drop);

    CVeridanApp& app_;
    std::unique_ptr<Platform::Instance::WindowMark> mark_;
    std::unique_ptr<CDlgBanner> banner_;
    std::int64_t lastScanTask_ = 0;
};

}  // namespace KorvelAV::Shell
