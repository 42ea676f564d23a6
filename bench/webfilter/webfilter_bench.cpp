// The web filter with a category package of 1,000,000 domains:
// - LoadCategories time beside the decrypt-and-inflate time of the same package alone;
// - peak memory of the load beside the unpacked size of the package;
// - verdicts per second and their latency percentiles for four-label hosts from 8 threads,
//   beside lookups of the same names in a hash set, in the same run.
//
//   webfilter_bench [domains, default 1000000] [threads, default 8] [seconds, default 3]
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <openssl/rand.h>

#include "ovrcorp/webfilter/Package.h"
#include "ovrcorp/webfilter/WebFilterImpl.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    // The colon test keeps a field from matching a longer name that begins the same way. For
    // "VmRSS:   1234 kB", stol skips the blanks and stops at the unit, giving 1234. A field that
    // is not found gives -1.
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0 && line[std::strlen(field)] == ':')
            return std::stol(line.substr(std::strlen(field) + 1));
    return -1;
}

// The peak resident size starts again from the current one.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Three labels, unique through i: 100 gives site100.example3.com. The package, the host list and
// the hash set all build their names here, so a change reaches all three alike.
std::string PackageName(std::size_t i)
{
    return "site" + std::to_string(i) + ".example" + std::to_string(i % 97) + ".com";
}

