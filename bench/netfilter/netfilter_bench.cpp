// The proxy backend of the network-filter kit against a direct connection, side by side in one
// run: nginx on loopback serves 1 KB and 1 MB files on two ports, one left out of the diversion,
// and wrk loads both. Through the proxy the HTTP filter is attached with a pass-through handler.
//   - 1 MB responses, kept-alive connections: throughput, direct and through the proxy;
//   - 1 KB responses, one kept-alive connection: latency p50/p99 and what the proxy adds;
//   - 1 KB, one request per new connection: requests per second and the owner lookup's share,
//     with more idle processes holding more open descriptors, and a lookup with no cache.
//
// A second run puts the core service's own handlers in the chain: the network filter with the
// firewall on, the web filter on with a 100,000-domain category package, and the mail filters
// attached (mode 3); it is compared with the direct figures of the first run.
//
// Run as root: netfilter_bench [seconds per run [proxy threads]]   (default 5, and the proxy's
// default thread count). It moves itself into a private
// network namespace, so the machine's own traffic is never diverted.

#include "ovrcorp/NetworkFilter/NetworkFilter.h"
#include "ovrcorp/firewall/FirewallManager.h"
#include "ovrcorp/mailmon/MailMonitor.h"
#include "ovrcorp/webfilter/Package.h"
#include "ovrcorp/webfilter/WebFilter.h"
#include "platform/netkit/ProtocolFilters.h"
#include "platform/netkit/proxy.h"
#include "platform/netkit/proxy_owner.h"

#include <arpa/inet.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace PF = ProtocolFilters;
using Clock = std::chrono::steady_clock;

std::string Run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// A value with its unit as wrk prints it ("102.00us", "1.10GB"), in the base unit.
double Scaled(const std::string& number, const std::string& unit)
{
    double v = std::atof(number.c_str());
    if (unit == "us")
        return v;
    if (unit == "ms")
        return v * 1e3;
    if (unit == "s")
        return v * 1e6;
    if (unit == "KB")
        return v * 1024;
    if (unit == "MB")
        return v * 1024 * 1024;
    if (unit == "GB")
        return v * 1024 * 1024 * 1024;
    return v;
}

struct WrkResult {
    double requests = 0;  // per second
    double bytes = 0;  // per second
    double p50 = 0, p99 = 0;  // microseconds
};

WrkResult Wrk(const std::string& args, int seconds)
{
    const std::string out = Run("wrk --latency -d" + std::to_string(seconds) + "s " + args + " 2>&1");
    WrkResult r;
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))")))
        r.requests = std::atof(m[1].str().c_str());
    if (std::regex_search(out, m, std::regex(R"(Transfer/sec:\s+([0-9.]+)([KMG]?B))")))
        r.bytes = Scaled(m[1], m[2]);
    if (std::regex_search(out, m, std::regex(R"(50%\s+([0-9.]+)(us|ms|s))")))
        r.p50 = Scaled(m[1], m[2]);
    if (std::regex_search(out, m, std::regex(R"(99%\s+([0-9.]+)(us|ms|s))")))
        r.p99 = Scaled(m[1], m[2]);
    if (r.requests == 0)
        std::fprintf(stderr, "wrk %s gave no figures:\n%s\n", args.c_str(), out.c_str());
    return r;
}

// Direct and proxied runs one after the other, three times; each side's median run by requests
// per second, so that a burst of load elsewhere on the machine hits both sides alike.
struct WrkPair {
    WrkResult direct, proxy;
};

WrkPair Alternate(const std::string& direct, const std::string& proxy, int seconds)
{
    std::vector<WrkResult> d, p;
    for (int round = 0; round < 3; ++round) {
        d.push_back(Wrk(direct, seconds));
        p.push_back(Wrk(proxy, seconds));
    }
    auto median = [](std::vector<WrkResult>& runs) {
        std::sort(
            runs.begin(), runs.end(), [](const WrkResult& a, const WrkResult& b) { return a.requests < b.requests; });
        return runs[runs.size() / 2];
    };
    return {median(d), median(p)};
}

