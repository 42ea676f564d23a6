// The threat question (the action the user picks for a threat the core service holds back) and
// the threat notice (what the service already did to a file), both beside the notification area.
#pragma once

#include <atomic>
#include <string>

#include "gui/connections/RpcProxy.h"  // the core connection whose records it shows
#include "gui/pages/base/DlgAlert.h"

// Posted to an open alert by another thread to end it unanswered (the program is closing).
constexpr UINT WM_ALERT_CLOSE_UNANSWERED = WM_APP + 0x471;
// The main window's page request: wParam is the page (3: the threats page on its second tab).
constexpr UINT WM_MAIN_SHOW_PAGE = 1629;

// The path cut to at most `limit` characters (UTF-8 sequences count as one and are never split):
// the first two components and as many further folders as fit, "..." for the rest, then the
// file name. Components are split at "/"; a leading "/" is dropped.
std::string ShortenPath(const std::string& path, int limit);
// The text with "&", "<", ">" and '"' written as entities, for the rich labels' mark-up.
std::string EscapeMarkup(const std::string& text);

// Alerts that another thread may end: the alert puts its window into `open` when it is made, and
// when `closing` is set (before or while it is open) it ends unanswered. The closing thread sets
// `closing` first, then posts WM_ALERT_CLOSE_UNANSWERED to the window in `open`.
class CClosableAlert {
public:
    void SetClosing(const std::atomic<bool>* closing, std::atomic<HWND>* open)
    {
        closing_ = closing;
        open_ = open;
    }

protected:
    // From OnInitDialog.
    void CloseIfClosing(HWND self) const;
    const std::atomic<bool>* closing_ = nullptr;
    std::atomic<HWND>* open_ = nullptr;
};

class CDlgThreatAlert : public CDlgAlertEx, public CClosableAlert {
public:
    using CDlgAlertEx::CDlgAlertEx;
};

class CDlgAlertInfected : public CDlgThreatAlert {
public:
    static constexpr UINT kTemplate = 2521;
    static constexpr UINT kFileName = 7039;
    static constexpr UINT kFolder = 1890;
    static constexpr UINT kThreatName = 7041;
    static constexpr UINT kDisinfect = 2522;
    static constexpr UINT kDelete = 1892;
    static constexpr UINT kQuarantine = 1893;
    static constexpr UINT kNoAction = 1889;
    // What DoModal returns when the program ended the question.
    static constexpr INT_PTR kUnanswered = -2;

    CDlgAlertInfected(const KorvelAV::ThreatEntry& threat, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    const KorvelAV::ThreatEntry& Threat() const { return threat_; }

protected:
    // Escape would answer 2, which is the delete action: only the four links end the question.
    void OnCancel() override { }
    void OnOK() override { }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    KorvelAV::ThreatEntry threat_;
};

class CDlgNotifyVirus : public CDlgAlertEx, public CClosableAlert {
public:
    static constexpr UINT kTemplate = 2941;
    static constexpr UINT kHeadline = 7037;
    static constexpr UINT kExplanation = 2606;
    static constexpr UINT kPath = 1890;
    static constexpr UINT kThreatName = 7041;
    static constexpr UINT kClosingLine = 7040;
    static constexpr UINT kShowThreats = 2544;
    static constexpr int kPathLimit = 25;

    // `kind` 1 (disinfected), 2 (deleted) or 4 (quarantined); the low three bits are kept. The
    // two flags and the parent are the dialog's own; the creator passes them off and none.
    CDlgNotifyVirus(const std::string& path, const std::string& name, int kind, bool flag1 = false,
        bool flag2 = false, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    int Kind() const { return kind_; }
    // The mark-up given to the path label.
    const std::string& PathMarkup() const { return pathMarkup_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    std::string path_;
    std::string name_;
    int kind_;
    std::string pathMarkup_;
};
