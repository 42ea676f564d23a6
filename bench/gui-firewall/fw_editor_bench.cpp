// The firewall rule editors against what they replace, each as the best average of a few rounds:
// - opening the application rule editor on an application of 1,000 rules (the model's reads
//   and the owner-drawn list's inserts) beside 1,000 GetRuleByPos calls on the same service and
//   the same rows inserted into a plain report list; speed ratio plain / editor (goal >= 0.8);
// - painting a page of the rule list beside the layer's raw draw of the same cells (FillRect,
//   DrawText, one BitBlt per picture); time ratio list / raw (goal within 1.5x).
//   fw_editor_bench [ROUNDS]
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "contract/tests/MockFireWallRpc.h"
#include "gui/connections/FirewallRuleHandler.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSDraw.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/skin/SkinScheme.h"
#include "gui/views/firewall/AppRuleEditor.h"
#include "gui/views/firewall/RuleListCtrl.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace KorvelAV;
using Clock = std::chrono::steady_clock;
using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;

// RuleAt uses this bound to end the list: positions 0 to 999 give ids 1 to 1000, and position 1000
// gives -1.
constexpr int kRules = 1000;

// Runs the work once a round and keeps the smallest time in microseconds, so a round slowed by
// other activity does not raise the figure. It needs at least one round: with none, the 1e300
// start value would come back, which is why main raises the count to 1.
double Best(int rounds, const std::function<void()>& work)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return best;
}

FwRule RuleAt(int pos)
{
    FwRule rule;
    // The -1 past the last rule is what stops the endless loop that fills the plain list.
    rule.id = pos < kRules ? pos + 1 : -1;
    rule.direction = 1 + pos % 3;
    rule.protocol = 1 + pos % 3;
    // Carrying into the third octet keeps both numbers below 256: position 999 becomes 10.0.3.231.
    rule.addresses = "10.0." + std::to_string(pos / 256) + "." + std::to_string(pos % 256);
    rule.ports = std::to_string(1000 + pos);
    rule.isEnabled = pos % 2 == 0;
    rule.allow = pos % 3 != 0;
    return rule;
}

// Answers with default values and drops writes, so no settings store takes part in the timings.
class NoCore : public Gui::FirewallCoreSettings {
public:
    FeatureStatus GetFeatureStatus(FeatureID) override { return FeatureStatus {}; }
    std::string GetOption(OptionID) override { return {}; }
    void SetOption(OptionID, const std::string&) override { }
};

// Answers at once without opening a window, so nothing can wait for a user in the middle of a
// round.
class NoAlerts : public Gui::FirewallAlertPresenter {
public:
    FwApplicationMode AlertFirewall(const FwNotification&) override { return FW_APP_ALLOW_ALL; }
    void AlertFirewallRule(const Gui::CFirewallSettings&) override { }
};

std::string ProtocolText(int p) { return p == 1 ? "TCP/IP" : p == 2 ? "UDP" : "Any"; }

void OpenBench(int rounds, ui::testing::Driver& driver)
{
    // NiceMock keeps gmock from printing a warning for each call without an expectation, output
    // that would otherwise be timed too.
    NiceMock<Contract::Testing::MockFireWallRpc> service;
    // The group and the application id are ignored, so whichever application is asked about has
    // the same rules.
    ON_CALL(service, GetRuleByPos(_, _, _, _)).WillByDefault(Invoke([](FwRule& out, FwGroup, int32_t, int32_t pos) {
        out = RuleAt(pos);
    }));
    NoCore core;
    NoAlerts alerts;
    Gui::CFirewallRuleHandler model(core, nullptr, alerts);
    model.AttachService(service, [] { return true; });

    // A round covers the whole life of a dialog, from building the application settings to pumping
    // after its window is gone, so each round starts with a new editor.
    const double editor = Best(rounds, [&] {
        FwApplication info;
        info.id = 5;
        info.path = "/usr/bin/curl";
        info.friendlyName = "curl";
        Gui::CFirewallSettings app(info, false);
        CDlgAddFirewallRule dialog(model, &app, nullptr, nullptr);
        dialog.Create(CDlgAddFirewallRule::kTemplate, nullptr);
        // Pumping inside the timed work counts the messages that creation left in the queue.
        driver.Pump();
        dialog.DestroyWindow();
        driver.Pump();
    });

    // The parent is made once, outside the timing, so that only the child list's creation and
    // filling are measured.
    CWnd host;
    host.CreateEx(0, "Static", "host", WS_POPUP | WS_VISIBLE, 0, 0, 640, 420, nullptr, nullptr);
    const double plain = Best(rounds, [&] {
        CListCtrl list;
        list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT {20, 92, 510, 362}, &host, 1);
        for (int c = 0; c < 6; ++c)
            list.InsertColumn(c, "", LVCFMT_LEFT, 80);
        // The loop makes 1,001 service calls: 1,000 that give a row and a last one whose negative
        // id breaks out before anything is inserted.
        for (int pos = 0;; ++pos) {
            FwRule rule;
            service.GetRuleByPos(rule, FW_GROUP_USER, 5, pos);
            if (rule.id < 0)
                break;
            // Inserting at the current count appends, so rows keep the order of the positions.
            // Column 0 stays empty and the five texts go into columns 1 to 5.
            const int row = list.InsertItem(list.GetItemCount(), "");
            list.SetItemText(row, 1, rule.addresses.c_str());
            list.SetItemText(row, 2, rule.ports.c_str());
            list.SetItemText(row, 3, ProtocolText(rule.protocol).c_str());
            list.SetItemText(row, 4, rule.direction == 1 ? "Incoming" : "Outgoing");
            list.SetItemText(row, 5, rule.allow ? "Allow" : "Block");
        }
        driver.Pump();
        list.DestroyWindow();
        driver.Pump();
    });
    host.DestroyWindow();
    // The plain time is divided by the editor's, so higher is better: 8,000 us against 10,000 us
    // gives 0.80, just at the goal.
    std::printf("%-52s %10.1f us  plain %10.1f us  speed %5.2f  (goal >= 0.8)\n",
        "open the editor on 1,000 rules", editor, plain, plain / editor);
}

