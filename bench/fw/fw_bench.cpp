// The firewall's decision at once, as the kit's threads call it: a connection of a known program
// against 1,000 applications with 10,000 rules (long address lists, the matching rule last), from
// 1 and 8 threads, with and without 2 threads changing rules; then the first connection of a
// process not yet known against 1,000 and 10,000 held process records. Each figure is printed
// beside a loopback connect + accept measured in the same run.
//
// fw_bench [samples per thread]   (default 20000)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <log4cplus/logger.h>

#include "ovrcorp/firewall/FirewallManager.h"
#include "ovrcorp/firewall/FwNetEventHandler.h"
#include "ovrcorp/firewall/FwRuleManager.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Kept clear of the other pids used here, which are 10000 to 10998 in Fill, 200000 upwards for
// held records and 500000 upwards for new processes, so it belongs to one application only.
constexpr uint32_t kKnownPid = 100;
constexpr int kApplications = 1000;
constexpr int kRulesPerApplication = 10;
constexpr int kRangesPerList = 32;

// The zero defaults are what an empty sample set yields, and Print guards its division against
// them.
struct Figures {
    double p50 = 0, p99 = 0;  // microseconds
};

Figures Percentiles(std::vector<double> samples)
{
    // Has to come before the indexing below, which needs at least one element; a sample count of 0
    // ends up here.
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    // With 20000 sorted samples p50 is element 10000 and p99 element 19800; with a single sample
    // both are element 0.
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

// Loopback connect + accept, one pair per sample.
Figures LoopbackConnect(int samples)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one at bind; getsockname below writes it back
    // into this same address, which the clients then connect to.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The calls run left to right and stop at the first failure, so errno still belongs to the
    // failed one when perror prints it.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener, 64) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("loopback listener");
        std::exit(1);
    }
    std::vector<double> out;
    for (int i = 0; i < samples; ++i) {
        // The timed part covers making the client socket, connect and accept. Both closes come
        // after the clock is read.
        const auto start = Clock::now();
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        // One thread can do both ends: the kernel completes the handshake for a listening socket,
        // so a blocking connect returns before accept is called.
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::perror("connect");
            std::exit(1);
        }
        const int server = ::accept(listener, nullptr, nullptr);
        out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        ::close(server);
        ::close(client);
    }
    ::close(listener);
    return Percentiles(std::move(out));
}

// Made-up processes: every pid runs "/usr/bin/pPID", pid 100 the known program.
Firewall::FwCoreOptions Options()
{
    Firewall::FwCoreOptions options;
    // The path has to be spelled as in Fill and Record, since the path is what ties a pid to its
    // application: pid 100 gives /usr/bin/p100 in all three places.
    options.processes.image = [](uint32_t pid) -> std::optional<Firewall::ProcessImage> {
        const std::string path = "/usr/bin/p" + std::to_string(pid);
        return Firewall::ProcessImage {path, path, 1000 + pid, true};
    };
    options.processes.startTime = [](uint32_t pid) -> std::optional<uint64_t> { return 1000 + pid; };
    options.ownProcessId = 1;
    options.programFolder = "/nonexistent";
    // A fixed answer that reads no file, so the made-up paths need not exist on disk.
    options.verifier = [](const std::string&, std::string&) { return false; };
    return options;
}

// Carries the same path and start time that Options reports for the pid, so a held record and a
// fresh lookup agree; pid 100 has start time 1100 in both.
Firewall::ProcessInfoPtr Record(uint32_t pid)
{
    auto info = std::make_shared<Firewall::ProcessInfo>();
    info->processId = pid;
    info->startTime = 1000 + pid;
    info->imagePath = "/usr/bin/p" + std::to_string(pid);
    return info;
}

Firewall::Rule Rule(bool allow, const std::string& ports, const std::string& addresses)
{
    Firewall::Rule r;
    r.enabled = true;
    r.allow = allow;
    r.protocol = Firewall::kProtocolTcp;
    r.direction = Firewall::Direction::Outgoing;
    Firewall::ParsePortFilter(ports, r.ports);
    Firewall::ParseAddressFilter(addresses, r.addresses);
    return r;
}

// 1,000 applications of 10 rules; every address list is long and misses 10.0.0.1, the known
// program's last rule matches it.
void Fill(Firewall::CFwRuleManager& rules)
{
    for (int a = 0; a < kApplications; ++a) {
        // The known program is the last application, a = 999. The others take pids 10000 to 10998,
        // so no path occurs twice.
        const uint32_t pid = a == kApplications - 1 ? kKnownPid : 10000 + a;
        Firewall::Application app;
        app.path = "/usr/bin/p" + std::to_string(pid);
        app.mode = Firewall::ApplicationMode::ByRules;
        for (int r = 0; r < kRulesPerApplication; ++r) {
            std::string addresses;
            for (int k = 0; k < kRangesPerList; ++k)
                addresses += (k ? "," : "") + std::to_string(20 + k) + "." + std::to_string(a % 250) + "."
                    + std::to_string(r) + ".0/24";
            // The port range includes 80, the port Outgoing connects to, so only the address list
            // keeps this rule from matching.
            app.rules.push_back(Rule(false, "1-1000", addresses));
        }
        // Replaces the tenth rule and leaves nine blocking rules with long lists ahead of the one
        // that matches.
        if (pid == kKnownPid)
            app.rules.back() = Rule(true, "80", "10.0.0.0/8");
        rules.AddApplication(app, false, false);
    }
}

