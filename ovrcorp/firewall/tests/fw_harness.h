/*
 * Puts a real CFirewallManager between a simulated network kit and a recorder, so that a test can
 * open connections and then check what the firewall did. Events go from the kit to Front, then to
 * the firewall's handler, and what it passes on ends in Recorder, which posts the tcpSend, udpSend
 * and udpReceive data back to the kit. What the firewall asks of the kit is read from the
 * backend's list of calls. The firewall's questions about processes are answered from one table
 * guarded by a mutex, so a test fills in a process with SetProcess before it opens a connection
 * for that pid.
 */
#pragma once

// A firewall over the injection backend of the network-filter kit, with made-up processes: the
// kit's events reach the firewall's handler first, and a recording handler after it shows what
// the firewall passed on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "common/testing/testkit.h"
#include "ovrcorp/firewall/FirewallManager.h"
#include "ovrcorp/firewall/FwRuleManager.h"
#include "ovrcorp/firewall/tests/fw_testkit.h"
#include "platform/netkit/injection.h"

namespace fwtest {

constexpr uint32_t kServicePid = 4242;  // the core service's own process
constexpr uint32_t kAppPid = 100;  // "/usr/bin/app"
constexpr const char* kAppPath = "/usr/bin/app";

struct FakeProcess {
    std::string path;
    // False makes the image lookup fail and leaves the path and both flags out of the record.
    // Start time and owner are still answered, so the process exists but cannot be inspected.
    bool readable = true;
    bool isSigned = false;
    bool own = false;
    // Answered as it stands by the temporary folder hook, whatever the path is.
    bool inTemp = false;
    uid_t uid = 1000;  // the user it runs as
    uint64_t start = 0;  // added to its start time: another process under a used pid
};

// Every event the firewall passed on, by connection id.
class Recorder : public nfapi::NF_EventHandler {
public:
    // Returns a copy made under the lock, so a test can look through it while kit threads go on
    // adding events. The multiset keeps how often an event came but not the order of arrival, and
    // an unknown id gives an empty set.
    std::multiset<std::string> Events(nfapi::ConnectionId id) const
    {
        std::lock_guard lock(mutex_);
        const auto it = events_.find(id);
        return it == events_.end() ? std::multiset<std::string> {} : it->second;
    }
    bool Has(nfapi::ConnectionId id, const std::string& event) const { return Events(id).count(event) > 0; }

    void threadStart() override { }
    void threadEnd() override { }
    void tcpConnectRequest(nfapi::ConnectionId id, nfapi::TcpConnInfo*) override { Add(id, "tcpConnectRequest"); }
    void tcpConnected(nfapi::ConnectionId id, nfapi::TcpConnInfo*) override { Add(id, "tcpConnected"); }
    void tcpClosed(nfapi::ConnectionId id, nfapi::TcpConnInfo*) override { Add(id, "tcpClosed"); }
    void tcpReceive(nfapi::ConnectionId id, const char*, int) override { Add(id, "tcpReceive"); }
    void tcpSend(nfapi::ConnectionId id, const char* buffer, int length) override
    {
        Add(id, "tcpSend");
        // Recorder is the last handler in the chain, so it has to hand the data back to the kit
        // for it to travel on. Add has released the lock by now, so an event raised from inside
        // this call can be recorded without a deadlock.
        nfapi::TcpPostSend(id, buffer, length);
    }
    void tcpCanReceive(nfapi::ConnectionId id) override { Add(id, "tcpCanReceive"); }
    void tcpCanSend(nfapi::ConnectionId id) override { Add(id, "tcpCanSend"); }
    void udpCreated(nfapi::ConnectionId id, nfapi::UdpConnInfo*) override { Add(id, "udpCreated"); }
    void udpConnectRequest(nfapi::ConnectionId id, nfapi::UdpConnRequest*) override { Add(id, "udpConnectRequest"); }
    void udpClosed(nfapi::ConnectionId id, nfapi::UdpConnInfo*) override { Add(id, "udpClosed"); }
    void udpReceive(nfapi::ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer, int length,
        nfapi::UdpOptions* options) override
    {
        Add(id, "udpReceive");
        nfapi::UdpPostReceive(id, remote, buffer, length, options);
    }
    void udpSend(nfapi::ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer, int length,
        nfapi::UdpOptions* options) override
    {
        Add(id, "udpSend");
        nfapi::UdpPostSend(id, remote, buffer, length, options);
    }
    void udpCanReceive(nfapi::ConnectionId id) override { Add(id, "udpCanReceive"); }
    void udpCanSend(nfapi::ConnectionId id) override { Add(id, "udpCanSend"); }

private:
    void Add(nfapi::ConnectionId id, const std::string& event)
    {
        std::lock_guard lock(mutex_);
        events_[id].insert(event);
    }
    mutable std::mutex mutex_;
    std::map<nfapi::ConnectionId, std::multiset<std::string>> events_;
};

// Forwards every event to the firewall's handler; a test may act between a connection's connect
// request and its connected event, as another thread could.
class Front : public nfapi::NF_EventHandler {
public:
    // Must be set before the kit starts, because the forwarding methods use it without a null
    // check.
    nfapi::NF_EventHandler* firewall = nullptr;
    // Runs on the thread that delivers the event, after the firewall's handler has returned. It is
    // read without a lock, so set it before the connection is opened; an empty function is
    // skipped.
    std::function<void(nfapi::ConnectionId)> afterConnectRequest;

