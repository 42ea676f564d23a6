// The modal editors of one packet rule (CDlgFirewallRuleItem, template 31061) and of one web
// rule (CDlgWebRuleItem, template 31101). Both change the rule they are given only when the user
// confirms a form that passes its checks; neither sends anything to the service.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gui/connections/FirewallRuleHandler.h"  // the firewall model whose records it edits
#include "gui/skin/SkinDialog.h"
#include "gui/views/firewall/RuleForms.h"

class CIPAddressCtrl;

namespace FirewallEditors {

// How an editor tells the user a form was refused: (owner, text, type); the skinned message box
// with the product name as caption unless a test replaces it.
using MessageSink = std::function<INT_PTR(CWnd* owner, const std::string& text, UINT type)>;
void SetMessageSink(MessageSink sink);
INT_PTR ShowMessage(CWnd* owner, UINT stringId, UINT type);

}  // namespace FirewallEditors

class CDlgFirewallRuleItem : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 31061;
    static constexpr UINT kAddressKind = 1008, kIpVersion = 1015, kPortKind = 1021, kProtocol = 1010,
                          kDirection = 1011, kAction = 1012;
    static constexpr UINT kFirst6 = 1006, kSecond6 = 1007, kFirst4 = 1018, kSecond4 = 1019, kPorts = 1009;
    static constexpr UINT kFirstCaption = 1001, kSecondCaption = 1020, kSeparator = 1017;
    static constexpr UINT kCancel = 1013, kOk = 1014;

    CDlgFirewallRuleItem(KorvelAV::FwRule& rule, bool fillFromRule, CWnd* parent);
    ~CDlgFirewallRuleItem() override;

    BOOL OnInitDialog() override;
    // The controls as a form, and the form put into the controls.
    FirewallForms::RuleForm ReadForm() const;
    void ShowForm(const FirewallForms::RuleForm& form);
    // OK and Enter: the checks, then the rule written and the dialog ended with 1.
    bool Confirm();
    // 1 after OK, 2 after Cancel or Escape, 0 while open.
    INT_PTR Result() const { return result_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void FillCombo(UINT id, std::initializer_list<UINT> strings);
    int Selection(UINT id) const;
    void Select(UINT id, int index);
    // The IP version, then the address kind (with the fields reset when `reset`), then the port kind.
    void UpdateControls(bool reset);
    void Finish(INT_PTR result);

    KorvelAV::FwRule& rule_;
    bool fillFromRule_;
    std::unique_ptr<CIPAddressCtrl> first4_, second4_;
    CFont font4_;
    INT_PTR result_ = 0;
};

class CDlgWebRuleItem : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 31101;
    static constexpr UINT kDomain = 31106, kCategory = 31107, kOk = 31104, kCancel = 31105;

    CDlgWebRuleItem(KorvelAV::WfRule& rule, CWnd* parent);

    BOOL OnInitDialog() override;
    bool Confirm();
    INT_PTR Result() const { return result_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Finish(INT_PTR result);

    KorvelAV::WfRule& rule_;
    INT_PTR result_ = 0;
};
