#include "gui/shell/ControlClassTable.h"

#include "gui/controls/VSButton.h"
#include "gui/controls/VSControls.h"
#include "gui/controls/VSEdit.h"
#include "gui/pages/threats/ThreatsListCtrl.h"
#include "gui/skin/SkinClassRegistry.h"
#include "gui/views/firewall/IconListCtrlEx.h"
#include "gui/views/firewall/RuleListCtrl.h"

namespace KorvelAV::Shell {

namespace {

using Creator = std::unique_ptr<CWnd> (*)();

template <class T>
std::unique_ptr<CWnd> Make()
{
    return std::make_unique<T>();
}

// The shell tree is the kit's tree (the shell layer's and the picture layer's
// COM stand-ins cannot share one unit yet).
constexpr Creator kStyledButton = Make<CStyledButton>;
constexpr Creator kIconButton = Make<CVSIconButton>;
constexpr Creator kThreatsList = Make<CThreatsListCtrl>;
constexpr Creator kListCtrl = Make<CVSListCtrl>;
constexpr Creator kShellTree = Make<CVSTreeCtrl>;
constexpr Creator kSystemRulesList = Make<CSystemRulesListCtrl>;
constexpr Creator kIconList = Make<CIconListCtrlEx>;
constexpr Creator kAppRuleList = Make<CAppRuleListCtrl>;
constexpr Creator kMaskEdit = Make<CMaskEdit>;

struct Row {
    UINT templateId;
    UINT controlId;
    Creator create;
};

// Looked at in this order; the first matching pair wins.
constexpr Row kTable[] = {
    {30001, 7000, kStyledButton},
    {30001, 7002, kStyledButton},
    {30001, 7004, kStyledButton},
    {30001, 7006, kStyledButton},
    {30001, 7008, kStyledButton},
    {30001, 7243, kStyledButton},
    {30001, 7010, kStyledButton},
    {30001, 7012, kStyledButton},
    {129, 3000, kIconButton},
    {129, 3001, kIconButton},
    {129, 3003, kIconButton},
    {130, 909, kThreatsList},
    {134, 1851, kIconButton},
    {134, 1852, kIconButton},
    {134, 1853, kIconButton},
    {134, 7120, kIconButton},
    {115, 1667, kIconButton},
    {271, 2549, kIconButton},
    {1310, 203, kIconButton},
    {1310, 202, kIconButton},
    {1949, 1951, kIconButton},
    {1748, 7149, kIconButton},
    {1748, 1636, kIconButton},
    {1748, 7152, kThreatsList},
    {7183, 1644, kThreatsList},
    {7184, 3144, kThreatsList},
    {7185, 3145, kListCtrl},
    {3542, 3543, kShellTree},
    {30010, 30011, kIconButton},
    {30010, 30012, kIconButton},
    {30010, 30013, kIconButton},
    {30018, 30019, kSystemRulesList},
    {30013, 30014, kIconList},
    {31060, 31067, kAppRuleList},
    {31061, 1006, kMaskEdit},
    {31061, 1007, kMaskEdit},
};

std::unique_ptr<CWnd> Hook(UINT templateId, CWnd*, UINT controlId)
{
    return CreateDialogControl(templateId, controlId);
}

}  // namespace

std::unique_ptr<CWnd> CreateDialogControl(UINT templateId, UINT controlId)
{
    for (const Row& row : kTable)
        if (row.templateId == templateId && row.controlId == controlId)
            return row.create();
    return nullptr;
}

void InstallDialogControlTable() { SetThreadCreateHook(Hook); }

}  // namespace KorvelAV::Shell
