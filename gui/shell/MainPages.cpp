#include "gui/shell/MainPages.h"

#include "gui/pages/scan/PageMainScanProgress.h"
#include "gui/pages/scan/PageMainSystemScan.h"
#include "gui/pages/settings/ProxySettingsDlg.h"
#include "gui/pages/settings/SettingsPage.h"
#include "gui/pages/settings/ToolsPage.h"
#include "gui/pages/status/StatusPanels.h"
#include "gui/pages/threats/ThreatsPages.h"
#include "gui/shell/KorvelAntivirus.h"
#include "gui/views/firewall/FirewallPage.h"
#include "gui/views/update/PageMainUpdates.h"

namespace KorvelAV::Shell {

UINT PageTemplate(PageId page)
{
    static constexpr std::array<UINT, kPageCount> kTemplates = {
        1679,  // SystemScan
        130,  // ScanProgress
        134,  // AntiSpywareTools
        129,  // Threats
        31313,  // Settings
        1315,  // Updates
        30010,  // Firewall
        30002,  // SystemStatusOk
        115,  // SystemStatusDanger
        116,  // MainWndSupport
        9300,  // ProtectionStatus
    };
    return kTemplates[static_cast<std::size_t>(page)];
}

bool CTemplatePage::CreatePage(CWnd* parent)
{
    if (!Create(templateId_, parent))
        return false;
    ShowWindow(SW_HIDE);
    return true;
}

std::unique_ptr<IMainPage> MakeMainPage(PageId page, const MainPageContext& context)
{
    if (page == PageId::Updates) {
        // A link in the page's message opens the proxy settings over the program's core connection.
        CVeridanApp* app = context.app;
        return Update::MakeUpdatesPage(context, [app](CWnd* parent) {
            if (app != nullptr)
                Settings::RunProxySettingsDialog(parent != nullptr ? parent->GetSafeHwnd() : nullptr, app->GetRpcProxy());
        });
    }
    if (page == PageId::AntiSpywareTools)
        return Settings::MakeToolsPage(context);
    if (page == PageId::Settings)
        return Settings::MakeSettingsPage(context);
    if (page == PageId::SystemScan && context.app)
        return std::make_unique<Gui::CPageMainSystemScan>(context.app->GetScanRequestQueue());
    if (page == PageId::ScanProgress && context.app)
        if (auto* monitor = dynamic_cast<Gui::CScanTaskMonitor*>(context.watcher))
            return std::make_unique<Gui::CPageMainScanProgress>(*monitor, context.app->GetScanRequestQueue(),
                context.app->GetRpcProxy(), &context.app->GetAuxRpcProxy());
    if (auto status = Status::MakeStatusPage(page, context))
        return status;
    if (page == PageId::Threats)
        return std::make_unique<CPageMainThreats>();
    if (page == PageId::Firewall && context.firewall)
        return Firewall::MakeFirewallPage(*context.firewall);
    return std::make_unique<CTemplatePage>(PageTemplate(page));
}

}  // namespace KorvelAV::Shell