// Streams every object on after its first part: the HTTP filter parses, nothing is held.
class PassThrough : public PF::PFEventsDefault {
public:
    void tcpConnected(PF::ConnectionId id, nfapi::TcpConnInfo*) override { PF::AddFilter(id, PF::HTTPFilter); }
    PF::PartAnswer dataPartAvailable(PF::ConnectionId, PF::PFObject*) override { return PF::kBypass; }
};

// Idle processes holding open descriptors, as a busy desktop has; gone with the object.
class Crowd {
public:
    Crowd(int processes, int descriptors)
    {
        for (int i = 0; i < processes; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (int d = 0; d < descriptors; ++d)
                    ::open("/dev/null", O_RDONLY);
                ::pause();
                ::_exit(0);
            }
            pids_.push_back(pid);
        }
    }
    ~Crowd()
    {
        for (pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

// One owner lookup of a fresh finder (no recent owners), best of five: for a socket of a process
// started after the idle ones (newest: found first), and for one of this program (oldest: found
// after every other process has been looked at).
struct ColdLookup {
    double newest = -1, oldest = -1;
};

double TimeLookup(const nfapi::SocketAddress& local, const nfapi::SocketAddress& server, pid_t owner)
{
    double best = -1;
    for (int i = 0; i < 5; ++i) {
        nfapi::OwnerFinder finder;
        const auto began = Clock::now();
        const nfapi::SocketOwner found = finder.Connected(local, server);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - began).count();
        if (found.pid != static_cast<std::uint32_t>(owner))
            std::fprintf(stderr, "cold lookup found pid %u, not %d\n", found.pid, owner);
        best = best < 0 ? us : std::min(best, us);
    }
    return best;
}

ColdLookup ColdLookupMicros(std::uint16_t port)
{
    ColdLookup result;
    const nfapi::SocketAddress server = nfapi::MakeAddress("127.0.0.1", port);
    auto connectFrom = [&](int fd, nfapi::SocketAddress& local) {
        socklen_t length = sizeof(local);
        return ::connect(fd, &server.any, sizeof(sockaddr_in)) == 0 && ::getsockname(fd, &local.any, &length) == 0;
    };
    int fds[2];
    if (::pipe(fds) != 0)
        return result;
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        nfapi::SocketAddress local {};
        connectFrom(fd, local);
        [[maybe_unused]] ssize_t n = ::write(fds[1], &local, sizeof(local));
        ::pause();
        ::_exit(0);
    }
    ::close(fds[1]);
    nfapi::SocketAddress local {};
    if (::read(fds[0], &local, sizeof(local)) == static_cast<ssize_t>(sizeof(local)))
        result.newest = TimeLookup(local, server, holder);
    ::close(fds[0]);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    const int own = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connectFrom(own, local))
        result.oldest = TimeLookup(local, server, ::getpid());
    ::close(own);
    return result;
}

int CountOpenDescriptors()
{
    int count = 0;
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string name = process.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        for ([[maybe_unused]] const auto& fd : fs::directory_iterator(process.path() / "fd", ec))
            ++count;
    }
    return count;
}

}  // namespace

WrkResult Median(const std::string& args, int seconds)
{
    std::vector<WrkResult> runs;
    for (int round = 0; round < 3; ++round)
        runs.push_back(Wrk(args, seconds));
    std::sort(runs.begin(), runs.end(), [](const WrkResult& a, const WrkResult& b) { return a.requests < b.requests; });
    return runs[1];
}

