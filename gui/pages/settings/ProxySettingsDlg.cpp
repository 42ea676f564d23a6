/*
 * Edits the core service's proxy options in a modal dialog. Load copies the options into the
 * controls, and UpdateEnabling then follows the two check boxes. Save checks the five field values
 * with the core before it writes the first one, so a refused value leaves the stored options as
 * they were and the dialog open. Saving and cancelling both end in Close, which lets only the
 * first result through, and RunProxySettingsDialog turns that result into a yes or no.
 */
#include "gui/pages/settings/ProxySettingsDlg.h"

#include "gui/shell/OptionMirror.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"

using namespace KorvelAV;

namespace {

// The position is the number stored in ProxyTunnel, 0 for http and 1 for https, so reordering the
// entries would change the meaning of saved options.
constexpr const char* kTypes[] = {"http", "https"};

}  // namespace

CProxySettingsDlg::CProxySettingsDlg(Gui::CRpcProxy& core, CWnd* parent)
    : CVSCommonPopupDlgResizingTest(kTemplate, parent), core_(core)
{ }

BOOL CProxySettingsDlg::OnInitDialog()
{
    CVSCommonPopupDlgResizingTest::OnInitDialog();
    AddCaptionButton(kClose);

    const std::string product = Shell::LoadProductName();
    SetWindowText(product.c_str());
    SetCaption(product.c_str(), 10, CSkinScheme::Instance().GetColor("WINDOW_HEADER_TEXT"),
        CSkinScheme::Instance().GetColor("TEXT_COLOR"), static_cast<COLORREF>(-1));

    // The list has to be filled before Load runs, because Load looks for the stored type among
    // these items.
    if (HWND type = Item(kType)) {
        ::SendMessage(type, CB_RESETCONTENT, 0, 0);
        for (int data = 0; data < 2; ++data) {
            const auto at = ::SendMessage(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kTypes[data]));
            if (at >= 0)
                ::SendMessage(type, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
        }
    }
    CenterWindow(CWnd::FromHandle(GetDesktopWindow()));
    Load();
    return TRUE;
}

void CProxySettingsDlg::Load()
{
    SetText(kAddress, Shell::GetOptionString(core_, ProxyHost));
    const std::string port = Shell::GetOptionString(core_, ProxyPort);
    // An empty port is shown as "0", the same value that Save writes for an empty field.
    SetText(kPort, port.empty() ? "0" : port);
    const std::string user = Shell::GetOptionString(core_, ProxyUser);
    SetText(kUser, user);
    SetText(kPassword, Shell::GetOptionString(core_, ProxyPassword));
    // The authentication box has no option of its own: it is ticked when a user name is stored.
    // Save writes an empty name when the box is clear, so it opens clear the next time.
    SetChecked(kAuthentication, !user.empty());
    SetChecked(kUseProxy, core_.IsConnected() && Gui::GetSettingBool(core_, ProxyEnabled, false));

    // Without a connection the type falls back to 0, just as the use-proxy box above falls back to
    // unticked. A type that matches no item selects the first one.
    const std::uint32_t type = core_.IsConnected() ? Gui::GetSettingDword(core_, ProxyTunnel, 0) : 0;
    if (HWND combo = Item(kType)) {
        const auto count = ::SendMessage(combo, CB_GETCOUNT, 0, 0);
        LRESULT select = 0;
        for (LRESULT n = 0; n < count; ++n)
            if (static_cast<std::uint32_t>(::SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(n), 0)) == type) {
                select = n;
                break;
            }
        ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
    }
    // Comes last because it reads the two check boxes set above.
    UpdateEnabling();
}

void CProxySettingsDlg::UpdateEnabling()
{
    const bool proxy = Checked(kUseProxy);
    const bool user = proxy && Checked(kAuthentication);
    for (const UINT id : {kAddress, kPort, kType, kAddressLabel, kPortLabel, kTypeLabel})
        Enable(id, proxy);
    for (const UINT id : {kUser, kPassword, kUserLabel, kPasswordLabel})
        Enable(id, user);
}

