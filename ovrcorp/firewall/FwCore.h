#pragma once

// The firewall engine: decides every diverted TCP connection by the application that owns it.
// The network event handler decides at once, on the kit's threads, from what the rule manager
// already holds; what it cannot decide is held suspended and queued for one worker thread, which
// builds the full process record and decides, adds the application in automatic mode, or queues a
// question to the user in interactive mode.
//
// Locks: the core mutex guards the two queues, the enabled flag and the mode. It is taken before
// the rule manager's locks and never held while a signal fires or the worker decides.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "ovrcorp/firewall/FwRuleManager.h"
#include "ovrcorp/firewall/ProcessIdentity.h"
#include "ovrcorp/firewall/RuleModel.h"

namespace Firewall {

class CFwStorage;
class CFwNetEventHandler;

// What decides a connection that no application of either list decides.
enum class FirewallMode : int32_t {
    Automatic = 0,  // the application is added by itself and the connection allowed
    Interactive = 1,  // the connection is held and the user asked
};

// Decides about a process that opens a connection: (process id, executable path) → verdict;
// 1 blocks the new application, 2 allows it all, anything else allows its outgoing connections.
using ApplicationCheck = std::function<int32_t(uint32_t processId, const std::string& path)>;

struct ConnectionRequest {
    uint64_t connectionId = 0;
    Direction direction = Direction::Outgoing;
    uint8_t protocol = kProtocolTcp;
    SocketAddress local {};
    SocketAddress remote {};
    uint32_t processId = 0;

    Connection AsConnection() const { return Connection {direction, protocol, local, remote}; }
};

// The oldest question to the user.
struct PendingNotification {
    uint32_t id = 0;  // the question's number, named by the reply
    uint64_t connectionId = 0;
    Direction direction = Direction::Outgoing;
    uint8_t protocol = kProtocolTcp;
    std::string remoteAddress;  // without port; empty when it cannot be converted
    uint16_t port = 0;  // local port of an incoming, remote port of an outgoing connection
    ProcessInfo process;  // empty when no record is held
    std::string description;
    std::string signer;  // subject display name of the signer; empty when unsigned
    std::vector<uint8_t> icon;
};

// What became of a reply.
enum class ReplyResult {
    Applied,  // the question was answered and left the list
    Ignored,  // no question of that number is the oldest one the replier sees
    NotTheCallers,  // the question is about another user's process
};

// The user's answer: always stored as the program's application.
struct UserReply {
    ApplicationMode mode = ApplicationMode::BlockAll;
    std::vector<Rule> rules;
};

// Where the core gets what it knows about processes; the defaults read the machine.
struct FwCoreOptions {
    CFwRuleManager::ProcessSource processes = CFwRuleManager::ProcessSource::Machine();
    // A new full record of a process; null: the identity's CreateProcessInfo.
    std::function<ProcessInfoPtr(uint32_t processId)> createProcessInfo;
    // The image lies in the process's temporary folder; null: the identity's check.
    std::function<bool(uint32_t processId, const std::string& imagePath)> inTempFolder;
    // The service's own process; its connections pass undecided.
    uint32_t ownProcessId = 0;  // 0: this process
    std::string programFolder;  // empty: the installed program folder
    CProcessIdentity::Verifier verifier;  // null: the machine's signature check
    // The user a process runs as (its real uid); null: /proc.
    std::function<std::optional<uid_t>(uint32_t processId)> processOwner;
    // How long a question waits for its answer; null: the machine value "FwQuestionSeconds".
    std::function<std::chrono::seconds()> questionTime;
    // How often the worker looks for questions that ended; a question never waits longer than
    // questionTime plus this.
    std::chrono::milliseconds expiryRound {1000};
};

class CFwCore {
public:
    CFwCore(const std::string& databasePath, ApplicationCheck classifier, FwCoreOptions options = {});
    // Stops the worker; connections still queued or waiting for the user get no answer.
    ~CFwCore();
    CFwCore(const CFwCore&) = delete;
    CFwCore& operator=(const CFwCore&) = delete;

