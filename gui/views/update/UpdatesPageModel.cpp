// The updates page over the program's services: the core proxy, the settings key, the update
// schedule store and the update request flags.
#include <memory>
#include <utility>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "gui/shell/AppSettings.h"
#include "gui/shell/Folders.h"
#include "gui/shell/OutsidePrograms.h"
#include "gui/shell/KorvelAntivirus.h"
#include "gui/shell/UpdateRequests.h"
#include "gui/shell/UpdateScheduleStore.h"
#include "gui/shell/Utilities.h"
#include "gui/views/update/PageMainUpdates.h"

namespace KorvelAV::Update {

namespace {

class CAppUpdatesPageModel : public IUpdatesPageModel {
public:
    CAppUpdatesPageModel(Shell::CVeridanApp* app, ProxySettingsRunner runProxySettings)
        : app_(app), runProxySettings_(std::move(runProxySettings))
    { }

    std::string InformationText() override
    {
        std::string text;
        if (app_)
            app_->GetRpcProxy().QueryInformation(text, INFO_UPDATE_COUNTER);
        return text;
    }
    std::string AppVersion() override { return ReadAppVersion(Shell::GetAppFolderPath(nullptr, "app.ver")); }
    std::string BasesVersion() override { return app_ ? Shell::GetBasesVersionInfo(app_->GetRpcProxy()) : std::string(); }
    bool BasesUpdatesOn() override { return settings_.GetEnableVirusbaseUpdates(); }
    bool ProgramUpdatesOn() override { return settings_.GetEnableProgramUpdates(); }
    void SetBasesUpdatesOn(bool on) override { settings_.SetEnableVirusbaseUpdates(on); }
    void SetProgramUpdatesOn(bool on) override { settings_.SetEnableProgramUpdates(on); }
    void ResetSchedule(int slot) override
    {
        if (auto* store = Shell::UpdateScheduleStore()) {
            store->RecalculateSchedule(slot);
            store->SaveSchedule(slot);
        }
    }
    SYSTEMTIME NextRun(int slot) override
    {
        auto* store = Shell::UpdateScheduleStore();
        return store ? store->GetSchedule(slot).stNextRun : SYSTEMTIME {};
    }
    SYSTEMTIME LastBasesUpdate() override
    {
        auto* store = Shell::UpdateScheduleStore();
        return store ? store->GetLastBasesUpdate() : SYSTEMTIME {};
    }
    SYSTEMTIME LastProgramUpdate() override
    {
        auto* store = Shell::UpdateScheduleStore();
        return store ? store->GetLastProgramUpdate() : SYSTEMTIME {};
    }
    void RequestBasesUpdate() override { Shell::SetUpdateBasesFlag(); }
    void RequestApplicationUpdate() override { Shell::SetUpdateApplicationFlag(); }
    void OpenOfflineBasesDownload() override { Shell::OpenOfflineBasesDownload(); }
    void RunProxySettings(CWnd* parent) override
    {
        if (runProxySettings_)
            runProxySettings_(parent);
        else
            LOG4CPLUS_DEBUG(log4cplus::Logger::getInstance("PageMainUpdates"), "Proxy settings asked for");
    }

private:
    Shell::CVeridanApp* app_;
    const ProxySettingsRunner runProxySettings_;
    Shell::CAppSettings settings_;
};

}  // namespace

std::string ReadAppVersion(const std::string& path)
{
    std::string line = Shell::ReadFirstLineLimited(path, Shell::kNoLimit);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::unique_ptr<Shell::IMainPage> MakeUpdatesPage(
    const Shell::MainPageContext& context, ProxySettingsRunner runProxySettings)
{
    return std::make_unique<CPageMainUpdates>(
        std::make_unique<CAppUpdatesPageModel>(context.app, std::move(runProxySettings)),
        context.signals ? &context.signals->updateNotification : nullptr);
}

}  // namespace KorvelAV::Update
