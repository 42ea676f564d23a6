// Figures of the application shell:
//   - one option-mirror refresh of a 500-option collection whose delta changes 50 options,
//     against a raw ServiceRpcClient making the same GetCollectionDelta and 50 GetOption calls
//     into a plain map, on the same socket and handler (goal: at least 0.9 of the raw rate);
//   - GetServiceState of a running service against one read of its status file (goal: within
//     1.5 times the read);
//   - a second start of the program ("/scan" and a path) that restores the running window and
//     hands it the path, from exec to exit, against the same program started with "/empty"
//     (goal: within 1.5 times). This program is that program when its first argument is
//     "--instance"; the running instance is a marked window of this process.
// Each figure is the median of several alternating rounds.
//
//   gui_shell_bench [refreshes per round, default 2000] [rounds, default 5]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <atomic>
#include <map>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "contract/ContractProcessor.h"
#include "contract/ContractProtocol.h"
#include "contract/RpcServer.h"
#include "gui/shell/OptionMirror.h"
#include "gui/shell/ServiceControl.h"
#include "gui/shell/SingleInstance.h"
#include "platform/shell/drop.h"
#include "platform/ui/ui.h"
#include "platform/scm/scm_internal.h"
#include "platform/scm/service_control.h"

extern char** environ;

namespace {

using namespace KorvelAV;
using Clock = std::chrono::steady_clock;

constexpr char kPipe[] = "bench-shell";
constexpr std::int64_t kOptions = 500;
constexpr std::int64_t kChanged = 50;

// 500 options; from 0 every option is present, from any later version the next 50 change.
class Handler : public ServiceRpcNull {
public:
    void GetCollectionDelta(CollectionDelta& delta, const std::int64_t, const std::int64_t from) override
    {
        delta.snapshot = from + 1;
        const std::int64_t count = from == 0 ? kOptions : kChanged;
        for (std::int64_t i = 0; i < count; ++i)
            delta.changeList.emplace((from * kChanged + i) % kOptions + 1, true);
    }
    void GetOption(std::string& text, const OptionID id) override
    {
        text = "value of option " + std::to_string(id) + " with some length to it";
    }
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class F>
double PerSecond(int count, F&& f)
{
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        f();
    return count / std::chrono::duration<double>(Clock::now() - start).count();
}

// The program's start as far as the single-instance decision: "/empty" ends at once; a second
// start restores the running window, hands over its "/scan" path and ends.
int RunInstance(const std::vector<std::string>& args)
{
    const Shell::CommandLine line = Shell::ParseCommandLine(args);
    if (line.empty)
        return 0;
    Shell::SingleInstance instance;
    instance.StartCloseWatcher([] { return static_cast<HWND>(nullptr); });
    if (!instance.TestSingleInstance())
        return 3;  // no running instance: not what is measured
    return Shell::HandOverToRunningInstance(line.scanPath) ? 0 : 4;
}

std::atomic<int> g_drops {0};

LRESULT MarkedWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DROPFILES) {
        if (DragQueryFile(reinterpret_cast<HDROP>(wParam), 0xFFFFFFFF, nullptr, 0) == 1)
            ++g_drops;
        DragFinish(reinterpret_cast<HDROP>(wParam));
        return 0;
    }
    if (msg == WM_SYSCOMMAND)
        return 0;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Microseconds from the spawn of this program with `args` to its end; -1 when it failed.
double StartToExit(const std::string& self, const std::vector<std::string>& args)
{
    std::vector<std::string> words = {self, "--instance"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? us : -1;
}

// The second start against "/empty"; false when a start failed.
bool BenchSecondStart(int starts, int rounds)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    Shell::SingleInstance first;
    if (first.TestSingleInstance()) {
        std::fprintf(stderr, "another instance runs already\n");
        return false;
    }
    std::atomic<HWND> window {nullptr};
    std::atomic<bool> stop {false}, up {false};
    std::thread ui([&] {
        WNDCLASSEX wc;
        wc.lpfnWndProc = MarkedWindowProc;
        wc.lpszClassName = "BenchMainWindow";
        RegisterClassEx(&wc);
        HWND hwnd = CreateWindowEx(0, "BenchMainWindow", "main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        auto mark = Platform::Instance::WindowMark::Create(hwnd, Shell::kMainWindowMark);
        window = mark ? hwnd : nullptr;
        up = true;
        MSG msg;
        while (!stop && GetMessage(&msg, nullptr, 0, 0) > 0 && msg.message != WM_QUIT)
            DispatchMessage(&msg);
        mark.reset();
        DestroyWindow(hwnd);
    });
    while (!up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!window) {
        stop = true;
        ui.join();
        std::fprintf(stderr, "the window cannot be marked\n");
        return false;
    }
    first.OnMainWindowReady();
    std::vector<double> viaSecond, viaEmpty;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> second, empty;
        for (int i = 0; i < starts; ++i) {
            second.push_back(StartToExit(self, {"/scan", "/home/user/Documents/report.pdf"}));
            empty.push_back(StartToExit(self, {"/empty"}));
            ok = ok && second.back() >= 0 && empty.back() >= 0;
        }
        viaSecond.push_back(Median(second));
        viaEmpty.push_back(Median(empty));
    }
    const int expected = starts * rounds;
    for (int i = 0; i < 5000 && g_drops < expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    PostMessage(window, WM_NULL, 0, 0);
    ui.join();
    std::printf("second start: median of %d rounds of %d starts each\n", rounds, starts);
    std::printf("%-14s %12.0f us from exec to exit\n", "/scan path", Median(viaSecond));
    std::printf("%-14s %12.0f us from exec to exit\n", "/empty", Median(viaEmpty));
    std::printf("%-14s %12.2f x   (goal within 1.5)\n", "time ratio", Median(viaSecond) / Median(viaEmpty));
    std::printf("%-14s %12d of %d\n", "paths handed", g_drops.load(), expected);
    return ok && g_drops == expected;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--instance") {
        std::vector<std::string> args = {argv[0]};
        args.insert(args.end(), argv + 2, argv + argc);
        return RunInstance(args);
    }
    const int refreshes = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (refreshes <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: gui_shell_bench [refreshes per round] [rounds]\n");
        return 2;
    }
    char pattern[] = "/tmp/ksb.XXXXXX";
    const char* root = ::mkdtemp(pattern);
    if (root == nullptr)
        return 1;
    ::setenv("KORVELAV_ROOT", root, 1);
    apache::thrift::GlobalOutput.setOutputFunction([](const char*) {});
    int result = 0;
    {
        Contract::RpcServer server(kPipe,
            std::make_shared<Contract::ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(
                std::make_shared<Handler>()));
        server.Start();
        Gui::CRpcProxy proxy(kPipe);
        proxy.TryConnect();
        ServiceRpcClient raw(Contract::OpenPipeProtocol(kPipe));
        if (!proxy.IsConnected()) {
            std::fprintf(stderr, "the proxy did not connect\n");
            return 1;
        }
        Shell::COptionMirror mirror(proxy);
        mirror.Refresh();
        std::map<std::int64_t, std::string> plain;
        std::int64_t rawVersion = 1;
        std::vector<double> viaMirror, viaRaw, viaProxy;
        std::int64_t proxyVersion = 1;
        for (int round = 0; round < rounds; ++round) {
            viaMirror.push_back(PerSecond(refreshes, [&] { mirror.Refresh(); }));
            viaRaw.push_back(PerSecond(refreshes, [&] {
                CollectionDelta delta;
                raw.GetCollectionDelta(delta, Gui::kSettingsCollectionId, rawVersion);
                for (const auto& [id, present] : delta.changeList)
                    raw.GetOption(plain[id], static_cast<OptionID>(id));
                rawVersion = delta.snapshot;
            }));
            viaProxy.push_back(PerSecond(refreshes, [&] {
                CollectionDelta delta;
                Gui::Answered(proxy, [&](ServiceRpcClient& c) {
                    c.GetCollectionDelta(delta, Gui::kSettingsCollectionId, proxyVersion);
                });
                for (const auto& [id, present] : delta.changeList)
                    Gui::Answered(
                        proxy, [&](ServiceRpcClient& c) { c.GetOption(plain[id], static_cast<OptionID>(id)); });
                proxyVersion = delta.snapshot;
            }));
        }
        if (mirror.items.size() != static_cast<std::size_t>(kOptions)) {
            std::fprintf(stderr, "the mirror holds %zu options\n", mirror.items.size());
            result = 1;
        }
        std::printf("option refresh, %lld options, delta of %lld: median of %d rounds of %d\n",
            static_cast<long long>(kOptions), static_cast<long long>(kChanged), rounds, refreshes);
        std::printf("%-14s %12.0f refreshes/s\n", "COptionMirror", Median(viaMirror));
        std::printf("%-14s %12.0f refreshes/s\n", "raw client", Median(viaRaw));
        std::printf("%-14s %12.0f refreshes/s\n", "proxy calls", Median(viaProxy));
        std::printf("%-14s %12.3f   (goal >= 0.9)\n", "ratio", Median(viaMirror) / Median(viaRaw));
    }

    // A service that runs: its status names this process.
    namespace Scm = Platform::Scm;
    Scm::ServiceConfig config;
    config.name = "BenchSvc";
    config.binaryPath = "/bin/true";
    if (Scm::CreateService(config) != 0 || Scm::detail::EnsureRuntimeDir() != 0) {
        std::fprintf(stderr, "cannot register the service under %s\n", root);
        return 1;
    }
    Scm::ServiceStatusProcess status;
    status.serviceType = Scm::kServiceWin32OwnProcess;
    status.currentState = Scm::kServiceRunning;
    status.processId = ::getpid();
    status.processStartTime = Scm::detail::ProcessStartTime(::getpid()).value_or(0);
    Scm::detail::WriteStatus("BenchSvc", status);
    const std::string statusFile = Scm::detail::StatusPath("BenchSvc");
    const int queries = refreshes * 10;
    std::vector<double> viaState, viaRead;
    for (int round = 0; round < rounds; ++round) {
        viaState.push_back(PerSecond(queries, [&] {
            if (Shell::GetServiceState("BenchSvc") != Scm::kServiceRunning)
                result = 1;
        }));
        viaRead.push_back(PerSecond(queries, [&] {
            char buffer[512];
            const int fd = ::open(statusFile.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::read(fd, buffer, sizeof buffer) <= 0)
                result = 1;
            ::close(fd);
        }));
    }
    std::printf("service state: median of %d rounds of %d\n", rounds, queries);
    std::printf("%-14s %12.0f queries/s\n", "GetServiceState", Median(viaState));
    std::printf("%-14s %12.0f reads/s\n", "status read", Median(viaRead));
    std::printf("%-14s %12.2f x   (goal within 1.5)\n", "time ratio", Median(viaRead) / Median(viaState));
    if (!BenchSecondStart(std::max(1, refreshes / 40), rounds))
        result = 1;
    std::filesystem::remove_all(root);
    return result;
}