nfapi::TcpConnInfo Outgoing(uint32_t pid)
{
    nfapi::TcpConnInfo info;
    info.processId = pid;
    info.direction = nfapi::kOut;
    info.localAddress = nfapi::MakeAddress("192.168.1.2", 40000);
    info.remoteAddress = nfapi::MakeAddress("10.0.0.1", 80);
    return info;
}

// Decisions at once from `threads` threads, `samples` each; `pidOf` gives each call's process.
template <typename PidOf>
Figures Decide(Firewall::CFirewallManager& firewall, int threads, int samples, PidOf pidOf)
{
    auto* handler = firewall.GetNetEventHandler();
    // Sized before a thread starts and never resized; each worker touches its own element alone,
    // so no lock is needed.
    std::vector<std::vector<double>> perThread(threads);
    std::vector<std::thread> workers;
    std::atomic<uint64_t> ids {1};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            perThread[t].reserve(samples);
            for (int i = 0; i < samples; ++i) {
                // Built anew for each sample and before the clock starts, because the handler gets
                // a pointer through which it could change the data.
                nfapi::TcpConnInfo info = Outgoing(pidOf(t, i));
                info.filteringFlag = nfapi::kFilter | nfapi::kIndicateConnectRequests;
                const auto start = Clock::now();
                handler->tcpConnectRequest(ids++, &info);
                perThread[t].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
        });
    // Every worker has to be joined before the vectors are merged. The percentiles are then taken
    // over all threads together: 8 threads of 20000 samples give 160000, with p99 at element
    // 158400.
    for (auto& w : workers)
        w.join();
    std::vector<double> all;
    for (auto& v : perThread)
        all.insert(all.end(), v.begin(), v.end());
    return Percentiles(std::move(all));
}

// The last column divides the decision's p99 by that of the loopback connection: 5 us against 50
// us prints 0.100.
void Print(const char* what, const Figures& f, const Figures& connect)
{
    std::printf("%-58s p50 %8.2f us  p99 %8.2f us  | connect+accept p50 %7.2f us p99 %7.2f us | p99 ratio %.3f\n", what,
        f.p50, f.p99, connect.p50, connect.p99, connect.p99 > 0 ? f.p99 / connect.p99 : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    const int samples = argc > 1 ? std::atoi(argv[1]) : 20000;
    log4cplus::Logger::getInstance("firewall").setLogLevel(log4cplus::INFO_LOG_LEVEL);
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place.
    char pattern[] = "/tmp/fwbench.XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;

    {
        // Lives in an inner scope, so the manager is destroyed before the folder with its database
        // is removed at the end.
        Firewall::CFirewallManager firewall((folder / "FirewallDB.db").string(), nullptr, Options());
        firewall.EnableFirewall(true);
        auto& rules = firewall.Core().GetRuleManager();
        Fill(rules);
        // The known program's record is held, as after its first connection.
        rules.AddProcessInfo(kKnownPid, Record(kKnownPid));
        std::printf("%d applications, %d rules, %d ranges per address list, %d samples per thread\n", kApplications,
            kApplications * kRulesPerApplication, kRangesPerList, samples);

        for (const bool changing : {false, true}) {
            for (const int threads : {1, 8}) {
                std::atomic<bool> stop {false};
                std::vector<std::thread> changers;
                if (changing)
                    for (int c = 0; c < 2; ++c)
                        changers.emplace_back([&, c] {
                            std::vector<Firewall::Rule> list {Rule(false, "1-1000", "30.0.0.0/8")};
                            for (int i = 0; !stop.load(); ++i) {
                                // Thread 0 cycles through ids 1 to 400 and thread 1 through 401 to
                                // 800, so the two never change the same id. For c = 1, i = 400 is
                                // back at 401.
                                const int32_t id = 1 + (c * 400 + i % 400);
                                rules.UpdateApplication(id, std::nullopt, &list);
                            }
                        });
                const Figures f = Decide(firewall, threads, samples, [](int, int) { return kKnownPid; });
                // The changers hold references to stop and rules, so they are joined before this
                // round's variables go. It also keeps them from loading the loopback measurement
                // that follows.
                stop = true;
                for (auto& t : changers)
                    t.join();
                const Figures connect = LoopbackConnect(2000);
                const std::string what = "known program, " + std::to_string(threads) + " kit thread(s)"
                    + (changing ? ", 2 changing rules" : "");
                Print(what.c_str(), f, connect);
            }
        }
    }

    // A process not yet known: its image is looked up and the held records searched for another
    // process of the same program.
    for (const int held : {1000, 10000}) {
        // Each count gets its own manager and database file, so the second run does not start with
        // the first run's records.
        Firewall::CFirewallManager firewall(
            (folder / ("held" + std::to_string(held) + ".db")).string(), nullptr, Options());
        firewall.EnableFirewall(true);
        auto& rules = firewall.Core().GetRuleManager();
        // Every held pid has its own path and none equals that of a new process, so a search for
        // the same program finds no match among them.
        for (int p = 0; p < held; ++p) {
            const uint32_t pid = 200000 + p;
            rules.AddProcessInfo(pid, Record(pid));
        }
        // One thread with pids 500000 + i uses each pid once, so every sample is a first
        // connection. With more threads the pids would repeat, as the lambda ignores the thread
        // number.
        const int n = std::min(samples, 2000);
        const Figures f = Decide(firewall, 1, n, [](int, int i) { return static_cast<uint32_t>(500000 + i); });
        const Figures connect = LoopbackConnect(2000);
        const std::string what = "first connection of a new process, " + std::to_string(held) + " records held";
        Print(what.c_str(), f, connect);
    }
    fs::remove_all(folder);
    return 0;
}
