#include "gui/pages/status/AppStatusEnvironment.h"

#include "gui/controls/VSMessageBox.h"
#include "gui/shell/Folders.h"
#include "gui/shell/KorvelAntivirus.h"
#include "gui/shell/KorvelAntivirusDlg.h"
#include "gui/shell/OptionMirror.h"
#include "gui/shell/Utilities.h"
#include "platform/systime/systime.h"

namespace KorvelAV::Status {

CAppStatusEnvironment::CAppStatusEnvironment(Shell::CVeridanApp& app, Shell::CVeridanDlg& window)
    : app_(app), window_(window), core_(app.GetRpcProxy().IsConnected()), aux_(app.GetAuxRpcProxy().IsConnected()),
      firewall_(app.GetFirewallRpcProxy().IsConnected())
{
    auto& mirrors = app_.GetCollectionMirrors();
    relays_.emplace_back(mirrors.FeaturesChanged.connect([this] { featuresChanged(); }));
    relays_.emplace_back(mirrors.ThreatsChanged.connect([this] { threatsChanged(); }));
    if (auto* options = app_.GetOptionMirror())
        relays_.emplace_back(options->changed.connect([this] { optionsChanged(); }));
}

CAppStatusEnvironment::~CAppStatusEnvironment()
{
    relays_.clear();
    std::lock_guard lock(workersLock_);
    for (auto& worker : workers_)
        worker.join();
}

void CAppStatusEnvironment::Poll()
{
    const auto follow = [](bool& held, bool now, auto& up, auto& down) {
        if (held == now)
            return;
        held = now;
        if (now)
            up();
        else
            down();
    };
    follow(core_, app_.GetRpcProxy().IsConnected(), coreConnected, coreDisconnected);
    follow(aux_, app_.GetAuxRpcProxy().IsConnected(), auxConnected, auxDisconnected);
    follow(firewall_, app_.GetFirewallRpcProxy().IsConnected(), firewallConnected, firewallDisconnected);
    if (auto* options = app_.GetOptionMirror())
        options->Refresh();
}

bool CAppStatusEnvironment::CoreConnected() { return app_.GetRpcProxy().IsConnected(); }

bool CAppStatusEnvironment::AuxConnected() { return app_.GetAuxRpcProxy().IsConnected(); }

int CAppStatusEnvironment::GetFeatureStatus(unsigned feature)
{
    return static_cast<int>(app_.GetRpcProxy().GetFeatureStatus(static_cast<FeatureID>(feature)));
}

void CAppStatusEnvironment::EnableFeature(unsigned feature, bool enable)
{
    app_.GetRpcProxy().EnableFeature(static_cast<FeatureID>(feature), enable);
}

std::string CAppStatusEnvironment::GetOptionText(unsigned option)
{
    return Shell::GetOptionString(app_.GetRpcProxy(), static_cast<OptionID>(option));
}

void CAppStatusEnvironment::SetOptionText(unsigned option, const std::string& text)
{
    Shell::SetOptionString(app_.GetRpcProxy(), static_cast<OptionID>(option), text);
}

int CAppStatusEnvironment::ActiveThreatCount() { return app_.GetCollectionMirrors().threats.GetCount(); }

void CAppStatusEnvironment::PostPage(int page)
{
    if (const HWND hwnd = window_.GetSafeHwnd())
        ::PostMessage(hwnd, Shell::kPageSwitchMessage, static_cast<WPARAM>(page), 0);
}

void CAppStatusEnvironment::NotifyServiceConnection(int service, bool disconnected)
{
    Shell::NotifyMainWindow(service, disconnected ? 1 : 0);
}

bool CAppStatusEnvironment::StartCoreService() { return app_.EnsureCoreServiceConnection(); }

bool CAppStatusEnvironment::StartAuxService() { return app_.EnsureAuxServiceConnection(); }

bool CAppStatusEnvironment::RepairCoreService() { return app_.RequestRepairIfCoreDown(); }

int CAppStatusEnvironment::RepairOutcome() { return window_.CoreRepairState(); }

bool CAppStatusEnvironment::IsInternetConnected() { return Shell::IsInternetConnected(app_.GetAuxRpcProxy()); }

bool CAppStatusEnvironment::RunAndWait(std::function<void()> work, std::uint32_t limitMs)
{
    std::promise<void> done;
    std::shared_future<void> ended = done.get_future().share();
    {
        // A worker that outlives its wait is joined when the environment goes.
        std::lock_guard lock(workersLock_);
        workers_.emplace_back([work = std::move(work), done = std::move(done)]() mutable {
            work();
            done.set_value();
        });
    }
    return Shell::WaitWithMessagePump(ended, limitMs);
}

int CAppStatusEnvironment::MessageBox(const std::string& text, unsigned type)
{
    const std::string caption = Shell::LoadProductName();
    return static_cast<int>(VSMessageBoxHwnd(window_.GetSafeHwnd(), text.c_str(), caption.c_str(), type));
}

std::int64_t CAppStatusEnvironment::Now() { return Platform::SysTime::Time64(); }

bool CAppStatusEnvironment::LoadString(unsigned id, std::string& text) { return Shell::SkinStrings()(id, text); }

}  // namespace KorvelAV::Status
