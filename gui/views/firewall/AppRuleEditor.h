// The editor of one application's packet rules (template 31060): the application's icon, name
// and path over the list of its rules, which the user adds, edits, enables, reorders, deletes and
// sets to allow or block in place. Nothing reaches the service until Save, which sends the whole
// list through the firewall settings model. One editor is open at a time in the program.
#pragma once

#include <functional>
#include <list>
#include <optional>

#include "gui/connections/FirewallRuleHandler.h"  // the firewall model whose records it edits
#include "gui/skin/SkinDialog.h"

namespace KorvelAV::Gui {
class CFirewallRuleHandler;
class CFirewallSettings;
}  // namespace KorvelAV::Gui

class CAppRuleListCtrl;

class CDlgAddFirewallRule : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 31060;
    static constexpr UINT kIcon = 31061, kName = 31064, kPath = 31065, kList = 31067;
    static constexpr UINT kSave = 31068, kClose = 31074, kUp = 31069, kDown = 31070, kEdit = 31071, kDelete = 31072,
                          kAdd = 31073, kSelector = 32542;
    static constexpr UINT kMsgCloseRequest = 1738, kMsgInitialRule = 1739;

    // How the packet rule editor runs (rule, fill from rule, owner) -> 1 for OK; a test may
    // replace the modal dialog.
    using RuleItemRunner = std::function<INT_PTR(KorvelAV::FwRule& rule, bool fillFromRule, CWnd* owner)>;
    static void SetRuleItemRunner(RuleItemRunner runner);

    CDlgAddFirewallRule(KorvelAV::Gui::CFirewallRuleHandler& model, KorvelAV::Gui::CFirewallSettings* application,
        const KorvelAV::FwRule* initialRule, CWnd* parent);
    ~CDlgAddFirewallRule() override;

    BOOL OnInitDialog() override;
    bool Modified() const { return modified_; }
    bool Existing() const { return existing_; }
    CAppRuleListCtrl* RuleList() const { return list_; }
    // 1 after a save, 2 after a close, 0 while open.
    INT_PTR Result() const { return result_; }

    void AddRule(const KorvelAV::FwRule& start, bool fillFromRule);
    void EditRule(int row, int column);
    void DeleteSelected();
    bool Save();
    // Answers true when the editor closed, false when the user kept it open.
    bool CloseRequest();

    // The one open editor, or null.
    static CDlgAddFirewallRule* OpenEditor();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void MarkModified();
    void UpdateButtons(int row);
    void ActionSelected();
    int SelectedRow() const;
    void Finish(INT_PTR result);

    KorvelAV::Gui::CFirewallRuleHandler& model_;
    KorvelAV::Gui::CFirewallSettings* application_;
    std::optional<KorvelAV::FwRule> initialRule_;
    bool existing_;
    bool modified_ = false;
    bool filling_ = false;
    CAppRuleListCtrl* list_ = nullptr;
    std::unique_ptr<CAppRuleListCtrl> ownList_;
    CImageList actionImages_;
    HICON icon_ = nullptr;  // the application's, shown by label 31061
    INT_PTR result_ = 0;
};

// The program's one way to open the editor: an open one is asked to close first (and when the
// user keeps it, 2 comes back at once); then the editor runs modally. 1 after a save, else 2.
INT_PTR OpenAppRulesEditor(KorvelAV::Gui::CFirewallRuleHandler& model,
    KorvelAV::Gui::CFirewallSettings* application, const KorvelAV::FwRule* initialRule);