void PaintBench(int rounds, ui::testing::Driver& driver)
{
    NiceMock<Contract::Testing::MockFireWallRpc> service;
    ON_CALL(service, GetRuleByPos(_, _, _, _)).WillByDefault(Invoke([](FwRule& out, FwGroup, int32_t, int32_t pos) {
        out = RuleAt(pos);
    }));
    NoCore core;
    NoAlerts alerts;
    Gui::CFirewallRuleHandler model(core, nullptr, alerts);
    model.AttachService(service, [] { return true; });
    FwApplication info;
    info.id = 5;
    info.path = "/usr/bin/curl";
    info.friendlyName = "curl";
    // Declared before the dialog, which gets its address, so it outlives the dialog.
    Gui::CFirewallSettings app(info, false);
    CDlgAddFirewallRule dialog(model, &app, nullptr, nullptr);
    dialog.Create(CDlgAddFirewallRule::kTemplate, nullptr);
    dialog.ShowWindow(SW_SHOW);
    driver.Pump();
    CAppRuleListCtrl& list = *dialog.RuleList();
    const int repeats = 20;
    // RDW_UPDATENOW paints before the call returns. Without it, the 20 invalidations could merge
    // into a single paint, and dividing by the repeats would give too small a figure.
    const double kit = Best(rounds, [&] {
        for (int i = 0; i < repeats; ++i)
            ::RedrawWindow(list.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }) / repeats;

    // The same cells drawn straight onto the list's window.
    RECT client;
    list.GetClientRect(&client);
    HDC window = ::GetDC(list.m_hWnd);
    HDC picture = ::CreateCompatibleDC(window);
    // A blank 80 x 24 bitmap is enough as the source, since the cost of a copy depends on its size
    // and not on what it shows.
    HBITMAP bitmap = ::CreateCompatibleBitmap(window, 80, 24);
    HGDIOBJ old = ::SelectObject(picture, bitmap);
    FillSolidRectDC(picture, RECT {0, 0, 80, 24}, RGB(255, 255, 255));
    // One row is added for a partly visible last line, then the count is cut to the rows left.
    // With 10 rows a page and 1,000 rows, top 0 gives 11 and top 995 gives 5.
    const int top = list.GetTopIndex(), count = std::min(list.GetCountPerPage() + 1, list.GetItemCount() - top);
    const double raw = Best(rounds, [&] {
        for (int i = 0; i < repeats; ++i) {
            // The memory DC and its canvas are made anew for each repeat, so the raw figure
            // includes the cost of an off-screen buffer as well as the drawing.
            HDC dc = ::CreateCompatibleDC(window);
            HBITMAP canvas = ::CreateCompatibleBitmap(window, client.right, client.bottom);
            HGDIOBJ was = ::SelectObject(dc, canvas);
            FillSolidRectDC(dc, client, RGB(255, 255, 255));
            ::SetBkMode(dc, TRANSPARENT);
            for (int row = top; row < top + count; ++row) {
                const FwRule* rule = list.GetRule(row);
                RECT r = list.CellRect(row, 0);
                RECT line {0, r.top, client.right, r.bottom};
                FillSolidRectDC(dc, line, row % 2 ? RGB(242, 245, 250) : RGB(255, 255, 255));
                // The array starts at 0 but the text columns at 1, hence the c - 1 below. Column 5
                // gets the picture instead of a text.
                const std::string texts[] = {rule->addresses, rule->ports, ProtocolText(rule->protocol),
                    rule->direction == 1 ? "Incoming" : "Outgoing"};
                for (int c = 1; c <= 4; ++c) {
                    RECT cell = list.CellRect(row, c);
                    ::DrawText(dc, texts[c - 1].c_str(), -1, &cell, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
                }
                RECT action = list.CellRect(row, 5);
                ::BitBlt(dc, action.left + 4, action.top + 3, 80, 24, picture, 0, 0, SRCCOPY);
            }
            ::BitBlt(window, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
            ::SelectObject(dc, was);
            ::DeleteObject(canvas);
            ::DeleteDC(dc);
        }
    }) / repeats;
    ::SelectObject(picture, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(picture);
    ::ReleaseDC(list.m_hWnd, window);
    // The list reference and the window DC both belong to this dialog, so its window goes only
    // after the last drawing and the release of the DC.
    dialog.DestroyWindow();
    driver.Pump();
    std::printf("%-52s %10.1f us  raw   %10.1f us  ratio %5.2fx  (goal <= 1.5x)\n",
        "paint a page of the rule list", kit, raw, kit / raw);
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, and max turns that, or a negative count, into
    // one round. Without an argument there are three.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    ui::testing::Driver driver;
    if (LoadSkin(KORVELAV_SAMPLE_SKIN) != S_OK) {
        std::fprintf(stderr, "cannot load the sample skin %s\n", KORVELAV_SAMPLE_SKIN);
        return 1;
    }
    KorvelAV::Shell::InstallDialogControlTable();
    OpenBench(rounds, driver);
    PaintBench(rounds, driver);
    // Both benches have destroyed their windows by now, so none is left that could paint from the
    // skin.
    UnloadSkin();
    return 0;
}
