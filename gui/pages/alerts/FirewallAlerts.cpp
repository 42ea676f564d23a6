/*
 * Runs the firewall's question about a connection and its notice about an application it added.
 * The question works on its own copy of the notification: OnInitDialog fills the labels and icons
 * from it, and WindowProc maps the links to a mode that Finish stores for Answer() to return after
 * DoModal. The notice takes what it needs from the model in its constructor and only displays it.
 * Icon ownership differs between the two: the question owns both of its icons, while the notice
 * may show one that belongs to the model.
 */
#include "gui/pages/alerts/FirewallAlerts.h"

#include "gui/pages/base/DialogBackground.h"
#include "gui/pages/base/SkinLookups.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"

namespace {

constexpr int kIconSize = 32;
constexpr COLORREF kMagenta = RGB(255, 0, 255);

void SetLabel(const CVSSkinDialogT<CVSDialog>* dialog, UINT id, const std::string& text)
{
    CVSLabel* label = nullptr;
    // A label the skin lookup does not find is skipped, so a layout without it still opens.
    if (GetSkinLabel(dialog, static_cast<int>(id), &label))
        label->SetText(text, true);
}

std::string FileNameOf(const std::string& path)
{
    // "/usr/bin/curl" gives "curl"; a path without a slash is returned whole, and one ending in a
    // slash gives an empty name.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The skin's format with its first "%s" replaced by `value` (the value is never a format).
std::string FormatOnce(const std::string& format, const std::string& value)
{
    const std::size_t at = format.find("%s");
    return at == std::string::npos ? format : format.substr(0, at) + value + format.substr(at + 2);
}

}  // namespace

CDlgAlertFirewall::CDlgAlertFirewall(const KorvelAV::FwNotification& notification, CWnd* parent)
    : CDlgNotify(kTemplate, parent), notification_(notification)
{
    // Changes the dialog's copy only; the caller's record keeps its empty address.
    if (notification_.address.empty())
        notification_.address = "unknown";
}

CDlgAlertFirewall::~CDlgAlertFirewall()
{
    // ImageList_GetIcon creates a new icon that the caller must destroy; it does not belong to
    // directions_.
    if (directionIcon_)
        ::DestroyIcon(directionIcon_);
    if (appIcon_)
        ::DestroyIcon(appIcon_);  // the skin makes a new icon for each load, so the built-in one too
}

BOOL CDlgAlertFirewall::OnInitDialog()
{
    const BOOL result = CDlgNotify::OnInitDialog();
    CVSLabel* header = nullptr;
    if (GetSkinLabel(this, ALERT_HEADER_ID, &header))
        header->SetText(FitHeaderText(header), true);
    const KorvelAV::FwNotification& n = notification_;
    SetLabel(this, kFileName, FileNameOf(n.processPath));
    if (HWND path = ::GetDlgItem(m_hWnd, static_cast<int>(kPath)))
        ::SetWindowLongPtr(path, GWL_STYLE, (::GetWindowLongPtr(path, GWL_STYLE) & ~SS_RIGHT) | ALERT_PATH_ELLIPSIS);
    SetLabel(this, kPath, n.processPath);
    SetLabel(this, kDisplayName, n.appDisplayName);
    // A signer the service could not check is no signer.
    SetLabel(this, kSigner, n.isExeSigned && !n.appSignedBy.empty() ? n.appSignedBy : std::string("-//-"));
    std::string format;
    CSkinScheme::Instance().LoadCStringA(kAddressString, format);
    SetLabel(this, kAddress, FormatOnce(format, n.address));
    // Any protocol value other than 1 is shown as UDP.
    SetLabel(this, kProtocol, n.protocol == 1 ? "TCP/IP" : "UDP");

    directions_.Create(kIconSize, kIconSize, ILC_COLOR32 | ILC_MASK, 2, 1);
    // The strip holds two 32-pixel images side by side, and its magenta pixels become transparent.
    // Without the bitmap the list stays empty, no icon can be taken from it, and the null check
    // below leaves the control as it was.
    if (CBitmap* strip = CSkinScheme::Instance().GetImageBitmap(MAKEINTRESOURCE(kDirectionBitmap)))
        directions_.Add(strip, kMagenta);
    directionIcon_ = ::ImageList_GetIcon(directions_.m_hImageList, n.direction == 1 ? 1 : 0, ILD_NORMAL);
    if (HWND icon = ::GetDlgItem(m_hWnd, static_cast<int>(kDirectionIcon)); icon && directionIcon_)
        ::SendMessage(icon, STM_SETICON, reinterpret_cast<WPARAM>(directionIcon_), 0);

    if (!n.appIcon.empty())
        appIcon_ = ::CreateIconFromResourceEx(reinterpret_cast<const BYTE*>(n.appIcon.data()),
            static_cast<DWORD>(n.appIcon.size()), TRUE, 0x30000, kIconSize, kIconSize, 0);
    // Reached both when the service sent no icon and when its bytes could not be decoded, so a
    // broken icon does not stop the question.
    if (!appIcon_) {
        appIcon_ = CSkinScheme::Instance().LoadIcon(MAKEINTRESOURCE(kDefaultIcon), kIconSize, kIconSize, 0);
        appIconBuiltIn_ = true;
    }
    CVSLabel* iconLabel = nullptr;
    if (appIcon_ && GetSkinLabel(this, static_cast<int>(kAppIcon), &iconLabel))
        iconLabel->SetIcon(appIcon_);

    // Disabled for direction 1. WindowProc tests the direction again before accepting this answer,
    // so the two conditions must stay alike.
    if (HWND fourth = ::GetDlgItem(m_hWnd, static_cast<int>(kFourthMode)))
        ::EnableWindow(fourth, n.direction != 1);
    // Comes last so that a close request made while the dialog was still being set up is acted on
    // once the window is complete.
    CloseIfClosing(m_hWnd);
    return result;
}

// Prefills the editor with an enabled allow rule narrowed to this connection's direction,
// protocol, address and port, the port as decimal text (443 becomes "443"). Mode 3 matches the
// answer given once the rules are saved. The values are copies, so the editor may change them
// without touching the notification.
FirewallRuleEditRequest CDlgAlertFirewall::RuleEditRequest() const
{
    const KorvelAV::FwNotification& n = notification_;
    FirewallRuleEditRequest request;
    request.application.id = n.appId;
    request.application.path = n.processPath;
    request.application.mode = static_cast<KorvelAV::FwApplicationMode>(3);
    request.application.icon = n.appIcon;
    request.application.friendlyName = n.appDisplayName;
    request.rule.id = -1;
    request.rule.direction = n.direction;
    request.rule.protocol = n.protocol;
    request.rule.addresses = n.address;
    request.rule.ports = std::to_string(n.port);
    request.rule.isEnabled = true;
    request.rule.allow = true;
    return request;
}

void CDlgAlertFirewall::Finish(int answer)
{
    // Stored before the dialog ends because callers read Answer(), not the DoModal result.
    answer_ = answer;
    EndDialog(answer);
}

LRESULT CDlgAlertFirewall::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ALERT_CLOSE_UNANSWERED) {
        Finish(2);
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case kAllow: Finish(1); return 0;
        case kBlock: Finish(2); return 0;
        case kFourthMode:
            if (notification_.direction != 1)
                Finish(4);
            return 0;
        case kRules: {
            HWND main = KorvelAV::Shell::GetMainWindow();
            FirewallRuleEditRequest request = RuleEditRequest();
            // SendMessage returns only after the main window has handled the message, which is why
            // a pointer to a local request can be passed. Unless the reply is IDOK the question
            // stays open, so cancelling the editor, or having no main window, decides nothing.
            if (main && ::SendMessage(main, WM_MAIN_EDIT_APPLICATION_RULES, 0, reinterpret_cast<LPARAM>(&request)) == IDOK)
                Finish(3);
            return 0;
        }
        default: break;
        }
    }
    // Swallowed so that closing the window is no answer. Together with the empty OnOK and OnCancel
    // this leaves the links and WM_ALERT_CLOSE_UNANSWERED as the ways out.
    if (message == WM_CLOSE)
        return 0;
    return CDlgNotify::WindowProc(message, wParam, lParam);
}

