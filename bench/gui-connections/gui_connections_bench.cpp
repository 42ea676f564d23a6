// The interface program's core connection against a raw ServiceRpcClient, both on the same
// socket and handler:
//   - GetTaskInfo calls per second and round-trip percentiles through CRpcProxy and through a raw
//     client, on 1 and 4 threads (the 4 threads share one connection: the proxy's lock, or a
//     plain mutex around the raw client);
//   - the first update of a mirror of a 100k-threat task collection against the raw client
//     reading the same delta and entries into a vector;
//   - an update whose delta removes all 100k against a plain copy of the mirror's items.
// Each figure is the median of several alternating rounds.
//
//   gui_connections_bench [seconds per call round, default 1] [rounds, default 5] [threats, default 100000]
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contract/ContractProcessor.h"
#include "contract/ContractProtocol.h"
#include "contract/RpcServer.h"
#include "gui/connections/CollectionMirror.h"

namespace {

using namespace KorvelAV;
using Clock = std::chrono::steady_clock;

constexpr char kPipe[] = "bench-core";
// Handler ignores this id when it answers for deltas and entries, so its value does not affect the
// data.
constexpr std::int64_t kTask = 41;

// Task information, and one task collection of `count` threats: from 0 every threat is
// present (snapshot 1), from 1 every one is removed (snapshot 2).
class Handler : public ServiceRpcNull {
public:
    // Ids run from 1 to count and entry id sits at index id - 1, which GetThreatEntry relies on.
    // Nothing changes the vector afterwards, so concurrent calls can read it without a lock.
    explicit Handler(std::int64_t count)
    {
        threats_.resize(count);
        for (std::int64_t i = 0; i < count; ++i) {
            ThreatEntry& t = threats_[i];
            t.id = i + 1;
            t.path = "/home/user/Downloads/archive-" + std::to_string(i) + ".zip";
            t.name = "EICAR-Test-File";
            t.actionMask = 7;
            t.isContainer = i % 3 == 0;
        }
    }
    void GetTaskInfo(TaskInfo& info, const std::int64_t task) override
    {
        info.state = 1;
        info.nowProcessing = "/home/user/Documents/report-2026.odt";
        // Varies with the requested task and stays within 0 to 99 for the ids used here: task 205
        // reports 5.
        info.progress = static_cast<std::int32_t>(task % 100);
        info.timeElapsed = 61;
        info.timeLeft = 120;
        info.startTime = 1767139200;
        info.statistics.filesScanned = 123456;
        info.taskType = 2;
    }
    void GetCollectionDelta(CollectionDelta& delta, const std::int64_t, const std::int64_t from) override
    {
        // Only 0 counts as a fresh start; any other value gets the removing delta.
        delta.snapshot = from == 0 ? 1 : 2;
        // The ids ascend, so the hint at the end is always right and each insertion takes constant
        // time instead of a search.
        for (const ThreatEntry& t : threats_)
            delta.changeList.emplace_hint(delta.changeList.end(), t.id, from == 0);
    }
    void GetThreatEntry(ThreatEntry& entry, const std::int64_t, const std::int64_t id) override
    {
        // The range is checked before indexing: id 1 is element 0, while 0 or count + 1 goes back
        // to the caller as OperationFailed.
        if (id < 1 || id > static_cast<std::int64_t>(threats_.size())) {
            OperationFailed failure;
            failure.code = 2;
            throw failure;
        }
        entry = threats_[id - 1];
    }

private:
    std::vector<ThreatEntry> threats_;
};

// Sorts its own copy. Five rounds give element 2, four rounds also element 2, the upper of the
// middle two; an empty vector is not allowed.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct CallFigures {
    double callsPerSecond;
    double p50;
    double p99;
};

