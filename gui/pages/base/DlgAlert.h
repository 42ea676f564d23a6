// The bases of the alerts beside the taskbar's notification area: CDlgAlert places the popup and
// keeps it topmost unless a full-screen program is active, and gives the focus back to the
// program the user was in; CDlgAlertEx shows the whole text of its two cut text controls in tool
// tips; CDlgNotify shows for ten seconds, fades out and closes by itself, stays opaque while the
// mouse is over it and closes on a click.
#pragma once

#include <array>
#include <atomic>
#include <string>

#include "gui/skin/SkinDialog.h"

constexpr UINT ALERT_TEXT_ID_FIRST = 1890;
constexpr UINT ALERT_TEXT_ID_SECOND = 7041;
constexpr UINT ALERT_HEADER_ID = 2863;
constexpr UINT NOTIFY_TIMER = 251;
// The style bit that draws a cut text with an ellipsis in the middle of a path.
constexpr DWORD ALERT_PATH_ELLIPSIS = 0x8000;

// The window that was in the foreground when the last alert's DoModal began.
std::atomic<HWND>& AlertSavedForeground();
// The alert whose OnInitDialog ran last, until its DoModal returns or its window goes.
std::atomic<HWND>& CurrentAlertWindow();

// True while a full-screen program is active: the foreground window, the focus window or one of
// the first ten top-level windows is topmost, shown normally and exactly the size of the screen.
bool IsFullScreenAppActive();
// Repaints the alert in the current-alert slot, if any.
void RedrawCurrentAlert();
// Places a popup 5 pixels from the taskbar's notification corner; topmost and focused unless a
// full-screen program is active (then below it, not activated).
void PlaceAlertNearNotificationArea(CWnd* alert);

class CDlgAlert : public CVSSkinDialogT<CVSDialog> {
public:
    CDlgAlert(UINT templateId, CWnd* parent = nullptr);
    ~CDlgAlert() override;

    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;

    // Places the alert 5 pixels from the taskbar's notification corner; topmost and focused
    // unless a full-screen program is active.
    void PlaceNearNotificationArea();
    // The product name for the header label; when the whole name is wider than the label, the
    // part before its first space (nothing for a name without one).
    std::string FitHeaderText(CWnd* header);
    static std::string FitHeaderText(CWnd* header, const std::string& name);

    const std::array<UINT, 2>& TextIds() const { return textIds_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    std::array<UINT, 2> textIds_ {0, 0};
    std::string tipText_;

private:
    bool showQuietly_ = false;
};

class CDlgAlertEx : public CDlgAlert {
public:
    using CDlgAlert::CDlgAlert;

    BOOL OnInitDialog() override;
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* ti) const override;
    const std::string& TipText() const { return tipText_; }

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CDlgNotify : public CDlgAlertEx {
public:
    static constexpr UINT kShowMs = 10000;
    static constexpr UINT kFadeStepMs = 200;
    static constexpr UINT kHoverPollMs = 1000;
    static constexpr int kFadeStep = 25;

    CDlgNotify(UINT templateId, CWnd* parent = nullptr);
    ~CDlgNotify() override;

    BOOL OnInitDialog() override;

    bool Hover() const { return hover_; }
    bool Fading() const { return fading_; }
    int Alpha() const { return alpha_; }
    // The modal result once closed (a modeless popup keeps it too); 0 while open.
    INT_PTR Closed() const { return closed_; }

protected:
    void OnOK() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Alerts that stay until a link ends them replace these with handlers that do nothing.
    virtual void OnFadeTimer();
    virtual void OnHoverBegin();
    virtual void OnHoverEnd();
    virtual void OnClick() { OnOK(); }

private:
    void ApplyAlpha(int alpha);
    void ReleaseLayering();

    bool hover_ = false;
    bool fading_ = false;
    int alpha_ = 255;
    HMODULE layering_ = nullptr;
    INT_PTR closed_ = 0;
};
