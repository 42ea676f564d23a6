// Two figures, each the best average of a few rounds, over the sample skin:
// - one round of the status list's CurrentThreatChanged (a feature switched off or on again)
//   with the OK, danger, support and protection status panels updated and each repainted, beside
//   one repaint of the home view that holds them (goal: at most 2x);
// - one animation pass of the protection status panel's five bars beside the same SetWindowPos
//   calls made directly (goal: at most 1.2x).
//   gui_status_bench [ROUNDS] [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/ControlSkinning.h"
#include "gui/pages/status/ProtectionStatus.h"
#include "gui/pages/status/StatusPanels.h"
#include "gui/skin/SkinGlobals.h"
#include "gui/skin/SkinScheme.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace KorvelAV::Status;

// Averages the calls within a round and keeps the lowest average, in microseconds. Rounds of 50
// calls that take 5000, 4000 and 6000 us give 100, 80 and 120, and 80 is returned. Interference
// can only lengthen a round, so the lowest is the least disturbed.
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

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

// Services up, features as set, texts from the skin; nothing is started or shown.
class BenchEnvironment : public IStatusEnvironment {
public:
    bool CoreConnected() override { return true; }
    bool AuxConnected() override { return true; }
    // Feature 1 is the one that varies, through fileMonitor; all others report 1. Changing that
    // field before the change signal is how main makes a status change.
    int GetFeatureStatus(unsigned feature) override { return feature == 1 ? fileMonitor : 1; }
    void EnableFeature(unsigned, bool) override { }
    std::string GetOptionText(unsigned) override { return "1"; }
    void SetOptionText(unsigned, const std::string&) override { }
    int ActiveThreatCount() override { return 0; }
    void PostPage(int) override { }
    void NotifyServiceConnection(int, bool) override { }
    bool StartCoreService() override { return true; }
    bool StartAuxService() override { return true; }
    bool RepairCoreService() override { return true; }
    int RepairOutcome() override { return 0; }
    bool IsInternetConnected() override { return false; }
    // Runs the work at once on the calling thread and ignores the time limit, so no thread start
    // or wait gets into the figures.
    bool RunAndWait(std::function<void()> work, std::uint32_t) override
    {
        work();
        return true;
    }
    int MessageBox(const std::string&, unsigned) override { return 0; }
    // A fixed time, so that whatever is worked out from it stays the same from one call to the
    // next.
    std::int64_t Now() override { return 1'800'000'000; }
    bool LoadString(unsigned id, std::string& text) override
    {
        // A positive result counts as found; zero or less is reported as a missing text.
        return CSkinScheme::Instance().LoadCStringA(id, text) > 0;
    }
    int fileMonitor = 1;
};

// Gives the panels constant data and ignores their requests, so successive repaints draw the same
// content and no update or page change starts during a measurement.
class BenchSource : public IProtectionStatusSource {
public:
    std::string ProgramVersion() override { return "1.4.2"; }
    SYSTEMTIME LastBasesUpdate() override { return SYSTEMTIME {2026, 12, 4, 30, 9, 15, 0, 0}; }
    std::int32_t WorkDays() override { return 24; }
    HistoryCounts HistoryStatistics() override { return {3, 2, 7}; }
    void Open(const std::string&) override { }
    int CurrentPage() override { return 0; }
    bool VirusbaseUpdatesEnabled() override { return true; }
    void SetVirusbaseUpdates(bool) override { }
    void UpdateBasesNow() override { }
    std::string BasesVersion() override { return "7.12.30"; }
};

void Pump()
{
    MSG msg;
    // PeekMessage doesn't wait, so the loop ends as soon as the queue is empty.
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

// RDW_UPDATENOW paints before the call returns, which is what lets a timer around it measure the
// painting; RDW_INVALIDATE alone would leave that to a later message. RDW_ALLCHILDREN takes the
// child windows along.
void Repaint(HWND hwnd) { ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW); }

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 50;

    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    if (LoadSkin(KORVELAV_SAMPLE_SKIN) != S_OK) {
        std::printf("the sample skin %s could not be loaded\n", KORVELAV_SAMPLE_SKIN);
        return 1;
    }
    WNDCLASSEX wc {};
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = "GuiStatusBenchFrame";
    // A system colour index plus one is the Win32 way of naming a class brush without creating
    // one, so there is nothing to delete later.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    ::RegisterClassEx(&wc);
    // WS_CLIPCHILDREN keeps the frame from painting its background under the panels, which cover
    // their own areas.
    const HWND frame = ::CreateWindowEx(
        0, "GuiStatusBenchFrame", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 640, 420, nullptr, nullptr, nullptr, nullptr);
    CWnd host;
    // Attaches the plain window to a CWnd, since CreatePage takes its parent in that form. It is
    // detached again before the window is destroyed.
    host.SubclassWindow(frame);

