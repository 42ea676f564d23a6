// The settings page of the main window: options of the core service and the splash-screen
// setting of the interface program. The user's changes stay on the page until Apply; a reset
// gives every option the service's default; a link opens the proxy settings.
#pragma once

#include <functional>
#include <string>

#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/connections/RpcProxy.h"
#include "gui/shell/MainPages.h"
#include "gui/skin/SkinDialog.h"

namespace KorvelAV::Shell {
class CAppSettings;
}

class CPageMainSettings : public CVSSkinDialogT<CVSDialog>, public KorvelAV::Shell::IMainPage {
public:
    static constexpr UINT kTemplate = 31313;
    static constexpr UINT kStartWithComputer = 234, kNoSplash = 235, kOption7 = 237, kOption9 = 238, kOption3 = 239,
                          kOption503 = 277, kOption504 = 3524, kOption21 = 4830, kSounds = 236;
    static constexpr UINT kDefaultAction = 2544, kFirewallMode = 2545, kApply = 4829, kReset = 4828, kProxy = 2518;
    static constexpr UINT kResetQuestion = 35050, kResetDone = 35051;
    // The core connection's change, as the main window forwards it: wParam 0 connected.
    static constexpr UINT kCoreConnectionMessage = 0x69B;

    struct Services {
        KorvelAV::Gui::CRpcProxy* core = nullptr;
        KorvelAV::AuxServiceRpcIf* aux = nullptr;  // for AutoRunEnable; null: not sent
        KorvelAV::Shell::CAppSettings* settings = nullptr;
        // Runs the proxy settings dialog over the page; empty: the program's dialog.
        std::function<void(HWND owner)> proxySettings;
        // A message box over the page with the product name as caption; empty: the skinned one.
        std::function<INT_PTR(HWND owner, const std::string& text, UINT type)> messageBox;
    };

    explicit CPageMainSettings(Services services);

    bool CreatePage(CWnd* parent) override;
    void ShowPage() override { ShowWindow(SW_SHOW); }
    void HidePage() override { ShowWindow(SW_HIDE); }
    void SelectTab(int) override { }
    void Refresh() override { }
    void Activate() override { }
    HWND PageWindow() const override { return GetSafeHwnd(); }

    BOOL OnInitDialog() override;
    // The page from the service's options and the splash setting; Apply is disabled.
    void Load();
    // Writes every value in order; Apply is disabled.
    void Apply();
    // Asks, then resets every option of the page to the service's default and loads them.
    void Reset();
    bool ApplyEnabled() const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnSkinControlNotify(UINT id, LPARAM value) override;

private:
    bool Checked(UINT id) const;
    void SetChecked(UINT id, bool on);
    void EnableApply(bool on);
    static void SelectByData(HWND combo, LRESULT data);
    HWND Item(UINT id) const { return ::GetDlgItem(m_hWnd, static_cast<int>(id)); }

    Services services_;
};

namespace KorvelAV::Settings {

// The settings page over the application's services, for the main window.
std::unique_ptr<Shell::IMainPage> MakeSettingsPage(const Shell::MainPageContext& context);

}  // namespace KorvelAV::Settings