// `threads` threads call `call` for `seconds`; the figures of the measured part.
CallFigures Calls(int threads, double seconds, const std::function<void(std::int64_t)>& call)
{
    // One vector per thread, touched by that thread alone until the workers are joined, so
    // recording a sample takes no lock.
    std::vector<std::vector<double>> samples(threads);
    std::atomic<bool> measuring {false}, done {false};
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([&, i] {
                // Room for 1048576 samples, so the vector does not have to grow while measuring
                // unless a thread records more than that.
                samples[i].reserve(1 << 20);
                std::int64_t task = i;
                while (!done) {
                    const auto start = Clock::now();
                    call(++task);
                    // The flag is read after the call: one begun during warm-up counts if it ends
                    // in the measured part, and one still running when the flag drops does not.
                    if (measuring)
                        samples[i].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // warm up
        measuring = true;
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        measuring = false;
        // The real elapsed time is the divisor, since sleep_for can take longer than asked and the
        // calls made in that extra time are counted too.
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // The workers watch this flag and not the jthread stop token, so it has to be set before
        // clear, which joins them. Only then can their vectors be merged.
        done = true;
        workers.clear();
        std::vector<double> all;
        for (auto& s : samples)
            all.insert(all.end(), s.begin(), s.end());
        std::sort(all.begin(), all.end());
        // The index is cut down to a whole number: for 10 samples p99 is element 8, from 0.99 * 9
        // = 8.91. Without samples it returns 0.
        auto percentile
            = [&](double p) { return all.empty() ? 0.0 : all[static_cast<std::size_t>(p * (all.size() - 1))]; };
        return {static_cast<double>(all.size()) / elapsed, percentile(0.50), percentile(0.99)};
    }
}

// The time includes destroying whatever f declares, so the raw reads and the plain copy below also
// pay for freeing their containers.
template <class F>
double Seconds(F&& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::int64_t count = argc > 3 ? std::atoll(argv[3]) : 100000;
    // Text that is not a number reads as 0 and so ends here too. It also makes sure that Median
    // gets at least one round.
    if (seconds <= 0 || rounds <= 0 || count <= 0) {
        std::fprintf(stderr, "usage: gui_connections_bench [seconds per call round] [rounds] [threats]\n");
        return 2;
    }
    char pattern[] = "/tmp/kgb.XXXXXX";
    const char* root = ::mkdtemp(pattern);
    if (root == nullptr)
        return 1;
    ::setenv("KORVELAV_ROOT", root, 1);
    // Drops the messages Thrift would otherwise print to stderr, which keeps them out of the
    // results.
    apache::thrift::GlobalOutput.setOutputFunction([](const char*) {});
    {
        // Declared before the proxy and the raw client, so it is destroyed after both, and the
        // whole block ends before the folder is removed.
        Contract::RpcServer server(kPipe,
            std::make_shared<Contract::ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(
                std::make_shared<Handler>(count)));
        server.Start();
        Gui::CRpcProxy proxy(kPipe);
        proxy.TryConnect();
        ServiceRpcClient raw(Contract::OpenPipeProtocol(kPipe));
        std::mutex rawLock;
        if (!proxy.IsConnected()) {
            std::fprintf(stderr, "the proxy did not connect\n");
            return 1;
        }

        std::printf("GetTaskInfo: median of %d rounds of %.1f s\n", rounds, seconds);
        std::printf("%-10s %7s %12s %10s %10s\n", "client", "threads", "calls/s", "p50 us", "p99 us");
        for (int threads : {1, 4}) {
            std::vector<double> calls[2], p50[2], p99[2];
            for (int round = 0; round < rounds; ++round) {
                const CallFigures viaProxy = Calls(threads, seconds, [&](std::int64_t task) {
                    TaskInfo info;
                    proxy.GetTaskInfo(info, task);
                });
                const CallFigures viaRaw = Calls(threads, seconds, [&](std::int64_t task) {
                    TaskInfo info;
                    // A Thrift client sends a request and reads its reply on one connection.
                    // Without the lock, threads would mix their bytes or take each other's
                    // replies.
                    std::lock_guard lock(rawLock);
                    raw.GetTaskInfo(info, task);
                });
                // Kind 0 is the proxy and kind 1 the raw client, here and in the printing below.
                for (int kind = 0; kind < 2; ++kind) {
                    const CallFigures& f = kind == 0 ? viaProxy : viaRaw;
                    calls[kind].push_back(f.callsPerSecond);
                    p50[kind].push_back(f.p50);
                    p99[kind].push_back(f.p99);
                }
            }
            for (int kind = 0; kind < 2; ++kind)
                std::printf("%-10s %7d %12.0f %10.1f %10.1f\n", kind == 0 ? "CRpcProxy" : "raw", threads,
                    Median(calls[kind]), Median(p50[kind]), Median(p99[kind]));
            // Proxy rate over raw rate, so higher is better: 19000 against 20000 calls per second
            // prints 0.950.
            std::printf("%-10s %7d %12.3f   (goal >= 0.95 on one thread)\n", "ratio", threads,
                Median(calls[0]) / Median(calls[1]));
            std::fflush(stdout);
        }

        std::vector<double> mirrorFill, rawFill, mirrorRemove, rawRemoveRead, plainCopy;
        std::size_t held = 0;
        for (int round = 0; round < rounds; ++round) {
            // A new mirror each round, so that the first Update always has to fetch the whole
            // collection.
            Gui::CThreatCollectionMirror mirror(kTask, true);
            mirrorFill.push_back(Seconds([&] { mirror.Update(proxy); }));
            held = mirror.items.size();
            // The same work by hand: one delta and then one call per threat, 100001 round trips
            // for 100000 threats.
            rawFill.push_back(Seconds([&] {
                CollectionDelta delta;
                raw.GetCollectionDelta(delta, kTask, 0);
                std::vector<ThreatEntry> entries;
                entries.reserve(delta.changeList.size());
                for (const auto& [id, present] : delta.changeList) {
                    entries.emplace_back();
                    raw.GetThreatEntry(entries.back(), kTask, id);
                }
            }));
            // Has to run between the two updates, while the mirror is still full, as the second
            // one empties it.
            plainCopy.push_back(Seconds([&] {
                auto items = mirror.items;
                auto order = mirror.order;
            }));
            // Asking from snapshot 1 returns the removing delta. Its reading time is taken off the
            // mirror's below, to leave the cost of the removal itself.
            rawRemoveRead.push_back(Seconds([&] {
                CollectionDelta delta;
                raw.GetCollectionDelta(delta, kTask, 1);
            }));
            mirrorRemove.push_back(Seconds([&] { mirror.Update(proxy); }));
            // Leftover items would mean that the update timed as a full removal was not one, so
            // the run ends without printing these figures.
            if (!mirror.items.empty() || !mirror.order.empty()) {
                std::fprintf(stderr, "the removing delta left %zu items\n", mirror.items.size());
                return 1;
            }
        }
        const double fill = Median(mirrorFill), rawRead = Median(rawFill);
        std::printf("\n%zu-threat task collection: median of %d rounds\n", held, rounds);
        std::printf("%-44s %10.1f ms\n", "mirror, first update", fill * 1e3);
        std::printf("%-44s %10.1f ms\n", "raw client, delta and entries into a vector", rawRead * 1e3);
        // Raw time over mirror time, so a slower mirror lowers it: 900 ms against 1000 ms prints
        // 0.900.
        std::printf("%-44s %10.3f   (goal >= 0.9)\n", "ratio raw / mirror", rawRead / fill);
        const double remove = Median(mirrorRemove), read = Median(rawRemoveRead), copy = Median(plainCopy);
        std::printf("%-44s %10.1f ms\n", "mirror, update removing every item", remove * 1e3);
        std::printf("%-44s %10.1f ms\n", "raw client, reading that delta", read * 1e3);
        std::printf("%-44s %10.1f ms\n", "plain copy of the items and their order", copy * 1e3);
        // With 90 ms for the update, 40 ms for the raw read and 25 ms for the copy this is (90 -
        // 40) / 25 = 2.00; here lower is better.
        std::printf("%-44s %10.2f   (goal <= 3)\n", "(mirror - raw read) / plain copy", (remove - read) / copy);
        proxy.Stop();
    }
    std::filesystem::remove_all(root);
    return 0;
}