    boost::signals2::signal<void(bool enabled)> FirewallEnabled;
    boost::signals2::signal<void()> RequestQueued;

    // Emits FirewallEnabled only when the state changes.
    void EnableFirewall(bool enable);
    bool IsFirewallEnabled() const;
    void SetFirewallMode(FirewallMode mode);
    FirewallMode GetFirewallMode() const;

    CFwRuleManager& GetRuleManager() { return *ruleManager_; }
    CFwNetEventHandler& GetNetEventHandler() { return *handler_; }
    CProcessIdentity& GetIdentity() { return *identity_; }
    uint32_t OwnProcessId() const { return ownProcessId_; }
    // The image path of a running process; empty when it cannot be read.
    std::string ImagePathOf(uint32_t processId) const;

    // Hands a connection the kit holds suspended to the worker.
    void QueueConnection(const ConnectionRequest& request, uint32_t processId);
    // The decision at once, from held records only. False: none (the connection waits); record
    // is the process record used, null when none is held.
    bool CheckConnection(bool& verdict, const ConnectionRequest& request, uint32_t processId, ProcessInfoPtr& record);
    // The full decision on the worker. False: no answer now (a question was queued).
    bool DecideConnection(bool& verdict, const ConnectionRequest& request);
    // The mode of an application added in automatic mode, from the connection that added it.
    ApplicationMode ClassifyApplication(const ProcessInfo& process, Direction direction = Direction::Outgoing);

    // Questions belong to the user the asking process runs as. A question expires when its
    // process ends or when it has waited questionTime: its connection is blocked and it is
    // dropped, on the worker and before every look at the list.
    void QueuePendingRequest(const ConnectionRequest& request, const ProcessInfoPtr& process);
    // The oldest question the viewer sees (viewer: a user, who sees only questions about its own
    // processes; none: every question); false and nothing filled when none waits.
    bool GetQueuedNotification(PendingNotification& notification, std::optional<uid_t> viewer = std::nullopt);
    // Applies the reply when questionId names the oldest question the viewer sees; else does
    // nothing (NotTheCallers when the question is another user's).
    ReplyResult ReplyNotification(
        uint32_t questionId, const UserReply& reply, std::optional<uid_t> viewer = std::nullopt);
    // Blocks and drops the questions whose process ended or whose time ran out.
    void ExpireQuestions();
    // Answers every waiting question that the rules now decide.
    void RecheckPendingRequests();

private:
    struct Pending {
        uint32_t question = 0;
        ConnectionRequest request;
        std::optional<uid_t> owner;  // none: the process was gone when it asked; root sees it
        std::optional<uint64_t> startTime;  // with the pid, names the asking process
        std::chrono::steady_clock::time_point asked;
    };
    static bool Sees(const Pending& pending, std::optional<uid_t> viewer) { return !viewer || pending.owner == viewer; }

    bool Reevaluate(bool& verdict, const ConnectionRequest& request, const ProcessInfoPtr& process) const;
    ProcessInfoPtr CreateProcessInfo(uint32_t processId);
    uint32_t NextQuestion();  // with the core mutex held
    void WorkerLoop(std::stop_token stop);

    const ApplicationCheck classifier_;
    const FwCoreOptions options_;
    const uint32_t ownProcessId_;
    std::unique_ptr<CFwStorage> store_;
    std::unique_ptr<CFwNetEventHandler> handler_;
    std::unique_ptr<CFwRuleManager> ruleManager_;
    std::unique_ptr<CProcessIdentity> identity_;

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Pending> pending_;
    std::deque<ConnectionRequest> decisions_;
    uint32_t lastQuestion_ = 0;
    std::atomic<bool> enabled_ {false};  // written under mutex_, read without it on the kit's threads
    FirewallMode mode_ = FirewallMode::Automatic;
    std::jthread worker_;  // last: stopped and joined first
};

}  // namespace Firewall
