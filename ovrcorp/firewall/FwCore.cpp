/*
 * Decides whether a program's connection may proceed. CheckConnection tries for an immediate
 * answer from known process records and rules; QueueConnection hands a connection to the worker
 * thread, which runs DecideConnection and either answers through the event handler or, in
 * interactive mode, turns the connection into a waiting question. A question leaves pending_ by a
 * user's reply, by expiry or by a recheck after a change, and whichever removes it also answers
 * the connection. mutex_ guards decisions_, pending_, mode_ and the question counter, and is
 * released before signals are raised and program files are read.
 */
#include "ovrcorp/firewall/FwCore.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "common/qcl/Limits.h"
#include "ovrcorp/firewall/FwNetEventHandler.h"
#include "ovrcorp/firewall/FwStorage.h"
#include "platform/paths/paths.h"
#include "platform/proc/processes.h"

namespace Firewall {
namespace {

// Looked up once: each lookup takes the logging library's global lock.
const log4cplus::Logger& Log()
{
    static const log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("firewall"));
    return logger;
}

// Question numbers stay below 2^31, the range the interface program's notification id carries.
constexpr uint32_t kLastQuestion = 0x7fffffff;

uint16_t PortOf(const SocketAddress& address)
{
    // The copy gives the bytes the alignment the casts below need; address must not be larger than
    // sockaddr_storage. A family other than the two handled yields port 0.
    sockaddr_storage s {};
    std::memcpy(&s, address.data(), address.size());
    if (s.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(s).sin_port);
    if (s.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(s).sin6_port);
    return 0;
}

// Description and icon of the program file, as an application of the list shows them.
Application DescribedApplication(const std::string& path, ApplicationMode mode, std::vector<Rule> rules)
{
    Application application;
    application.path = path;
    application.mode = mode;
    application.rules = std::move(rules);
    ReadFileDescription(application.name, path);
    ReadFileIcon(application.icon, path, 32, 32);
    return application;
}

}  // namespace

CFwCore::CFwCore(const std::string& databasePath, ApplicationCheck classifier, FwCoreOptions options)
    : classifier_(std::move(classifier)), options_(std::move(options)),
      ownProcessId_(options_.ownProcessId ? options_.ownProcessId : static_cast<uint32_t>(::getpid()))
{
    // The order matters: the rule manager and the process identity are given the store, and the
    // worker starts last because WorkerLoop uses the objects made before it.
    store_ = std::make_unique<CFwStorage>(databasePath);
    handler_ = std::make_unique<CFwNetEventHandler>(*this);
    ruleManager_ = std::make_unique<CFwRuleManager>(*store_, options_.processes);
    identity_ = std::make_unique<CProcessIdentity>(store_.get(),
        options_.programFolder.empty() ? Platform::Paths::ProgramFolder().string() : options_.programFolder,
        options_.verifier ? options_.verifier : CProcessIdentity::MachineVerifier());
    worker_ = std::jthread([this](std::stop_token stop) { WorkerLoop(stop); });
}

CFwCore::~CFwCore()
{
    // The worker is joined before the members it uses are destroyed. The stop request also ends
    // its waits, since both take the stop token, while a decision under way is finished first. An
    // exception leaving a destructor would end the process, so it is logged instead.
    try {
        worker_.request_stop();
        if (worker_.joinable())
            worker_.join();
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(Log(), "CFwCore::~CFwCore : " << e.what());
    }
}

void CFwCore::WorkerLoop(std::stop_token stop)
{
    // Held while the queues are looked at and released while deciding, so QueueConnection can add
    // work in the meantime.
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (decisions_.empty()) {
            // While questions wait, the worker looks at them every round.
            if (pending_.empty()) {
                // A waiting question also ends this open-ended wait, because the timed wait below
                // is what drives expiry.
                wake_.wait(lock, stop, [this] { return !decisions_.empty() || !pending_.empty(); });
            } else if (!wake_.wait_for(lock, stop, options_.expiryRound, [this] { return !decisions_.empty(); })) {
                // Reached when the round passed without work or a stop was requested.
                // ExpireQuestions locks mutex_ itself, so it is released around the call.
                lock.unlock();
                ExpireQuestions();
                lock.lock();
            }
            // Start over after a wait: it may have ended through a stop request, and front() needs
            // a non-empty queue.
            continue;
        }
        const ConnectionRequest request = decisions_.front();
        decisions_.pop_front();
        lock.unlock();
        bool verdict = false;
        // False means the connection became a question. Its answer then comes from
        // ReplyNotification, ExpireQuestions or RecheckPendingRequests, so none is given here.
        if (DecideConnection(verdict, request))
            handler_->AnswerPendingConnection(request.connectionId, request.protocol, verdict);
        lock.lock();
    }
}

