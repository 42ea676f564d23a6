// Latency of open+close of a small already-seen clean file and of a freshly written 1 MB file,
// with the on-access monitor off and on, from 1 and 8 threads, on a private tmpfs; and the most
// checks the engine had in flight at once while 8 threads opened new files.
//
// The monitor answers its own process at once, so the openers run in a child process forked
// before any thread exists; the parent runs the monitor with the real engine.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include "engine/tests/testkit.h"
#include "ovrcorp/FileMonitor/FMonitor.h"
#include "ovrcorp/FileMonitor/FileMonitor.h"
#include "ovrcorp/avcore/AvCore.h"
#include "platform/qsc/qsc.h"
#include "platform/qsc/tests/private_tmpfs.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double median = 0;
    double p99 = 0;
};

Figures Summarise(std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    Figures f;
    if (micros.empty())
        return f;
    f.median = micros[micros.size() / 2];
    f.p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    return f;
}

double OpenClose(const std::string& path)
{
    auto start = Clock::now();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void WriteNew(const std::string& path, const std::string& content)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    for (size_t done = 0; done < content.size();) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// Runs `threads` workers, each doing `iterations` timed operations; returns all latencies.
template <typename Op>
std::vector<double> RunThreads(int threads, int iterations, Op op)
{
    std::vector<std::vector<double>> results(threads);
    std::atomic<int> ready {0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            ++ready;
            while (ready.load() < threads) { }
            for (int i = 0; i < iterations; ++i)
                results[t].push_back(op(t, i));
        });
    }
    for (auto& th : pool)
        th.join();
    std::vector<double> all;
    for (auto& r : results)
        all.insert(all.end(), r.begin(), r.end());
    return all;
}

// The opener process: one phase per command byte, figures printed at the end.
int Measurer(int commands, int replies, const std::string& dir)
{
    const std::string small(4096, 's');
    const std::string big(1 << 20, 'b');
    std::map<std::string, std::map<char, Figures>> table;
    char phase = 0;
    while (::read(commands, &phase, 1) == 1 && phase != 'q') {
        for (int threads : {1, 8}) {
            // Small clean files, already seen once.
            std::vector<std::string> files;
            for (int t = 0; t < threads; ++t) {
                files.push_back(dir + "/small_" + phase + std::to_string(threads) + "_" + std::to_string(t));
                WriteNew(files.back(), small);
                OpenClose(files.back());
            }
            auto seen = RunThreads(threads, 4000 / threads * 2, [&](int t, int) { return OpenClose(files[t]); });
            table["small seen file, " + std::to_string(threads) + " thread(s)"][phase] = Summarise(seen);

            // A new 1 MB file each time: written (not timed), then opened once (timed).
            auto fresh = RunThreads(threads, 400 / threads, [&](int t, int i) {
                std::string path = dir + "/big_" + phase + std::to_string(t) + "_" + std::to_string(i);
                WriteNew(path, big);
                double micros = OpenClose(path);
                ::unlink(path.c_str());
                return micros;
            });
            table["new 1 MB file, " + std::to_string(threads) + " thread(s)"][phase] = Summarise(fresh);
        }
        if (::write(replies, "d", 1) != 1)
            return 1;
    }
    std::printf("%-30s %12s %12s %12s %12s %8s %8s\n", "open+close latency (us)", "off median", "off p99", "on median",
        "on p99", "x median", "x p99");
    for (const auto& [name, phases] : table) {
        Figures off = phases.count('o') ? phases.at('o') : Figures {};
        Figures on = phases.count('n') ? phases.at('n') : Figures {};
        std::printf("%-30s %12.2f %12.2f %12.2f %12.2f %8.2f %8.2f\n", name.c_str(), off.median, off.p99, on.median,
            on.p99, off.median > 0 ? on.median / off.median : 0, off.p99 > 0 ? on.p99 / off.p99 : 0);
    }
    std::fflush(stdout);
    return 0;
}

// Signature lists of some size, so the engine does real matching work on every byte.
std::string Signatures()
{
    std::string list = testkit::EicarSignature();
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes;
        for (int k = 0; k < 12; ++k)
            bytes.push_back(static_cast<char>(random() & 0xFF));
        list += "pattern detected * " + testkit::Hex(bytes) + " Bench.Sig." + std::to_string(i) + "\n";
    }
    return list;
}

// Counts the checks in the engine's hands at once.
class CountingScanner final : public AvCore::IScanner {
public:
    CountingScanner(std::shared_ptr<AvCore::IScanner> inner, std::atomic<int>& now, std::atomic<int>& most)
        : inner_(std::move(inner)), now_(now), most_(most)
    { }
    bool ScanFile(const std::string& path, AvCore::Threat* result) override
    {
        const int n = ++now_;
        for (int m = most_.load(); n > m && !most_.compare_exchange_weak(m, n);) { }
        const bool clean = inner_->ScanFile(path, result);
        --now_;
        return clean;
    }
    void Stop() override { inner_->Stop(); }

private:
    std::shared_ptr<AvCore::IScanner> inner_;
    std::atomic<int>& now_;
    std::atomic<int>& most_;
};

}  // namespace

int main()
{
    auto& tmpfs = qsc_test::PrivateTmpfs::Get();
    if (!tmpfs.ready) {
        std::printf("onaccess_bench skipped: %s\n", tmpfs.reason.c_str());
        return 0;
    }
    int commands[2], replies[2];
    if (::pipe(commands) != 0 || ::pipe(replies) != 0)
        return 1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(commands[1]);
        ::close(replies[0]);
        ::_exit(Measurer(commands[0], replies[1], tmpfs.dir));
    }
    ::close(commands[0]);
    ::close(replies[1]);

    log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::WARN_LOG_LEVEL);
    testkit::TempDir bases;
    testkit::MakeBasesFolder(bases.path() + "/base-1", Signatures());
    auto engine = std::make_shared<AvCore::CAvCore>(bases.path() + "/base-1", 0, true);

    auto runPhase = [&](char phase) {
        char done = 0;
        return ::write(commands[1], &phase, 1) == 1 && ::read(replies[0], &done, 1) == 1;
    };
    runPhase('o');
    {
        QscLib_SetMountPoints({tmpfs.dir});
        std::atomic<int> now {0}, most {0};
        const AvCore::ScannerFactory engineScanners = AvCore::EngineScanners(engine);
        AvCore::ScannerFactory counting = [&](uint32_t mask) -> std::shared_ptr<AvCore::IScanner> {
            auto inner = engineScanners(mask);
            return inner ? std::make_shared<CountingScanner>(std::move(inner), now, most) : nullptr;
        };
        const uint32_t workers = CFMonitor::OnAccessWorkers();
        Filemon::CFileMonitor monitor(counting, AvCore::kEngineMaskAll, workers);
        monitor.Start();
        runPhase('n');
        monitor.Stop();
        std::printf("driver workers: %u; most checks in flight at once: %d\n", workers, most.load());
    }
    runPhase('q');
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
