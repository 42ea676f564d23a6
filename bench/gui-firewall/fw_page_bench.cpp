// The firewall page against what it replaces, each as the best of a few rounds:
// - 1,000 applications of 10 rules each read by the model into the application list (the
//   model's reload with the page listening, then its posted rows applied), beside the model's
//   reload alone; then a full page of the list repainted beside the layer's raw draw of the same
//   rows (FillRect, DrawIconEx, two DrawText and one BitBlt a row); time ratio list / raw
//   (goal within 1.5x);
// - 100,000 events (rule and mode changes on 500 applications) into the model with the page
//   listening, its posted copies applied, beside the same events into the model alone; speed
//   ratio (goal >= 0.5).
//   fw_page_bench [ROUNDS]
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contract/tests/MockFireWallRpc.h"
#include "gui/connections/FirewallRuleHandler.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSDraw.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/skin/SkinScheme.h"
#include "gui/views/firewall/FirewallPage.h"
#include "gui/views/firewall/IconListCtrlEx.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace KorvelAV;
using Clock = std::chrono::steady_clock;
using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;

// These sizes tie the data together: the 500 applications that get events are ids 1 to 500, which
// also lie within the 1,000 that the service lists.
constexpr int kApps = 1000;
constexpr int kRulesEach = 10;
constexpr int kEvents = 100000;
constexpr int kEventApps = 500;

// Returns the fastest round in microseconds. Each call of the work is one whole round, so callers
// that repeat a step inside it must divide the result themselves, as the repaint figures do.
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

// The mode is cast without a range check. The callers here pass 1 to 4.
FwApplication AppAt(int id, int mode)
{
    FwApplication app;
    app.id = id;
    app.mode = static_cast<FwApplicationMode>(mode);
    app.friendlyName = "application " + std::to_string(id);
    app.path = "/usr/lib/bench/bin/program-" + std::to_string(id);
    return app;
}

FwRule RuleAt(int pos)
{
    FwRule rule;
    rule.id = pos + 1;
    rule.direction = 1 + pos % 3;
    rule.protocol = 1 + pos % 3;
    rule.addresses = "10.0.0." + std::to_string(pos);
    rule.ports = std::to_string(1000 + pos);
    rule.isEnabled = true;
    rule.allow = pos % 2 == 0;
    return rule;
}

class NoCore : public Gui::FirewallCoreSettings {
public:
    FeatureStatus GetFeatureStatus(FeatureID) override { return FeatureStatus {}; }
    std::string GetOption(OptionID) override { return {}; }
    void SetOption(OptionID, const std::string&) override { }
};

class NoAlerts : public Gui::FirewallAlertPresenter {
public:
    FwApplicationMode AlertFirewall(const FwNotification&) override { return FW_APP_ALLOW_ALL; }
    void AlertFirewallRule(const Gui::CFirewallSettings&) override { }
};

// Sets the default answers in its constructor, so each bench gets a fresh service with the same
// contents. The lambdas capture nothing and compute each answer from the arguments, so calls leave
// no state behind.
struct Service {
    NiceMock<Contract::Testing::MockFireWallRpc> mock;
    Service()
    {
        ON_CALL(mock, GetApplicationList(_, _, _)).WillByDefault(Invoke([](std::vector<int32_t>& ids, auto, auto) {
            // Clearing first makes the answer exactly 1,000 ids even when the caller passes a
            // vector that already holds some.
            ids.clear();
            for (int id = 1; id <= kApps; ++id)
                ids.push_back(id);
        }));
        ON_CALL(mock, GetApplication(_, _, _)).WillByDefault(Invoke([](FwApplication& out, auto, int32_t id) {
            // Modes cycle with the id: 1 gives mode 2, 3 gives mode 4 and 4 gives mode 1.
            out = AppAt(id, 1 + id % 4);
        }));
        ON_CALL(mock, GetRulesCount(_, _)).WillByDefault(Return(kRulesEach));
        ON_CALL(mock, GetRuleByPos(_, _, _, _)).WillByDefault(Invoke([](FwRule& out, FwGroup, int32_t, int32_t pos) {
            out = RuleAt(pos);
        }));
    }
};