void CFwCore::EnableFirewall(bool enable)
{
    {
        std::lock_guard lock(mutex_);
        if (enabled_.load() == enable)
            return;
        enabled_.store(enable);
    }
    // Emitted after the lock is released, so a subscriber can call back into the core. A call that
    // changes nothing has already returned.
    FirewallEnabled(enable);
}

bool CFwCore::IsFirewallEnabled() const { return enabled_.load(); }

void CFwCore::SetFirewallMode(FirewallMode mode)
{
    std::lock_guard lock(mutex_);
    mode_ = mode;
}

FirewallMode CFwCore::GetFirewallMode() const
{
    std::lock_guard lock(mutex_);
    return mode_;
}

std::string CFwCore::ImagePathOf(uint32_t processId) const
{
    const auto image = options_.processes.image(processId);
    return image ? image->path : std::string();
}

void CFwCore::QueueConnection(const ConnectionRequest& request, uint32_t processId)
{
    {
        std::lock_guard lock(mutex_);
        decisions_.push_back(request);
        decisions_.back().processId = processId;
    }
    wake_.notify_one();
}

bool CFwCore::CheckConnection(
    bool& verdict, const ConnectionRequest& request, uint32_t processId, ProcessInfoPtr& record)
{
    // A false result means undecided, not blocked, and verdict is then not to be used. An unknown
    // process leaves record null here; DecideConnection is where its record gets created.
    record = ruleManager_->GetProcessInfo(processId);
    if (!record || record->ownProgram)
        return false;
    // A process whose image cannot be read is an unknown program: only rules for every program
    // decide it at once, else the firewall mode does on the worker.
    return ruleManager_->CheckConnection(verdict, request.AsConnection(), *record);
}

ProcessInfoPtr CFwCore::CreateProcessInfo(uint32_t processId)
{
    return options_.createProcessInfo ? options_.createProcessInfo(processId) : identity_->CreateProcessInfo(processId);
}

// True means verdict is final; false means the user is being asked and the connection stays
// suspended. Rules are tried first in either mode, and the firewall mode matters only when they
// decide nothing.
bool CFwCore::DecideConnection(bool& verdict, const ConnectionRequest& request)
{
    ProcessInfoPtr record = ruleManager_->GetProcessInfo(request.processId);
    if (!record) {
        if (auto created = CreateProcessInfo(request.processId))
            record = ruleManager_->AddProcessInfo(request.processId, created);
    }
    if (!record || record->ownProgram) {
        verdict = true;
        return true;
    }
    if (ruleManager_->CheckConnection(verdict, request.AsConnection(), *record))
        return true;

    // Blocking is the default for the returns below that set no verdict of their own.
    verdict = false;
    if (GetFirewallMode() == FirewallMode::Interactive) {
        QueuePendingRequest(request, record);
        return false;
    }
    if (record->imagePath.empty())
        return true;
    // The program already has a user entry. In ByRules mode the lack of a matching rule is itself
    // the decision, so no automatic entry is added; a failed mode lookup is treated the same way.
    if (record->userApplicationId > 0) {
        ApplicationMode mode {};
        if (!ruleManager_->GetApplicationMode(mode, RuleGroup::User, record->userApplicationId)
            || mode == ApplicationMode::ByRules)
            return true;
    }
    ruleManager_->AddApplication(
        DescribedApplication(record->imagePath, ClassifyApplication(*record, request.direction), {}), false, true);
    // Questions asked before a switch out of interactive mode can still be waiting, and the new
    // entry may settle them.
    RecheckPendingRequests();
    verdict = true;
    return true;
}

