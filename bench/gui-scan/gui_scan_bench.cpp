// One poll tick of a running scan in which the task's information changed and one new threat
// arrived, over a core service in process (a Unix socket under a temporary root):
// - the page's work: the monitor's Poll with its signals, the progress page's labels, progress,
//   item count and threat count, and the repaint of what changed;
// - beside it the mirror's Update and GetTaskInfo alone, the two calls a tick cannot do without
//   (goal: the page's tick within 2x).
// Each figure is the best average of a few rounds.
//   gui_scan_bench [ROUNDS] [TICKS]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSButton.h"
#include "gui/pages/scan/PageMainScanProgress.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/skin/SkinGlobals.h"
#include "gui/skin/SkinScheme.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"
#include "scan_core.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace KorvelAV;
using namespace KorvelAV::Gui;

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

void Pump()
{
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

// The best average per tick of `rounds` rounds of `ticks` ticks; `change` runs before each tick,
// outside the timing.
double Best(int rounds, int ticks, const std::function<void()>& change, const std::function<void()>& tick)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        double total = 0;
        for (int i = 0; i < ticks; ++i) {
            change();
            const auto start = Clock::now();
            tick();
            total += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        }
        best = std::min(best, total / ticks);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int ticks = argc > 2 ? std::atoi(argv[2]) : 200;

    char pattern[] = "/tmp/gui-scan-bench.XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::printf("no temporary root\n");
        return 1;
    }
    const std::string root = pattern;
    ::setenv("KORVELAV_ROOT", root.c_str(), 1);
    int code = 0;
    {
        ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
        RegisterControlKit();
        if (LoadSkin(KORVELAV_SAMPLE_SKIN) != S_OK) {
            std::printf("the sample skin %s could not be loaded\n", KORVELAV_SAMPLE_SKIN);
            return 1;
        }
        CVSButton::SetHaloMode(0);
        Shell::InstallDialogControlTable();
        WNDCLASSEX wc {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = FrameProc;
        wc.lpszClassName = "ScanBenchFrame";
        ::RegisterClassEx(&wc);
        HWND frame = ::CreateWindowEx(0, "ScanBenchFrame", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 640, 440,
            nullptr, nullptr, nullptr, nullptr);

        scantest::ServedScanCore served("gui-scan-bench");
        Shell::CScanRequestQueue queue(served.proxy);
        CScanTaskMonitor monitor(served.proxy, queue);
        ScanProgressHooks hooks;
        hooks.summary = [](CWnd*, std::shared_ptr<CThreatsCache>, const TaskInfo&, int) { };
        CPageMainScanProgress page(monitor, queue, served.proxy, nullptr, hooks);
        if (!page.CreatePage(CWnd::FromHandle(frame))) {
            std::printf("the page could not be created\n");
            return 1;
        }
        page.ShowPage();
        Pump();

        Shell::CScanRequest request;
        request.kind = Shell::kCustomScan;
        request.flag = 1;
        request.paths = {"/home/u"};
        monitor.Start(request);
        const std::int64_t task = monitor.TaskId();
        monitor.Poll();
        Pump();
        ::UpdateWindow(page.m_hWnd);

        std::int64_t n = 0;
        const auto change = [&] {
            ++n;
            served.core->Task(task, [&](TaskInfo& info) {
                info.nowProcessing = "/home/u/folder" + std::to_string(n % 97) + "/object" + std::to_string(n);
                info.progress = static_cast<std::int32_t>(n % 100);
                info.timeElapsed = n;
                info.startTime = 1798761600;
            });
            served.core->AddThreat(task, n, "/home/u/folder/object" + std::to_string(n) + ".exe");
        };
        const double pageTick = Best(rounds, ticks, change, [&] {
            monitor.Poll();
            ::UpdateWindow(page.m_hWnd);
            Pump();
        });

        const double pollOnly = Best(rounds, ticks, change, [&] { monitor.Poll(); });
        const double paintOnly = Best(rounds, ticks, change, [&] {
            ::InvalidateRect(page.m_hWnd, nullptr, TRUE);
            ::UpdateWindow(page.m_hWnd);
        });

        CThreatsCache mirror(task, true);
        mirror.Update(served.proxy);
        const double bare = Best(rounds, ticks, change, [&] {
            mirror.Update(served.proxy);
            TaskInfo info;
            served.proxy.GetTaskInfo(info, task);
        });
        std::printf("poll tick with a changed TaskInfo and one new threat (%lld rows at the end)\n",
            static_cast<long long>(n));
        std::printf("  page (signals, labels, progress, item count, repaint): %9.1f us\n", pageTick);
        std::printf("    of which the monitor's Poll with the page's handlers: %9.1f us\n", pollOnly);
        std::printf("  (a repaint of the whole page, for scale:               %9.1f us)\n", paintOnly);
        std::printf("  mirror Update + GetTaskInfo alone:                     %9.1f us\n", bare);
        std::printf("  ratio %.2fx (goal: at most 2x)\n", pageTick / bare);
        page.DestroyWindow();
        ::DestroyWindow(frame);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return code;
}
