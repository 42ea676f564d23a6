// The firewall's question about a connection of an application without a rule: allow, block,
// the fourth mode, or packet rules made in the main window's rule editor.
#pragma once

#include <memory>
#include <string>

#include "gui/connections/FirewallRuleHandler.h"  // the firewall model whose records it edits
#include "gui/connections/FirewallRuleHandler.h"
#include "gui/pages/alerts/ThreatAlerts.h"
#include "platform/ui/mfc/afxctrl.h"

// Sent to the main window with a FirewallRuleEditRequest* as lParam: it runs the application
// rule editor on the request and answers IDOK when the user saved it.
constexpr UINT WM_MAIN_EDIT_APPLICATION_RULES = 3372;

struct FirewallRuleEditRequest {
    KorvelAV::FwApplication application;
    KorvelAV::FwRule rule;
};

class CDlgAlertFirewall : public CDlgNotify, public CClosableAlert {
public:
    static constexpr UINT kTemplate = 31030;
    static constexpr UINT kFileName = 31043;
    static constexpr UINT kPath = 31047;
    static constexpr UINT kDisplayName = 31049;
    static constexpr UINT kSigner = 31044;
    static constexpr UINT kAddress = 31045;
    static constexpr UINT kProtocol = 31046;
    static constexpr UINT kDirectionIcon = 31036;
    static constexpr UINT kAppIcon = 31037;
    static constexpr UINT kAllow = 31034;
    static constexpr UINT kBlock = 31033;
    static constexpr UINT kRules = 31035;
    static constexpr UINT kFourthMode = 31051;
    static constexpr UINT kDirectionBitmap = 31011;
    static constexpr UINT kDefaultIcon = 30001;
    static constexpr UINT kAddressString = 35019;

    explicit CDlgAlertFirewall(const KorvelAV::FwNotification& notification, CWnd* parent = nullptr);
    ~CDlgAlertFirewall() override;

    BOOL OnInitDialog() override;
    // The application mode chosen: 1 allow, 2 block, 3 packet rules, 4 the fourth mode. Until a
    // link answers, and for a question the program's end closed, 2: nothing but a link allows.
    int Answer() const { return answer_; }
    const KorvelAV::FwNotification& Notification() const { return notification_; }
    // The request the packet-rules link builds from the notification.
    FirewallRuleEditRequest RuleEditRequest() const;
    // The application icon shown, and whether it is the built-in one.
    HICON AppIcon() const { return appIcon_; }
    bool AppIconIsBuiltIn() const { return appIconBuiltIn_; }

protected:
    // Escape and Enter are no answer.
    void OnOK() override { }
    void OnCancel() override { }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The question stays until answered: no fade, no hover, no close on a click.
    void OnFadeTimer() override { }
    void OnHoverBegin() override { }
    void OnHoverEnd() override { }
    void OnClick() override { }

private:
    void Finish(int answer);

    KorvelAV::FwNotification notification_;
    int answer_ = 2;
    CImageList directions_;
    HICON directionIcon_ = nullptr;
    HICON appIcon_ = nullptr;
    bool appIconBuiltIn_ = false;
};

// The notice that the firewall added an application by itself, allowed or blocked; it fades.
// An application icon of the firewall model as a window icon; the icon is destroyed with it.
class CFirewallHIcon : public KorvelAV::Gui::FirewallIcon {
public:
    explicit CFirewallHIcon(HICON icon) : icon_(icon) { }
    ~CFirewallHIcon() override;
    CFirewallHIcon(const CFirewallHIcon&) = delete;
    CFirewallHIcon& operator=(const CFirewallHIcon&) = delete;
    HICON Handle() const { return icon_; }

private:
    HICON icon_;
};

// The firewall model's resources as the alerts draw them: the service's icon bytes through the
// checked icon reader (32 by 32, format version 3.0), built-in icons by id and texts from the skin.
class CAlertFirewallResources : public KorvelAV::Gui::FirewallResources {
public:
    std::shared_ptr<const KorvelAV::Gui::FirewallIcon> DecodeIcon(const std::string& bytes) const override;
    std::string Text(int id) const override;
};

class CDlgAlertFirewallRule : public CDlgNotify, public CClosableAlert {
public:
    static constexpr UINT kTemplate = 31090;
    static constexpr UINT kIcon = 31093;
    static constexpr UINT kAllowedBackground = 2717;
    static constexpr UINT kBlockedBackground = 31013;
    static constexpr UINT kState = 31094;
    static constexpr UINT kDisplayName = 31095;
    static constexpr UINT kFileName = 31099;
    static constexpr UINT kPath = 31096;

    explicit CDlgAlertFirewallRule(const KorvelAV::Gui::CFirewallSettings& application, CWnd* parent = nullptr);
    ~CDlgAlertFirewallRule() override;
    BOOL OnInitDialog() override;
    // The icon shown: the application's own, else the built-in one its record names, else 30001
    // (a built-in icon is the notice's own and goes with it).
    HICON Icon() const { return icon_; }
    bool IconIsBuiltIn() const { return iconBuiltIn_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool blocked_;
    std::string name_, path_;
    std::shared_ptr<const KorvelAV::Gui::FirewallIcon> appIcon_;
    HICON icon_ = nullptr;
    bool iconBuiltIn_ = false;
};
