// The scan views over the real core service, for tests/e2e/test_gui_scan.py: the scan menu page,
// the scan task monitor and the scan progress page wired as the main window wires them (requests
// popped on message 1628, the monitor polled every 50 ms), or the removable-device scan window.
// It prints one line per event on stdout.
//   gui_scan_e2e_program scan FOLDER     custom scan, then quarantine of what it found
//   gui_scan_e2e_program follow FOLDER   custom scan followed until it ends, however it ends ("polled
//                                        100" after 100 ticks of a running task)
//   gui_scan_e2e_program device FOLDER   a task on FOLDER followed by the device window
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/connections/NotificationManager.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSButton.h"
#include "gui/pages/scan/DlgUSBScan.h"
#include "gui/pages/scan/PageMainScanProgress.h"
#include "gui/pages/scan/PageMainSystemScan.h"
#include "gui/pages/threats/ThreatsListCtrl.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/skin/SkinGlobals.h"
#include "gui/skin/SkinScheme.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"

namespace {

using namespace KorvelAV;
using namespace KorvelAV::Gui;
using Clock = std::chrono::steady_clock;

// A window procedure is a plain function without captures, so it reaches the queue and the monitor
// through these pointers. They are set once both objects exist and cleared before they are
// destroyed.
Shell::CScanRequestQueue* gQueue = nullptr;
CScanTaskMonitor* gMonitor = nullptr;

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    // Output to a pipe is buffered in blocks. Without the flush the script reading the lines would
    // get them late, perhaps only at the exit.
    std::fflush(stdout);
}

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == Shell::kScanRequestMessage && gQueue && gMonitor) {
        Shell::CScanRequest request;
        // Empties the queue, so requests that have gathered behind one message are all started. A
        // later message then finds nothing, which does no harm.
        while (gQueue->Pop(request))
            gMonitor->Start(request);
        return 0;
    }
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

