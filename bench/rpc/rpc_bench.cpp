// Calls per second and round-trip percentiles of ServiceRpc GetTaskInfo, on one
// connection and on 16 concurrent ones, served by the same thread-pool server,
// handler and protocol stack over two transports: the contract's pipe
// (TWin32PipeServer/TWin32PipeClient) and Thrift's TServerSocket/TSocket on a
// Unix socket path.
//
// Each figure is the median of several alternating rounds, so that a busy
// machine disturbs both transports alike.
//
//   rpc_bench [seconds per round, default 1] [rounds, default 5]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/concurrency/ThreadManager.h>
#include <thrift/server/TThreadPoolServer.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>

#include "contract/ContractProcessor.h"
#include "contract/ContractProtocol.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/ServiceRpc.h"

namespace {

using namespace KorvelAV;
using namespace KorvelAV::Contract;
using Clock = std::chrono::steady_clock;

constexpr const char kPipe[] = "\\\\.\\pipe\\KorvelAV-Core-780863D5-5ABD-4b1a-AAF3-427AF74D4ECE";
constexpr int kMaxConnections = 16;

class TaskInfoHandler : public ServiceRpcNull {
public:
    void GetTaskInfo(TaskInfo& info, const int64_t task) override
    {
        info.state = 1;
        info.result = TASK_RESULT_NONE;
        info.nowProcessing = "/home/user/Documents/report-2026.odt";
        info.progress = static_cast<int32_t>(task % 100);
        info.timeElapsed = 61;
        info.timeLeft = 120;
        info.startTime = 1767139200;
        info.statistics.filesScanned = 123456;
        info.statistics.itemsSkipped = 7;
        info.taskType = 2;
    }
};

std::shared_ptr<apache::thrift::TProcessorFactory> Processors()
{
    return std::make_shared<ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(
        std::make_shared<TaskInfoHandler>());
}

// A served endpoint and the way to open a client stack on it.
struct Endpoint {
    std::string name;
    std::function<std::shared_ptr<apache::thrift::protocol::TProtocol>()> connect;
    std::function<void()> stop;
};

Endpoint PipeEndpoint()
{
    auto server = std::make_shared<RpcServer>(
        kPipe, Processors(), RpcServerOptions {PipeScope::Machine, kMaxConnections, {}, {}});
    server->Start();
    return {"TWin32PipeServer", [] { return OpenPipeProtocol(kPipe); }, [server] { server->Stop(); }};
}

Endpoint SocketEndpoint(const std::string& path)
{
    auto threads = apache::thrift::concurrency::ThreadManager::newSimpleThreadManager(kMaxConnections);
    threads->threadFactory(std::make_shared<apache::thrift::concurrency::ThreadFactory>());
    threads->start();
    auto socket = std::make_shared<apache::thrift::transport::TServerSocket>(path);
    auto server = std::make_shared<apache::thrift::server::TThreadPoolServer>(Processors(), socket,
        std::make_shared<ContractTransportFactory>(), std::make_shared<ContractProtocolFactory>(ProtocolRole::Server),
        threads);
    std::filesystem::remove(path);
    auto thread = std::make_shared<std::thread>([server] { server->serve(); });
    auto connect = [path] {
        for (;;) {
            auto client = std::make_shared<apache::thrift::transport::TSocket>(path);
            try {
                client->open();
                return MakeProtocol(client, ProtocolRole::Client);
            } catch (const apache::thrift::transport::TTransportException&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));  // not listening yet
            }
        }
    };
    return {"TServerSocket (unix)", connect, [server, thread] {
                server->stop();
                thread->join();
            }};
}

struct Result {
    double callsPerSecond;
    double p50Micros;
    double p99Micros;
};

Result Run(const Endpoint& endpoint, int connections, double seconds)
{
    std::vector<std::unique_ptr<ServiceRpcClient>> clients;
    for (int i = 0; i < connections; ++i)
        clients.push_back(std::make_unique<ServiceRpcClient>(endpoint.connect()));
    std::vector<std::vector<double>> samples(connections);
    std::atomic<bool> measuring {false}, done {false};
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&, i] {
            TaskInfo info;
            samples[i].reserve(1 << 20);
            int64_t task = i;
            while (!done) {
                Clock::time_point start = Clock::now();
                clients[i]->GetTaskInfo(info, ++task);
                if (measuring)
                    samples[i].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // warm up
    measuring = true;
    Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    measuring = false;
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    for (std::thread& t : threads)
        t.join();

    std::vector<double> all;
    for (auto& s : samples)
        all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    auto percentile = [&](double p) { return all.empty() ? 0.0 : all[static_cast<size_t>(p * (all.size() - 1))]; };
    return {static_cast<double>(all.size()) / elapsed, percentile(0.50), percentile(0.99)};
}

}  // namespace

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (seconds <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: rpc_bench [seconds per round] [rounds]\n");
        return 2;
    }
    char pattern[] = "/tmp/kvb.XXXXXX";
    const char* root = ::mkdtemp(pattern);
    if (root == nullptr)
        return 1;
    ::setenv("KORVELAV_ROOT", root, 1);
    apache::thrift::GlobalOutput.setOutputFunction([](const char*) {});

    std::printf("GetTaskInfo round trips: median of %d rounds of %.1f s\n", rounds, seconds);
    std::printf("%-22s %5s %12s %10s %10s\n", "transport", "conns", "calls/s", "p50 us", "p99 us");
    const char* names[] = {"TWin32PipeServer", "TServerSocket (unix)"};
    for (int connections : {1, kMaxConnections}) {
        std::vector<double> calls[2], p50[2], p99[2];
        for (int round = 0; round < rounds; ++round) {
            for (int kind = 0; kind < 2; ++kind) {
                Endpoint endpoint = kind == 0 ? PipeEndpoint() : SocketEndpoint(std::string(root) + "/thrift.sock");
                Result r = Run(endpoint, connections, seconds);
                endpoint.stop();
                calls[kind].push_back(r.callsPerSecond);
                p50[kind].push_back(r.p50Micros);
                p99[kind].push_back(r.p99Micros);
            }
        }
        for (int kind = 0; kind < 2; ++kind)
            std::printf("%-22s %5d %12.0f %10.1f %10.1f\n", names[kind], connections, Median(calls[kind]),
                Median(p50[kind]), Median(p99[kind]));
        std::fflush(stdout);
    }
    std::filesystem::remove_all(root);
    return 0;
}
