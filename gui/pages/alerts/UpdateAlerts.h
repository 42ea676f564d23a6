// The update alerts: the alert that the virus bases are out of date (it offers the updates page
// and stays until a link is clicked; at most one is open at a time), the notice that an update
// has finished, and the alert that offers a program update or the restart after one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "gui/controls/PictureEx.h"
#include "gui/pages/alerts/ThreatAlerts.h"
#include "gui/views/update/ClientQueue.h"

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
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::hours kPace {12};

    // `show` runs on the thread (tests replace it); by default it shows the alert modally.
    // `clock` paces CheckBasesOutdated (the steady clock by default).
    explicit CBasesOutdatedRaiser(std::function<void()> show = {}, Clock clock = {});
    ~CBasesOutdatedRaiser();
    // False when a thread runs already (nothing is started).
    bool Raise();
    // The main window learnt that the bases are outdated: raises at most once per 12 hours.
    // True when a thread was started.
    bool CheckBasesOutdated();
    bool Running() const { return running_; }

private:
    std::function<void()> show_;
    Clock clock_;
    std::atomic<bool> running_ {false};
    std::thread thread_;
    std::mutex paceLock_;
    std::optional<std::chrono::steady_clock::time_point> lastRaise_;
};

// What the update alerts do outside themselves: the update manager's calls, the program's
// settings and the services.
class UpdateAlertActions {
public:
    virtual ~UpdateAlertActions() = default;
    virtual bool IsCheckOnlyTask(const KorvelAV::Update::IM_TASK2& task) = 0;
    // Lets the next program update install.
    virtual void AllowAppInstall() = 0;
    // The remembered version not to remind of ("temp.ver").
    virtual bool DeleteTempVersion() = 0;
    virtual bool WriteTempVersion(const std::string& text) = 0;
    // "EnableNotInstalledUpdateReminder".
    virtual void SetNotInstalledReminder(bool on) = 0;
    // Asks the main window to update the program.
    virtual void UpdateApplication() = 0;
    // Restarts the computer through the auxiliary service when it is connected.
    virtual void RebootSystem() = 0;
    // The core service's bases information (information id 1); empty when there is none.
    virtual std::string BasesInformation() = 0;
    // ShellExecute "open" on an address with the show command.
    virtual void OpenAddress(const std::string& address, int show) = 0;
};

// The notice that an update has finished: the update's text and the bases' information; it
// fades and closes on a click.
class CDlgAlertUpdateComplete : public CDlgNotify {
public:
    static constexpr UINT kTemplate = 3107;
    static constexpr UINT kMessage = 3139;
    static constexpr UINT kInformation = 2544;

    CDlgAlertUpdateComplete(const KorvelAV::Update::IM_TASK2& record, UpdateAlertActions& actions, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    std::int32_t Kind() const { return kind_; }
    const std::string& Message() const { return message_; }

private:
    std::int32_t kind_;
    std::string message_;
    UpdateAlertActions& actions_;
};

// The alert that a program update is ready (install now or later, and not to be reminded of this
// version) or installed and waiting for a restart (restart now or later). DoModal answers 1 (now)
// or 2 (later).
class CDlgAlertUpdateInfo : public CDlgAlert {
public:
    static constexpr UINT kTemplate = 3116;
    static constexpr UINT kHeadline = 3118;
    static constexpr UINT kMessage = 3138;
    static constexpr UINT kInstallNow = 3294;
    static constexpr UINT kInstallLater = 3296;
    static constexpr UINT kDoNotRemind = 1915;
    static constexpr UINT kRestartNow = 7135;
    static constexpr UINT kRestartLater = 7136;
    static constexpr UINT kWhatsNew = 1886;
    static constexpr UINT kRestartHeadline = 7134;  // skin string
    static constexpr UINT kWhatsNewAddress = 7132;  // skin string
    static constexpr UINT kPicture = 7133;  // GIF resource and the picture's control id
    static constexpr POINT kPicturePlace {75, 155};

    CDlgAlertUpdateInfo(const KorvelAV::Update::IM_TASK2& record, UpdateAlertActions& actions, CWnd* parent = nullptr);
    // Waits for the install-now work.
    ~CDlgAlertUpdateInfo() override;

    void SetText(const std::string& text) { text_ = text; }
    BOOL OnInitDialog() override;
    bool RestartLayout() const { return restart_; }
    const Controls::CPictureEx& Picture() const { return picture_; }
    // Waits until the install-now work has ended (nothing when none was started).
    void JoinWorker();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool BoxChecked();

    KorvelAV::Update::IM_TASK2 record_;
    UpdateAlertActions& actions_;
    std::string text_;
    Controls::CPictureEx picture_;
    bool restart_ = false;
    std::thread worker_;
};

// The update client's alerts in the program: each update record shows its alert modally on the
// calling (interface) thread.
class CUpdateAlertsPresenter : public KorvelAV::Update::UpdateAlerts {
public:
    // `notificationsEnabled` reads the core service's option 504.
    CUpdateAlertsPresenter(UpdateAlertActions& actions, std::function<bool()> notificationsEnabled)
        : actions_(actions), notificationsEnabled_(std::move(notificationsEnabled))
    { }
    bool IsFullScreenAppActive() override;
    bool UpdateNotificationsEnabled() override { return !notificationsEnabled_ || notificationsEnabled_(); }
    void ShowUpdateInfoAlert(const KorvelAV::Update::IM_TASK2& task, const std::string& version) override;
    void ShowUpdateCompleteAlert(const KorvelAV::Update::IM_TASK2& task) override;

private:
    UpdateAlertActions& actions_;
    std::function<bool()> notificationsEnabled_;
};