// Writes the program folder's key file and the package; run in a child so its memory does not
// stay in the measuring process.
void MakePackage(const fs::path& root, std::size_t domains)
{
    WebFilter::PackageKey key;
    RAND_bytes(key.key.data(), 16);
    RAND_bytes(key.iv.data(), 16);
    // A limit of 1 GiB on the unpacked content. An entry takes about 55 bytes, so the default
    // million domains need roughly 55 MB.
    key.maxContentBytes = std::size_t {1} << 30;
    static constexpr char kHex[] = "0123456789abcdef";
    // High half first, so 0xa7 becomes "a7" and 16 bytes become 32 digits.
    auto hex = [](const std::array<uint8_t, 16>& bytes) {
        std::string out;
        for (uint8_t b : bytes) {
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
        return out;
    };
    fs::create_directories(root / "opt/korvelav/Bases");
    std::ofstream(root / "opt/korvelav/packages.conf") << "key = " << hex(key.key) << "\niv = " << hex(key.iv)
                                                       << "\nmax_content_bytes = " << key.maxContentBytes << "\n";
    std::string xml = "<webfilter version=\"1\"><domains>\n";
    // Every fifth domain gets category 2 and the rest 1: 200,000 against 800,000 in the default
    // package.
    for (std::size_t i = 0; i < domains; ++i)
        xml += "<domain category=\"" + std::string(i % 5 == 0 ? "2" : "1") + "\">" + PackageName(i) + "</domain>\n";
    xml += "</domains></webfilter>\n";
    // The temporary stream is flushed and closed at the end of this statement. That matters
    // because the child leaves through _exit, which runs no later cleanup.
    std::ofstream(root / "opt/korvelav/Bases/wf001.dat", std::ios::binary) << WebFilter::PackContainer(xml, key);
}

// perSecond counts all calls, while the percentiles come only from the timed ones.
struct Latencies {
    double perSecond = 0;
    double p50 = 0, p99 = 0, p999 = 0;  // microseconds
};

// Runs check over the hosts from several threads for the given time; every 16th call is timed.
Latencies Run(unsigned threads, double seconds, const std::vector<std::string>& hosts,
    const std::function<int(const std::string&)>& check)
{
    std::atomic<bool> stop {false};
    std::atomic<uint64_t> calls {0};
    // Collects the results of check, so that the calls have a use.
    std::atomic<int> sink {0};
    // Sized before the threads start, so the reference each thread takes to its own element stays
    // valid and the samples need no lock.
    std::vector<std::vector<double>> samples(threads);
    std::vector<std::thread> pool;
    const auto start = Clock::now();
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // Spreads the starting points: 200,000 hosts and 8 threads start 25,000 apart, so the
            // threads do not ask for the same names in step. hosts must not be empty.
            std::size_t at = (hosts.size() / threads) * t;
            uint64_t n = 0;
            int local = 0;
            auto& mine = samples[t];
            // The flag is read once per batch of 16, which keeps its cost low and makes n a count
            // of whole batches. Relaxed order is enough, as the joins make the results visible.
            while (!stop.load(std::memory_order_relaxed)) {
                for (int i = 0; i < 16; ++i) {
                    const std::string& host = hosts[at];
                    at = at + 1 == hosts.size() ? 0 : at + 1;
                    if (i == 0) {
                        const auto before = Clock::now();
                        local += check(host);
                        // The clock is read before push_back runs, so growth of the vector is not
                        // part of the sample. Timing one call in 16 keeps clock reads from
                        // weighing much on the throughput.
                        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
                    } else {
                        local += check(host);
                    }
                }
                n += 16;
            }
            // Added once at the end, so the threads do not contend for a shared counter while they
            // are measured.
            calls += n;
            sink += local;
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& thread : pool)
        thread.join();
    // Taken after the joins, so the time covers the last batches that calls includes.
    const double elapsed = Seconds(Clock::now() - start);
    std::vector<double> all;
    for (auto& s : samples)
        all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    // Picks the sorted sample at q * size: with 1000 samples, 0.99 gives index 990. The min keeps
    // the index inside the vector, and no samples give 0.
    auto at
        = [&all](double q) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, std::size_t(q * all.size()))]; };
    return {static_cast<double>(calls.load()) / elapsed, at(0.50), at(0.99), at(0.999)};
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t domains = argc > 1 ? std::stoul(argv[1]) : 1000000;
    const unsigned threads = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : 8;
    const double seconds = argc > 3 ? std::stod(argv[3]) : 3.0;

    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/wfbench.XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const fs::path root = pattern;
    ::setenv("KORVELAV_ROOT", root.c_str(), 1);
    const pid_t child = ::fork();
    if (child == 0) {
        MakePackage(root, domains);
        ::_exit(0);
    }
    // The package is complete only once the child has ended; fs::file_size below throws if the
    // file is missing.
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string package = (root / "opt/korvelav/Bases/wf001.dat").string();
    std::printf("package: %zu domains, %.1f MiB on disk\n", domains, fs::file_size(package) / 1048576.0);

    WebFilter::CWebFilterImpl filter((root / "WebFilter.db").string());
    // These rules end in .org and the hosts asked for below in .com, so they are present during
    // the checks but match none of them.
    for (int i = 0; i < 100; ++i)
        filter.AddUserRule("user" + std::to_string(i) + ".example.org", WebFilter::Category::Blocked);

    // Decrypt and inflate alone, then the whole load, each from a fresh peak.
    const long baseline = StatusKiB("VmRSS");
    ResetPeak();
    std::string content;
    auto t0 = Clock::now();
    if (!WebFilter::ReadPackage(content, package)) {
        std::fprintf(stderr, "the package does not read\n");
        return 1;
    }
    const double unpackSeconds = Seconds(Clock::now() - t0);
    const std::size_t unpacked = content.size();
    const long unpackPeak = StatusKiB("VmHWM") - baseline;
    // The swap gives the buffer back, where clear() would keep its capacity; otherwise the
    // unpacked text would still be held during the load.
    std::string().swap(content);

    ResetPeak();
    const long before = StatusKiB("VmRSS");
    t0 = Clock::now();
    if (!filter.LoadCategories(package)) {
        std::fprintf(stderr, "LoadCategories failed\n");
        return 1;
    }
    const double loadSeconds = Seconds(Clock::now() - t0);
    const long loadPeak = StatusKiB("VmHWM") - before;
    const long resident = StatusKiB("VmRSS") - before;

    std::printf("decrypt+inflate:  %8.3f s   peak +%6.1f MiB\n", unpackSeconds, unpackPeak / 1024.0);
    std::printf("LoadCategories:   %8.3f s   peak +%6.1f MiB, resident after +%6.1f MiB   (%.1fx the unpack time)\n",
        loadSeconds, loadPeak / 1024.0, resident / 1024.0, loadSeconds / unpackSeconds);
    // The memory figures are in KiB and unpacked is in bytes, hence the factor 1024: a peak of
    // 153,600 KiB over 100 MiB unpacked prints 1.50x.
    std::printf("unpacked package: %8.1f MiB  (load peak %.2fx, resident %.2fx the unpacked size)\n",
        unpacked / 1048576.0, loadPeak * 1024.0 / unpacked, resident * 1024.0 / unpacked);

    // Four-label hosts: half under a package domain (hit at the second lookup), half nowhere.
    std::vector<std::string> hosts;
    // A fixed seed gives the same host list on every run with the same number of domains.
    std::mt19937 random(7);
    // domains must be at least 1, since the subtraction is unsigned and would wrap at 0.
    std::uniform_int_distribution<std::size_t> pick(0, domains - 1);
    for (int i = 0; i < 200000; ++i) {
        const std::size_t n = pick(random);
        hosts.push_back(i % 2 ? "www." + PackageName(n) : "www.other" + std::to_string(n) + ".example.com");
    }
    // Built only after the load figures are taken, so its memory does not count in them.
    std::unordered_set<std::string> set;
    for (std::size_t i = 0; i < domains; ++i)
        set.insert(PackageName(i));

    const Latencies verdicts
        = Run(threads, seconds, hosts, [&filter](const std::string& host) { return filter.CheckDomain(host); });
    // The reference hashes the full host once, with no step up to its parent domain.
    const Latencies lookups
        = Run(threads, seconds, hosts, [&set](const std::string& host) { return static_cast<int>(set.count(host)); });
    std::printf("%u threads         calls/s      p50 us   p99 us   p99.9 us\n", threads);
    std::printf("CheckDomain     %12.0f   %7.3f  %7.3f  %7.3f\n", verdicts.perSecond, verdicts.p50, verdicts.p99,
        verdicts.p999);
    std::printf(
        "hash-set lookup %12.0f   %7.3f  %7.3f  %7.3f\n", lookups.perSecond, lookups.p50, lookups.p99, lookups.p999);
    // The throughput quotient is turned round, so in all three columns a figure above 1 means the
    // filter is slower than the set: 2 million verdicts against 4 million lookups print 2.00x.
    std::printf("ratio           %12.2fx  %7.2fx %7.2fx\n", lookups.perSecond / verdicts.perSecond,
        verdicts.p50 / lookups.p50, verdicts.p99 / lookups.p99);
    // The goal is only reported; missing it does not change the exit code.
    std::printf("goal: verdict p99 under 2 us: %s\n", verdicts.p99 < 2.0 ? "met" : "NOT met");

    // With an error_code remove_all does not throw on a failed deletion, so leftovers cannot spoil
    // a finished run.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
