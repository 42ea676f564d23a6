// Simulated driver: requests come from QscSim::Inject, verdicts go to the
// ticket table that the test waits on.
#include "platform/qsc/qsc_sim.h"

#include "platform/qsc/qsc_core.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <set>

#include <unistd.h>

namespace qsc {
namespace {

// Stands in for the kernel: injected requests enter a driver through Submit, and the driver's
// answers come back through Respond into a process-wide ticket table. Backends and test hooks
// share one state object, whose mutex guards everything in it but the atomic enabled flag. A
// single condition variable serves both the test waiting for a verdict and a backend waiting for
// its running injections to end. Requests go to the backend attached last, so a driver must be
// attached before a test injects.
class SimBackend;

// Stays Pending until Respond fills it in; byLibrary means nothing before that.
struct Ticket {
    QscSim::Verdict verdict = QscSim::Verdict::Pending;
    bool byLibrary = false;
};

struct SimState {
    std::atomic<bool> enabled {false};
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t nextTicket = 0;
    std::map<std::uint64_t, Ticket> tickets;
    std::vector<SimBackend*> attached;  // most recent last
    bool cache = false;
    std::set<std::string> clean;
    std::map<std::string, std::string> dosNames;
    // Keyed by the integer value of QscSim::Call; the value is how many calls are still to fail.
    std::map<int, int> faults;
    int lastReleaseFlag = -1;
    // Counts constructed backends, attached or not.
    int open = 0;
};

SimState& Sim()
{
    // Never deleted, so a backend destroyed during static destruction still finds a live mutex and
    // table.
    static SimState* state = new SimState;
    return *state;
}

class SimBackend final : public Backend {
public:
    SimBackend()
    {
        std::lock_guard lock(Sim().mutex);
        ++Sim().open;
    }

    ~SimBackend() override
    {
        Shutdown();
        std::lock_guard lock(Sim().mutex);
        --Sim().open;
    }

    std::int32_t Attach(Driver& driver) override
    {
        std::lock_guard lock(Sim().mutex);
        driver_ = &driver;
        Sim().attached.push_back(this);
        return 0;
    }

    void Respond(Request& request, bool allow, bool byLibrary) override
    {
        auto& sim = Sim();
        {
            std::lock_guard lock(sim.mutex);
            // Creates the entry again if Reset dropped it while the request was pending.
            auto& ticket = sim.tickets[request.ticket];
            ticket.verdict = allow ? QscSim::Verdict::Allowed : QscSim::Verdict::Denied;
            ticket.byLibrary = byLibrary;
        }
        sim.changed.notify_all();
    }

    void RememberClean(Request& request) override
    {
        std::lock_guard lock(Sim().mutex);
        if (Sim().cache)
            Sim().clean.insert(request.path);
    }

    bool KnownClean(const Request& request) override
    {
        std::lock_guard lock(Sim().mutex);
        return Sim().cache && Sim().clean.count(request.path) != 0;
    }

    std::int32_t FlushClean() override
    {
        std::lock_guard lock(Sim().mutex);
        Sim().clean.clear();
        return 0;
    }

    void Shutdown() override
    {
        auto& sim = Sim();
        std::unique_lock lock(sim.mutex);
        // Leaving the list first keeps new injections from choosing this backend; the wait then
        // lets the running ones finish, releasing the mutex so that they can count down. A second
        // call, as from the destructor, finds nothing to erase.
        std::erase(sim.attached, this);
        sim.changed.wait(lock, [&] { return inFlight_ == 0; });
    }

