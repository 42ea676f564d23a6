// 100,000 OnDownloadProgress reports from a C++ client over the user socket: into the update
// client queue, which posts each one as message 1501 to a window on an interface thread, and into
// a receiver that only counts them on the server. Each figure is the median of alternating
// rounds; the ratio is counting / queue (1 = as fast).
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "contract/gen-cpp/AuxServiceRpc.h"
#include "contract/ContractProtocol.h"
#include "contract/gen-cpp/GUIRpc.h"
#include "gui/connections/GuiRpc.h"
#include "gui/views/update/ClientQueue.h"
#include "platform/ui/ui.h"

namespace {

using namespace KorvelAV;
using Clock = std::chrono::steady_clock;

std::atomic<long> g_windowCount {0};

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == Update::kMsgUpdateProgress) {
        g_windowCount.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    if (msg == WM_USER + 1) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The main window as the queue sees it: posts to a window of the interface thread.
class WindowSink : public Gui::MainWindowSink {
public:
    bool Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        return PostMessage(hwnd.load(), message, wParam, lParam) != FALSE;
    }
    std::atomic<HWND> hwnd {nullptr};
};

class Counting : public Gui::CDownloadNotifications {
public:
    void OnStartUpdate() override { }
    void OnUpdateSize(std::int32_t) override { }
    void OnStartDownload() override { }
    void OnDownloadProgress(std::int32_t) override { count.fetch_add(1, std::memory_order_relaxed); }
    void OnFinishDownload() override { }
    void OnFinishUpdate(std::int32_t) override { }
    void OnFailed(std::int32_t) override { }
    void OnUpToDate() override { }
    void OnVersion(const char*) override { }
    std::atomic<long> count {0};
};

class NoEnvironment : public Update::UpdateClientEnvironment, public Update::UpdateAlerts {
public:
    bool HasInternetConnection() override { return true; }
    void ShowUpdateInTray(const std::string&) override { }
    void HideUpdateInTray() override { }
    void SetLastProgramUpdateNow() override { }
    void SetLastBasesUpdateNow() override { }
    void SetLastFailureNow() override { }
    void ReloadCore() override { }
    bool SetupProgramExists() override { return false; }
    std::string ReadTempVersion() override { return ""; }
    bool NotInstalledReminderEnabled() override { return false; }
    void Dispatch(std::function<void()>) override { }
    bool IsFullScreenAppActive() override { return false; }
    bool UpdateNotificationsEnabled() override { return false; }
    void ShowUpdateInfoAlert(const Update::IM_TASK2&, const std::string&) override { }
    void ShowUpdateCompleteAlert(const Update::IM_TASK2&) override { }
};

// Sends `reports` one-way reports and one two-way call; seconds until `arrived` reaches them.
double Send(const std::string& pipe, long reports, const std::function<long()>& arrived)
{
    auto protocol = Contract::OpenPipeProtocol(pipe, Contract::PipeScope::User);
    GUIRpcClient client(protocol);
    const long before = arrived();
    const auto start = Clock::now();
    for (long i = 0; i < reports; ++i)
        client.OnDownloadProgress(static_cast<std::int32_t>(i % 101));
    client.OnUpdateSize(0);
    while (arrived() - before < reports)
        std::this_thread::yield();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const long reports = argc > 1 ? std::atol(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    char pattern[] = "/tmp/kgub.XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::fprintf(stderr, "no temporary root\n");
        return 1;
    }
    ::setenv("KORVELAV_ROOT", pattern, 1);

    WindowSink sink;
    std::atomic<bool> quit {false};
    std::atomic<DWORD> uiThread {0};
    std::thread ui([&] {
        WNDCLASSEX wc {};
        wc.lpfnWndProc = &Proc;
        wc.lpszClassName = "UpdateBenchMain";
        RegisterClassEx(&wc);
        sink.hwnd = CreateWindowEx(0, "UpdateBenchMain", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        uiThread = GetCurrentThreadId();
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0) > 0)
            DispatchMessage(&msg);
        DestroyWindow(sink.hwnd.load());
    });
    while (!sink.hwnd.load() || uiThread.load() == 0)
        std::this_thread::yield();

    int status = 0;
    {
        class NullAux : public AuxServiceRpcNull { } aux;
        NoEnvironment env;
        Update::CIMClientQueue queue(aux, &sink, env, env);
        Gui::CGUIRpc ours(Gui::GuiRpcReceivers {&queue, &queue, nullptr}, "KorvelAV-NF-bench-queue");
        ours.Start(3);
        Counting counting;
        Gui::CGUIRpc plain(Gui::GuiRpcReceivers {&counting, nullptr, nullptr}, "KorvelAV-NF-bench-count");
        plain.Start(3);

        std::vector<double> queued, counted;
        try {
            for (int r = 0; r < rounds; ++r) {
                queued.push_back(Send("KorvelAV-NF-bench-queue", reports, [] { return g_windowCount.load(); }));
                counted.push_back(Send("KorvelAV-NF-bench-count", reports, [&] { return counting.count.load(); }));
            }
            const double q = Median(queued), c = Median(counted);
            std::printf("%ld progress reports, median of %d rounds\n", reports, rounds);
            std::printf("queue and window:   %8.1f ms (%.0f k/s)\n", q * 1e3, reports / q / 1e3);
            std::printf("counting receiver:  %8.1f ms (%.0f k/s)\n", c * 1e3, reports / c / 1e3);
            std::printf("ratio:              %8.2f (goal >= 0.8)\n", c / q);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench failed: %s\n", e.what());
            status = 1;
        }
    }
    PostMessage(sink.hwnd.load(), WM_USER + 1, 0, 0);
    ui.join();
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return status;
}
