// Cost of the task model over the engine: the same generated corpus scanned once file by file on
// one engine scanner, and once as a custom scan through the task factory, wrapper and manager
// (with the task logger subscribed), which walks the tree itself, on one thread. Then the custom
// scan with 1, 2, 4 and 8 scan threads (the ScanThreads setting), against 8 read + memchr passes
// over the same files run in parallel.
//
//   task_scan_bench [--size-mb N] [--small N] [--hashes N] [--patterns N] [--rounds N] [--threads 1,2,4,8]
//
// --small N scans N files of 1 to 4 KiB instead, where the cost per file shows.
//
// The corpus is generated in a temporary folder at run time and removed afterwards.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include "bench/corpus/Corpus.h"
#include "ovrcorp/Tasks/FileScanner.h"
#include "ovrcorp/Tasks/TaskFactory.h"
#include "ovrcorp/Tasks/TaskLogger.h"
#include "ovrcorp/avcore/AvCore.h"
#include "platform/registry/registry.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace benchcorpus;

namespace {

void SetScanThreads(uint32_t n)
{
    using Platform::Registry::Hive;
    using Platform::Registry::RegistryKey;
    if (!RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive")
        || !RegistryKey::WriteDword(Hive::LocalMachine, "Software\\Ulmara Devive", "ScanThreads", n))
        throw std::runtime_error("cannot write the ScanThreads setting");
    if (ScanThreadCount() != n)
        throw std::runtime_error("the ScanThreads setting reads back as " + std::to_string(ScanThreadCount()));
}

// One read + memchr pass over every file (4 MiB blocks); returns the bytes read.
uint64_t ReadPass(const std::vector<std::string>& files)
{
    std::unique_ptr<char[]> buf(new char[4u << 20]);
    uint64_t bytes = 0;
    std::size_t hits = 0;
    for (const std::string& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        for (ssize_t n; (n = ::read(fd, buf.get(), 4u << 20)) > 0;) {
            bytes += static_cast<uint64_t>(n);
            for (const char* p = buf.get(); (p = static_cast<const char*>(std::memchr(p, 0x7F, buf.get() + n - p)));
                 ++p)
                ++hits;
        }
        ::close(fd);
    }
    static std::atomic<std::size_t> seen {0};  // keeps the memchr calls
    seen += hits;
    return bytes;
}

// `passes` read passes at once, each over every file on a thread of its own: MB/s of them all.
double ParallelReadLimit(const std::vector<std::string>& files, int passes)
{
    std::vector<uint64_t> bytes(static_cast<std::size_t>(passes));
    const auto t0 = Clock::now();
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < passes; ++i)
            threads.emplace_back([&, i] { bytes[static_cast<std::size_t>(i)] = ReadPass(files); });
        for (std::thread& t : threads)
            t.join();
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    uint64_t total = 0;
    for (uint64_t b : bytes)
        total += b;
    return total / 1048576.0 / secs;
}

