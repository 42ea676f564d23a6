// ulmara-idle: the interface thread's busy time (its CPU time) per second of wall time while the
// main window idles with every timer running (pulse 200 ms with the three mirrored collections,
// watcher 50 ms, tick 3 s, day and online day 5 s) against ovrcorp and ovraux run with /debug in a
// temporary machine root; beside a bare client on a thread of its own that makes the same core
// calls (the three collection deltas) every 200 ms. Goal: the window within 1.2 times the bare
// client.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/testkit.h"
#include "engine/tests/testkit.h"
#include "gui/connections/CollectionMirror.h"
#include "gui/connections/RpcProxy.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/shell/KorvelAntivirus.h"
#include "gui/shell/KorvelAntivirusDlg.h"
#include "gui/skin/SkinStore.h"
#include "ovrcorp/settings/Settings.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto kRun = std::chrono::seconds(10);
constexpr int kRounds = 3;

double ThreadCpuMs()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

pid_t Spawn(const char* program)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::unsetenv("DISPLAY");
        ::execl(program, program, "/debug", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

void Stop(pid_t pid)
{
    ::kill(pid, SIGINT);
    ::waitpid(pid, nullptr, 0);
}

// The bare client: the same three collection deltas every 200 ms, on a thread of its own.
double BareBusyMsPerSecond()
{
    double busy = 0;
    std::thread worker([&] {
        KorvelAV::Gui::CRpcProxy proxy;
        proxy.TryConnect();
        const std::int64_t collections[] = {KorvelAV::Gui::kActiveThreatsCollectionId,
            KorvelAV::Gui::kQuarantineCollectionId, KorvelAV::Gui::kFeaturesCollectionId};
        std::int64_t snapshots[3] = {0, 0, 0};
        const double start = ThreadCpuMs();
        const auto begin = Clock::now();
        auto next = begin;
        while (Clock::now() - begin < kRun) {
            for (int i = 0; i < 3; ++i) {
                KorvelAV::CollectionDelta delta;
                try {
                    proxy.GetCollectionDelta(delta, collections[i], snapshots[i]);
                    snapshots[i] = delta.snapshot;
                } catch (const std::exception&) {
                }
            }
            next += std::chrono::milliseconds(KorvelAV::Shell::CVeridanDlg::kPulsePeriod);
            std::this_thread::sleep_until(next);
        }
        busy = (ThreadCpuMs() - start) / std::chrono::duration<double>(Clock::now() - begin).count();
    });
    worker.join();
    return busy;
}

// The main window on a thread of its own, its message loop run for the length of a run.
double WindowBusyMsPerSecond()
{
    double busy = 0;
    std::thread ui([&] {
        KorvelAV::Shell::AppOptions options;
        options.args = {"/usr/bin/ulmara"};
        KorvelAV::Shell::CVeridanApp app(std::move(options));
        KorvelAV::Shell::MainWindowParts parts;
        parts.serviceState = [](const std::string&) { return 4u; };
        KorvelAV::Shell::CVeridanDlg window(app, std::move(parts));
        if (!window.Create(KorvelAV::Shell::kMainDialogTemplate, nullptr))
            return;
        const double start = ThreadCpuMs();
        const auto begin = Clock::now();
        MSG msg;
        // The window's 50 ms timer wakes the loop often enough to see the end of the run.
        while (Clock::now() - begin < kRun && ::GetMessage(&msg, nullptr, 0, 0)) {
            if (!window.PreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessage(&msg);
            }
        }
        busy = (ThreadCpuMs() - start) / std::chrono::duration<double>(Clock::now() - begin).count();
        window.DestroyWindow();
    });
    ui.join();
    return busy;
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    korvelav::testing::TempRoot root("uidle");
    testkit::MakeBasesFolder(root.path() / "opt/korvelav/Bases/base-1", testkit::EicarSignature());
    fs::create_directories(root.data());
    // Without on-access checks the machine's other work does not reach the core.
    CSettings(CSettings::DefaultDatabasePath()).SetOption(15, "0");
    const pid_t core = Spawn(OVRCORP_PATH);
    const pid_t aux = Spawn(OVRAUX_PATH);
    const bool up = korvelav::testing::Eventually(
        [&] { return fs::exists(root.runtime() / KorvelAV::Gui::kCoreServicePipe); }, std::chrono::seconds(90),
        std::chrono::milliseconds(20));
    if (!up) {
        std::fprintf(stderr, "the core service did not start\n");
        Stop(aux);
        Stop(core);
        return 1;
    }
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    ResetSkinStore();
    if (LoadSkin(KORVELAV_SAMPLE_SKIN) != S_OK) {
        std::fprintf(stderr, "the sample skin did not load\n");
        Stop(aux);
        Stop(core);
        return 1;
    }
    std::printf("ulmara-idle: busy ms per second of the calling thread, %d rounds of %lld s\n", kRounds,
        static_cast<long long>(kRun.count()));
    for (int round = 1; round <= kRounds; ++round) {
        const double bare = BareBusyMsPerSecond();
        const double window = WindowBusyMsPerSecond();
        std::printf("  round %d: main window %.2f ms/s, bare client %.2f ms/s, ratio %.2f (goal <= 1.20)\n", round,
            window, bare, bare > 0 ? window / bare : 0.0);
        std::fflush(stdout);
    }
    UnloadSkin();
    Stop(aux);
    Stop(core);
    return 0;
}
