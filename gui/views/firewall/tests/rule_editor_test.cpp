// The packet and web rule editors through the driver over the sample skin: Escape and Cancel
// leave the rule as it was, kind switches reset the fields, a refused form keeps the dialog open
// with the message and the focus, a confirmed one writes the rule.
#include <string>
#include <vector>

#include "gui/shell/ControlClassTable.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "gui/views/firewall/RuleEditors.h"
#include "gui/views/firewall/RuleListCtrl.h"

namespace {

using namespace skintest;
using KorvelAV::FwRule;
using KorvelAV::WfRule;

// The id, allow and isEnabled values are fixed, so tests that compare whole rules before and after
// differ only in what the dialog wrote. Protocol and direction are the stored numbers, which are
// one above the selector indexes the form uses.
FwRule Rule(const std::string& addresses, const std::string& ports = "", int protocol = 1, int direction = 2)
{
    FwRule rule;
    rule.id = 4;
    rule.addresses = addresses;
    rule.ports = ports;
    rule.protocol = protocol;
    rule.direction = direction;
    rule.allow = true;
    rule.isEnabled = true;
    return rule;
}

// Shared harness of the editor tests: dialogs run modeless while the driver feeds them input, and
// refusal texts land in `messages` instead of a message box that would wait for a user.
class RuleEditor : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no dialog is opened without
        // the skin.
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        KorvelAV::Shell::InstallDialogControlTable();
        // Returning IDOK stands for the user dismissing the message, so a refused form returns to
        // the open dialog without blocking the test.
        FirewallEditors::SetMessageSink([this](CWnd*, const std::string& text, UINT) {
            messages.push_back(text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The sink captures `this`, and gtest destroys the fixture after each test, so it has to
        // be cleared here before the object goes away.
        FirewallEditors::SetMessageSink(nullptr);
        driver.RouteThrough(nullptr);
        SkinDialogTest::TearDown();
    }
    template <class Dialog>
    void Open(Dialog& dialog)
    {
        ASSERT_TRUE(dialog.Create(Dialog::kTemplate, nullptr));
        dialog.ShowWindow(SW_SHOW);
        driver.RouteThrough(dialog.m_hWnd);
        driver.Pump();
    }
    static HWND Item(CWnd& dialog, UINT id) { return ::GetDlgItem(dialog.m_hWnd, static_cast<int>(id)); }
    static std::string Text(CWnd& dialog, UINT id)
    {
        // GetWindowText writes at most 511 characters plus the terminator, and the zeroed buffer
        // gives an empty string for an empty control.
        char text[512] = {};
        ::GetWindowText(Item(dialog, id), text, sizeof text);
        return text;
    }
    // GetWindowRect reports screen coordinates, so the returned point is in screen space too.
    static POINT Centre(CWnd& dialog, UINT id)
    {
        RECT r;
        ::GetWindowRect(Item(dialog, id), &r);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // The user picks an item of a selector.
    void Pick(CWnd& dialog, UINT id, int index)
    {
        ::SendMessage(Item(dialog, id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // CB_SETCURSEL changes the selection without raising CBN_SELCHANGE, so the notification is
        // sent by hand. Without it the dialog would not learn of the switch and its dependent
        // fields would stay as they were.
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(dialog, id)));
        driver.Pump();
    }
    void ClickButton(CWnd& dialog, UINT id)
    {
        driver.Click(Centre(dialog, id));
        driver.Advance(600);
        driver.Pump();
    }
    std::vector<std::string> messages;
};

TEST_F(RuleEditor, EscapeAndCancelLeaveThePacketRuleUntouched)
{
    for (const bool escape : {false, true}) {
        // A fresh rule and dialog for each way out, so the second pass cannot inherit changes from
        // the first.
        FwRule rule = Rule("10.0.0.1-10.0.0.9", "80");
        const FwRule before = rule;
        CDlgFirewallRuleItem dialog(rule, true, nullptr);
        Open(dialog);
        // Address kind, protocol and ports are all moved away from the rule's own values, so a
        // write on the way out would show up in the comparison below.
        Pick(dialog, CDlgFirewallRuleItem::kAddressKind, 0);
        Pick(dialog, CDlgFirewallRuleItem::kProtocol, 2);
        ::SetWindowText(Item(dialog, CDlgFirewallRuleItem::kPorts), "1-2");
        if (escape) {
            ::SetFocus(Item(dialog, CDlgFirewallRuleItem::kPorts));
            driver.Key(VK_ESCAPE);
            driver.Pump();
        } else {
            ClickButton(dialog, CDlgFirewallRuleItem::kCancel);
        }
        EXPECT_EQ(dialog.Result(), IDCANCEL) << (escape ? "Escape" : "Cancel");
        EXPECT_EQ(rule, before) << (escape ? "Escape" : "Cancel");
        EXPECT_TRUE(messages.empty());
        // Closing may already have destroyed the window, so the handle is checked before
        // destroying it.
        if (dialog.m_hWnd)
            dialog.DestroyWindow();
    }
}

TEST_F(RuleEditor, OpensTheRuleItWasGivenAndConfirmsItByMouseAndKey)
{
    FwRule rule = Rule("2001:db8::/48", "80, 443-445", 2, 3);
    CDlgFirewallRuleItem dialog(rule, true, nullptr);
    Open(dialog);
    EXPECT_TRUE(::IsWindowVisible(Item(dialog, CDlgFirewallRuleItem::kFirst6))) << "IPv6 shows its fields";
    EXPECT_FALSE(::IsWindowVisible(Item(dialog, CDlgFirewallRuleItem::kFirst4)));
    // The stored text is split at the slash: the address goes to the first field, 48 to the
    // second, and the slash itself to the label between them.
    EXPECT_EQ(Text(dialog, CDlgFirewallRuleItem::kFirst6), "2001:db8::");
    EXPECT_EQ(Text(dialog, CDlgFirewallRuleItem::kSecond6), "48");
    EXPECT_EQ(Text(dialog, CDlgFirewallRuleItem::kSeparator), "/");
    EXPECT_EQ(Text(dialog, CDlgFirewallRuleItem::kSecondCaption), FirewallString(31017));
    // Reading the controls back must give the same form that was parsed from the text, which shows
    // that no control altered its value on the way in.
    EXPECT_EQ(dialog.ReadForm(), FirewallForms::FormFromRule(rule));

    // Enter confirms like OK.
    ::SetFocus(Item(dialog, CDlgFirewallRuleItem::kPorts));
    driver.Key(VK_RETURN);
    driver.Pump();
    EXPECT_EQ(dialog.Result(), IDOK);
    EXPECT_TRUE(messages.empty());
    // Nothing was edited, so confirming must reproduce the stored texts exactly, down to the space
    // after the comma in the port list.
    EXPECT_EQ(rule.addresses, "2001:db8::/48");
    EXPECT_EQ(rule.ports, "80, 443-445");
    EXPECT_EQ(rule.protocol, 2);
    EXPECT_EQ(rule.direction, 3);
    if (dialog.m_hWnd)
        dialog.DestroyWindow();
}

TEST_F(RuleEditor, KindSwitchesResetTheFieldsAsTabled)
{
    FwRule rule;
    CDlgFirewallRuleItem dialog(rule, false, nullptr);
    Open(dialog);
    // The cast gives null unless the handle belongs to a CIPAddressCtrl object, and the assert
    // below stops the test before SetAddress is called through it.
    auto* second4 = dynamic_cast<CIPAddressCtrl*>(CWnd::FromHandle(Item(dialog, CDlgFirewallRuleItem::kSecond4)));
    ASSERT_NE(second4, nullptr);
    EXPECT_FALSE(::IsWindowEnabled(Item(dialog, CDlgFirewallRuleItem::kFirst4))) << "any address: no fields";
    EXPECT_FALSE(::IsWindowEnabled(Item(dialog, CDlgFirewallRuleItem::kPorts))) << "any port: no list";

    Pick(dialog, CDlgFirewallRuleItem::kAddressKind, FirewallForms::kAddressMask);
    EXPECT_EQ(dialog.ReadForm().second4, FirewallForms::Ipv4Of("255.255.255.0")) << "a blank mask gets the default";
    EXPECT_TRUE(::IsWindowEnabled(Item(dialog, CDlgFirewallRuleItem::kSecond4)));
    EXPECT_EQ(Text(dialog, CDlgFirewallRuleItem::kSeparator), "/");
    Pick(dialog, CDlgFirewallRuleItem::kAddressKind, FirewallForms::kRange);
    EXPECT_EQ(dialog.ReadForm().second4, FirewallForms::Ipv4Of("0.0.0.0")) << "the default mask is no range end";
    EXPECT_EQ(Text(dialog, CDlgFirewallRuleItem::kSeparator), "-");
    EXPECT_EQ(Text(dialog, CDlgFirewallRuleItem::kFirstCaption), FirewallString(31022));
    second4->SetAddress(0x0A000009);
    Pick(dialog, CDlgFirewallRuleItem::kAddressKind, FirewallForms::kOneAddress);
    EXPECT_EQ(dialog.ReadForm().second4.filled, 0) << "one address clears the second field";
    EXPECT_FALSE(::IsWindowEnabled(Item(dialog, CDlgFirewallRuleItem::kSecond4)));
    EXPECT_EQ(Text(dialog, CDlgFirewallRuleItem::kSecondCaption), "");

    Pick(dialog, CDlgFirewallRuleItem::kIpVersion, 1);
    EXPECT_TRUE(::IsWindowVisible(Item(dialog, CDlgFirewallRuleItem::kFirst6)));
    EXPECT_FALSE(::IsWindowVisible(Item(dialog, CDlgFirewallRuleItem::kFirst4)));
    Pick(dialog, CDlgFirewallRuleItem::kPortKind, 1);
    EXPECT_TRUE(::IsWindowEnabled(Item(dialog, CDlgFirewallRuleItem::kPorts)));
    dialog.DestroyWindow();
}

TEST_F(RuleEditor, ARefusedFormKeepsTheDialogOpenWithItsMessageAndFocus)
{
    FwRule rule = Rule("10.0.0.5-10.0.0.6");
    const FwRule before = rule;
    CDlgFirewallRuleItem dialog(rule, true, nullptr);
    Open(dialog);
    auto* second4 = dynamic_cast<CIPAddressCtrl*>(CWnd::FromHandle(Item(dialog, CDlgFirewallRuleItem::kSecond4)));
    ASSERT_NE(second4, nullptr);
    second4->SetAddress(0x0A000005);
    ClickButton(dialog, CDlgFirewallRuleItem::kOk);
    // Result() stays 0 until the dialog is closed by a confirm or a cancel.
    EXPECT_EQ(dialog.Result(), 0) << "still open";
    EXPECT_EQ(messages, std::vector<std::string> {FirewallString(31019)});
    const HWND focus = ::GetFocus();
    // An IP address control holds child edit windows, so the focus may sit in one of them rather
    // than on the control itself.
    EXPECT_TRUE(focus == second4->m_hWnd || ::IsChild(second4->m_hWnd, focus)) << "the range end keeps the focus";
    EXPECT_EQ(rule, before);

    Pick(dialog, CDlgFirewallRuleItem::kPortKind, 1);
    ::SetWindowText(Item(dialog, CDlgFirewallRuleItem::kPorts), "http");
    // The range becomes valid again because addresses are checked before ports; otherwise the
    // address message would come up a second time and hide the port one.
    second4->SetAddress(0x0A000009);
    ClickButton(dialog, CDlgFirewallRuleItem::kOk);
    // An assert, because the next line indexes the second message.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], FirewallString(31021));
    EXPECT_EQ(::GetFocus(), Item(dialog, CDlgFirewallRuleItem::kPorts));

    ::SetWindowText(Item(dialog, CDlgFirewallRuleItem::kPorts), "8080");
    ClickButton(dialog, CDlgFirewallRuleItem::kOk);
    EXPECT_EQ(dialog.Result(), IDOK);
    // The same dialog instance recovers from two refusals and writes the corrected range and port
    // together.
    EXPECT_EQ(rule.addresses, "10.0.0.5-10.0.0.9");
    EXPECT_EQ(rule.ports, "8080");
    if (dialog.m_hWnd)
        dialog.DestroyWindow();
}

TEST_F(RuleEditor, ARuleTextThatIsNoAddressOpensAtTheDefaults)
{
    FwRule rule = Rule("gateway.local", "80", 2, 1);
    const FwRule before = rule;
    CDlgFirewallRuleItem dialog(rule, true, nullptr);
    Open(dialog);
    // The port 80 and protocol 2 are dropped from the form too, not just the unreadable address.
    EXPECT_EQ(dialog.ReadForm(), FirewallForms::DefaultForm());
    ClickButton(dialog, CDlgFirewallRuleItem::kCancel);
    // Cancelling keeps the text the form could not show.
    EXPECT_EQ(rule, before);
    if (dialog.m_hWnd)
        dialog.DestroyWindow();
}

TEST_F(RuleEditor, WebRuleEditorWritesOnlyAConfirmedDomain)
{
    WfRule rule;
    rule.id = 9;
    rule.domain = "old.example";
    rule.category = KorvelAV::WF_CATEGORY_CONTENT_RESTRICTED;
    const WfRule before = rule;
    {
        // The inner scope ends the first dialog before a second one opens over the same rule.
        CDlgWebRuleItem dialog(rule, nullptr);
        Open(dialog);
        EXPECT_EQ(Text(dialog, CDlgWebRuleItem::kDomain), "old.example");
        EXPECT_EQ(::SendMessage(Item(dialog, CDlgWebRuleItem::kCategory), CB_GETCURSEL, 0, 0), 1);
        ::SetWindowText(Item(dialog, CDlgWebRuleItem::kDomain), "new.example");
        ::SetFocus(Item(dialog, CDlgWebRuleItem::kDomain));
        driver.Key(VK_ESCAPE);
        driver.Pump();
        EXPECT_EQ(dialog.Result(), IDCANCEL);
        EXPECT_EQ(rule, before);
        if (dialog.m_hWnd)
            dialog.DestroyWindow();
    }
    CDlgWebRuleItem dialog(rule, nullptr);
    Open(dialog);
    ::SetWindowText(Item(dialog, CDlgWebRuleItem::kDomain), "...//");
    ClickButton(dialog, CDlgWebRuleItem::kOk);
    // Comparing the whole list also proves that the earlier Escape raised no message.
    EXPECT_EQ(messages, std::vector<std::string> {FirewallString(35037)});
    EXPECT_EQ(dialog.Result(), 0);
    EXPECT_EQ(rule, before);
    ::SetWindowText(Item(dialog, CDlgWebRuleItem::kDomain), "HTTP://Shop.Example.com/cart?id=1");
    ::SendMessage(Item(dialog, CDlgWebRuleItem::kCategory), CB_SETCURSEL, 0, 0);
    ClickButton(dialog, CDlgWebRuleItem::kOk);
    EXPECT_EQ(dialog.Result(), IDOK);
    // The scheme, the path and the query are cut off and the host is put in lower case.
    EXPECT_EQ(rule.domain, "shop.example.com");
    EXPECT_EQ(rule.category, KorvelAV::WF_CATEGORY_BLOCKED);
    if (dialog.m_hWnd)
        dialog.DestroyWindow();
}

}  // namespace