// Handles what is waiting and returns without blocking, so the loop in main keeps its own polling
// pace.
void Pump()
{
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

std::string ItemText(HWND dialog, UINT id)
{
    char text[1024] = "";
    ::GetDlgItemText(dialog, static_cast<int>(id), text, sizeof text);
    return text;
}

bool Wait(CRpcProxy& proxy)
{
    // The service may still be starting, so the connection is tried every 50 ms for up to 30
    // seconds.
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!proxy.IsConnected() && Clock::now() < end) {
        proxy.TryConnect();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return proxy.IsConnected();
}

int Device(CRpcProxy& proxy, const std::string& folder)
{
    const std::int64_t task = proxy.CreateCustomScanner({folder});
    if (task <= 0)
        return 2;
    proxy.StartTask(task);
    CUsbScanDialogs dialogs(proxy, [](HWND, const std::string& text, const std::string&, UINT type) {
        Say("message " + std::to_string(type) + " " + text);
        return IDOK;
    });
    dialogs.Start("KINGSTON DATATRAVELER", task, nullptr);
    const auto end = Clock::now() + std::chrono::seconds(120);
    // The running flag is clear both before the window opens and after it closes. The loop
    // therefore ends on a clear flag only once it has seen it set.
    bool seen = false;
    while (Clock::now() < end) {
        const bool running = RemovableDeviceScanRunning().load();
        if (running && !seen) {
            seen = true;
            Say("device window");
        }
        if (seen && !running)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    dialogs.StopAll();
    Say(seen && !RemovableDeviceScanRunning().load() ? "device closed" : "device timeout");
    TaskInfo info;
    // Read after the window has gone, so the line gives the core's own count and not what the
    // window last showed.
    proxy.GetTaskInfo(info, task);
    Say("files " + std::to_string(info.statistics.filesScanned));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s scan|follow|device FOLDER\n", argv[0]);
        return 2;
    }
    // Not checked against a list: a word other than "device" or "follow" runs as a scan with
    // quarantine.
    const std::string mode = argv[1];
    const std::string folder = argv[2];
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    if (LoadSkin(KORVELAV_SAMPLE_SKIN) != S_OK) {
        std::fprintf(stderr, "the sample skin %s could not be loaded\n", KORVELAV_SAMPLE_SKIN);
        return 2;
    }
    CVSButton::SetHaloMode(0);
    Shell::InstallDialogControlTable();
    CRpcProxy proxy;
    if (!Wait(proxy)) {
        std::fprintf(stderr, "no connection to the core service\n");
        return 2;
    }
    SetDefaultThreatsProxy(&proxy);
    // The device window has its own thread, so this mode needs none of the frame, queue and pages
    // set up below.
    if (mode == "device")
        return Device(proxy, folder);

    WNDCLASSEX wc {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = "ScanE2eFrame";
    ::RegisterClassEx(&wc);
    HWND frame = ::CreateWindowEx(0, "ScanE2eFrame", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 640, 440,
        nullptr, nullptr, nullptr, nullptr);
    Shell::CScanRequestQueue queue(proxy);
    queue.SetTarget(frame, Shell::kScanRequestMessage);
    CScanTaskMonitor monitor(proxy, queue);
    // From here on FrameProc starts requests. It tests both pointers, so a message arriving
    // earlier would go to the default procedure.
    gQueue = &queue;
    gMonitor = &monitor;

    // Set by the Finished slot and cleared by the loop. The next action is thus applied from the
    // loop, after the monitor's poll has returned, and not from inside its signal.
    bool finished = false;
    int ends = 0;
    std::size_t rows = 0;
    std::shared_ptr<CThreatsCache> cache;
    // The main window's own slots come first.
    monitor.Started.connect([&](const Shell::CScanRequest& task, std::shared_ptr<CThreatsCache> c) {
        // Each task brings its own cache, so the count of printed threats starts again from 0 with
        // it.
        cache = c;
        rows = 0;
        Say("started " + std::to_string(task.kind));
    });
    ScanProgressHooks hooks;
    hooks.summary = [&](CWnd*, std::shared_ptr<CThreatsCache> c, const TaskInfo&, int kind) {
        Say("summary " + std::to_string(kind) + " " + std::to_string(c ? c->GetCount() : 0));
    };
    // Answers No at once, since a real question would wait for a user and stall the run.
    hooks.ask = [](HWND, const std::string&, const std::string&, UINT) { return IDNO; };
    CPageMainScanProgress page(monitor, queue, proxy, nullptr, hooks);
    // Replaces the folder dialog: it hands over the folder from the command line and reports a
    // confirmed choice.
    CPageMainSystemScan menu(queue, [&](CWnd*, const std::string&, std::vector<std::string>* paths) {
        paths->push_back(folder);
        return true;
    });
    if (!page.CreatePage(CWnd::FromHandle(frame)) || !menu.CreatePage(CWnd::FromHandle(frame)))
        return 2;
    bool running = false;
    monitor.TaskInfoChanged.connect([&](const TaskInfo& info) {
        // Reported once in the whole run, when an object name has arrived with state 1. The flag
        // is never cleared, so a quarantine task after the scan does not print the line again.
        if (!running && info.state == 1 && info.__isset.nowProcessing && !info.nowProcessing.empty()) {
            running = true;
            Say("running");
        }
    });
    monitor.ThreatsChanged.connect([&] {
        // Prints just the rows not yet printed: with 2 done and 5 in the cache, those at 2, 3 and
        // 4. A signal without new rows prints nothing. The last field is the row count of the
        // page's list, or "-" while there is no list.
        for (; cache && rows < static_cast<std::size_t>(cache->GetCount()); ++rows)
            if (const auto entry = cache->GetAt(static_cast<int>(rows)))
                Say("threat " + entry->threat.path + "|" + std::to_string(entry->chosenAction) + "|" +
                    (page.List() ? std::to_string(page.List()->GetItemCount()) : "-"));
    });
    monitor.Finished.connect([&](const Shell::CScanRequest& task, std::int32_t result) {
        ++ends;
        Say("finished " + std::to_string(task.kind) + " " + std::to_string(result) + " " +
            ItemText(page.m_hWnd, CPageMainScanProgress::kObject));
        finished = true;
    });
    // The click sent below goes the user's way: the menu asks the browser, queues a custom scan
    // and the queue notifies the frame, which starts it through the monitor.
    menu.ShowPage();
    ::SendMessage(menu.m_hWnd, WM_COMMAND, MAKEWPARAM(CPageMainSystemScan::kCustom, BN_CLICKED), 0);
    page.ShowPage();

    std::vector<double> ticks;
    const auto end = Clock::now() + std::chrono::seconds(240);
    // A limit for a scan that never ends; the loop then stops without a "finished" line and the
    // summary lines are still printed.
    while (Clock::now() < end) {
        // Requests waiting for the frame are started here, outside the measured part. The time
        // below covers one poll, the page's repaint and the messages they caused.
        Pump();
        const auto start = Clock::now();
        monitor.Poll();
        ::UpdateWindow(page.m_hWnd);
        Pump();
        ticks.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // The count equals 100 on one pass only, so the line comes at most once, and not at all if
        // the scan was not yet running by then.
        if (running && ticks.size() == 100)
            Say("polled 100");
        if (finished) {
            finished = false;
            Say("mode " + std::to_string(monitor.GetMode()) + " apply " +
                std::to_string(::IsWindowEnabled(::GetDlgItem(page.m_hWnd, CPageMainScanProgress::kApply)) ? 1 : 0));
            // A clean folder ends here after its scan, as the mode is 0. With threats the mode is
            // still 1, so the actions below are applied and the loop goes on until the action run
            // has finished too.
            if (mode == "follow" || monitor.Task().kind == Shell::kActionRun || monitor.GetMode() == 0)
                break;
            // Quarantine for every found object, applied from the page.
            for (int n = 0; cache && n < cache->GetCount(); ++n)
                if (const auto entry = cache->GetAt(n))
                    entry->chosenAction = 4;
            ::SendMessage(page.m_hWnd, WM_COMMAND, MAKEWPARAM(CPageMainScanProgress::kApply, BN_CLICKED), 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ticks.empty()) {
        std::sort(ticks.begin(), ticks.end());
        // Picks the value at the given share of the sorted times: of 250 ticks, p50 is the one at
        // index 125 and p99 at 247. The min keeps a share near 1 inside the list.
        const auto at = [&](double q) { return ticks[std::min(ticks.size() - 1, static_cast<std::size_t>(q * ticks.size()))]; };
        std::printf("ticks %zu p50 %.0f us p99 %.0f us\n", ticks.size(), at(0.5), at(0.99));
    }
    Say("ends " + std::to_string(ends));
    // Cleared first, so messages sent while the windows are destroyed no longer start anything.
    // The pages go before the frame that is their parent, and while the monitor and queue they
    // refer to still exist.
    gQueue = nullptr;
    gMonitor = nullptr;
    page.DestroyWindow();
    menu.DestroyWindow();
    ::DestroyWindow(frame);
    // The default points at a local of main, so it is taken back before that object ends.
    SetDefaultThreatsProxy(nullptr);
    return 0;
}
