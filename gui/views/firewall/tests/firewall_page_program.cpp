// The firewall page as the interface program shows it, for end-to-end tests: the firewall
// settings model over the real firewall proxy (the pipes under $KORVELAV_ROOT), the page from the
// sample skin, headless, driven by the test driver. Commands, one a line on stdin; each answers
// one line on stdout ("ok ...", or "failed ..."):
//   add PATH              the add button, the browser answering PATH, the rule editor saved as it opens
//   wait PATH MODE        until the application of PATH is listed in MODE (1..4)
//   mode PATH MODE        MODE chosen in the row's in-place selector
//   web DOMAIN            a blocked-sites web rule for DOMAIN through the add button
//   waitweb DOMAIN        until DOMAIN is listed
//   groups                the system groups as "ID:ENABLED" words
//   toggle ID             a click on the group's check box
//   waitgroup ID ENABLED  until the group's box shows ENABLED (0 or 1)
//   blockport PATH PORT   the row's rule editor: a rule blocking outgoing TCP to PORT added, moved
//                         to the top, saved
//   clearrule PATH        the row's rule editor: the first rule's check box cleared, saved
//   firewall_page_program SKIN
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "gui/connections/FirewallRpcProxy.h"
#include "gui/connections/FirewallRuleHandler.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"
#include "gui/views/firewall/AppRuleEditor.h"
#include "gui/views/firewall/FirewallPage.h"
#include "gui/views/firewall/IconListCtrlEx.h"
#include "gui/views/firewall/RuleEditors.h"
#include "gui/views/firewall/RuleListCtrl.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace KorvelAV;

// Turns text commands into mouse clicks on a live firewall page and reports what the page then
// shows. main builds the toolkit, skin, model and proxy, connects, prints "ready" and hands the
// input lines one by one to Session::Run. Session owns the host window and the page, and replaces
// the file browser, editors and message boxes with callbacks that answer from members Run fills in
// just before it clicks. Changes come back from the service as events, so a command that alters
// something answers after its click, and a wait command polls the page until the result shows.
class NoCore : public Gui::FirewallCoreSettings {
public:
    FeatureStatus GetFeatureStatus(FeatureID) override { return FeatureStatus {}; }
    std::string GetOption(OptionID) override { return {}; }
    void SetOption(OptionID, const std::string&) override { }
};

// Nobody is there to answer an alert, so the reply comes at once and nothing is put on the screen.
class NoAlerts : public Gui::FirewallAlertPresenter {
public:
    FwApplicationMode AlertFirewall(const FwNotification&) override { return FW_APP_BLOCK_ALL; }
    void AlertFirewallRule(const Gui::CFirewallSettings&) override { }
};

class Host : public CVSSkinDialogT<CVSDialog> {
public:
    Host() : CVSSkinDialogT<CVSDialog>(271, nullptr) { }
};

