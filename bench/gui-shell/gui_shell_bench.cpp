// Figures of the application shell:
//   - one option-mirror refresh of a 500-option collection whose delta changes 50 options,
//     against a raw ServiceRpcClient making the same GetCollectionDelta and 50 GetOption calls
//     into a plain map, on the same socket and handler (goal: at least 0.9 of the raw rate);
//   - GetServiceState of a running service against one read of its status file (goal: within
//     1.5 times the read).
// Each figure is the median of several alternating rounds.
//
//   gui_shell_bench [refreshes per round, default 2000] [rounds, default 5]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "contract/ContractProcessor.h"
#include "contract/ContractProtocol.h"
#include "contract/RpcServer.h"
#include "gui/shell/OptionMirror.h"
#include "gui/shell/ServiceControl.h"
#include "platform/scm/scm_internal.h"
#include "platform/scm/service_control.h"

namespace {

using namespace KorvelAV;
using Clock = std::chrono::steady_clock;

// Name of the local endpoint: the server listens on it, and the proxy and the raw client both open
// it, so the mirror and its baseline go through the same socket and handler.
constexpr char kPipe[] = "bench-shell";
constexpr std::int64_t kOptions = 500;
// Also the stride of the change window in GetCollectionDelta. As kOptions is a multiple of it, the
// window wraps without splitting: ten successive deltas touch all 500 options once.
constexpr std::int64_t kChanged = 50;

// 500 options; from 0 every option is present, from any later version the next 50 change.
class Handler : public ServiceRpcNull {
public:
    void GetCollectionDelta(CollectionDelta& delta, const std::int64_t, const std::int64_t from) override
    {
        // The new snapshot is always one past the version the caller names, so a client that
        // passes back the last snapshot gets a fresh delta on each call. The handler keeps no
        // state, so clients at different versions don't disturb each other.
        delta.snapshot = from + 1;
        const std::int64_t count = from == 0 ? kOptions : kChanged;
        // Ids run from 1. Version 0 yields 1 to 500; version 1 starts at 1 * 50 and yields 51 to
        // 100; version 9 yields 451 to 500; version 10 wraps round to 1 to 50.
        for (std::int64_t i = 0; i < count; ++i)
            delta.changeList.emplace((from * kChanged + i) % kOptions + 1, true);
    }
    void GetOption(std::string& text, const OptionID id) override
    {
        // The text depends on the id alone, so a refresh transfers values of the same length
        // whatever the version.
        text = "value of option " + std::to_string(id) + " with some length to it";
    }
};

// Takes a copy, so sorting leaves the caller's rounds in order. The list must not be empty; main
// ensures this by refusing rounds <= 0. With an even count it returns the upper of the two middle
// values: 4 rounds give element 2 of the sorted list.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Returns a rate, not a duration, so larger is faster: 2000 calls in 0.5 s give 4000. Ratios built
// from it must be read with that in mind.
template <class F>
double PerSecond(int count, F&& f)
{
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        f();
    return count / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int refreshes = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    // atoi gives 0 for text that is no number, so a mistyped argument ends here too, before any
    // folder is created.
    if (refreshes <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: gui_shell_bench [refreshes per round] [rounds]\n");
        return 2;
    }
    char pattern[] = "/tmp/ksb.XXXXXX";
    // mkdtemp fills in the pattern and returns a pointer to that same array, so root stays valid
    // as long as pattern does.
    const char* root = ::mkdtemp(pattern);
    if (root == nullptr)
        return 1;
    ::setenv("KORVELAV_ROOT", root, 1);
    // Drops the Thrift library's own diagnostics, which would otherwise go to stderr among the
    // figures.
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
        // The first refresh stays outside the timing, so that the rounds measure the 50-option
        // deltas and not the initial load of all 500.
        mirror.Refresh();
        std::map<std::int64_t, std::string> plain;
        // Starts at 1, the snapshot that follows a full read from 0, so the raw client's first
        // timed call already asks for a 50-option delta.
        std::int64_t rawVersion = 1;
        std::vector<double> viaMirror, viaRaw, viaProxy;
        std::int64_t proxyVersion = 1;
        for (int round = 0; round < rounds; ++round) {
            viaMirror.push_back(PerSecond(refreshes, [&] { mirror.Refresh(); }));
            // The baseline does by hand what a refresh needs at the least: one delta, then one
            // GetOption per changed id, stored in a map. That is 51 round trips. The present flag
            // is not looked at because this handler sets it to true for every id.
            viaRaw.push_back(PerSecond(refreshes, [&] {
                CollectionDelta delta;
                raw.GetCollectionDelta(delta, Gui::kSettingsCollectionId, rawVersion);
                for (const auto& [id, present] : delta.changeList)
                    raw.GetOption(plain[id], static_cast<OptionID>(id));
                // Moves to the snapshot just received; without this step each call would fetch the
                // same 50 ids again.
                rawVersion = delta.snapshot;
            }));
            // The same 51 calls, but made through Gui::Answered on the proxy. Set beside the other
            // two figures, this shows how much of the mirror's cost comes from the proxy calls. It
            // keeps its own version, so the raw client's progress doesn't affect it.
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
        // Checks that the mirror really holds the whole collection; a rate from a partly filled
        // mirror would mean nothing. The figures are still printed, but the exit code becomes 1.
        if (mirror.items.size() != static_cast<std::size_t>(kOptions)) {
            std::fprintf(stderr, "the mirror holds %zu options\n", mirror.items.size());
            result = 1;
        }
        std::printf("option refresh, %lld options, delta of %lld: median of %d rounds of %d\n",
            static_cast<long long>(kOptions), static_cast<long long>(kChanged), rounds, refreshes);
        std::printf("%-14s %12.0f refreshes/s\n", "COptionMirror", Median(viaMirror));
        std::printf("%-14s %12.0f refreshes/s\n", "raw client", Median(viaRaw));
        std::printf("%-14s %12.0f refreshes/s\n", "proxy calls", Median(viaProxy));
        // Both medians are rates, so mirror over raw is the share of the raw speed that is kept:
        // 950 against 1000 gives 0.95, which meets the goal.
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
    // The start time is recorded with the process id, since an id alone can be reused by a later
    // process. 0 stands in when the start time can't be read.
    status.processStartTime = Scm::detail::ProcessStartTime(::getpid()).value_or(0);
    Scm::detail::WriteStatus("BenchSvc", status);
    const std::string statusFile = Scm::detail::StatusPath("BenchSvc");
    // One query is far shorter than a refresh of 51 round trips, so ten times as many are made to
    // get a measurable span.
    const int queries = refreshes * 10;
    std::vector<double> viaState, viaRead;
    for (int round = 0; round < rounds; ++round) {
        // The state is compared on each call, so a wrong answer makes the program fail instead of
        // passing as a fast query.
        viaState.push_back(PerSecond(queries, [&] {
            if (Shell::GetServiceState("BenchSvc") != Scm::kServiceRunning)
                result = 1;
        }));
        // The baseline opens, reads and closes the file on each call, so the cost of opening it is
        // part of the figure.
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
    // The operands are swapped compared with the option ratio: read rate over state rate equals
    // state time over read time. 200,000 reads/s against 160,000 queries/s gives 1.25 x, and here
    // smaller is better.
    std::printf("%-14s %12.2f x   (goal within 1.5)\n", "time ratio", Median(viaRead) / Median(viaState));
    std::filesystem::remove_all(root);
    return result;
}