    // Hands a request to the driver; the backend cannot shut down meanwhile.
    static std::uint64_t Inject(Request request)
    {
        auto& sim = Sim();
        SimBackend* backend = nullptr;
        {
            std::lock_guard lock(sim.mutex);
            if (sim.attached.empty())
                return 0;
            backend = sim.attached.back();
            // Raised under the same lock as the lookup, so Shutdown cannot finish between choosing
            // the backend and using it.
            ++backend->inFlight_;
            request.ticket = ++sim.nextTicket;
            // The ticket must exist before Submit, which may answer the request before it returns.
            sim.tickets[request.ticket] = Ticket {};
        }
        std::uint64_t ticket = request.ticket;
        // Called without the mutex, since Respond and KnownClean lock it themselves.
        backend->driver_->Submit(std::move(request));
        {
            std::lock_guard lock(sim.mutex);
            --backend->inFlight_;
        }
        // From here only the shared state is touched: once the count is zero, the backend may
        // already be destroyed.
        sim.changed.notify_all();
        return ticket;
    }

private:
    Driver* driver_ = nullptr;
    int inFlight_ = 0;  // guarded by Sim().mutex
};

}  // namespace

std::unique_ptr<Backend> MakeSimBackend() { return std::make_unique<SimBackend>(); }

std::int32_t SimFault(int call)
{
    std::lock_guard lock(Sim().mutex);
    auto it = Sim().faults.find(call);
    if (it == Sim().faults.end() || it->second == 0)
        return 0;
    // With a count of 2, two calls return -EIO and the third finds 0 and succeeds.
    --it->second;
    return -EIO;
}

bool SimDosName(const std::string& volume, std::string* local)
{
    std::lock_guard lock(Sim().mutex);
    auto it = Sim().dosNames.find(volume);
    if (it == Sim().dosNames.end())
        return false;
    *local = it->second;
    return true;
}

void SimNoteRelease(std::uint8_t flag)
{
    std::lock_guard lock(Sim().mutex);
    Sim().lastReleaseFlag = flag;
}

}  // namespace qsc

namespace QscSim {

using qsc::Sim;

void Enable(bool on) { Sim().enabled.store(on); }
bool IsEnabled() { return Sim().enabled.load(); }

std::uint64_t Inject(std::uint8_t kind, const std::string& path, std::int32_t pid, std::int32_t tid)
{
    qsc::Request request;
    request.kind = kind;
    request.path = path;
    request.pid = pid;
    request.tid = tid;
    request.ownProcess = pid == static_cast<std::int32_t>(::getpid());
    return qsc::SimBackend::Inject(std::move(request));
}

Verdict WaitVerdict(std::uint64_t ticket, std::chrono::milliseconds timeout)
{
    auto& sim = Sim();
    std::unique_lock lock(sim.mutex);
    auto it = sim.tickets.find(ticket);
    if (it == sim.tickets.end())
        return Verdict::Unknown;
    // The iterator is held across the wait. Inserting other tickets leaves it valid, but Reset
    // would not, so Reset must not run while a thread waits here.
    sim.changed.wait_for(lock, timeout, [&] { return it->second.verdict != Verdict::Pending; });
    return it->second.verdict;
}

// Also false for a ticket that is unknown or still pending.
bool AnsweredByLibrary(std::uint64_t ticket)
{
    std::lock_guard lock(Sim().mutex);
    auto it = Sim().tickets.find(ticket);
    return it != Sim().tickets.end() && it->second.byLibrary;
}

void EmulateCleanCache(bool on)
{
    std::lock_guard lock(Sim().mutex);
    // Turning the cache off keeps the remembered paths; they count again once it is turned back
    // on.
    Sim().cache = on;
}

void Modify(const std::string& path)
{
    std::lock_guard lock(Sim().mutex);
    Sim().clean.erase(path);
}

void SetDosName(const std::string& volume, const std::string& local)
{
    std::lock_guard lock(Sim().mutex);
    Sim().dosNames[volume] = local;
}

void FailNext(Call call, int times)
{
    std::lock_guard lock(Sim().mutex);
    // Replaces any count left over, so 0 cancels a planned failure.
    Sim().faults[static_cast<int>(call)] = times;
}

int OpenDrivers()
{
    std::lock_guard lock(Sim().mutex);
    return Sim().open;
}

int LastReleaseFlag()
{
    std::lock_guard lock(Sim().mutex);
    return Sim().lastReleaseFlag;
}

// Leaves the enabled flag, the attached backends and the ticket counter alone. Numbers therefore
// go on rising, and an old ticket reads as Unknown instead of matching a new request.
void Reset()
{
    std::lock_guard lock(Sim().mutex);
    Sim().tickets.clear();
    Sim().cache = false;
    Sim().clean.clear();
    Sim().dosNames.clear();
    Sim().faults.clear();
    Sim().lastReleaseFlag = -1;
}

}  // namespace QscSim