// The callbacks installed by the constructor are static and capture this, so two sessions must not
// live at the same time. The model and the driver are held by reference and must outlive the
// session.
class Session {
public:
    Session(Gui::CFirewallRuleHandler& model, ui::testing::Driver& driver) : model_(model), driver_(driver)
    {
        host_.Create(271, nullptr);
        // Large enough to hold the whole page where the main window places it, without the
        // host's own window shape.
        host_.SetWindowPos(nullptr, 0, 0, 660, 440, SWP_NOZORDER);
        ::SetWindowRgn(host_.m_hWnd, nullptr, TRUE);
        page_ = std::make_unique<CPageFirewall>(model_);
        // The page is created inside the host window, so host_.Create has to have run by now.
        page_->CreatePage(&host_);
        host_.ShowWindow(SW_SHOW);
        page_->ShowPage();
        // The callback reads browsed_ when the page asks, not when it is installed. Until the
        // first "add" the member is empty, which the page takes as a cancelled browser.
        FirewallPage::SetFileBrowser([this](CWnd*) {
            std::fprintf(stderr, "browse: %s\n", browsed_ ? browsed_->c_str() : "-");
            return browsed_;
        });
        // The text goes to stderr because stdout carries exactly one answer for a command.
        // Returning IDOK at once keeps a message from stopping the program.
        FirewallEditors::SetMessageSink([](CWnd*, const std::string& text, UINT) {
            std::fprintf(stderr, "message: %s\n", text.c_str());
            return static_cast<INT_PTR>(IDOK);
        });
        // Stands in for the modal run of the editor: the dialog is created without a loop of its
        // own, pumped once, saved by a direct call, and the outcome is turned into the IDOK or
        // IDCANCEL that the page expects.
        FirewallPage::SetAppEditorRunner([this](Gui::CFirewallRuleHandler& m, Gui::CFirewallSettings* application) {
            CDlgAddFirewallRule editor(m, application, nullptr, nullptr);
            editor.Create(CDlgAddFirewallRule::kTemplate, nullptr);
            driver_.Pump();
            const bool saved = editor.Save();
            std::fprintf(stderr, "editor on %s: saved %d\n", application ? application->path.c_str() : "-", saved);
            if (editor.m_hWnd)
                editor.DestroyWindow();
            return saved ? static_cast<INT_PTR>(IDOK) : static_cast<INT_PTR>(IDCANCEL);
        });
        // The packet rule editor's answer: outgoing TCP to the asked port, blocked.
        CDlgAddFirewallRule::SetRuleItemRunner([this](FwRule& rule, bool, CWnd*) {
            rule.direction = 2;
            rule.protocol = 1;
            rule.addresses.clear();
            // Run must store the port before it clicks the add button, because this runs inside
            // that click.
            rule.ports = port_;
            rule.allow = false;
            return static_cast<INT_PTR>(IDOK);
        });
        FirewallPage::SetWebRuleRunner([this](WfRule& rule, CWnd*) {
            // Only the domain is filled in; the category stays the one the page put into the rule.
            rule.domain = domain_;
            return static_cast<INT_PTR>(IDOK);
        });
        driver_.Pump();
    }
    // Takes the static callbacks back first, since they point into this object, and then destroys
    // the page before the host window that contains it.
    ~Session()
    {
        FirewallPage::SetFileBrowser(nullptr);
        FirewallPage::SetAppEditorRunner(nullptr);
        FirewallPage::SetWebRuleRunner(nullptr);
        FirewallEditors::SetMessageSink(nullptr);
        CDlgAddFirewallRule::SetRuleItemRunner(nullptr);
        page_->DestroyWindow();
        host_.DestroyWindow();
    }