ApplicationMode CFwCore::ClassifyApplication(const ProcessInfo& process, Direction direction)
{
    const bool inTemp = options_.inTempFolder ? options_.inTempFolder(process.processId, process.imagePath)
                                              : identity_->IsInTempFolder(process.processId, process.imagePath);
    // Tested before the classifier, so its result does not matter for an unsigned program in a
    // temporary folder; a signed one goes on to be classified.
    if (inTemp && !process.isSigned)
        return ApplicationMode::BlockAll;
    switch (classifier_ ? classifier_(process.processId, process.imagePath) : 0) {
    case 1:
        return ApplicationMode::BlockAll;
    case 2:
        return ApplicationMode::AllowAll;
    default:
        // A program first seen serving an incoming connection keeps serving: AllowOutgoing would
        // let its first client through and block every later one.
        return direction == Direction::Incoming ? ApplicationMode::AllowAll : ApplicationMode::AllowOutgoing;
    }
}

// The caller must hold mutex_, which guards both lastQuestion_ and pending_. 0 is never issued, as
// 0x7fffffff is followed by 1. With 4 issued last and 5 still waiting, the result is 6.
uint32_t CFwCore::NextQuestion()
{
    // Numbers come round again after 2^31 - 1 questions; one still waiting keeps its number.
    for (;;) {
        lastQuestion_ = lastQuestion_ >= kLastQuestion ? 1 : lastQuestion_ + 1;
        bool inUse = false;
        for (const auto& p : pending_)
            inUse = inUse || p.question == lastQuestion_;
        if (!inUse)
            return lastQuestion_;
    }
}

void CFwCore::QueuePendingRequest(const ConnectionRequest& request, const ProcessInfoPtr& process)
{
    Pending pending;
    pending.request = request;
    pending.owner = options_.processOwner ? options_.processOwner(request.processId)
                                          : platform::proc::ProcessRealUid(static_cast<pid_t>(request.processId));
    // The start time tells this process from a later one that gets the same id; ExpireQuestions
    // compares it. If neither source yields one, the next expiry check ends the question.
    pending.startTime = process && process->startTime ? std::optional<uint64_t>(process->startTime)
                                                      : options_.processes.startTime(request.processId);
    pending.asked = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        pending.question = NextQuestion();
        pending_.push_back(std::move(pending));
    }
    wake_.notify_one();
    // Raised without mutex_, so that a subscriber can fetch the question through
    // GetQueuedNotification, which locks it.
    RequestQueued();
}

// Works in three steps: copy the list under the lock, judge the copy without it, then lock again
// to remove what has ended. The worker calls it every round, and the two notification methods call
// it before they look at the list.
void CFwCore::ExpireQuestions()
{
    // Read on each call, so a changed limit also applies to questions already waiting.
    const std::chrono::seconds limit = options_.questionTime
        ? options_.questionTime()
        : std::chrono::seconds(QCL::Limits::Read(QCL::Limits::kFwQuestionSeconds));
    const auto now = std::chrono::steady_clock::now();
    // The processes are looked at without the core mutex, which the kit's threads take.
    std::vector<Pending> waiting;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty())
            return;
        waiting.assign(pending_.begin(), pending_.end());
    }
    std::vector<uint32_t> ending;
    for (const Pending& p : waiting) {
        // A missing recorded start time, a process that is gone and a different start time all
        // count as ended. With a limit of 60 seconds, a question asked 60 seconds ago also ends,
        // while one at 59 stays.
        const bool ended = !p.startTime || options_.processes.startTime(p.request.processId) != p.startTime;
        if (ended || now - p.asked >= limit)
            ending.push_back(p.question);
    }
    if (ending.empty())
        return;
    std::vector<Pending> expired;
    {
        // The list may have changed while unlocked, so entries are matched by number, not
        // position. A question answered in the meantime is not found and gets no second answer.
        std::lock_guard lock(mutex_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (std::find(ending.begin(), ending.end(), it->question) != ending.end()) {
                expired.push_back(std::move(*it));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Pending& p : expired) {
        LOG4CPLUS_INFO(Log(),
            "{" << p.request.connectionId << "} Question " << p.question << " of process " << p.request.processId
                << " expired unanswered: the connection is blocked");
        handler_->AnswerPendingConnection(p.request.connectionId, p.request.protocol, false);
    }
}

bool CFwCore::GetQueuedNotification(PendingNotification& notification, std::optional<uid_t> viewer)
{
    ExpireQuestions();
    PendingNotification n;
    {
        std::lock_guard lock(mutex_);
        // New questions are appended, so the first one the viewer sees is the oldest. It stays in
        // the list, and repeated calls return it until it is answered or expires.
        const auto seen
            = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return Sees(p, viewer); });
        if (seen == pending_.end())
            return false;
        const Pending& oldest = *seen;
        const ConnectionRequest& r = oldest.request;
        n.id = oldest.question;
        n.connectionId = r.connectionId;
        n.direction = r.direction;
        n.protocol = r.protocol;
        AddressToText(n.remoteAddress, r.remote, false);
        // Shows the port on the serving side: the local one for an incoming connection, the remote
        // one for an outgoing one.
        n.port = PortOf(r.direction == Direction::Incoming ? r.local : r.remote);
        if (const auto record = ruleManager_->GetProcessInfo(r.processId))
            n.process = *record;
    }
    // From here on only n is used: oldest and r referred into pending_, which may change once the
    // lock is gone. Reading files under the lock would hold up the other threads.
    if (!n.process.imagePath.empty()) {
        ReadFileDescription(n.description, n.process.imagePath);
        ReadFileIcon(n.icon, n.process.imagePath, 32, 32);
        SignerInfo signer;
        if (Firewall::ReadSignerInfo(signer, n.process.imagePath))
            n.signer = signer.subjectName;
    }
    notification = std::move(n);
    return true;
}