CFirewallHIcon::~CFirewallHIcon()
{
    // Copying is deleted, so one object destroys the handle once. Whoever takes it from Handle()
    // borrows it and must keep this object alive.
    if (icon_)
        ::DestroyIcon(icon_);
}

std::shared_ptr<const KorvelAV::Gui::FirewallIcon> CAlertFirewallResources::DecodeIcon(const std::string& bytes) const
{
    if (bytes.empty())
        return nullptr;
    HICON icon = ::CreateIconFromResourceEx(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()),
        TRUE, 0x30000, kIconSize, kIconSize, 0);
    // Null stands for both empty and undecodable bytes; CDlgAlertFirewallRule then falls back to a
    // built-in icon.
    return icon ? std::make_shared<CFirewallHIcon>(icon) : nullptr;
}

std::string CAlertFirewallResources::Text(int id) const
{
    std::string text;
    // An empty skin string counts as missing, and the base class supplies the text instead.
    if (CSkinScheme::Instance().LoadCStringA(static_cast<UINT>(id), text) && !text.empty())
        return text;
    return FirewallResources::Text(id);
}

// The settings object is not kept, only values taken from it. Holding appIcon_ as a shared_ptr
// keeps a borrowed handle valid while the notice is open, even if the model drops its icon.
CDlgAlertFirewallRule::CDlgAlertFirewallRule(const KorvelAV::Gui::CFirewallSettings& application, CWnd* parent)
    : CDlgNotify(kTemplate, parent), blocked_(application.GetMode() == 2), name_(application.GetDisplayName()),
      path_(application.GetPath()), appIcon_(application.GetIcon())
{
    // The model's icon is shared with the model; a built-in one comes from the skin.
    if (const auto* own = dynamic_cast<const CFirewallHIcon*>(appIcon_.get()); own && own->Handle())
        icon_ = own->Handle();
    else {
        // A BuiltInId of 0 means the record names no built-in icon, so the default id is used, as
        // it is when there is no icon object.
        const int id = appIcon_ && appIcon_->BuiltInId() != 0 ? appIcon_->BuiltInId() : KorvelAV::Gui::kDefaultApplicationIcon;
        icon_ = CSkinScheme::Instance().LoadIcon(MAKEINTRESOURCE(id), kIconSize, kIconSize, 0);
        iconBuiltIn_ = true;
    }
}

