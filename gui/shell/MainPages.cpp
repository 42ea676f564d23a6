#include "gui/shell/MainPages.h"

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
    if (page == PageId::Updates)
        return Update::MakeUpdatesPage(context);
    if (page == PageId::Firewall && context.firewall)
        return Firewall::MakeFirewallPage(*context.firewall);
    return std::make_unique<CTemplatePage>(PageTemplate(page));
}

}  // namespace KorvelAV::Shell
