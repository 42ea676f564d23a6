// Two figures for the threats page over a core service in process whose active-threats and
// quarantine collections hold 100,000 rows each, each the best average of a few rounds:
// - switching between the active-threats and quarantine pages and painting the page, beside one
//   repaint of the page (goal: at most 1.5x);
// - an idle tick of the active-threats page (unchanged snapshot), beside one raw
//   GetCollectionDelta round trip (goal: at most 1.2x).
//   gui_threat_pages_bench [ROUNDS] [REPEATS]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/pages/threats/ThreatsListCtrl.h"
#include "gui/pages/threats/ThreatsPages.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/skin/SkinGlobals.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace KorvelAV;

// Ids run from 1 to this number in both collections, and the ids sent in the delta are the ones
// the entry calls are made up from.
constexpr std::int64_t kRows = 100000;

// Returns the lowest of the rounds' averages, in microseconds per call. It makes exactly rounds *
// repeats calls of work, a product the per-tick count in main depends on.
double Best(int rounds, int repeats, const std::function<void()>& work)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            work();
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats);
    }
    return best;
}

// Both collections at snapshot 1 with ids 1 to kRows; nothing changes after.
class BenchCore : public ServiceRpcNull {
public:
    void GetCollectionDelta(CollectionDelta& delta, const std::int64_t, const std::int64_t from) override
    {
        // Counts requests for either collection. The counter is atomic because the server's side
        // raises it while main reads it.
        ++deltas;
        delta.snapshot = 1;
        // A caller at version 0 gets all the rows; one already at 1 gets the same snapshot number
        // and an empty list, which is what makes a tick idle.
        if (from < 1)
            for (std::int64_t id = 1; id <= kRows; ++id)
                delta.changeList.emplace_hint(delta.changeList.end(), id, true);
    }
    void GetThreatEntry(ThreatEntry& entry, const std::int64_t, const std::int64_t id) override
    {
        // The fields are computed from the id, so no 100,000-row table has to be kept. Id 100
        // gives folder3 (100 % 97), object100.exe and the mask 4 (100 % 8).
        entry.id = id;
        entry.name = "Trojan.Generic." + std::to_string(id);
        entry.path = "/home/user/Downloads/folder" + std::to_string(id % 97) + "/object" + std::to_string(id) + ".exe";
        entry.actionMask = static_cast<std::int32_t>(id % 8);
    }
    void GetQuarantineEntry(QuarantineEntry& entry, const std::int64_t id) override
    {
        entry.id = id;
        entry.name = "Trojan.Generic." + std::to_string(id);
        entry.path = "/home/user/Downloads/object" + std::to_string(id) + ".exe";
        entry.actionMask = 8;
    }
    std::int32_t GetQuarantineProgress() override { return -1; }

    std::atomic<long> deltas {0};
};

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 20;

    // The process id keeps two runs at the same time from using one name.
    const std::string pipe = "gui-threat-pages-bench-" + std::to_string(::getpid());
    // Kept here as well as in the server's factory, so that main can read the request counter
    // later.
    auto core = std::make_shared<BenchCore>();
    Contract::RpcServer server(
        pipe, std::make_shared<Contract::ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(core));
    server.Start();
    Gui::CRpcProxy proxy(pipe);
    proxy.TryConnect();
    // Set before the page is built, so that the proxy is in place when the lists first ask for
    // their rows.
    Gui::SetDefaultThreatsProxy(&proxy);

    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    Shell::InstallDialogControlTable();
    if (LoadSkin(KORVELAV_SAMPLE_SKIN) != S_OK) {
        std::printf("the sample skin %s could not be loaded\n", KORVELAV_SAMPLE_SKIN);
        return 1;
    }
    // The span covers creating both windows, showing the page and its first painting. It is
    // reported apart, so the initial reading of the rows doesn't enter the two ratios.
    const auto loadStart = Clock::now();
    CVSSkinDialogT<CVSDialog> main(30001, nullptr);
    CPageMainThreats page;
    if (!main.Create(30001, nullptr) || !page.CreatePage(&main)) {
        std::printf("the threats page could not be created\n");
        return 1;
    }
    main.ShowSkinnedWindow(SW_SHOW);
    page.ShowPage();
    page.UpdateWindow();
    const double load = std::chrono::duration<double>(Clock::now() - loadStart).count();
    std::printf("rows: active threats %d, quarantine %d, read in %.1f s\n",
        page.ActivePage().List()->GetItemCount(), page.QuarantinePage().List()->GetItemCount(), load);

    // Invalidates the page and all its children and paints them before returning, so it measures a
    // full repaint whatever state the page is in.
    auto repaint = [&] {
        ::RedrawWindow(page.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    };
    int index = 0;
    const double swap = Best(rounds, repeats, [&] {
        // Alternates 1, 0, 1, 0, so each call is a real change of page. The first one goes to the
        // quarantine page, as the index starts at 0.
        index = 1 - index;
        page.ShowChildPage(index);
        // Neither this call nor the RedrawWindow after it invalidates anything: they paint at once
        // what the switch itself has marked. The figure thus shows how much a switch makes the
        // page redraw.
        page.UpdateWindow();
        ::RedrawWindow(page.m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    });
    const double paint = Best(rounds, repeats, repaint);
    std::printf("switch between the active-threats and quarantine pages: %.1f us; one repaint of the page: %.1f us; "
                "ratio %.2f (goal <= 1.5)\n",
        swap, paint, swap / paint);

    // An odd number of switches would have ended on the quarantine page, so the active-threats
    // page is brought back before its tick is timed.
    page.ShowChildPage(0);
    CActiveThreatsPage& active = page.ActivePage();
    // The counter also holds the requests from loading and switching, so the ticks are counted as
    // a difference from here.
    const long before = core->deltas.load();
    const double tick = Best(rounds, repeats * 10, [&] { active.Tick(); });
    // Must be worked out before the round trips below, which raise the same counter. With the
    // defaults 5 * 20 * 10 = 1000 ticks are made, so 1000 requests print as 1.0 each.
    const double perTick = static_cast<double>(core->deltas.load() - before) / (rounds * repeats * 10);
    const double trip = Best(rounds, repeats * 10, [&] {
        CollectionDelta delta;
        // Asks from version 1, the snapshot the core stays at, so the answer has no rows and the
        // time is that of the bare exchange.
        Gui::Answered(proxy, [&](ServiceRpcClient& c) { c.GetCollectionDelta(delta, Gui::kActiveThreatsCollectionId, 1); });
    });
    std::printf("an idle tick of the active-threats page (%.1f delta requests each): %.1f us; one raw "
                "GetCollectionDelta round trip: %.1f us; ratio %.2f (goal <= 1.2)\n",
        perTick, tick, trip, tick / trip);

    // The page's window goes before the main window that is its parent.
    page.DestroyWindow();
    main.DestroyWindow();
    // proxy is local to main, so the default pointer is cleared before it goes out of scope.
    Gui::SetDefaultThreatsProxy(nullptr);
    return 0;
}
