// The settings pages and the proxy dialog of the interface program on the real service proxies,
// for end-to-end tests: each run opens one window from the given skin, does what its command
// says the way a user does, prints the values the window shows as "shown <values>" and ends.
//
//   settings_client_program <skin> settings [<box id>=<0|1> | <combo id>=<index>]... apply
//   settings_client_program <skin> settings reset
//   settings_client_program <skin> features mail=<0|1>
//   settings_client_program <skin> proxy <address> <port> <user> <password>
//   settings_client_program <skin> proxy unchanged
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/connections/GuiRpc.h"
#include "gui/connections/RpcProxy.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSButton.h"
#include "gui/controls/VSMessageBox.h"
#include "gui/pages/settings/FeaturesPage.h"
#include "gui/pages/settings/ProxySettingsDlg.h"
#include "gui/pages/settings/SettingsPage.h"
#include "gui/shell/AppSettings.h"
#include "gui/skin/SkinChild.h"
#include "gui/skin/SkinScheme.h"
#include "platform/ui/screen.h"

namespace {

using namespace KorvelAV;

// Connects the proxy within a minute; false when the service does not answer.
template <class Proxy>
bool Connect(Proxy& proxy)
{
    // The steady clock keeps the limit at 60 seconds even if the system time is changed. It is
    // checked between attempts, so a slow TryConnect() can run past it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!proxy.IsConnected()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        proxy.TryConnect();
        if (!proxy.IsConnected())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void Pump()
{
    // Handles what is queued, including messages posted by the handlers meanwhile, and returns
    // once the queue is empty instead of waiting.
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

bool Checked(HWND dialog, UINT id) { return ::SendDlgItemMessage(dialog, static_cast<int>(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

// A check box set as a click leaves it: the mark, then the skinned control's notice.
void SetBox(CWnd& dialog, UINT id, bool on)
{
    ::SendDlgItemMessage(dialog.m_hWnd, static_cast<int>(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    // BM_SETCHECK from code sends no click notice, so without this message the page wouldn't learn
    // of the change.
    dialog.SendMessage(WM_VS_CONTROLNOTIFY, id, on ? 1 : 0);
    Pump();
}

std::string Text(HWND dialog, UINT id)
{
    // Longer text is cut to 511 characters plus the terminating zero.
    char text[512] = {};
    ::GetWindowText(::GetDlgItem(dialog, static_cast<int>(id)), text, sizeof text);
    return text;
}

void Print(const std::string& shown)
{
    std::printf("shown %s\n", shown.c_str());
    // Output to a pipe is buffered, so the flush lets the reading test see the line at once.
    std::fflush(stdout);
}

int RunSettings(Gui::CRpcProxy& core, const std::vector<std::string>& args)
{
    Gui::CAuxServiceRpcProxy aux;
    // The auxiliary service takes the connection once it reaches the user's interface socket.
    Gui::CGUIRpc gui(Gui::GuiRpcReceivers {});
    // Must start before the wait below, or the auxiliary service could not reach the interface and
    // the connection would run into its time limit.
    gui.Start(1);
    if (!Connect(aux)) {
        std::fprintf(stderr, "the auxiliary service did not answer\n");
        return 1;
    }
    Shell::CAppSettings settings;
    CVSSkinDialogT<CVSDialog> host(271, nullptr);
    host.Create(271, nullptr);
    // The services are pointers to locals declared before the page, so they outlast it.
    CPageMainSettings::Services services;
    services.core = &core;
    services.aux = &aux;
    services.settings = &settings;
    // Answers Yes to the page's questions, since nobody is there to close a message box.
    services.messageBox = [](HWND, const std::string&, UINT) -> INT_PTR { return IDYES; };
    CPageMainSettings page(std::move(services));
    if (!page.CreatePage(&host))
        return 1;
    page.ShowPage();
    Pump();
    // Arguments act strictly in the order given, so a change placed after "apply" is shown at the
    // end but not applied by it.
    for (const std::string& arg : args) {
        if (arg == "apply") {
            page.SendMessage(WM_COMMAND, MAKEWPARAM(CPageMainSettings::kApply, BN_CLICKED), 0);
        } else if (arg == "reset") {
            page.SendMessage(WM_USER + 140, CPageMainSettings::kReset, 0);
        } else if (const auto eq = arg.find('='); eq != std::string::npos) {
            // A part that isn't a number makes stoul or stoi throw, which main() turns into exit
            // code 1. "5=1" gives id 5 and value 1.
            const UINT id = static_cast<UINT>(std::stoul(arg.substr(0, eq)));
            const int value = std::stoi(arg.substr(eq + 1));
            if (id == CPageMainSettings::kDefaultAction || id == CPageMainSettings::kFirewallMode) {
                ::SendDlgItemMessage(page.m_hWnd, static_cast<int>(id), CB_SETCURSEL, static_cast<WPARAM>(value), 0);
                // CB_SETCURSEL doesn't notify the parent, so the notice of a finished selection is
                // sent by hand.
                page.SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), 0);
            } else {
                SetBox(page, id, value != 0);
            }
        }
        Pump();
    }
    std::string shown;
    // The values are read from the controls and not from the settings, so the line shows what a
    // user would see after the last step.
    for (const UINT id : {CPageMainSettings::kStartWithComputer, CPageMainSettings::kNoSplash, CPageMainSettings::kOption7,
             CPageMainSettings::kOption9, CPageMainSettings::kOption3, CPageMainSettings::kOption503,
             CPageMainSettings::kOption504, CPageMainSettings::kOption21})
        shown += std::to_string(id) + "=" + (Checked(page.m_hWnd, id) ? "1" : "0") + " ";
    // For the two combo boxes the row index is printed, or -1 when nothing is selected.
    for (const UINT id : {CPageMainSettings::kDefaultAction, CPageMainSettings::kFirewallMode})
        shown += std::to_string(id) + "="
            + std::to_string(::SendDlgItemMessage(page.m_hWnd, static_cast<int>(id), CB_GETCURSEL, 0, 0)) + " ";
    Print(shown);
    // The page is a child of the host, so its window goes first.
    page.DestroyWindow();
    host.DestroyWindow();
    return 0;
}

int RunFeatures(Gui::CRpcProxy& core, const std::vector<std::string>& args)
{
    CVSSkinDialogT<CVSDialog> host(271, nullptr);
    host.Create(271, nullptr);
    CFeaturesPage page(core, nullptr, nullptr, &host);
    if (!page.Create(CFeaturesPage::kTemplate, &host))
        return 1;
    // Only arguments starting with "mail=" count. "mail=0" clears the box, and other text after
    // the sign ticks it.
    for (const std::string& arg : args)
        if (arg.rfind("mail=", 0) == 0)
            SetBox(page, CFeaturesPage::kMailMonitor, arg.substr(5) != "0");
    Print("273=" + std::string(Checked(page.m_hWnd, CFeaturesPage::kMailMonitor) ? "1" : "0"));
    page.DestroyWindow();
    host.DestroyWindow();
    return 0;
}

int RunProxy(Gui::CRpcProxy& core, const std::vector<std::string>& args)
{
    // The popup skin is set up by a static call, so it comes before the dialog is created.
    CVSCommonPopupDlgResizingTest::InitPopupSkin(1705, 1703, 3056, 3055, 1711, 1603, 1602, 2949, 2516, 1707, 12, 9, 7, 0);
    CProxySettingsDlg dialog(core, nullptr);
    if (!dialog.Create(CProxySettingsDlg::kTemplate))
        return 1;
    Pump();
    // Four arguments fill the form. An empty list, which main() passes for "unchanged", leaves the
    // loaded values alone, so Save() sends back what the dialog received.
    if (args.size() == 4) {
        SetBox(dialog, CProxySettingsDlg::kUseProxy, true);
        // An empty user argument leaves authentication off.
        SetBox(dialog, CProxySettingsDlg::kAuthentication, !args[2].empty());
        // The order matches the command line, so fields[n] receives args[n].
        const UINT fields[] = {CProxySettingsDlg::kAddress, CProxySettingsDlg::kPort, CProxySettingsDlg::kUser,
            CProxySettingsDlg::kPassword};
        for (std::size_t n = 0; n < 4; ++n)
            ::SetDlgItemText(dialog.m_hWnd, static_cast<int>(fields[n]), args[n].c_str());
    }
    // Save() is called directly instead of through OK, so its result is at hand and the window
    // still exists when the user field is read.
    const bool saved = dialog.Save();
    Print(std::string("result=") + (saved ? "saved" : "refused") + " user=" + Text(dialog.m_hWnd, CProxySettingsDlg::kUser));
    dialog.DestroyWindow();
    // A refusal still prints its line and then ends with exit code 1.
    return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit code 2 stands for a wrong command line, 1 for a failure at run time.
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <skin> settings|features|proxy ...\n", argv[0]);
        return 2;
    }
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    // The control kit is registered before the skin is loaded and before the first dialog is
    // created from it.
    RegisterControlKit();
    if (LoadSkin(argv[1]) != S_OK) {
        std::fprintf(stderr, "cannot load the skin %s\n", argv[1]);
        return 1;
    }
    CVSButton::SetHaloMode(0);
    const std::string command = argv[2];
    std::vector<std::string> args(argv + 3, argv + argc);
    Gui::CRpcProxy core;
    // The connection comes before the command is examined, so an unknown command is reported only
    // once the core has answered.
    if (!Connect(core)) {
        std::fprintf(stderr, "the core service did not answer\n");
        return 1;
    }
    // The catch below turns exceptions such as a failed number conversion into a message and exit
    // code 1.
    try {
        if (command == "settings")
            return RunSettings(core, args);
        if (command == "features")
            return RunFeatures(core, args);
        if (command == "proxy")
            return RunProxy(core, args.size() == 1 && args[0] == "unchanged" ? std::vector<std::string>() : args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "settings client failed: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
    return 2;
}
