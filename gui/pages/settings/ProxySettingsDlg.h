// The modal popup in which the user sets the proxy server through which the suite reaches the
// network. The values are options of the core service, read when the dialog opens and written
// only when every one of them is accepted. The password field is a password edit: its text is
// never copied nor logged, and the core shows a stored password only as a placeholder that it
// keeps the password for when it comes back unchanged.
#pragma once

#include <string>

#include "gui/connections/RpcProxy.h"
#include "gui/pages/base/VSCommonPopupDlgResizingTest.h"

class CProxySettingsDlg : public CVSCommonPopupDlgResizingTest {
public:
    static constexpr UINT kTemplate = 7192;
    static constexpr UINT kUseProxy = 7241, kAuthentication = 7194, kAddress = 7204, kPort = 7205, kUser = 7206,
                          kPassword = 7207, kType = 7208, kOk = 7195, kCancel = 7196, kCancelCommand = 1917;
    static constexpr UINT kFirstLabel = 7199, kLastLabel = 7203;
    // The labels of the address, port and type fields, and of the user name and password.
    static constexpr UINT kAddressLabel = 7199, kPortLabel = 7200, kTypeLabel = 7201, kUserLabel = 7202,
                          kPasswordLabel = 7203;

    CProxySettingsDlg(KorvelAV::Gui::CRpcProxy& core, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override { Save(); }
    void OnCancel() override { Close(IDCANCEL); }

    // The options into the fields, then the enabling.
    void Load();
    // Address, port and type follow the use-proxy box; user name and password need both boxes.
    void UpdateEnabling();
    // Validates every value in order and writes them all only when each was accepted; ends the
    // dialog with 1 after a complete save. Answers whether it saved.
    bool Save();
    // The code the dialog closed with; 0 while open.
    int Closed() const { return closed_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnSkinControlNotify(UINT id, LPARAM value) override;

private:
    void Close(int code);
    HWND Item(UINT id) const { return ::GetDlgItem(m_hWnd, static_cast<int>(id)); }
    bool Checked(UINT id) const;
    void SetChecked(UINT id, bool on);
    std::string Text(UINT id) const;
    void SetText(UINT id, const std::string& text);
    void Enable(UINT id, bool on);

    KorvelAV::Gui::CRpcProxy& core_;
    int closed_ = 0;
};

namespace KorvelAV::Settings {

// Runs the proxy settings dialog modally over `owner`; true when the user saved.
bool RunProxySettingsDialog(HWND owner, Gui::CRpcProxy& core);

}  // namespace KorvelAV::Settings