CDlgAlertFirewallRule::~CDlgAlertFirewallRule()
{
    // iconBuiltIn_ marks ownership: a handle from CFirewallHIcon is destroyed by that object, and
    // destroying it here too would break the model's icon.
    if (icon_ && iconBuiltIn_)
        ::DestroyIcon(icon_);
}

BOOL CDlgAlertFirewallRule::OnInitDialog()
{
    const BOOL result = CDlgNotify::OnInitDialog();
    CVSLabel* label = nullptr;
    if (GetSkinLabel(this, ALERT_HEADER_ID, &label))
        label->SetText(FitHeaderText(label), true);
    std::string state;
    CSkinScheme::Instance().LoadCStringA(blocked_ ? 35029 : 35028, state);
    if (GetSkinLabel(this, static_cast<int>(kState), &label)) {
        label->SetDrawTextFlags(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        label->SetText(state, true);
    }
    if (GetSkinLabel(this, static_cast<int>(kDisplayName), &label)) {
        label->SetDrawTextFlags(DT_VCENTER | DT_SINGLELINE);
        label->SetText(name_, true);
    }
    SetLabel(this, kFileName, FileNameOf(path_));
    if (GetSkinLabel(this, static_cast<int>(kPath), &label)) {
        ::SetWindowLongPtr(label->m_hWnd, GWL_STYLE, ::GetWindowLongPtr(label->m_hWnd, GWL_STYLE) | ALERT_PATH_ELLIPSIS);
        label->SetDrawTextFlags(DT_PATH_ELLIPSIS | DT_SINGLELINE);
        label->SetText(path_, true);
    }
    if (icon_ && GetSkinLabel(this, static_cast<int>(kIcon), &label))
        label->SetIcon(icon_);
    LoadBackgroundBitmap(*this, blocked_ ? kBlockedBackground : kAllowedBackground);
    CloseIfClosing(m_hWnd);
    return result;
}

LRESULT CDlgAlertFirewallRule::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ALERT_CLOSE_UNANSWERED) {
        // The result carries no meaning, as AlertFirewallRule ignores it. Unlike the question,
        // this dialog leaves WM_CLOSE and clicks to CDlgNotify.
        EndDialog(IDCANCEL);
        return 0;
    }
    return CDlgNotify::WindowProc(message, wParam, lParam);
}