double EngineOnly(AvCore::CAvCore& core, const Corpus& corpus, std::size_t& found)
{
    auto scanner = core.CreateScanner(AvCore::kEngineMaskAll, AvCore::kAllScanOptions);
    if (!scanner)
        throw std::runtime_error("no scanner");
    found = 0;
    const auto t0 = Clock::now();
    for (const std::string& f : corpus.files) {
        AvCore::Threat t;
        if (!scanner->ScanFile(f, &t))
            ++found;
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// User and system CPU seconds of the whole process so far.
double ProcessCpuSeconds()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// `cores` receives the CPU seconds the scan used per second of it: below the thread count, the
// threads waited (for each other, for the disk, or for a core of a busy machine).
double ThroughTasks(
    const std::shared_ptr<AvCore::CAvCore>& core, const std::string& dir, TaskReport& info, double* cores = nullptr)
{
    auto manager = std::make_shared<CTaskManager>();
    CTaskLogger logger(manager);
    CTaskFactory factory(core, nullptr, manager, [](int32_t) { return true; });
    auto wrapper = factory.CreateCustomScanner({dir}, 0);
    manager->AddTask(wrapper);
    const auto t0 = Clock::now();
    const double cpu0 = ProcessCpuSeconds();
    wrapper->Start();
    while (wrapper->GetTask())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    if (cores)
        *cores = (ProcessCpuSeconds() - cpu0) / secs;
    wrapper->GetTaskInfo(info);
    return secs;
}

}  // namespace

int main(int argc, char** argv)
{
    uint64_t sizeMb = 1100;
    std::size_t nHash = 10000, nPattern = 1000, rounds = 3, small = 0;
    std::vector<uint32_t> threadCounts {1, 2, 4, 8};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size-mb" && i + 1 < argc)
            sizeMb = std::stoull(argv[++i]);
        else if (a == "--small" && i + 1 < argc)
            small = std::stoul(argv[++i]);
        else if (a == "--hashes" && i + 1 < argc)
            nHash = std::stoul(argv[++i]);
        else if (a == "--patterns" && i + 1 < argc)
            nPattern = std::stoul(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max<std::size_t>(1, std::stoul(argv[++i]));
        else if (a == "--threads" && i + 1 < argc) {
            threadCounts.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');)
                if (!item.empty())
                    threadCounts.push_back(static_cast<uint32_t>(std::stoul(item)));
        } else {
            std::cerr << "usage: task_scan_bench [--size-mb N] [--small N] [--hashes N] [--patterns N] [--rounds N] "
                         "[--threads 1,2,4,8]\n";
            return 2;
        }
    }
    // The tasks log through log4cplus; the benchmark keeps no log.
    log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender()));
    const std::string work = MakeWorkFolder("kvtask");
    // The engine's first detection leaves a mark in the machine registry: keep it in the temp tree.
    setenv("KORVELAV_ROOT", (work + "/root").c_str(), 1);
    int rc = 0;
    try {
        Rng rng {20261231};
        const Signatures sigs = MakeSignatures(rng, nHash, nPattern);
        const std::string corpusDir = work + "/corpus";
        const Corpus corpus = small ? MakeSmallCorpus(rng, corpusDir, small, sigs, sigs.patterns.size())
                                    : MakeCorpus(rng, corpusDir, sizeMb << 20, sigs);
        const double mb = corpus.bytes / 1048576.0;
        std::printf(
            "corpus: %zu files, %.1f MB, %zu planted threats\n", corpus.files.size(), mb, corpus.infected.size());
        MakeBasesFolder(work + "/bases", sigs, TAMREL_MODULE_PATH);
        auto core = std::make_shared<AvCore::CAvCore>(work + "/bases", 0, true);

        // Alternate the two so that the page cache and the machine's load treat them alike; the
        // best round of each counts. The task layer's cost is taken on one scan thread.
        SetScanThreads(1);
        double bestEngine = 1e30, bestTasks = 1e30;
        for (std::size_t r = 0; r < rounds; ++r) {
            std::size_t found = 0;
            const double e = EngineOnly(*core, corpus, found);
            TaskReport info;
            const double t = ThroughTasks(core, corpusDir, info);
            std::printf("round %zu: engine %.2f s (%zu threats), tasks %.2f s (%lld files, %lld threats, result %d)\n",
                r + 1, e, found, t, static_cast<long long>(info.statistics.filesScanned),
                static_cast<long long>(info.statistics.filesFound), info.result);
            bestEngine = std::min(bestEngine, e);
            bestTasks = std::min(bestTasks, t);
        }
        std::printf(
            "\nengine only:       %.1f MB/s, %.0f files/s\n", mb / bestEngine, corpus.files.size() / bestEngine);
        std::printf("through the tasks: %.1f MB/s, %.0f files/s\n", mb / bestTasks, corpus.files.size() / bestTasks);
        std::printf("task layer cost:   %.1f%% of the engine-only time (%.2fx), %.2f us a file\n",
            100.0 * (bestTasks - bestEngine) / bestEngine, bestTasks / bestEngine,
            1e6 * (bestTasks - bestEngine) / corpus.files.size());

        // Scan threads: each count's best round, against the read limit measured beside it.
        std::printf("\n| scan threads | MB/s | x one thread | %% of 8x one thread | 8 parallel read passes MB/s | "
                    "%% of the parallel read limit | CPU cores busy | files | threats |\n|---|---|---|---|---|---|---|---|---|\n");
        double one = 0;
        for (uint32_t n : threadCounts) {
            SetScanThreads(n);
            double best = 1e30, limit = 0, cores = 0;
            TaskReport info;
            for (std::size_t r = 0; r < rounds; ++r) {
                limit = std::max(limit, ParallelReadLimit(corpus.files, 8));
                double busy = 0;
                const double t = ThroughTasks(core, corpusDir, info, &busy);
                if (t < best) {
                    best = t;
                    cores = busy;
                }
            }
            const double rate = mb / best;
            if (n == 1)
                one = rate;
            std::printf("| %u | %.0f | %s | %s | %.0f | %.0f%% | %.1f | %lld | %lld |\n", n, rate,
                one > 0 ? std::to_string(rate / one).substr(0, 4).c_str() : "-",
                one > 0 ? (std::to_string(static_cast<int>(100 * rate / (8 * one))) + "%").c_str() : "-", limit,
                100 * rate / limit, cores, static_cast<long long>(info.statistics.filesScanned),
                static_cast<long long>(info.statistics.filesFound));
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "task_scan_bench: %s\n", e.what());
        rc = 1;
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return rc;
}
