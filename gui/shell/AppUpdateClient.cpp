#include "gui/shell/AppUpdateClient.h"

#include <exception>
#include <filesystem>
#include <utility>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "gui/shell/AppSettings.h"
#include "gui/shell/Folders.h"
#include "gui/shell/TrayIcon.h"
#include "gui/shell/UpdateScheduleStore.h"
#include "gui/shell/Utilities.h"

namespace KorvelAV::Shell {

namespace {

constexpr char kDispatchClass[] = "KorvelAVInterfaceDispatch";
constexpr UINT kRunQueuedMessage = WM_APP + 0x2D1;
// The core service's option that switches the update notices on.
constexpr int kUpdateNotificationsOption = 504;
constexpr std::uint32_t kUpdateIconSet = 1;

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("common")); }

// The folder of the core service's program, where the version files lie.
std::string CoreProgramFolder()
{
    const std::string file = GetServiceExecutablePath("app.ver");
    return file.empty() ? std::string() : std::filesystem::path(file).parent_path().string();
}

}  // namespace

// ---- CInterfaceDispatcher ----

CInterfaceDispatcher::CInterfaceDispatcher()
{
    WNDCLASSEX wc;
    wc.lpfnWndProc = &CInterfaceDispatcher::WindowProc;
    wc.lpszClassName = kDispatchClass;
    ::RegisterClassEx(&wc);
    window_ = ::CreateWindowEx(0, kDispatchClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window_)
        ::SetWindowLongPtr(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    else
        LOG4CPLUS_ERROR(Log(), "The interface dispatcher's window could not be created");
}

CInterfaceDispatcher::~CInterfaceDispatcher()
{
    if (window_) {
        ::SetWindowLongPtr(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

void CInterfaceDispatcher::Post(std::function<void()> call)
{
    if (!call || !window_)
        return;
    {
        std::lock_guard lock(lock_);
        calls_.push_back(std::move(call));
    }
    ::PostMessage(window_, kRunQueuedMessage, 0, 0);
}

void CInterfaceDispatcher::RunQueued()
{
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(lock_);
            if (calls_.empty())
                return;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        try {
            call();
        } catch (const std::exception& error) {
            LOG4CPLUS_ERROR(Log(), "A call on the interface thread failed: " << error.what());
        }
    }
}

LRESULT CInterfaceDispatcher::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kRunQueuedMessage) {
        if (auto* self = reinterpret_cast<CInterfaceDispatcher*>(::GetWindowLongPtr(window, GWLP_USERDATA)))
            self->RunQueued();
        return 0;
    }
    return ::DefWindowProc(window, message, wParam, lParam);
}

// ---- CMainWindowPoster ----

bool CMainWindowPoster::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    const HWND window = GetMainWindow();
    return window && ::PostMessage(window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

// ---- CAppUpdateClient ----

CAppUpdateClient::CAppUpdateClient(CUpdateScheduleStore& store, CAppSettings& settings, Gui::CRpcProxy& core,
    Gui::CAuxServiceRpcProxy& aux, CwapTrayIcon* tray, std::function<std::int64_t()> activity)
    : settings_(settings), core_(core), tray_(tray), activity_(std::move(activity)), data_(store, CoreProgramFolder()),
      clientEnvironment_(data_, settings, TrayHooks()), actions_(manager_, data_, settings, core, aux),
      alerts_(actions_, [this] { return GetOptionNumber(kUpdateNotificationsOption, 1) != 0; }),
      manager_(store, data_, *this, aux, &window_, clientEnvironment_, alerts_)
{
}

CAppUpdateClient::~CAppUpdateClient()
{
    manager_.Stop();
    if (tray_ && trayState_ != 0)
        tray_->RemoveState(kUpdateIconSet, trayState_.exchange(0));
}

Gui::GuiRpcReceivers CAppUpdateClient::Receivers()
{
    return Gui::GuiRpcReceivers {&manager_.Queue(), &manager_.Queue(), &window_};
}

Update::CAppUpdateClientEnvironment::Hooks CAppUpdateClient::TrayHooks()
{
    Update::CAppUpdateClientEnvironment::Hooks hooks;
    hooks.showTray = [this](const std::string& title) {
        if (!tray_)
            return;
        const std::uint32_t id = tray_->AddState(kUpdateIconSet, title);
        if (const std::uint32_t previous = trayState_.exchange(id); previous != 0)
            tray_->RemoveState(kUpdateIconSet, previous);
    };
    hooks.hideTray = [this] {
        if (tray_)
            if (const std::uint32_t id = trayState_.exchange(0); id != 0)
                tray_->RemoveState(kUpdateIconSet, id);
    };
    hooks.dispatch = [this](std::function<void()> call) { dispatcher_.Post(std::move(call)); };
    return hooks;
}

bool CAppUpdateClient::VirusbaseUpdatesEnabled() { return settings_.GetEnableVirusbaseUpdates(); }

bool CAppUpdateClient::ProgramUpdatesEnabled() { return settings_.GetEnableProgramUpdates(); }

std::int64_t CAppUpdateClient::SecondsSinceActivity() { return activity_ ? activity_() : 0; }

std::string CAppUpdateClient::Option(int id)
{
    std::string text;
    try {
        core_.GetOption(text, static_cast<OptionID>(id));
    } catch (const std::exception& error) {
        LOG4CPLUS_DEBUG(Log(), "Option " << id << " could not be read: " << error.what());
        text.clear();
    }
    return text;
}

std::int32_t CAppUpdateClient::GetOptionNumber(int id, std::int32_t fallback)
{
    const std::string text = Option(id);
    try {
        std::size_t used = 0;
        const long value = std::stol(text, &used);
        return used == text.size() ? static_cast<std::int32_t>(value) : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

bool CAppUpdateClient::GetOptionBool(int id, bool fallback) { return GetOptionNumber(id, fallback ? 1 : 0) != 0; }

std::string CAppUpdateClient::GetOptionString(int id, const std::string& fallback)
{
    const std::string text = Option(id);
    return text.empty() ? fallback : text;
}

std::string CAppUpdateClient::BasesVersion()
{
    try {
        return GetBasesVersionInfo(core_);
    } catch (const std::exception& error) {
        LOG4CPLUS_DEBUG(Log(), "The bases version could not be read: " << error.what());
        return std::string();
    }
}

std::string CAppUpdateClient::UpdateServer() { return Update::ReadUpdateServer(); }

std::string CAppUpdateClient::TargetDir()
{
    const std::string file = GetTempFolderPath("x");
    return file.empty() ? std::string() : std::filesystem::path(file).parent_path().string();
}

std::string CAppUpdateClient::Text(unsigned id)
{
    std::string text;
    if (!SkinStrings()(id, text))
        text.clear();
    return text;
}

}  // namespace KorvelAV::Shell
