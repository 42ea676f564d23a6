// The settings pages over the application's services, as the main window builds them.
#include "gui/pages/settings/SettingsPage.h"
#include "gui/pages/settings/ToolsPage.h"
#include "gui/pages/threats/DlgSendingFiles.h"
#include "gui/shell/AppSettings.h"
#include "gui/shell/KorvelAntivirus.h"
#include "gui/shell/KorvelAntivirusDlg.h"
#include "gui/shell/OptionMirror.h"
#include "gui/shell/OutsidePrograms.h"

namespace KorvelAV::Settings {

// Everything drawn from the application data or the option mirror is passed as null when its
// source does not exist; CSchedulePage, for one, tests its task list and settings pointers before
// each use.
std::unique_ptr<Shell::IMainPage> MakeToolsPage(const Shell::MainPageContext& context)
{
    Shell::CVeridanApp* app = context.app;
    Shell::CAppData* data = Shell::AppData();
    CPageMainAntiSpywareTools::Services services;
    services.core = &app->GetRpcProxy();
    services.featuresChanged = &app->GetCollectionMirrors().FeaturesChanged;
    services.optionsChanged = app->GetOptionMirror() ? &app->GetOptionMirror()->changed : nullptr;
    services.schedule.tasks = data ? &data->TaskList() : nullptr;
    services.schedule.settings = data ? &data->Settings() : nullptr;
    // Asked at each call instead of once here, because the main dialog may not exist yet while the
    // page is being built. On a null answer CSchedulePage::SwitchScheduler leaves the scheduler's
    // window unset.
    services.schedule.schedulerWindow = [app] {
        Shell::CVeridanDlg* main = app->GetMainDialog();
        return main ? main->GetSafeHwnd() : nullptr;
    };
    services.tools.hasTaskManager = [] { return Shell::HasTaskManagerProgram(); };
    services.tools.hasAutorun = [] { return Shell::HasAutorunProgram(); };
    services.tools.launchTaskManager = [] { Shell::LaunchTaskManagerProgram(); };
    services.tools.launchAutorun = [] { Shell::LaunchAutorunProgram(); };
    services.feedback.settings = data ? &data->Settings() : nullptr;
    // The picked file goes for analysis through the auxiliary service, in the sending dialog.
    services.feedback.send = [app](HWND owner, const std::string& path) {
        CDlgSendingFiles dialog(false, CWnd::FromHandle(owner));
        dialog.SetAuxService(&app->GetAuxRpcProxy());
        dialog.AddFile(path, "");
        dialog.DoModal();
        return dialog.AllSucceeded();
    };
    return std::make_unique<CPageMainAntiSpywareTools>(std::move(services));
}

// The services carry plain addresses of objects that the application owns, so those objects have
// to outlive the page. Only the settings can be null here, when there is no application data.
std::unique_ptr<Shell::IMainPage> MakeSettingsPage(const Shell::MainPageContext& context)
{
    Shell::CVeridanApp* app = context.app;
    Shell::CAppData* data = Shell::AppData();
    CPageMainSettings::Services services;
    services.core = &app->GetRpcProxy();
    services.aux = &app->GetAuxRpcProxy();
    services.settings = data ? &data->Settings() : nullptr;
    return std::make_unique<CPageMainSettings>(std::move(services));
}

}  // namespace KorvelAV::Settings
