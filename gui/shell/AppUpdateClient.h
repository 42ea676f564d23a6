// The program's update client: the update manager on the application's service proxies, with the
// update-data store over the schedule store, the manager's and the client queue's reach into the
// program (settings, the core service's options, the tray's update state, calls handed to the
// interface thread) and the update alerts, shown modally on the interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/connections/GuiRpc.h"
#include "gui/connections/RpcProxy.h"
#include "gui/pages/alerts/UpdateAlertActions.h"
#include "gui/pages/alerts/UpdateAlerts.h"
#include "gui/views/update/UpdateManager.h"
#include "gui/views/update/UpdateServices.h"
#include "platform/ui/ui.h"

namespace KorvelAV::Shell {

class CAppSettings;
class CUpdateScheduleStore;
class CwapTrayIcon;

// Runs calls on the thread that made it, through a hidden window of its own: Post queues a call
// and wakes the window; the window's message runs the queued calls. Calls still queued when it
// goes are dropped.
class CInterfaceDispatcher {
public:
    CInterfaceDispatcher();
    ~CInterfaceDispatcher();
    CInterfaceDispatcher(const CInterfaceDispatcher&) = delete;
    CInterfaceDispatcher& operator=(const CInterfaceDispatcher&) = delete;

    void Post(std::function<void()> call);

private:
    static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void RunQueued();

    std::mutex lock_;
    std::deque<std::function<void()>> calls_;
    HWND window_ = nullptr;
};

// Posts to the main window once there is one (the program's main-window handle).
class CMainWindowPoster : public Gui::MainWindowSink {
public:
    bool Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
};

class CAppUpdateClient : private Update::UpdateManagerEnvironment {
public:
    // `activity` answers the seconds since the program started or resumed; `tray` may be null.
    // Built on the interface thread: alerts and queued calls run there.
    CAppUpdateClient(CUpdateScheduleStore& store, CAppSettings& settings, Gui::CRpcProxy& core,
        Gui::CAuxServiceRpcProxy& aux, CwapTrayIcon* tray, std::function<std::int64_t()> activity);
    // Stops the manager and waits for its thread.
    ~CAppUpdateClient() override;
    CAppUpdateClient(const CAppUpdateClient&) = delete;
    CAppUpdateClient& operator=(const CAppUpdateClient&) = delete;

    Update::CBaseUpdate& Manager() { return manager_; }
    // What the interface server hands the update events and the main window's messages to.
    Gui::GuiRpcReceivers Receivers();
    void Start() { manager_.Start(); }
    void Stop() { manager_.Stop(); }

private:
    bool VirusbaseUpdatesEnabled() override;
    bool ProgramUpdatesEnabled() override;
    std::int64_t SecondsSinceActivity() override;
    std::int32_t GetOptionNumber(int id, std::int32_t fallback) override;
    bool GetOptionBool(int id, bool fallback) override;
    std::string GetOptionString(int id, const std::string& fallback) override;
    std::string BasesVersion() override;
    std::string UpdateServer() override;
    std::string TargetDir() override;
    std::string Text(unsigned id) override;

    std::string Option(int id);
    Update::CAppUpdateClientEnvironment::Hooks TrayHooks();

    CAppSettings& settings_;
    Gui::CRpcProxy& core_;
    CwapTrayIcon* const tray_;
    const std::function<std::int64_t()> activity_;
    std::atomic<std::uint32_t> trayState_ {0};
    CInterfaceDispatcher dispatcher_;
    CMainWindowPoster window_;
    Update::CUpdateData data_;
    Update::CAppUpdateClientEnvironment clientEnvironment_;
    // The alerts' actions reach the manager, which is built after them; they keep only references.
    CProgramUpdateAlertActions actions_;
    CUpdateAlertsPresenter alerts_;
    Update::CBaseUpdate manager_;
};

}  // namespace KorvelAV::Shell
