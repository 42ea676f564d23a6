// The contract between the main window and its pages: each page or panel is a skinned child
// dialog built from its template with the main window as parent, reached through one small
// interface, and fed by the main window's signals, its scan-task watcher and its system-status
// model (the list of problem items). Until a page's own class exists, the page of its id is the
// plain skinned dialog of its template; the watcher hands requests to the scan request queue.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/signals2/signal.hpp>

#include "gui/pages/status/SystemStatusModel.h"
#include "gui/shell/ScanRequestQueue.h"
#include "gui/skin/SkinDialog.h"

namespace KorvelAV::Gui {
class CFirewallRuleHandler;
}  // namespace KorvelAV::Gui

namespace KorvelAV::Shell {

class CVeridanApp;

// The pages and panels of the main window, in the order they are constructed.
enum class PageId : int {
    SystemScan,
    ScanProgress,
    AntiSpywareTools,
    Threats,
    Settings,
    Updates,
    Firewall,
    SystemStatusOk,
    SystemStatusDanger,
    MainWndSupport,
    ProtectionStatus,
};
inline constexpr int kPageCount = 11;
// The skin template each page is built from.
UINT PageTemplate(PageId page);

// What every page offers the main window.
class IMainPage {
public:
    virtual ~IMainPage() = default;
    // Builds the page from its template as a hidden child of `parent`.
    virtual bool CreatePage(CWnd* parent) = 0;
    virtual void ShowPage() = 0;
    virtual void HidePage() = 0;
    virtual void SelectTab(int tab) = 0;
    virtual void Refresh() = 0;
    // The main window became the active window again.
    virtual void Activate() = 0;
    virtual HWND PageWindow() const = 0;
};

// Follows the core service's scan task for the main window and its pages.
class IScanTaskWatcher {
public:
    virtual ~IScanTaskWatcher() = default;
    // Starts the task of a request; its identifier, 0 when none started.
    virtual std::int64_t Execute(const CScanRequest& request) = 0;
    // Follows a task already running (the first of the core's running tasks at start-up).
    virtual void Watch(std::int64_t task) = 0;
    virtual bool TaskInProgress() const = 0;
    // The 50 ms poll of the main window's timer.
    virtual void Poll() = 0;

    boost::signals2::signal<void(std::int64_t task, std::int32_t kind)> scanStarted;
    boost::signals2::signal<void(std::int64_t task, std::int32_t result)> scanFinished;
    boost::signals2::signal<void()> scanPaused;
    boost::signals2::signal<void()> scanResumed;
    boost::signals2::signal<void(std::int32_t percent)> progress;
    boost::signals2::signal<void(const std::string& object)> objectScanned;
    boost::signals2::signal<void(const std::string& object, const std::string& threat)> threatFound;
};

// The default watcher: requests go to the queue's Execute; no task is followed.
class CQueueScanTaskWatcher : public IScanTaskWatcher {
public:
    explicit CQueueScanTaskWatcher(CScanRequestQueue& queue) : queue_(queue) { }
    std::int64_t Execute(const CScanRequest& request) override { return queue_.Execute(request); }
    void Watch(std::int64_t) override { }
    bool TaskInProgress() const override { return false; }
    void Poll() override { }

private:
    CScanRequestQueue& queue_;
};

// The signals the main window offers its pages, none with arguments.
struct MainWindowSignals {
    boost::signals2::signal<void()> pulse;  // every 200 ms
    boost::signals2::signal<void()> threeSecondTick;
    boost::signals2::signal<void()> pageChanged;
    boost::signals2::signal<void()> dayChanged;
    boost::signals2::signal<void()> onlineDay;  // after a day change, once the internet is reachable
    boost::signals2::signal<void()> updateNotification;  // fired by the update views, not the window
};

// What a page is built with.
struct MainPageContext {
    CVeridanApp* app;
    MainWindowSignals* signals;
    IScanTaskWatcher* watcher;
    Status::CSSThreatManager* status;
    Status::IStatusEnvironment* statusEnvironment;  // what the status items watch
    Gui::CFirewallRuleHandler* firewall = nullptr;  // the firewall page's model, when there is one
};

// A page as the plain skinned dialog of its template.
class CTemplatePage : public CVSSkinDialogT<CVSDialog>, public IMainPage {
public:
    explicit CTemplatePage(UINT templateId)
        : CVSSkinDialogT<CVSDialog>(templateId, nullptr), templateId_(templateId) { }
    bool CreatePage(CWnd* parent) override;
    void ShowPage() override { ShowWindow(SW_SHOW); }
    void HidePage() override { ShowWindow(SW_HIDE); }
    void SelectTab(int) override { }
    void Refresh() override { }
    void Activate() override { }
    HWND PageWindow() const override { return GetSafeHwnd(); }

private:
    const UINT templateId_;
};

using MainPageFactory = std::function<std::unique_ptr<IMainPage>(PageId, const MainPageContext&)>;
// The program's page of each id: today the template page of every id.
std::unique_ptr<IMainPage> MakeMainPage(PageId page, const MainPageContext& context);

}  // namespace KorvelAV::Shell