    void threadStart() override { firewall->threadStart(); }
    void threadEnd() override { firewall->threadEnd(); }
    void tcpConnectRequest(nfapi::ConnectionId id, nfapi::TcpConnInfo* info) override
    {
        firewall->tcpConnectRequest(id, info);
        if (afterConnectRequest)
            afterConnectRequest(id);
    }
    void tcpConnected(nfapi::ConnectionId id, nfapi::TcpConnInfo* info) override { firewall->tcpConnected(id, info); }
    void tcpClosed(nfapi::ConnectionId id, nfapi::TcpConnInfo* info) override { firewall->tcpClosed(id, info); }
    void tcpReceive(nfapi::ConnectionId id, const char* b, int n) override { firewall->tcpReceive(id, b, n); }
    void tcpSend(nfapi::ConnectionId id, const char* b, int n) override { firewall->tcpSend(id, b, n); }
    void tcpCanReceive(nfapi::ConnectionId id) override { firewall->tcpCanReceive(id); }
    void tcpCanSend(nfapi::ConnectionId id) override { firewall->tcpCanSend(id); }
    void udpCreated(nfapi::ConnectionId id, nfapi::UdpConnInfo* info) override { firewall->udpCreated(id, info); }
    void udpConnectRequest(nfapi::ConnectionId id, nfapi::UdpConnRequest* r) override
    {
        firewall->udpConnectRequest(id, r);
    }
    void udpClosed(nfapi::ConnectionId id, nfapi::UdpConnInfo* info) override { firewall->udpClosed(id, info); }
    void udpReceive(
        nfapi::ConnectionId id, const nfapi::SocketAddress* remote, const char* b, int n, nfapi::UdpOptions* o) override
    {
        firewall->udpReceive(id, remote, b, n, o);
    }
    void udpSend(
        nfapi::ConnectionId id, const nfapi::SocketAddress* remote, const char* b, int n, nfapi::UdpOptions* o) override
    {
        firewall->udpSend(id, remote, b, n, o);
    }
    void udpCanReceive(nfapi::ConnectionId id) override { firewall->udpCanReceive(id); }
    void udpCanSend(nfapi::ConnectionId id) override { firewall->udpCanSend(id); }
};

// Owns the backend, the firewall and the process table, and ties their lifetimes together. The
// constructor leaves an enabled firewall with one TCP and one UDP rule in the kit, and the
// destructor takes everything down in a fixed order.
class Harness {
public:
    // indicateConnectRequests: the kit reports tcpConnectRequest before tcpConnected.
    explicit Harness(bool indicateConnectRequests = true, unsigned kitThreads = 0, std::string folder = {})
        : backend_(std::make_shared<nfapi::InjectionBackend>(kitThreads))
    {
        // Only this process exists from the start. Another pid is unknown to the hooks until
        // SetProcess adds it.
        processes_[kAppPid] = {kAppPath};
        Firewall::FwCoreOptions options;
        options.processes.image = [this](uint32_t pid) -> std::optional<Firewall::ProcessImage> {
            std::lock_guard lock(mutex_);
            const auto it = processes_.find(pid);
            if (it == processes_.end() || !it->second.readable)
                return std::nullopt;
            // The start time comes from StartOf here, in the startTime hook and in Record, so the
            // three agree for the same table entry.
            return Firewall::ProcessImage {it->second.path, it->second.path, StartOf(pid), true};
        };
        options.processes.startTime = [this](uint32_t pid) -> std::optional<uint64_t> {
            std::lock_guard lock(mutex_);
            if (!processes_.count(pid))
                return std::nullopt;
            return StartOf(pid);
        };
        // Record takes the lock itself, and the mutex is not recursive, so this hook must not hold
        // it.
        options.createProcessInfo = [this](uint32_t pid) { return Record(pid); };
        options.inTempFolder = [this](uint32_t pid, const std::string&) {
            std::lock_guard lock(mutex_);
            const auto it = processes_.find(pid);
            return it != processes_.end() && it->second.inTemp;
        };
        options.processOwner = [this](uint32_t pid) -> std::optional<uid_t> {
            std::lock_guard lock(mutex_);
            const auto it = processes_.find(pid);
            if (it == processes_.end())
                return std::nullopt;
            return it->second.uid;
        };
        // The atomic is read at each call, so a test can change the time after the firewall has
        // been built.
        options.questionTime = [this] { return std::chrono::seconds(questionSeconds.load()); };
        options.expiryRound = std::chrono::milliseconds(20);
        options.ownProcessId = kServicePid;
        options.programFolder = "/nonexistent";
        // Accepts no file, so the signed flag in a record comes from FakeProcess::isSigned and not
        // from files on disk.
        options.verifier = [](const std::string&, std::string&) { return false; };
        // Harnesses given the same folder one after the other use the same database file. With no
        // folder the file lies under this harness's own root.
        const std::string db = (folder.empty() ? root_.path().string() : folder) + "/FirewallDB.db";
        firewall = std::make_unique<Firewall::CFirewallManager>(
            db, [this](uint32_t, const std::string&) { return classifierVerdict.load(); }, options);
        // The counter is atomic because the signal may be raised on another thread than the one
        // that reads it.
        queued_ = firewall->RequestQueued.connect([this] { ++questionsAnnounced; });

        // Init finds the backend by this name, so it has to be registered first.
        nfapi::RegisterBackend("FwTest", backend_);
        // Set before Init, since the kit may call the handler as soon as it runs.
        front.firewall = firewall->GetNetEventHandler();
        // A constructor cannot use the ASSERT macros of gtest, which return from the function, so
        // a failed start throws instead.
        if (nfapi::Init("FwTest", &front) != nfapi::kSuccess)
            throw std::runtime_error("kit did not start");
        // No connection exists until a test opens one, so attaching the recorder after Init loses
        // no connection event.
        firewall->SetNextEventHandler(&next);
        nfapi::Rule tcp;
        tcp.protocol = nfapi::kTcp;
        tcp.filteringFlag = nfapi::kFilter;
        if (indicateConnectRequests)
            tcp.filteringFlag |= nfapi::kIndicateConnectRequests;
        nfapi::AddRule(tcp);
        nfapi::Rule udp;
        udp.protocol = nfapi::kUdp;
        udp.filteringFlag = nfapi::kFilter;
        nfapi::AddRule(udp);
        // Comes last, when the rules and the recorder are in place.
        firewall->EnableFirewall(true);
    }
    ~Harness()
    {
        // The kit stops first, so that no event reaches Front or the firewall while they are taken
        // apart.
        nfapi::Free();
        nfapi::RegisterBackend("FwTest", nullptr);
        queued_.disconnect();
        // Members are destroyed in reverse order of declaration, so the process table and its
        // mutex would go before the firewall, whose hooks use both. Resetting it here ends it
        // while they still exist.
        firewall.reset();
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Replaces the entry if the pid is already there. Setting the same pid again with another
    // start value stands for a new process under a used pid.
    void SetProcess(uint32_t pid, FakeProcess process)
    {
        std::lock_guard lock(mutex_);
        processes_[pid] = std::move(process);
    }
    // The process ends.
    void EndProcess(uint32_t pid)
    {
        // From here on the hooks find no image, start time or owner for the pid, and Record
        // returns a record that holds only the pid.
        std::lock_guard lock(mutex_);
        processes_.erase(pid);
    }
    // The process record as the worker would build it.
    Firewall::ProcessInfoPtr Record(uint32_t pid)
    {
        std::lock_guard lock(mutex_);
        auto info = std::make_shared<Firewall::ProcessInfo>();
        info->processId = pid;
        const auto it = processes_.find(pid);
        // An unknown process gives a record with just its pid, not a null pointer.
        if (it == processes_.end())
            return info;
        // Set even when the process is unreadable, so it can still be told from a later one with
        // the same pid.
        info->startTime = StartOf(pid);
        if (it->second.readable) {
            info->imagePath = it->second.path;
            info->isSigned = it->second.isSigned;
            info->ownProgram = it->second.own;
        }
        return info;
    }
    // The rule manager holds the record already, as after an earlier connection.
    void MakeKnown(uint32_t pid) { firewall->Core().GetRuleManager().AddProcessInfo(pid, Record(pid)); }

    int32_t AddUser(const Firewall::Application& application)
    {
        return firewall->Core().GetRuleManager().AddApplication(application, false, false);
    }
    void SetSystem(std::vector<Firewall::Application> applications, std::vector<Firewall::SysGroup> groups = {})
    {
        Firewall::ApplicationMap apps;
        // Ids given by the caller are overwritten: an empty path gets 0 and the others count up
        // from 1 in list order. The paths "/a", "" and "/b" get 1, 0 and 2. A second entry with an
        // empty path would replace the first, as both have the key 0.
        int32_t next = 1;
        for (auto& a : applications) {
            if (a.path.empty())
                a.id = 0;
            else
                a.id = next++;
            apps[a.id] = std::move(a);
        }
        Firewall::SysGroupMap map;
        // Groups keep the ids they came with, so among duplicates the last one stays.
        for (const auto& g : groups)
            map[g.id] = g;
        firewall->Core().GetRuleManager().SetSystemLists(std::move(apps), std::move(map));
    }
    // The user application of the path, if any.
    std::optional<Firewall::Application> UserApp(const std::string& path) const
    {
        std::vector<int32_t> ids;
        firewall->GetApplicationList(ids, Firewall::RuleGroup::User);
        for (int32_t id : ids) {
            Firewall::Application a;
            // An id whose application can no longer be fetched is skipped. The path has to match
            // exactly, and the first match is returned.
            if (firewall->GetApplication(a, Firewall::RuleGroup::User, id, true) && a.path == path)
                return a;
        }
        return std::nullopt;
    }

    nfapi::InjectionBackend& Kit() { return *backend_; }
    // A TCP connection: outgoing from 192.168.1.2:40000 to remote, or incoming to 192.168.1.2:8080.
    nfapi::ConnectionId Open(
        uint32_t pid, uint8_t direction = nfapi::kOut, const std::string& ip = "10.0.0.1", uint16_t port = 80)
    {
        // A colon marks an IPv6 address, and the local address is chosen to match the family. Port
        // 443 at "fd00::9" gives an outgoing connection from [fd00::2]:40000 to [fd00::9]:443.
        const bool v6 = ip.find(':') != std::string::npos;
        const std::string local = v6 ? "fd00::2" : "192.168.1.2";
        // For an incoming connection the port argument is the local one, 80 unless given, and the
        // remote port is 5555.
        if (direction == nfapi::kIn)
            return backend_->OpenTcp(pid, direction, nfapi::MakeAddress(local, port), nfapi::MakeAddress(ip, 5555));
        return backend_->OpenTcp(pid, direction, nfapi::MakeAddress(local, 40000), nfapi::MakeAddress(ip, port));
    }

    bool Called(nfapi::ConnectionId id, nfapi::InjectionBackend::Call::Kind kind, uint32_t value = 0) const
    {
        // Searches the whole list of calls, not just the latest. A connection that was suspended
        // and then resumed therefore answers true to both Suspended and Resumed, which tell what
        // has happened and not the current state.
        for (const auto& c : backend_->CallsFor(id))
            if (c.kind == kind && c.value == value)
                return true;
        return false;
    }
    bool Resumed(nfapi::ConnectionId id) const { return Called(id, nfapi::InjectionBackend::Call::Kind::SetState, 0); }
    bool Suspended(nfapi::ConnectionId id) const
    {
        return Called(id, nfapi::InjectionBackend::Call::Kind::SetState, 1);
    }
    bool ClosedByFirewall(nfapi::ConnectionId id) const
    {
        return Called(id, nfapi::InjectionBackend::Call::Kind::Close);
    }
    // The filtering flags the connect request left, or -1 when none was reported.
    int64_t ConnectFlags(nfapi::ConnectionId id) const
    {
        // The first connect request in the list decides. The wide signed result leaves room for -1
        // beside each 32-bit flag value.
        for (const auto& c : backend_->CallsFor(id))
            if (c.kind == nfapi::InjectionBackend::Call::Kind::ConnectRequest)
                return c.value;
        return -1;
    }

    korvelav::testing::TempRoot root_ {"kvfw"};
    // Declared ahead of the firewall, so it exists before the firewall is built and is destroyed
    // after it.
    LogCapture log;
    Front front;
    Recorder next;
    // Returned by the classifier for whatever it is asked; a test may change it at run time.
    std::atomic<int32_t> classifierVerdict {0};
    std::atomic<int> questionsAnnounced {0};
    std::atomic<int> questionSeconds {120};
    std::unique_ptr<Firewall::CFirewallManager> firewall;

private:
    // With the lock held.
    uint64_t StartOf(uint32_t pid) const
    {
        const auto it = processes_.find(pid);
        // Pid 100 gives 1100 with the default start and 1105 with a start of 5, which is how a
        // reused pid shows up as another process.
        return 1000 + pid + (it == processes_.end() ? 0 : it->second.start);
    }

    // Guards the process table, which the hooks may read on other threads while a test changes it.
    std::mutex mutex_;
    std::map<uint32_t, FakeProcess> processes_;
    std::shared_ptr<nfapi::InjectionBackend> backend_;
    boost::signals2::scoped_connection queued_;
};

// The decision lines of the firewall log, with the connection id written as "ID".
inline std::vector<std::string> DecisionLines(const LogCapture& log, nfapi::ConnectionId id)
{
    std::vector<std::string> out;
    const std::string prefix = "{" + std::to_string(id) + "} [";
    // Keeps only the lines that begin with the prefix. For id 7 the prefix "{7} [" has 5
    // characters, so the text from index 3 is kept and "{7} [x" becomes "{ID} [x". Expected lines
    // can then be written without knowing the id.
    for (auto line : log.Lines())
        if (line.rfind(prefix, 0) == 0)
            out.push_back("{ID}" + line.substr(prefix.size() - 2));
    return out;
}

}  // namespace fwtest