// The service's chain over the proxy: firewall, then the network filter with the web filter and
// the mail monitor. Every TCP connection is diverted, so the direct figures come from the first run.
// Connect, GET 1 KB and close, `count` times from this process, with `extra` descriptors held
// open meanwhile: the p99 latency in microseconds (0 when a request failed).
double ConnectGetP99(std::uint16_t port, int count, int extra)
{
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < static_cast<rlim_t>(extra) + 4096) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(extra) + 4096);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<int> filler;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (int i = 0; i < extra; ++i)
        filler.push_back(::fcntl(null, F_DUPFD_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "GET /1k HTTP/1.1\r\nHost: bench.test\r\nConnection: close\r\n\r\n";
    std::vector<double> micros;
    bool failed = false;
    char buffer[4096];
    for (int i = 0; i < count && !failed; ++i) {
        const auto began = Clock::now();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            failed = true;
        }
        std::size_t got = 0;
        for (ssize_t n; !failed && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            got += static_cast<std::size_t>(n);
        ::close(fd);
        failed = failed || got < 1024;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
    }
    for (int f : filler)
        ::close(f);
    ::close(null);
    if (failed || micros.empty())
        return 0;
    std::sort(micros.begin(), micros.end());
    return micros[micros.size() * 99 / 100];
}

void ServiceChain(const fs::path& dir, const nfapi::ProxyOptions& options, int seconds, const WrkResult& bigDirect,
    const WrkResult& smallDirect, const std::string& bigUrl, const std::string& smallUrl)
{
    const fs::path program = dir / "opt/korvelav";
    fs::create_directories(program);
    const std::string keyText = "key = 2b7e151628aed2a6abf7158809cf4f3c\niv = 000102030405060708090a0b0c0d0e0f\n";
    std::ofstream(program / "packages.conf") << keyText;
    WebFilter::PackageKey key;
    WebFilter::ParsePackageConfig(keyText, key);
    std::string xml = "<webfilter version=\"1\"><domains>\n";
    for (int i = 0; i < 100000; ++i)
        xml += "<domain category=\"" + std::string(i % 5 == 0 ? "2" : "1") + "\">site" + std::to_string(i)
            + ".example.com</domain>\n";
    xml += "</domains></webfilter>\n";
    std::ofstream(program / "wf001.dat", std::ios::binary) << WebFilter::PackContainer(xml, key);
    ::setenv("KORVELAV_ROOT", dir.c_str(), 1);

    Firewall::CFirewallManager firewall(
        (dir / "FirewallDB.db").string(), [](std::uint32_t, const std::string&) { return 0; });
    firewall.EnableFirewall(true);
    WebFilter::CWebFilter web((dir / "WebFilter.db").string());
    if (!web.LoadCategories((program / "wf001.dat").string()))
        std::fprintf(stderr, "the category package did not load\n");
    web.SetEnabled(true);
    Mailmon::CMailMonitor mail(nullptr, 0);
    mail.SetMode(3);

    auto backend = std::make_shared<nfapi::ProxyBackend>(options);
    nfapi::RegisterBackend("bench", backend);
    NetworkFilterOptions filterOptions;
    filterOptions.driverName = "bench";
    CNetworkFilter filter(&firewall, &mail, &web, filterOptions);
    if (!filter.Diverts()) {
        std::fprintf(stderr, "service chain: %s\n", backend->LastError().c_str());
        return;
    }
    Wrk("-t1 -c1" + smallUrl, 1);  // the firewall learns wrk's program once
    const WrkResult big = Median("-t2 -c8" + bigUrl, seconds);
    const WrkResult small = Median("-t1 -c1" + smallUrl, seconds);
    std::printf("\nService chain (firewall on, web filter on with 100,000 domains, mail filters attached):\n");
    std::printf("1 MB, 8 kept-alive connections: direct %.0f MB/s (first run), service chain %.0f MB/s, loss %.1f%% "
                "(goal < 10%%)\n",
        bigDirect.bytes / 1048576, big.bytes / 1048576,
        bigDirect.bytes > 0 ? 100.0 * (1 - big.bytes / bigDirect.bytes) : 0.0);
    std::printf("1 KB, 1 kept-alive connection: direct p50 %.0f us p99 %.0f us (first run), service chain p50 %.0f us "
                "p99 %.0f us; added p50 %.0f us (goal < 200 us), p99 %.0f us\n",
        smallDirect.p50, smallDirect.p99, small.p50, small.p99, small.p50 - smallDirect.p50,
        small.p99 - smallDirect.p99);
    // New connections: wrk's own, then this process's with and without 15,000 descriptors open.
    const std::string closeHeader = " -H 'Connection: close'";
    const WrkResult newDirect = Median("-t1 -c1" + closeHeader + " http://127.0.0.1:18080/1k", seconds);
    const WrkResult newChain = Median("-t1 -c1" + closeHeader + smallUrl, seconds);
    std::printf("1 KB, one request per new connection: direct p99 %.0f us, service chain p99 %.0f us (%.2fx, goal "
                "within 2x)\n",
        newDirect.p99, newChain.p99, newDirect.p99 > 0 ? newChain.p99 / newDirect.p99 : 0.0);
    ConnectGetP99(18081, 50, 0);  // the firewall learns this program once
    const double smallProcess = ConnectGetP99(18081, 2000, 0);
    const double largeProcess = ConnectGetP99(18081, 2000, 15000);
    const double smallAgain = ConnectGetP99(18081, 2000, 0);
    std::printf("connect+GET from a process with 15,000 descriptors open: p99 %.0f us, with few: %.0f us before, "
                "%.0f us after (%.2fx, goal within 1.5x)\n",
        largeProcess, smallProcess, smallAgain, smallProcess > 0 ? largeProcess / smallProcess : 0.0);
    filter.Stop();
    nfapi::RegisterBackend("bench", nullptr);
}

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    nfapi::ProxyOptions options;
    if (argc > 2)
        options.threads = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
    log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender()));
    if (::geteuid() != 0) {
        std::fprintf(stderr, "netfilter_bench needs root (nftables, a private network namespace)\n");
        return 77;
    }
    if (::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) {
        std::perror("private network namespace");
        return 77;
    }

    char pattern[] = "/tmp/kvnfbench.XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const fs::path dir = pattern;
    ::chmod(dir.c_str(), 0755);
    fs::create_directories(dir / "www");
    fs::create_directories(dir / "tmp");
    std::ofstream(dir / "www" / "1k") << std::string(1024, 'k');
    std::ofstream(dir / "www" / "1m") << std::string(1024 * 1024, 'm');
    const std::uint16_t direct = 18080, proxied = 18081;
    {
        std::ofstream conf(dir / "nginx.conf");
        const std::string d = dir.string();
        conf << "worker_processes 2;\npid " << d << "/nginx.pid;\nerror_log " << d
             << "/error.log;\nevents { worker_connections 4096; }\nhttp {\n access_log off;\n"
             << " sendfile on;\n keepalive_requests 1000000;\n client_body_temp_path " << d
             << "/tmp;\n proxy_temp_path " << d << "/tmp;\n fastcgi_temp_path " << d << "/tmp;\n uwsgi_temp_path " << d
             << "/tmp;\n scgi_temp_path " << d << "/tmp;\n"
             << " server {\n  listen 127.0.0.1:" << direct << ";\n  listen 127.0.0.1:" << proxied << ";\n  root " << d
             << "/www;\n }\n}\n";
    }
    if (std::system(("nginx -q -e " + (dir / "error.log").string() + " -c " + (dir / "nginx.conf").string()).c_str())
        != 0) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }

    // Everything outgoing is filtered except the direct port.
    PassThrough events;
    PF::Init(&events, (dir / "tmp").string());
    auto backend = std::make_shared<nfapi::ProxyBackend>(options);
    nfapi::RegisterBackend("bench", backend);
    if (nfapi::Init("bench", PF::GetEventHandler()) != nfapi::kSuccess) {
        std::fprintf(stderr, "proxy: %s\n", backend->LastError().c_str());
        return 1;
    }
    nfapi::Rule passDirect;
    passDirect.protocol = nfapi::kTcp;
    passDirect.direction = nfapi::kOut;
    passDirect.remotePort = htons(direct);
    nfapi::AddRule(passDirect);
    nfapi::Rule filterRest;
    filterRest.protocol = nfapi::kTcp;
    filterRest.direction = nfapi::kOut;
    filterRest.filteringFlag = nfapi::kFilter;
    nfapi::AddRule(filterRest);

    auto url
        = [](std::uint16_t port, const char* file) { return " http://127.0.0.1:" + std::to_string(port) + "/" + file; };
    std::printf("netfilter_bench: %d s per run, proxy with %u worker threads, HTTP filter attached,"
                " %u CPUs\n\n",
        seconds, nfapi::ProxyThreads(options), std::thread::hardware_concurrency());

    const WrkPair big = Alternate("-t2 -c8" + url(direct, "1m"), "-t2 -c8" + url(proxied, "1m"), seconds);
    std::printf("1 MB, 8 kept-alive connections: direct %.0f MB/s, proxy %.0f MB/s, loss %.1f%%\n",
        big.direct.bytes / 1048576, big.proxy.bytes / 1048576,
        big.direct.bytes > 0 ? 100.0 * (1 - big.proxy.bytes / big.direct.bytes) : 0.0);

    const WrkPair small = Alternate("-t1 -c1" + url(direct, "1k"), "-t1 -c1" + url(proxied, "1k"), seconds);
    std::printf("1 KB, 1 kept-alive connection: direct p50 %.0f us p99 %.0f us, proxy p50 %.0f us "
                "p99 %.0f us; added p50 %.0f us, p99 %.0f us\n",
        small.direct.p50, small.direct.p99, small.proxy.p50, small.proxy.p99, small.proxy.p50 - small.direct.p50,
        small.proxy.p99 - small.direct.p99);
    std::printf("\n1 KB, one request per new connection (1 connection at a time):\n");
    const int crowds[][2] = {{0, 0}, {200, 64}, {1000, 64}};
    for (const auto& crowd : crowds) {
        Crowd idle(crowd[0], crowd[1]);
        const int descriptors = CountOpenDescriptors();
        const ColdLookup cold = ColdLookupMicros(direct);
        const nfapi::ProxyStats before = backend->Stats();
        const WrkResult newDirect = Wrk("-t1 -c1 -H 'Connection: close'" + url(direct, "1k"), seconds);
        const WrkResult newProxy = Wrk("-t1 -c1 -H 'Connection: close'" + url(proxied, "1k"), seconds);
        const nfapi::ProxyStats after = backend->Stats();
        const double lookups = static_cast<double>(after.ownerLookups - before.ownerLookups);
        const double lookupUs = lookups > 0 ? (after.ownerLookupNanos - before.ownerLookupNanos) / lookups / 1e3 : 0;
        const double requestUs = newProxy.requests > 0 ? 1e6 / newProxy.requests : 0;
        std::printf("  +%4d processes, %6d descriptors open: direct %6.0f req/s, proxy %6.0f req/s "
                    "(%.0f%%); owner lookup %.1f us = %.1f%% of a request, %llu of %.0f walked "
                    "/proc; with no cache %.0f us (newest process) to %.0f us (oldest)\n",
            crowd[0], descriptors, newDirect.requests, newProxy.requests,
            newDirect.requests > 0 ? 100.0 * newProxy.requests / newDirect.requests : 0.0, lookupUs,
            requestUs > 0 ? 100.0 * lookupUs / requestUs : 0.0,
            static_cast<unsigned long long>(after.procScans - before.procScans), lookups, cold.newest, cold.oldest);
    }

    nfapi::Free();
    PF::Free();
    nfapi::RegisterBackend("bench", nullptr);

    ServiceChain(dir, options, seconds, big.direct, small.direct, url(proxied, "1m"), url(proxied, "1k"));

    Run("kill $(cat " + (dir / "nginx.pid").string() + ") 2>/dev/null");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
