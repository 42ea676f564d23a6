// The file manager's hand-over: "QCtx64 PATH" with the interface program running, from exec to
// CreateCustomScanner arriving at the core service, against a python3-thrift client process that
// calls CreateCustomScanner on the same core socket itself, from exec to arrival (goal: within
// 3 times). The core is a recording service in this process under a temporary machine root; the
// interface program runs headless. Each figure is the median of the rounds.
//
//   qctx_bench [rounds, default 15]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/ServiceRpc.h"
#include "gui/connections/RpcProxy.h"
#include "gui/shell/SingleInstance.h"
#include "platform/instance/instance.h"

// Handed to posix_spawn, so the children inherit the variables main sets. Those must therefore be
// set before the first Spawn.
extern char** environ;

namespace {

using namespace KorvelAV;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Links the server's side to the measuring loop: CreateCustomScanner records a time for each call,
// and WaitFor blocks main until a given call has come in. The mutex guards arrivals, which both
// sides use.
class Core : public ServiceRpcNull {
public:
    std::int64_t CreateCustomScanner(const std::vector<std::string>&) override
    {
        std::lock_guard lock(mutex);
        // The time is taken under the lock, so the entries are in ascending order and entry n - 1
        // belongs to arrival n. The paths passed in play no part.
        arrivals.push_back(Clock::now());
        changed.notify_all();
        return static_cast<std::int64_t>(arrivals.size());
    }
    // Waits for arrival number `n` (from 1); false after 30 s.
    bool WaitFor(std::size_t n, Clock::time_point* at)
    {
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so an arrival that came in before this call is
        // seen at once and its notification can't be missed.
        if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return arrivals.size() >= n; }))
            return false;
        *at = arrivals[n - 1];
        return true;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> arrivals;
};

// `quiet`: the program's own output (its service diagnostics) goes nowhere.
pid_t Spawn(const std::vector<std::string>& args, bool quiet = false)
{
    // The pointers refer to the strings in args, which outlive the posix_spawn call, and the list
    // must end in a null pointer. The const_cast is needed because posix_spawn takes char*
    // const[].
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Redirects descriptors 1 and 2 in the child alone; this process keeps its own output for the
    // figures.
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    // posix_spawn doesn't search PATH, so args[0] must be a usable path. It reports failure
    // through its return value, not errno, and the caller then gets -1.
    const int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : -1;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // An empty list gives 0; an even count gives the upper of the two middle values.
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: qctx_bench [rounds]\n");
        return 2;
    }
    char pattern[] = "/tmp/kqb.XXXXXX";
    const char* root = ::mkdtemp(pattern);
    if (!root)
        return 1;
    ::setenv("KORVELAV_ROOT", root, 1);
    ::setenv("HOME", (fs::path(root) / "home").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (fs::path(root) / "home/state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (fs::path(root) / "home/config").c_str(), 1);
    ::unsetenv("DISPLAY");
    apache::thrift::GlobalOutput.setOutputFunction([](const char*) {});
    int result = 0;
    {
        // Shared with the server's processor factory, so the object that takes the calls is the
        // one main waits on.
        auto core = std::make_shared<Core>();
        Contract::RpcServer server(Gui::kCoreServicePipe,
            std::make_shared<Contract::ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(core));
        server.Start();
        const pid_t ulmara = Spawn({ULMARA_PATH, "/auto"}, true);
        // Waits for the main window's mark, looking every 20 ms for up to 60 s, so that the
        // interface program's own start is not counted in the first round.
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!Platform::Instance::MarkedWindow::Find(Shell::kMainWindowMark) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The whole baseline client as one python -c argument. Arguments after the script start at
        // sys.argv[1]: the socket path first, then the folder to scan.
        const std::string script = "import sys; sys.path.insert(0, '" KORVELAV_PY_GEN "')\n"
                                   "from thrift.protocol import TBinaryProtocol\n"
                                   "from thrift.transport import TSocket, TTransport\n"
                                   "from korvelav import ServiceRpc\n"
                                   "t = TTransport.TBufferedTransport(TSocket.TSocket(unix_socket=sys.argv[1]))\n"
                                   "c = ServiceRpc.Client(TBinaryProtocol.TBinaryProtocol(t))\n"
                                   "t.open(); c.CreateCustomScanner([sys.argv[2]]); t.close()\n";
        std::vector<double> viaEntry, viaPython;
        // Counts arrivals over both kinds together: round 0 waits for numbers 1 and 2, round 1 for
        // 3 and 4. This holds as long as each spawned process causes exactly one
        // CreateCustomScanner call.
        std::size_t expected = 0;
        for (int round = 0; round < rounds && result == 0; ++round) {
            // Both kinds run in each round, one after the other, so a slow spell of the machine
            // affects both lists.
            for (int kind = 0; kind < 2; ++kind) {
                // Taken before Spawn, so creating the process is part of the figure for both
                // kinds.
                const auto start = Clock::now();
                const pid_t pid = kind == 0 ? Spawn({QCTX64_PATH, "/home/user/Documents"})
                                            : Spawn({KORVELAV_PYTHON, "-c", script, server.SocketPath(), "/home/user"});
                Clock::time_point at;
                // When the spawn fails, the test stops at pid < 0: there is no 30 s wait, and
                // expected is not advanced for a call that can't come.
                if (pid < 0 || !core->WaitFor(++expected, &at)) {
                    std::fprintf(stderr, "no CreateCustomScanner arrived (%s)\n", kind == 0 ? "QCtx64" : "python");
                    result = 1;
                }
                int status = 0;
                // Reaps the child before the next one starts, so the two never compete for the
                // processor. The time it takes to exit doesn't count, since the figure ends at the
                // recorded arrival.
                if (pid > 0)
                    ::waitpid(pid, &status, 0);
                (kind == 0 ? viaEntry : viaPython)
                    .push_back(std::chrono::duration<double, std::milli>(at - start).count());
                if (result)
                    break;
            }
        }
        // The test matters: kill with -1 would signal every process the user may signal. The
        // program is waited for before the server goes and the temporary root is removed.
        if (ulmara > 0) {
            ::kill(ulmara, SIGTERM);
            ::waitpid(ulmara, nullptr, 0);
        }
        // After a failed round the lists hold a value without a real arrival time, so no medians
        // are printed.
        if (result == 0) {
            const double entry = Median(viaEntry), python = Median(viaPython);
            std::printf("QCtx64 PATH, exec to CreateCustomScanner at the core: %.1f ms (median of %d)\n", entry, rounds);
            std::printf("python3-thrift client, exec to CreateCustomScanner:   %.1f ms\n", python);
            std::printf("ratio %.2f (goal: at most 3)\n", entry / python);
        }
    }
    // With an error code remove_all doesn't throw, so a leftover file doesn't change the exit
    // code.
    std::error_code ec;
    fs::remove_all(root, ec);
    return result;
}
