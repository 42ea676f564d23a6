// Cost of the task model over the engine: the same generated corpus scanned once file by file on
// one engine scanner, and once as a custom scan through the task factory, wrapper and manager
// (with the task logger subscribed), which walks the tree itself.
//
//   task_scan_bench [--size-mb N] [--small N] [--hashes N] [--patterns N] [--rounds N]
//
// --small N scans N files of 1 to 4 KiB instead, where the cost per file shows.
//
// The corpus is generated in a temporary folder at run time and removed afterwards.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include "bench/corpus/Corpus.h"
#include "ovrcorp/Tasks/TaskFactory.h"
#include "ovrcorp/Tasks/TaskLogger.h"
#include "ovrcorp/avcore/AvCore.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace benchcorpus;

namespace {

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

double ThroughTasks(const std::shared_ptr<AvCore::CAvCore>& core, const std::string& dir, TaskReport& info)
{
    auto manager = std::make_shared<CTaskManager>();
    CTaskLogger logger(manager);
    CTaskFactory factory(core, nullptr, manager, [](int32_t) { return true; });
    auto wrapper = factory.CreateCustomScanner({dir}, 0);
    manager->AddTask(wrapper);
    const auto t0 = Clock::now();
    wrapper->Start();
    while (wrapper->GetTask())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    wrapper->GetTaskInfo(info);
    return secs;
}

}  // namespace

int main(int argc, char** argv)
{
    uint64_t sizeMb = 1100;
    std::size_t nHash = 10000, nPattern = 1000, rounds = 3, small = 0;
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
        else {
            std::cerr << "usage: task_scan_bench [--size-mb N] [--small N] [--hashes N] [--patterns N] [--rounds N]\n";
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
        // best round of each counts.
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "task_scan_bench: %s\n", e.what());
        rc = 1;
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return rc;
}
