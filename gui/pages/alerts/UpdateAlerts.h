// The alert that the virus bases are out of date: it offers the updates page and stays until a
// link is clicked. At most one is open at a time.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "gui/pages/alerts/ThreatAlerts.h"

class CDlgAlertAVBasesOutdated : public CDlgNotify {
public:
    static constexpr UINT kTemplate = 2800;
    static constexpr UINT kUpdatesLink = 2805;
    static constexpr WPARAM kUpdatesPage = 15;

    explicit CDlgAlertAVBasesOutdated(CWnd* parent = nullptr);

    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;

    // The alert whose DoModal runs, or null.
    static std::atomic<CDlgAlertAVBasesOutdated*>& Open();
    // Its window, for a thread that ends it (WM_ALERT_CLOSE_UNANSWERED).
    static std::atomic<HWND>& OpenWindow();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnFadeTimer() override { }
    void OnHoverBegin() override { }
    void OnHoverEnd() override { }
    void OnClick() override { }
};

// Raises the bases-outdated alert on a thread of its own, unless one such thread runs already;
// the thread shows the alert only when none is open. The thread is joined when the raiser goes,
// the open alert closed first.
class CBasesOutdatedRaiser {
public:
    // `show` runs on the thread (tests replace it); by default it shows the alert modally.
    explicit CBasesOutdatedRaiser(std::function<void()> show = {});
    ~CBasesOutdatedRaiser();
    // False when a thread runs already (nothing is started).
    bool Raise();
    bool Running() const { return running_; }

private:
    std::function<void()> show_;
    std::atomic<bool> running_ {false};
    std::thread thread_;
};