bool CProxySettingsDlg::Save()
{
    const std::string address = Text(kAddress);
    const std::string typed = Text(kPort);
    const std::string port = typed.empty() ? std::string(1, '0') : typed;
    std::string user = Text(kUser);
    std::string password = Text(kPassword);
    // With authentication unticked, empty credentials are saved even though the disabled fields
    // still show text.
    if (!Checked(kAuthentication)) {
        user.clear();
        password.clear();
    }
    HWND combo = Item(kType);
    const auto selected = combo ? ::SendMessage(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
    // Without a selected type nothing is saved and the dialog stays open.
    if (selected == CB_ERR)
        return false;
    const std::string type
        = std::to_string(static_cast<std::uint32_t>(::SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0)));

    const std::pair<OptionID, const std::string*> values[] = {
        {ProxyHost, &address}, {ProxyPort, &port}, {ProxyUser, &user}, {ProxyPassword, &password}, {ProxyTunnel, &type}};
    // All five values are checked before any is written, so a refused type, the last in the list,
    // still leaves the stored host alone. The connection is tested again before each check.
    for (const auto& [id, value] : values)
        if (!core_.IsConnected() || !core_.ValidateOption(id, *value))
            return false;
    for (const auto& [id, value] : values)
        Shell::SetOptionString(core_, id, *value);
    // Written after the address and the credentials, so that the proxy is not switched on ahead of
    // its new settings. It needs no validation, being only "1" or "0".
    Shell::SetOptionString(core_, ProxyEnabled, Checked(kUseProxy) ? "1" : "0");
    password.assign(password.size(), '\0');
    Close(IDOK);
    return true;
}

void CProxySettingsDlg::Close(int code)
{
    // The first code wins and EndDialog runs once. This works because IDOK and IDCANCEL are both
    // nonzero, leaving 0 to mean open.
    if (closed_)
        return;
    closed_ = code;
    EndDialog(code);
}

// A notification from any skinned control only recomputes the enabling; nothing is stored until
// Save.
void CProxySettingsDlg::OnSkinControlNotify(UINT, LPARAM) { UpdateEnabling(); }

LRESULT CProxySettingsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The buttons carry their own ids instead of IDOK and IDCANCEL, so their clicks are routed
    // here. The message counts as handled even if Save refuses, which keeps the dialog open for a
    // correction.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case kOk:
            Save();
            return 0;
        case kCancel:
        case kCancelCommand:
            Close(IDCANCEL);
            return 0;
        default:
            break;
        }
    }
    return CVSCommonPopupDlgResizingTest::WindowProc(message, wParam, lParam);
}

bool CProxySettingsDlg::Checked(UINT id) const
{
    HWND box = Item(id);
    return box && ::SendMessage(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CProxySettingsDlg::SetChecked(UINT id, bool on)
{
    if (HWND box = Item(id))
        ::SendMessage(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::string CProxySettingsDlg::Text(UINT id) const
{
    HWND control = Item(id);
    if (!control)
        return std::string();
    // The length leaves out the terminating null, which GetWindowText also writes. For "8080" n is
    // 4, the buffer holds 5 characters, and the resize to the 4 copied drops the null.
    const auto n = ::GetWindowTextLength(control);
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    const int got = ::GetWindowText(control, text.data(), n + 1);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

void CProxySettingsDlg::SetText(UINT id, const std::string& text)
{
    if (HWND control = Item(id))
        ::SetWindowText(control, text.c_str());
}

void CProxySettingsDlg::Enable(UINT id, bool on)
{
    if (HWND control = Item(id))
        ::EnableWindow(control, on ? TRUE : FALSE);
}

namespace KorvelAV::Settings {

bool RunProxySettingsDialog(HWND owner, Gui::CRpcProxy& core)
{
    CProxySettingsDlg dialog(core, owner ? CWnd::FromHandle(owner) : nullptr);
    // Any result other than IDOK, such as a cancel, gives false.
    return dialog.DoModal() == IDOK;
}

}  // namespace KorvelAV::Settings
