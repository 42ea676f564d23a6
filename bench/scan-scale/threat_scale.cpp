// Many threats through the core service's task model: a custom scan over N EICAR files run by the
// task manager, the time from the task's end until every threat is in the active threats (and its
// table), and what a poll of the active-threats collection costs with no change and after a few.
//
//   threat_scale [--threats N] [--polls N]
//
// The files, the bases and the databases live in a temporary folder removed afterwards.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include "bench/corpus/Corpus.h"
#include "engine/bases.h"
#include "ovrcorp/Tasks/TaskFactory.h"
#include "ovrcorp/Tasks/TaskWrapper.h"
#include "ovrcorp/activethreats/ActiveThreats.h"
#include "ovrcorp/avcore/AvCore.h"
#include "ovrcorp/kernel/Collections.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Waits until done() holds or the limit passes; true when it holds.
template <class F>
bool WaitFor(F done, double limitSecs)
{
    // The limit may be a fraction of a second. The condition is tested before the clock, so one
    // that already holds returns true even with a limit of 0.
    const auto until = Clock::now() + std::chrono::duration<double>(limitSecs);
    while (!done()) {
        if (Clock::now() > until)
            return false;
        // The sleep makes the wait coarse by about a millisecond, which goes into the intake time
        // but not into the scan time, as that one ends at a stamp.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t n = 100000, polls = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A flag given last, without its value, fails the i + 1 test and falls through to the
        // usage text. The poll count is raised to at least 1 because the averages below divide by
        // it.
        if (a == "--threats" && i + 1 < argc)
            n = std::stoul(argv[++i]);
        else if (a == "--polls" && i + 1 < argc)
            polls = std::max<std::size_t>(1, std::stoul(argv[++i]));
        else {
            std::cerr << "usage: threat_scale [--threats N] [--polls N]\n";
            return 2;
        }
    }
    log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender()));
    // Made only after the arguments are accepted, so a usage error leaves no folder behind.
    const std::string work = benchcorpus::MakeWorkFolder("kvthreats");
    setenv("KORVELAV_ROOT", (work + "/root").c_str(), 1);
    int rc = 0;
    try {
        const std::string tree = work + "/tree";
        for (std::size_t i = 0; i < n; ++i) {
            // A thousand files go to each folder, made just before its first file: file 2500
            // becomes d2/e2500.com.
            if (i % 1000 == 0)
                fs::create_directories(tree + "/d" + std::to_string(i / 1000));
            // The stream is a temporary, so each file is flushed and closed at the end of this
            // statement, before the scan can open it.
            std::ofstream(tree + "/d" + std::to_string(i / 1000) + "/e" + std::to_string(i) + ".com")
                << benchcorpus::Eicar();
        }
        benchcorpus::Signatures sigs;
        benchcorpus::Pattern eicar;
        eicar.bytes = benchcorpus::Eicar();
        // One flag per byte of the pattern, so this has to follow the assignment of bytes.
        eicar.wild.assign(eicar.bytes.size(), false);
        eicar.offsetKind = 0;
        eicar.offset = 0;
        eicar.name = "EICAR-Test-File";
        sigs.patterns.push_back(eicar);
        benchcorpus::MakeBasesFolder(work + "/bases", sigs, TAMREL_MODULE_PATH);

        auto core = std::make_shared<AvCore::CAvCore>(work + "/bases", 0, true);
        auto manager = std::make_shared<CTaskManager>();
        auto active
            = std::make_shared<CActiveThreatsManager>(work + "/athreats.db", [](const std::string&) { return false; });
        std::atomic<std::size_t> entered {0};
        active->EntryAdded.connect([&](const CActiveThreatsManager::Entry&) { ++entered; });
        std::atomic<bool> ended {false};
        // A plain value shared through the atomic flag: the handler writes it before setting
        // ended, and main reads it only after seeing ended true. Swapping those two writes would
        // let main read an unset time.
        Clock::time_point endedAt;
        // Connected before the active threats: stamps the end before they take the threats.
        boost::signals2::scoped_connection stamp = manager->TaskFinished.connect([&](int64_t, TaskResult) {
            endedAt = Clock::now();
            ended = true;
        });
        // Boost signals call ungrouped slots in connection order, so moving this above the stamp
        // would count the intake as scan time.
        active->SetTaskManager(manager);
        CCollectionManager collections(manager, nullptr, nullptr, active, nullptr, nullptr, nullptr, nullptr);

        CTaskFactory factory(core, nullptr, manager, [](int32_t) { return true; });
        auto wrapper = factory.CreateCustomScanner({tree}, 0);
        manager->AddTask(wrapper);
        const auto t0 = Clock::now();
        wrapper->Start();
        if (!WaitFor([&] { return ended.load(); }, 3600))
            throw std::runtime_error("the scan did not end");
        const double scanSecs = std::chrono::duration<double>(endedAt - t0).count();
        // Unlike the scan's timeout, this one does not throw: the figures are still printed,
        // marked as incomplete.
        const bool all = WaitFor([&] { return entered.load() >= n; }, 600);
        const double enterSecs = Since(endedAt);
        TaskReport info;
        wrapper->GetTaskInfo(info);
        std::printf("%zu threats: scan %.2f s (%lld found); into the active threats %.3f s after the task's end%s\n", n,
            scanSecs, static_cast<long long>(info.statistics.filesFound), enterSecs, all ? "" : " (NOT all of them)");

        CollectionChanges delta;
        auto p0 = Clock::now();
        collections.GetCollectionDelta(delta, kCollectionActiveThreats, 0);
        const double fullSecs = Since(p0);
        // Copied out because the same delta object is passed to the later polls, which must all
        // start from this point.
        const int64_t snapshot = delta.snapshot;
        std::printf(
            "active threats collection: %zu items, full delta %.2f ms\n", delta.changeList.size(), 1e3 * fullSecs);
        p0 = Clock::now();
        for (std::size_t i = 0; i < polls; ++i)
            collections.GetCollectionDelta(delta, kCollectionActiveThreats, snapshot);
        // Total seconds become microseconds per poll: 0.002 s over 1000 polls prints 2.00. The
        // item count is that of the last poll.
        std::printf(
            "delta poll with no change: %.2f us (%zu items back)\n", 1e6 * Since(p0) / polls, delta.changeList.size());
        std::vector<CActiveThreatsManager::Entry> entries;
        active->GetEntries(entries);
        for (std::size_t i = 0; i < 10 && i < entries.size(); ++i)
            active->Hide(entries[i].id);
        p0 = Clock::now();
        // The snapshot is still the one from before the hiding and never advances, so each poll
        // asks for the same changes, not just the first.
        for (std::size_t i = 0; i < polls; ++i)
            collections.GetCollectionDelta(delta, kCollectionActiveThreats, snapshot);
        std::printf("delta poll after 10 changes: %.2f us (%zu items back)\n", 1e6 * Since(p0) / polls,
            delta.changeList.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "threat_scale: %s\n", e.what());
        rc = 1;
    }
    std::error_code ec;
    // Runs after a failure too. The error_code overload keeps a failed removal from throwing or
    // changing the exit code.
    fs::remove_all(work, ec);
    return rc;
}