ReplyResult CFwCore::ReplyNotification(uint32_t questionId, const UserReply& reply, std::optional<uid_t> viewer)
{
    ExpireQuestions();
    ConnectionRequest request;
    {
        std::lock_guard lock(mutex_);
        const auto named = std::find_if(
            pending_.begin(), pending_.end(), [&](const Pending& p) { return p.question == questionId; });
        if (named != pending_.end() && !Sees(*named, viewer))
            return ReplyResult::NotTheCallers;
        // A reply counts only for the oldest question its viewer sees, the one
        // GetQueuedNotification returns. With 4 and 7 visible, a reply to 7 is Ignored until 4 is
        // gone, and so is a reply to a number that no longer waits.
        const auto seen
            = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return Sees(p, viewer); });
        if (seen == pending_.end() || seen != named)
            return ReplyResult::Ignored;
        // Copied before the erase, which destroys the entry. Once it is off the list, expiry and
        // rechecks cannot answer this connection as well.
        request = named->request;
        pending_.erase(named);
    }
    // The question has left the list: a reply that decides nothing closes the connection, so
    // none stays suspended for good.
    bool verdict = false;
    if (const auto record = ruleManager_->GetProcessInfo(request.processId); record && !record->imagePath.empty()) {
        const int32_t id = ruleManager_->AddApplication(
            DescribedApplication(record->imagePath, reply.mode, reply.rules), true, false);
        if (id > 0) {
            // Fetched again so that the check uses the record as it stands after AddApplication.
            // If the rules still decide nothing, the connection is blocked.
            const auto linked = ruleManager_->GetProcessInfo(request.processId);
            if (!Reevaluate(verdict, request, linked))
                verdict = false;
        }
    }
    handler_->AnswerPendingConnection(request.connectionId, request.protocol, verdict);
    // Other waiting questions may concern the same program and can be settled by the entry just
    // added.
    RecheckPendingRequests();
    return ReplyResult::Applied;
}

// False leaves the choice to the caller: ReplyNotification blocks, RecheckPendingRequests keeps
// the question waiting. Unlike DecideConnection, this asks nothing and adds no application.
bool CFwCore::Reevaluate(bool& verdict, const ConnectionRequest& request, const ProcessInfoPtr& process) const
{
    if (!process || process->ownProgram) {
        verdict = true;
        return true;
    }
    return ruleManager_->CheckConnection(verdict, request.AsConnection(), *process);
}

void CFwCore::RecheckPendingRequests()
{
    // Held across the whole pass, so a reply or an expiry cannot take and answer the same question
    // at the same time.
    std::lock_guard lock(mutex_);
    LOG4CPLUS_DEBUG(Log(), "Rechecking pending user requests");
    for (auto it = pending_.begin(); it != pending_.end();) {
        bool verdict = false;
        if (Reevaluate(verdict, it->request, ruleManager_->GetProcessInfo(it->request.processId))) {
            handler_->AnswerPendingConnection(it->request.connectionId, it->request.protocol, verdict);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace Firewall
