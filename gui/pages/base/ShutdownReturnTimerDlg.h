// The countdown shown when a scan that was to shut the computer down has ended: 30 seconds,
// then it closes with 1 (shut down); either cancel button closes with 2 at once.
#pragma once

#include <string>

#include "gui/pages/base/VSCommonPopupDlgResizingTest.h"

class CShutdownReturnTimerDlg : public CVSCommonPopupDlgResizingTest {
public:
    static constexpr UINT kTemplate = 7187;
    static constexpr UINT kLabel = 7190;
    static constexpr UINT kCancel = 7189;
    static constexpr UINT kCancelToo = 1917;
    static constexpr UINT kTimer = 7117;
    static constexpr UINT kTextString = 7191;
    static constexpr int kSeconds = 30;
    enum Result { kRanOut = 1, kCancelled = 2 };

    explicit CShutdownReturnTimerDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnCancel() override { Close(kCancelled); }

    int SecondsLeft() const { return seconds_; }
    const std::string& CountdownText() const { return text_; }
    // The code the dialog closed with; 0 while open.
    int Closed() const { return closed_; }
    // The text of string 7191 with its first %d (or %u, %i) replaced by `seconds`; any other
    // conversion is left as it stands, so a skin text cannot make the formatting read past it.
    static std::string FormatCountdown(const std::string& pattern, int seconds);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ShowCountdown();
    void Close(int code);

    int seconds_ = kSeconds;
    int closed_ = 0;
    std::string text_;
};