    BenchEnvironment env;
    auto source = std::make_shared<BenchSource>();
    {
        // Declared after env and source, which the list and the panels use, and in a block of its
        // own, so that they are all gone before the frame is destroyed and the skin unloaded.
        CSSThreatManager list;
        BuildSystemStatusList(list, env);
        CPanelSystemStatusOk ok(source);
        CPanelSystemStatusDanger danger(list);
        CPanelMainWndSupport support(source);
        CProtectionStatus protection(list, env, source);
        // The shared base type lets the showing, repainting and destroying loops treat the four
        // panels alike.
        std::vector<CVSSkinDialogT<CVSDialog>*> panels {&ok, &danger, &support, &protection};
        if (!ok.CreatePage(&host) || !danger.CreatePage(&host) || !support.CreatePage(&host)
            || !protection.CreatePage(&host)) {
            std::printf("a panel could not be built from the sample skin\n");
            return 1;
        }
        for (auto* panel : panels)
            panel->ShowWindow(SW_SHOW);
        ok.ShowPage();
        // Lets the bars come to rest first; a running animation would add its own moves and
        // repaints to the measurements.
        protection.Bars().WaitForAnimations(10000);
        Pump();

        // The baseline repaints the frame with all four panels on it.
        const double home = Best(rounds, repeats, [&] { Repaint(frame); });
        const double round = Best(rounds, repeats, [&] {
            // Switches between 1 and 2, so each signal reports a state that differs from the last.
            // With an unchanged value the round could measure a signal that has nothing to update.
            env.fileMonitor = env.fileMonitor == 1 ? 2 : 1;
            env.featuresChanged();
            for (auto* panel : panels)
                Repaint(panel->GetSafeHwnd());
        });
        std::printf("status round (change signal, four panels updated and repainted): %.1f us\n", round);
        std::printf("home view repaint: %.1f us\n", home);
        std::printf("ratio: %.2f (goal: at most 2)\n", round / home);

        // The settled geometry of the five bars, then the pass beside the same moves made directly.
        auto& bars = protection.Bars();
        bars.RunPass(0);
        // Holds two entries per bar, header then body: bar 1 is at indexes 0 and 1, bar 3 at 4 and
        // 5. The direct loop relies on this order.
        std::vector<std::pair<HWND, RECT>> moves;
        for (unsigned bar = 1; bar <= 5; ++bar) {
            auto* header = bars.Header(bar);
            RECT r {};
            ::GetWindowRect(header->GetSafeHwnd(), &r);
            // GetWindowRect gives screen coordinates, while SetWindowPos places a child relative
            // to its parent's client area, hence the conversion through the panel.
            POINT p {r.left, r.top};
            ::ScreenToClient(protection.GetSafeHwnd(), &p);
            // The RECT serves as x, y, width and height here, not as four edges. A header is moved
            // without resizing, so its size stays 0.
            moves.push_back({header->GetSafeHwnd(), RECT {p.x, p.y, 0, 0}});
            CWnd* body = bars.GetBodyWindow(bar, bars.CurrentBody(bar));
            ::GetWindowRect(body->GetSafeHwnd(), &r);
            POINT q {r.left, r.top};
            ::ScreenToClient(protection.GetSafeHwnd(), &q);
            // The body's real size goes into the last two fields: edges at 10 and 210 are stored
            // as a width of 200.
            moves.push_back({body->GetSafeHwnd(), RECT {q.x, q.y, r.right - r.left, r.bottom - r.top}});
        }
        // A pass is short, so each round makes 20 times as many calls: 1000 with the default of 50
        // repeats.
        const double pass = Best(rounds, repeats * 20, [&] { bars.RunPass(0); });
        const double direct = Best(rounds, repeats * 20, [&] {
            for (std::size_t i = 0; i < moves.size(); ++i) {
                const auto& [hwnd, r] = moves[i];
                // Even indexes are headers, where SWP_NOSIZE makes the zero size harmless; odd
                // ones are bodies, which get position and size. Without that flag the headers
                // would shrink to nothing.
                if (i % 2 == 0)
                    ::SetWindowPos(hwnd, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                else
                    ::SetWindowPos(hwnd, nullptr, r.left, r.top, r.right, r.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
            }
        });
        std::printf("animation pass of five bars: %.2f us\n", pass);
        std::printf("the same SetWindowPos calls made directly: %.2f us\n", direct);
        std::printf("ratio: %.2f (goal: at most 1.2)\n", pass / direct);
        // The windows are destroyed while their panel objects still exist; the objects go at the
        // end of the block.
        for (auto* panel : panels)
            panel->DestroyWindow();
    }
    // Detaches the CWnd first, so that host no longer refers to the frame when it is destroyed.
    host.UnsubclassWindow();
    ::DestroyWindow(frame);
    UnloadSkin();
    return 0;
}