    // Splits the line at blanks into a command and at most two arguments; a missing one is an
    // empty string. A path must therefore hold no blanks: "add /opt/my app" would browse to
    // /opt/my.
    std::string Run(const std::string& line)
    {
        std::istringstream in(line);
        std::string command, a, b;
        in >> command >> a >> b;
        if (command == "add") {
            // The click goes to a place on the screen, so the tab with the button has to be
            // showing first.
            page_->SelectTab(0);
            browsed_ = a;
            Click(page_->Applications(), CFirewallAppRulesDlg::kAdd);
            return "ok";
        }
        if (command == "wait") {
            // With MODE left out atoi gives 0, which AppRow takes as "in whatever mode".
            const int mode = std::atoi(b.c_str());
            return Until([&] { return AppRow(a, mode) >= 0; }) ? "ok " + std::to_string(AppList().GetItem(AppRow(a, mode))->id)
                                                               : "failed no row of " + a;
        }
        if (command == "mode") {
            page_->SelectTab(0);
            const int row = AppRow(a, 0);
            if (row < 0)
                return "failed no row of " + a;
            const RECT r = AppList().ComboRect(row);
            ClickAt(AppList().m_hWnd, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            // ComboRow names the row the selector is open on. For the global entry in row 0 none
            // opens, so the command ends here.
            if (AppList().ComboRow() != row)
                return "failed the selector did not open";
            CComboBox& combo = *page_->Applications().Selector();
            combo.ShowDropDown(FALSE);
            // The selector's order is not the order of the modes: mode 4 is index 1, for instance.
            // SetCurSel sends no notification itself, so the CBN_SELCHANGE that a user's choice
            // would cause is sent by hand below.
            combo.SetCurSel(FirewallPage::ModeToIndex(std::atoi(b.c_str())));
            AppList().SendMessage(WM_COMMAND, MAKEWPARAM(CFirewallAppRulesDlg::kSelector, CBN_SELCHANGE),
                reinterpret_cast<LPARAM>(combo.m_hWnd));
            driver_.Pump();
            return "ok";
        }
        if (command == "web") {
            page_->SelectTab(2);
            domain_ = a;
            Click(page_->WebRules(), CFirewallWebRulesDlg::kAdd);
            return "ok";
        }
        if (command == "waitweb") {
            // Reads the list without switching to its tab, so waiting leaves the shown tab as it
            // was.
            CFirewallWebRulesDlg& web = page_->WebRules();
            return Until([&] {
                for (int row = 0; row < web.List()->GetItemCount(); ++row)
                    if (web.RuleOf(row) && web.RuleOf(row)->domain == a)
                        return true;
                return false;
            })
                ? "ok"
                : "failed no rule of " + a;
        }
        if (command == "groups") {
            std::string out = "ok";
            CSystemRulesListCtrl& list = *page_->SystemRules().List();
            for (int row = 0; row < list.GetItemCount(); ++row)
                out += " " + std::to_string(list.GetRule(row)->id) + ":" + (list.GetCheck(row) ? "1" : "0");
            return out;
        }
        // Answers as soon as the click is done. The box follows the service's update, so the new
        // state has to be awaited with "waitgroup".
        if (command == "toggle") {
            page_->SelectTab(1);
            CSystemRulesListCtrl& list = *page_->SystemRules().List();
            for (int row = 0; row < list.GetItemCount(); ++row) {
                if (list.GetRule(row)->id != std::atoi(a.c_str()))
                    continue;
                const RECT cell = list.CellRect(row, 0);
                // The check box is a square at the left edge of the cell, as wide as the row is
                // high. In a cell from (0, 0) to (200, 20) the click lands on (10, 10).
                ClickAt(list.m_hWnd, {cell.left + (cell.bottom - cell.top) / 2, (cell.top + cell.bottom) / 2});
                return "ok";
            }
            return "failed no group " + a;
        }
        if (command == "waitgroup") {
            CSystemRulesListCtrl& list = *page_->SystemRules().List();
            const bool on = b == "1";
            return Until([&] {
                for (int row = 0; row < list.GetItemCount(); ++row)
                    if (list.GetRule(row)->id == std::atoi(a.c_str()) && (list.GetCheck(row) != FALSE) == on)
                        return true;
                return false;
            })
                ? "ok"
                : "failed group " + a;
        }
        if (command == "blockport" || command == "clearrule") {
            const int row = AppRow(a, 0);
            if (row < 0)
                return "failed no row of " + a;
            // A settings object of its own, built from the row's record. It is declared before the
            // editor, which holds its address, and so outlives it.
            Gui::CFirewallSettings application(AppList().GetItem(row)->application, false);
            CDlgAddFirewallRule editor(model_, &application, nullptr, nullptr);
            if (!editor.Create(CDlgAddFirewallRule::kTemplate, nullptr))
                return "failed no editor";
            editor.ShowWindow(SW_SHOW);
            // Clicks have to reach the editor instead of the page from here until the route is
            // reset after the save.
            driver_.RouteThrough(editor.m_hWnd);
            driver_.Pump();
            CAppRuleListCtrl& rules = *editor.RuleList();
            if (command == "blockport") {
                // Added at the end, then moved up to the top, where it is the first rule to match.
                port_ = b;
                Click(editor, CDlgAddFirewallRule::kAdd);
                // One click on the up button moves the rule one place, so the rule is selected
                // again at its new row each time. With three rules it goes from row 2 to 1 to 0.
                // Column 2 is clicked to stay clear of the check box in column 0.
                for (int row = rules.GetItemCount() - 1; row > 0; --row) {
                    const RECT cell = rules.CellRect(row, 2);
                    ClickAt(rules.m_hWnd, {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2});
                    Click(editor, CDlgAddFirewallRule::kUp);
                }
            } else if (rules.GetItemCount() > 0) {
                const RECT cell = rules.CellRect(0, 0);
                ClickAt(rules.m_hWnd, {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2});
            }
            // Read before the save, because the list goes away with the editor's window.
            const int count = rules.GetItemCount();
            const bool first = count > 0 && rules.GetCheck(0);
            Click(editor, CDlgAddFirewallRule::kSave);
            driver_.RouteThrough(nullptr);
            const INT_PTR result = editor.Result();
            if (editor.m_hWnd)
                editor.DestroyWindow();
            if (result != IDOK)
                return "failed not saved";
            // After "blockport" on an application with two rules this reads "ok 3 1" if the new
            // first rule is checked.
            return "ok " + std::to_string(count) + " " + (first ? "1" : "0");
        }
        return "failed unknown command " + command;
    }

private:
    CIconListCtrlEx& AppList() { return *page_->Applications().List(); }
    // The row of the application of `path` (in `mode` unless 0), -1 when none.
    int AppRow(const std::string& path, int mode)
    {
        for (int row = 0; row < AppList().RecordCount(); ++row) {
            const ListItem::ItemInfo* record = AppList().GetItem(row);
            // The record holds a selector index, not a mode, hence the conversion: index 1 is
            // compared as mode 4.
            if (record->application.path == path && (mode == 0 || FirewallPage::IndexToMode(record->modeIndex) == mode))
                return row;
        }
        return -1;
    }
    // Pumps before it checks, so events already waiting are applied first, and checks before it
    // looks at the clock, so the condition is tried at least once. Gives up after about 20
    // seconds.
    bool Until(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            driver_.Pump();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Takes a point in the window's client area and converts it, because the driver clicks in
    // screen coordinates. The pump afterwards delivers what the click queued, so the caller sees
    // its effect.
    void ClickAt(HWND window, POINT client)
    {
        ::ClientToScreen(window, &client);
        driver_.Click(client);
        driver_.Advance(600);
        driver_.Pump();
    }
    void Click(CWnd& dialog, UINT id)
    {
        RECT r;
        ::GetWindowRect(::GetDlgItem(dialog.m_hWnd, static_cast<int>(id)), &r);
        driver_.Click({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        driver_.Advance(600);
        driver_.Pump();
    }

    Gui::CFirewallRuleHandler& model_;
    ui::testing::Driver& driver_;
    Host host_;
    std::unique_ptr<CPageFirewall> page_;
    // This and the next two members are the answers of the callbacks. They keep their value until
    // the next command that sets them.
    std::optional<std::string> browsed_;
    std::string domain_;
    std::string port_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: firewall_page_program SKIN\n");
        return 2;
    }
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    ui::testing::Driver driver;
    if (LoadSkin(argv[1]) != S_OK) {
        std::fprintf(stderr, "cannot load the skin %s\n", argv[1]);
        return 1;
    }
    Shell::InstallDialogControlTable();
    FirewallPage::InstallFirewallIcons();
    NoCore core;
    NoAlerts alerts;
    // The model starts without a service; AttachService supplies the proxy below, which itself
    // needs the model for its event handler.
    Gui::CFirewallRuleHandler model(core, nullptr, alerts);
    {
        auto proxy = std::make_unique<Gui::CFirewallRpcProxy>(std::make_shared<Gui::CFirewallEventHandler>(model));
        model.AttachService(*proxy, [&proxy] { return proxy->IsConnected(); });
        {
            Session session(model, driver);
            // Connected before the first attempt, so that the first connection also loads the
            // settings into the model.
            proxy->Connected.connect([&model] { model.ReadAll(); });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The service may still be starting, so a failed attempt is repeated every 50
            // milliseconds for up to 30 seconds, with the page pumped in between.
            while (!proxy->IsConnected() && std::chrono::steady_clock::now() < deadline) {
                proxy->TryConnect();
                driver.Pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!proxy->IsConnected()) {
                std::printf("failed no firewall connection\n");
                return 1;
            }
            std::printf("ready\n");
            // Output to a pipe is buffered in blocks; without the flush here and after the answers
            // the caller would wait for text that is still held back.
            std::fflush(stdout);
            for (std::string line; std::getline(std::cin, line);) {
                // An empty line gets no answer, so a caller must not wait for one.
                if (line.empty())
                    continue;
                std::printf("%s\n", session.Run(line).c_str());
                std::fflush(stdout);
            }
        }
        proxy.reset();  // first: no event reaches the model after this
    }
    // By now the session has closed its windows, which draw from the skin.
    UnloadSkin();
    return 0;
}