// Holds the page and its parent window for one bench. It keeps using the model passed in, so the
// model has to be declared before it and destroyed after it.
struct Page {
    CWnd host;
    std::unique_ptr<CPageFirewall> page;
    Page(Gui::CFirewallRuleHandler& model, ui::testing::Driver& driver)
    {
        host.CreateEx(0, "Static", "host", WS_POPUP | WS_VISIBLE, 0, 0, 660, 440, nullptr, nullptr);
        page = std::make_unique<CPageFirewall>(model);
        page->CreatePage(&host);
        page->ShowPage();
        // Handles the messages left by creation and showing here, so they do not fall into the
        // first timed round.
        driver.Pump();
    }
    // The page's window goes before its parent's, while both C++ objects still exist.
    ~Page()
    {
        page->DestroyWindow();
        host.DestroyWindow();
    }
};

void ListBench(int rounds, ui::testing::Driver& driver)
{
    Service service;
    NoCore core;
    NoAlerts alerts;
    Gui::CFirewallRuleHandler model(core, nullptr, alerts);
    model.AttachService(service.mock, [] { return true; });
    // Measured before the page is created, so that no page is listening to the model yet. Moving
    // it below the next line would add the page's work to the baseline.
    const double alone = Best(rounds, [&] { model.ReloadApplications(); });
    Page page(model, driver);
    CIconListCtrlEx& list = *page.page->Applications().List();
    // ApplyPosted is called directly and not left to the message loop, so the cost of putting the
    // rows into the list falls inside the round that posted them.
    const double filled = Best(rounds, [&] {
        model.ReloadApplications();
        page.page->Applications().ApplyPosted();
    });
    // Painting caused by the new rows is handled here, outside the timing, and leaves the list
    // settled for the repaint below.
    driver.Pump();
    std::printf("%-56s %10.1f us  model alone %10.1f us  (%d rows)\n", "1,000 applications x 10 rules into the list",
        filled, alone, list.RecordCount());

    const int repeats = 20;
    // Each call invalidates the whole list and paints it before returning, so 20 calls are 20 full
    // paints and the division gives the time of one.
    const double kit = Best(rounds, [&] {
        for (int i = 0; i < repeats; ++i)
            ::RedrawWindow(list.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }) / repeats;

    // The same rows drawn straight onto the list's window.
    RECT client;
    list.GetClientRect(&client);
    HDC window = ::GetDC(list.m_hWnd);
    HDC picture = ::CreateCompatibleDC(window);
    // Taking the size from the list makes the raw copy move as many pixels as the list's own mode
    // box covers.
    const SIZE comboSize = list.ComboSize();
    HBITMAP bitmap = ::CreateCompatibleBitmap(window, comboSize.cx, comboSize.cy);
    HGDIOBJ old = ::SelectObject(picture, bitmap);
    FillSolidRectDC(picture, RECT {0, 0, comboSize.cx, comboSize.cy}, RGB(255, 255, 255));
    // Counts the partly visible row at the bottom too, but never goes past the last item, so
    // GetItem below is asked only for existing rows.
    const int top = list.GetTopIndex(), count = std::min(list.GetCountPerPage() + 1, list.GetItemCount() - top);
    const double raw = Best(rounds, [&] {
        for (int i = 0; i < repeats; ++i) {
            HDC dc = ::CreateCompatibleDC(window);
            HBITMAP canvas = ::CreateCompatibleBitmap(window, client.right, client.bottom);
            HGDIOBJ was = ::SelectObject(dc, canvas);
            FillSolidRectDC(dc, client, RGB(255, 255, 255));
            ::SetBkMode(dc, TRANSPARENT);
            for (int row = top; row < top + count; ++row) {
                const ListItem::ItemInfo* record = list.GetItem(row);
                const RECT cell = list.CellRect(row, 0);
                RECT line {0, cell.top, client.right, cell.bottom};
                FillSolidRectDC(dc, line, row % 2 ? RGB(242, 245, 250) : RGB(255, 255, 255));
                ::DrawIconEx(dc, cell.left + 2, cell.top + 2, record->icon, 32, 32, 0, nullptr, DI_NORMAL);
                // The text starts 38 pixels in: 2 of margin, 32 of icon and 4 of gap. The first
                // line sits on the bottom of the upper 18 pixels and the second hangs from there,
                // so the two meet in the middle of the row.
                RECT first {cell.left + 38, cell.top, cell.right, cell.top + 18};
                RECT second {cell.left + 38, cell.top + 18, cell.right, cell.bottom};
                ::DrawText(dc, record->line1.c_str(), -1, &first, DT_SINGLELINE | DT_BOTTOM | DT_PATH_ELLIPSIS);
                ::DrawText(dc, record->line2.c_str(), -1, &second, DT_SINGLELINE | DT_TOP | DT_PATH_ELLIPSIS);
                const RECT mode = list.ComboRect(row);
                ::BitBlt(dc, mode.left, mode.top, comboSize.cx, comboSize.cy, picture, 0, 0, SRCCOPY);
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
    // A time ratio, so lower is better: 300 us against 200 us gives 1.50x, just at the goal.
    std::printf("%-56s %10.1f us  raw %10.1f us  ratio %5.2fx  (goal <= 1.5x)\n", "repaint a page of the application list",
        kit, raw, kit / raw);
}

// Even steps send a rule and odd steps a mode, so rules go to odd application ids and modes to
// even ones. Step 1 sets application 2 to mode 1 and step 501 sets it to mode 3, so its mode
// differs each time it comes round.
void Events(Gui::CFirewallRuleHandler& model)
{
    for (int i = 0; i < kEvents; ++i) {
        const int id = 1 + i % kEventApps;
        if (i % 2 == 0)
            model.RuleUpdated(FW_GROUP_USER, id, RuleAt(i % kRulesEach));
        else
            model.ApplicationUpdated(AppAt(id, 1 + (i / 2) % 4));
    }
}

void EventBench(int rounds, ui::testing::Driver& driver)
{
    Service service;
    NoCore core;
    NoAlerts alerts;
    Gui::CFirewallRuleHandler model(core, nullptr, alerts);
    model.AttachService(service.mock, [] { return true; });
    // Gives the model the 500 applications that the events name, so the updates in the baseline
    // find existing entries.
    for (int id = 1; id <= kEventApps; ++id)
        model.ApplicationAdded(AppAt(id, 1), false);
    // Runs before the page exists, for a baseline without a listener.
    const double alone = Best(rounds, [&] { Events(model); });

    Page page(model, driver);
    // Loads the service's applications and brings the page up to date before the clock starts, so
    // the timed rounds begin with a filled list.
    model.ReloadApplications();
    page.page->Applications().ApplyPosted();
    // The posted copies are applied once after all 100,000 events, so the figure covers both the
    // posting and one large batch of applying.
    const double withPage = Best(rounds, [&] {
        Events(model);
        page.page->Applications().ApplyPosted();
    });
    driver.Pump();
    // The model's time is divided by the time with the page: 40 ms against 80 ms gives 0.50.
    std::printf("%-56s %10.1f us  model alone %10.1f us  speed %5.2f  (goal >= 0.5)\n",
        "100,000 rule and mode events into the page", withPage, alone, alone / withPage);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    ui::testing::Driver driver;
    if (LoadSkin(KORVELAV_SAMPLE_SKIN) != S_OK) {
        std::fprintf(stderr, "cannot load the sample skin %s\n", KORVELAV_SAMPLE_SKIN);
        return 1;
    }
    KorvelAV::Shell::InstallDialogControlTable();
    // Runs before either bench creates a page, so the icons are in place when rows are first
    // built.
    FirewallPage::InstallFirewallIcons();
    ListBench(rounds, driver);
    EventBench(rounds, driver);
    // Cleared once both pages are gone and before the skin is unloaded.
    KorvelAV::Gui::SetFirewallResources(nullptr);
    UnloadSkin();
    return 0;
}
