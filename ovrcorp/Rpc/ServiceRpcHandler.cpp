#include "ovrcorp/Rpc/ServiceRpcHandler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sstream>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <thrift/transport/TTransportException.h>

#include "common/qcl/Limits.h"
#include "common/rpcerrors/ThrowOperationFailed.h"
#include "contract/ContractProcessor.h"
#include "common/access/CallerAccess.h"
#include "contract/ContractProtocol.h"
#include "ovrcorp/Tasks/FileScanner.h"
#include "ovrcorp/kernel/Kernel.h"
#include "platform/devices/devices.h"
#include "platform/proc/processes.h"

namespace {

constexpr int32_t kOptionProxyPassword = 13;
constexpr int32_t kOptionFileMonitor = 15;
constexpr int32_t kOptionMailMonitor = 6;
constexpr int32_t kOptionFirewall = 18;
constexpr int32_t kOptionFirewallMode = 19;
constexpr int32_t kOptionWebFilter = 20;
constexpr const char kMask[] = "********";

log4cplus::Logger RpcLog() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("rpc")); }

bool DebugOn() { return RpcLog().isEnabledFor(log4cplus::DEBUG_LOG_LEVEL); }

template <typename Args>
void Started(const char* method, Args&& args)
{
    if (DebugOn())
        LOG4CPLUS_DEBUG(RpcLog(), "[" << method << "] STARTED: { " << args() << " }");
    // A list of the request was longer than the pipe takes: it arrived empty, so the call is
    // refused rather than run on it.
    if (const int32_t limit = KorvelAV::Contract::RequestOverLimit())
        ThrowOperationFailed(2, "Request too large: a list may hold at most " + std::to_string(limit) + " entries");
}

void Finished(const char* method)
{
    if (DebugOn())
        LOG4CPLUS_DEBUG(RpcLog(), "[" << method << "] FINISHED");
}

template <typename T>
void FinishedRet(const char* method, T value)
{
    if (DebugOn())
        LOG4CPLUS_DEBUG(RpcLog(), "[" << method << "] FINISHED { RET=" << static_cast<int64_t>(value) << " }");
}

std::string NoArgs() { return {}; }

// Called inside a catch block: logs the failure of `method` and raises it as the contract's
// exception. Only KorvelAV::OperationFailed ever leaves a handler method, except from the methods
// that declare no exception: there the processor answers an application exception carrying the
// failure's own text, or, for an OperationFailed, the exception base's text.
[[noreturn]] void Fail(const char* method, bool declared = true)
{
    auto raise = [declared](int32_t code, const std::string& text) {
        if (!declared)
            throw std::runtime_error(QCL::Limits::CutCallerText(text));
        ThrowOperationFailed(code, text);
    };
    try {
        throw;
    } catch (const KorvelAV::OperationFailed& e) {
        // Where the method declares no exception the caller gets the exception base's text,
        // "Default TException.", as the contract has it for these methods.
        LOG4CPLUS_ERROR(RpcLog(), "[" << method << "] FAILED: code=" << e.code << " text=" << e.description);
        throw;
    } catch (const apache::thrift::transport::TTransportException& e) {
        LOG4CPLUS_ERROR(RpcLog(), "[" << method << "] FAILED: " << e.what());
        raise(0, e.what());
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(RpcLog(), "[" << method << "] FAILED: " << e.what());
        raise(0, e.what());
    } catch (...) {
        LOG4CPLUS_ERROR(RpcLog(), "[" << method << "] FAILED: Unhandled exception");
        raise(0, "Unhandled exception");
    }
    std::abort();  // not reached: every case raises
}

std::string ShownValue(int32_t id, const std::string& value)
{
    return id == kOptionProxyPassword ? std::string(kMask) : value;
}

// A file on another machine's share (a network mount) is never acted on from a notification.
int32_t ActionMaskOf(const AvCore::Threat& threat)
{
    if (Platform::Devices::OnNetworkMount(threat.path))
        return 0;
    return threat.canDisinfect ? 7 : 6;
}

// A scan's reach for a caller of the pipe: its targets opened with the caller's rights, every
// folder and file below checked on its descriptor as the caller.
class CallerView final : public IScanView {
public:
    explicit CallerView(RpcAccess::Caller caller) : caller_(std::move(caller)) {}

    int OpenTarget(const std::string& path, int flags) override { return RpcAccess::OpenAs(caller_, path, flags); }
    bool MayRead(int fd, bool folder) override
    {
        return RpcAccess::CheckOpen(caller_, fd, folder ? (R_OK | X_OK) : R_OK) == 0;
    }

private:
    const RpcAccess::Caller caller_;
};

// A task is the uid's that created it and root's; root's and the service's own tasks are seen by
// every member but driven only by root.
bool Sees(const CTaskWrapper& task)
{
    const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
    if (!caller || RpcAccess::Unrestricted(*caller))
        return true;
    const std::optional<uid_t> owner = task.Owner();
    return !owner || *owner == 0 || *owner == caller->uid;
}

bool Drives(const CTaskWrapper& task)
{
    const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
    if (!caller || RpcAccess::Unrestricted(*caller))
        return true;
    return task.Owner() == caller->uid;
}

// The view of the caller of this call; none for root, the service's own uid and calls from inside.
std::shared_ptr<IScanView> ViewOfCaller()
{
    const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
    if (!caller || RpcAccess::Unrestricted(*caller))
        return nullptr;
    return std::make_shared<CallerView>(*caller);
}

}  // namespace

CServiceRpcHandler::CServiceRpcHandler(std::shared_ptr<CKernel> kernel,
                                       std::shared_ptr<apache::thrift::transport::TTransport> transport)
    : kernel_(std::move(kernel))
{
    transport.reset();
    LOG4CPLUS_DEBUG(RpcLog(), "CServiceRpcHandler created");
}

CServiceRpcHandler::~CServiceRpcHandler() { LOG4CPLUS_DEBUG(RpcLog(), "CServiceRpcHandler destroyed"); }

std::shared_ptr<CTaskWrapper> CServiceRpcHandler::FindTask(int64_t id, bool drive) const
{
    std::shared_ptr<CTaskWrapper> wrapper = kernel_->taskManager ? kernel_->taskManager->FindTask(id) : nullptr;
    if (!wrapper || !Sees(*wrapper))
        ThrowOperationFailed(2, "Task not found");
    if (drive && !Drives(*wrapper))
        ThrowOperationFailed(2, "Access denied: task " + std::to_string(id) + " is not the caller's");
    return wrapper;
}

bool CServiceRpcHandler::CollectionVisible(int64_t collectionId) const
{
    // The fixed lists are everyone's; any other id names a task's threats.
    if ((collectionId & 0x4000000000000000LL) != 0)
        return true;
    const auto task = kernel_->taskManager ? kernel_->taskManager->FindTask(collectionId) : nullptr;
    return !task || Sees(*task);
}

int64_t CServiceRpcHandler::AddCallersTask(const std::shared_ptr<CTaskWrapper>& wrapper) const
{
    if (wrapper) {
        const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
        wrapper->SetOwner(caller ? std::optional<uid_t>(caller->uid) : std::nullopt);
    }
    return kernel_->taskManager->AddTask(wrapper);
}

// ---------------------------------------------------------------------------------------------
// Information and options

void CServiceRpcHandler::QueryInformation(std::string& _return, const KorvelAV::InformationID id)
{
    const char* M = "QueryInformation";
    try {
        Started(M, [&] { return "id=" + std::to_string(id); });
        switch (static_cast<int32_t>(id)) {
        case 1: {
            const auto engine = kernel_->Engine();
            _return = engine ? std::to_string(engine->GetVersion()) : std::string();
            break;
        }
        case 2:
            _return = kernel_->programVersion;
            break;
        case 3:
            // The bases version (the interface program falls back to "avbd.cur" when it is empty).
            _return = kernel_->coreLoader ? kernel_->coreLoader->GetBasesVersion() : std::string();
            break;
        default:
            _return.clear();
        }
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::SetOption(const KorvelAV::OptionID id, const std::string& value)
{
    const char* M = "SetOption";
    try {
        Started(M, [&] { return "id=" + std::to_string(id) + " value=" + ShownValue(id, value); });
        const int32_t option = static_cast<int32_t>(id);
        if (option == kOptionFirewallMode) {
            // Refused before anything is stored or signalled.
            int32_t mode = -1;
            const char* end = value.data() + value.size();
            const auto [ptr, ec] = std::from_chars(value.data() + (!value.empty() && value[0] == '+'), end, mode);
            if (value.empty() || ec != std::errc() || ptr != end || (mode != 0 && mode != 1))
                ThrowOperationFailed(2, "Invalid firewall mode");
        }
        if (option == kOptionProxyPassword && value == kPasswordPlaceholder) {
            Finished(M);  // the placeholder that GetOption handed out: the password stays
            return;
        }
        kernel_->settings->SetOption(option, value);
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::GetOption(std::string& _return, const KorvelAV::OptionID id)
{
    const char* M = "GetOption";
    try {
        Started(M, [&] { return "id=" + std::to_string(id); });
        _return = kernel_->settings->GetOption(static_cast<int32_t>(id));
        // The password never leaves the service; a set one reads as the placeholder.
        if (id == kOptionProxyPassword && !_return.empty())
            _return = kPasswordPlaceholder;
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

bool CServiceRpcHandler::ValidateOption(const KorvelAV::OptionID id, const std::string& value)
{
    const char* M = "ValidateOption";
    try {
        Started(M, [&] { return "id=" + std::to_string(id) + " value='" + ShownValue(id, value) + "'"; });
        const bool valid = kernel_->settings->ValidateOption(static_cast<int32_t>(id), value);
        FinishedRet(M, valid ? 1 : 0);
        return valid;
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::ResetOption(const KorvelAV::OptionID id)
{
    const char* M = "ResetOption";
    try {
        Started(M, [&] { return "id=" + std::to_string(id); });
        kernel_->settings->ResetOption(static_cast<int32_t>(id));
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

// ---------------------------------------------------------------------------------------------
// Task control

void CServiceRpcHandler::StartTask(const int64_t task)
{
    const char* M = "StartTask";
    try {
        Started(M, [&] { return "task=" + std::to_string(task); });
        // The wrapper starts a task only while it is idle: never a second run thread.
        FindTask(task, true)->Start();
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::StopTask(const int64_t task)
{
    const char* M = "StopTask";
    try {
        Started(M, [&] { return "task=" + std::to_string(task); });
        FindTask(task, true)->Stop();
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::PauseTask(const int64_t task)
{
    const char* M = "PauseTask";
    try {
        Started(M, [&] { return "task=" + std::to_string(task); });
        FindTask(task, true)->Pause();
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::ResumeTask(const int64_t task)
{
    const char* M = "ResumeTask";
    try {
        Started(M, [&] { return "task=" + std::to_string(task); });
        FindTask(task, true)->Resume();
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::GetTaskInfo(KorvelAV::TaskInfo& _return, const int64_t task)
{
    const char* M = "GetTaskInfo";
    try {
        Started(M, [&] { return "task=" + std::to_string(task); });
        FindTask(task)->GetTaskInfo(_return);
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::GetRunningTasks(std::vector<int64_t>& _return)
{
    const char* M = "GetRunningTasks";
    try {
        Started(M, NoArgs);
        _return.clear();
        kernel_->taskManager->GetRunningTasks(_return);
        std::erase_if(_return, [this](int64_t id) {
            const auto task = kernel_->taskManager->FindTask(id);
            return !task || !Sees(*task);
        });
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

int64_t CServiceRpcHandler::GetTaskThreatsCount(const int64_t task)
{
    const char* M = "GetTaskThreatsCount";
    try {
        Started(M, [&] { return "task=" + std::to_string(task); });
        const int64_t count = FindTask(task)->GetThreatsCount();
        FinishedRet(M, count);
        return count;
    } catch (...) {
        Fail(M);
    }
}

// ---------------------------------------------------------------------------------------------
// Scanners and performers

int64_t CServiceRpcHandler::CreateQuickScanner()
{
    const char* M = "CreateQuickScanner";
    try {
        Started(M, NoArgs);
        const int64_t id = AddCallersTask(kernel_->taskFactory->CreateQuickScanner(0, ViewOfCaller()));
        FinishedRet(M, id);
        return id;
    } catch (...) {
        Fail(M);
    }
}

int64_t CServiceRpcHandler::CreateFullScanner()
{
    const char* M = "CreateFullScanner";
    try {
        Started(M, NoArgs);
        // A full scan runs with every base: the engine's deferred merge of the extra bases starts
        // now on a thread of its own, and the scanners take the merged bases when it ends.
        kernel_->coreLoader->StartMerge();
        const int64_t id = AddCallersTask(kernel_->taskFactory->CreateFullScanner(0, ViewOfCaller()));
        FinishedRet(M, id);
        return id;
    } catch (...) {
        Fail(M);
    }
}

std::shared_ptr<CTaskWrapper> CServiceRpcHandler::BuildCustomScan(const std::vector<std::string>& paths) const
{
    const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
    if (!caller || RpcAccess::Unrestricted(*caller))
        return kernel_->taskFactory->CreateCustomScanner(paths, 0);

    // A path the caller could not open is refused outright; below the paths it may open, the
    // walk leaves out whatever the caller could not open.
    for (const auto& path : paths) {
        const int error = RpcAccess::Check(*caller, path, RpcAccess::Need::Read);
        if (error != 0 && error != ENOENT)
            ThrowOperationFailed(2, "Access denied: " + path);
    }
    return kernel_->taskFactory->CreateCustomScanner(paths, 0, std::make_shared<CallerView>(*caller));
}

int64_t CServiceRpcHandler::CreateCustomScanner(const std::vector<std::string>& pathList)
{
    const char* M = "CreateCustomScanner";
    try {
        Started(M, NoArgs);
        const int64_t id = AddCallersTask(BuildCustomScan(pathList));
        FinishedRet(M, id);
        return id;
    } catch (...) {
        Fail(M);
    }
}

int64_t CServiceRpcHandler::CreateActionPerformer(const std::map<int64_t, KorvelAV::Action>& targets,
                                                  const int64_t parentTask)
{
    const char* M = "CreateActionPerformer";
    try {
        Started(M, [&] {
            return "targets.size()=" + std::to_string(targets.size()) + " parentTask=" + std::to_string(parentTask);
        });
        // The threats of a task the caller cannot see are as those of a task that does not exist.
        std::shared_ptr<CTaskWrapper> wrapper =
            parentTask == kCollectionActiveThreats ? kernel_->taskFactory->CreateActionPerformer(targets, 0)
            : CollectionVisible(parentTask)        ? kernel_->taskFactory->CreateActionPerformer(parentTask, targets, 0)
                                                   : nullptr;
        const int64_t id = AddCallersTask(wrapper);
        FinishedRet(M, id);
        return id;
    } catch (...) {
        Fail(M);
    }
}

int64_t CServiceRpcHandler::CreateQuarantinePerformer(const std::map<int64_t, KorvelAV::Action>& targets)
{
    const char* M = "CreateQuarantinePerformer";
    try {
        Started(M, [&] { return "targets.size()=" + std::to_string(targets.size()); });
        std::map<int64_t, int32_t> entries;
        for (const auto& [entry, action] : targets)
            entries.emplace(entry, static_cast<int32_t>(action));
        const int64_t id = AddCallersTask(kernel_->taskFactory->CreateQuarantinePerformer(entries, 0));
        FinishedRet(M, id);
        return id;
    } catch (...) {
        Fail(M);
    }
}

// ---------------------------------------------------------------------------------------------
// Collections and entries

void CServiceRpcHandler::GetCollectionDelta(KorvelAV::CollectionDelta& _return, const int64_t collectionId,
                                            const int64_t snapshotId)
{
    const char* M = "GetCollectionDelta";
    try {
        Started(M, [&] { return "id=" + std::to_string(collectionId) + " snapshot=" + std::to_string(snapshotId); });
        if (!CollectionVisible(collectionId) || !kernel_->collections ||
            !kernel_->collections->GetCollectionDelta(_return, collectionId, snapshotId))
            ThrowOperationFailed(2, "Unknown collection id");
        if (collectionId == kCollectionTasks)
            std::erase_if(_return.changeList, [this](const auto& item) { return !CollectionVisible(item.first); });
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::GetQuarantineEntry(KorvelAV::QuarantineEntry& _return, const int64_t id)
{
    const char* M = "GetQuarantineEntry";
    try {
        Started(M, [&] { return "id=" + std::to_string(id); });
        Quarantine::Entry entry;
        if (!kernel_->quarantine || !kernel_->quarantine->GetEntry(static_cast<int32_t>(id), entry))
            ThrowOperationFailed(2, "Unknown entry id");
        _return = KorvelAV::QuarantineEntry();
        _return.id = id;
        _return.path = entry.originalPath;
        _return.name = entry.threatName;
        _return.type = entry.type;
        _return.isSuspected = entry.isSuspected;
        _return.status = 0;
        _return.actionMask = entry.canDisinfect ? 11 : 10;
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::GetDomainEntry(KorvelAV::DomainEntry& _return, const int64_t id)
{
    const char* M = "GetDomainEntry";
    try {
        Started(M, [&] { return "id=" + std::to_string(id); });
        _return = KorvelAV::DomainEntry();
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::GetThreatEntry(KorvelAV::ThreatEntry& _return, const int64_t collectionId, const int64_t id)
{
    const char* M = "GetThreatEntry";
    try {
        Started(M, [&] { return "id=" + std::to_string(id); });
        if (!CollectionVisible(collectionId) || !kernel_->collections ||
            !kernel_->collections->GetThreatEntry(_return, collectionId, id))
            ThrowOperationFailed(2, "Unknown entry id");
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::BlockDomain(const std::string& domain, const bool block)
{
    const char* M = "BlockDomain";
    try {
        Started(M, [&] { return "domain=" + domain + " block=" + (block ? "1" : "0"); });
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

// ---------------------------------------------------------------------------------------------
// Notifications and default actions

void CServiceRpcHandler::SetDefaultAction(const int32_t type, const KorvelAV::Action action)
{
    const char* M = "SetDefaultAction";
    try {
        Started(M, [&] { return "type=" + std::to_string(type) + " action=" + std::to_string(action); });
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

KorvelAV::Action CServiceRpcHandler::GetDefaultAction(const int32_t type)
{
    const char* M = "GetDefaultAction";
    try {
        Started(M, [&] { return "type=" + std::to_string(type); });
        FinishedRet(M, KorvelAV::ACTION_DELETE);
        return KorvelAV::ACTION_DELETE;
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::GetThreatNotification(KorvelAV::ThreatNotification& _return)
{
    const char* M = "GetThreatNotification";
    try {
        Started(M, NoArgs);
        _return = KorvelAV::ThreatNotification();
        CFMonitor::Notification queued;
        if (kernel_->fileMonitor && kernel_->fileMonitor->GetThreatNotification(queued)) {
            _return.id = queued.id;
            _return.threat.type = AvCore::OBJECT_FILE;
            _return.threat.path = queued.threat.path;
            _return.threat.name = queued.threat.name;
            _return.threat.status = static_cast<KorvelAV::ActionStatus>(queued.status);
            _return.threat.actionMask = ActionMaskOf(queued.threat);
        }
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::ReplyThreatNotification(const int64_t id, const KorvelAV::Action action)
{
    const char* M = "ReplyThreatNotification";
    try {
        Started(M, NoArgs);
        if (kernel_->fileMonitor)
            kernel_->fileMonitor->ApplyAction(id, static_cast<int32_t>(action));
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::GetMailNotification(KorvelAV::MailNotification& _return)
{
    const char* M = "GetMailNotification";
    try {
        Started(M, NoArgs);
        _return = KorvelAV::MailNotification();
        if (kernel_->mailMonitor)
            kernel_->mailMonitor->GetMailNotification(_return);
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::GetIncompatibleApplications(std::vector<std::string>& _return) { _return.clear(); }

// ---------------------------------------------------------------------------------------------
// Features

void CServiceRpcHandler::EnableFeature(const KorvelAV::FeatureID id, const bool enable)
{
    const char* M = "EnableFeature";
    try {
        Started(M, [&] { return "id=" + std::to_string(id) + " enable=" + (enable ? "1" : "0"); });
        CKernel& kernel = *kernel_;
        switch (static_cast<int32_t>(id)) {
        case KorvelAV::FEATURE_FILE_MONITOR:
            kernel.settings->SetBool(kOptionFileMonitor, enable);
            if (kernel.fileMonitor)
                enable ? kernel.fileMonitor->Start() : kernel.fileMonitor->Stop();
            break;
        case KorvelAV::FEATURE_MAIL_MONITOR:
            kernel.settings->SetBool(kOptionMailMonitor, enable);
            if (kernel.mailMonitor)
                enable ? kernel.mailMonitor->Start() : kernel.mailMonitor->Stop();
            break;
        case KorvelAV::FEATURE_FIREWALL:
            kernel.settings->SetBool(kOptionFirewall, enable);
            if (kernel.firewall)
                kernel.firewall->EnableFirewall(enable);
            break;
        case KorvelAV::FEATURE_WEB_FILTER:
            kernel.settings->SetBool(kOptionWebFilter, enable);
            if (kernel.webFilter)
                kernel.webFilter->SetEnabled(enable);
            break;
        default:
            break;
        }
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

KorvelAV::FeatureStatus CServiceRpcHandler::GetFeatureStatus(const KorvelAV::FeatureID id)
{
    const char* M = "GetFeatureStatus";
    try {
        Started(M, [&] { return "id=" + std::to_string(id); });
        int32_t status = 0;
        switch (static_cast<int32_t>(id)) {
        case KorvelAV::FEATURE_FILE_MONITOR:
        case KorvelAV::FEATURE_MAIL_MONITOR:
        case KorvelAV::FEATURE_FIREWALL:
        case KorvelAV::FEATURE_WEB_FILTER:
            status = kernel_->collections ? kernel_->collections->GetFeatureStatus(id) : 0;
            break;
        default:
            break;
        }
        FinishedRet(M, status);
        return static_cast<KorvelAV::FeatureStatus>(status);
    } catch (...) {
        Fail(M);
    }
}

// ---------------------------------------------------------------------------------------------
// Statistics, history, engine

void CServiceRpcHandler::GetHistoryStatistics(KorvelAV::HistoryStatistics& _return)
{
    const char* M = "GetHistoryStatistics";
    try {
        Started(M, NoArgs);
        _return = KorvelAV::HistoryStatistics();
        if (kernel_->history)
            kernel_->history->GetTotals(_return.totalQuarantined, _return.totalDeleted, _return.totalDisinfected);
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

bool CServiceRpcHandler::UpdateCore(const std::string&, const std::string&, const std::string&)
{
    const char* M = "UpdateCore";
    try {
        Started(M, NoArgs);
        return false;
    } catch (...) {
        Fail(M);
    }
}

bool CServiceRpcHandler::ReloadCore()
{
    const char* M = "ReloadCore";
    try {
        Started(M, NoArgs);
        return kernel_->coreLoader && kernel_->coreLoader->Reload();
    } catch (...) {
        Fail(M);
    }
}

int32_t CServiceRpcHandler::GetQuarantineProgress()
{
    const char* M = "GetQuarantineProgress";
    try {
        Started(M, NoArgs);
        const int32_t progress = kernel_->quarantine ? kernel_->quarantine->GetProgress() : -1;
        FinishedRet(M, progress);
        return progress;
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::IncrementStatItem(const KorvelAV::StatItems id)
{
    const char* M = "IncrementStatItem";
    try {
        Started(M, NoArgs);
        kernel_->statistics->IncrementItem(static_cast<int32_t>(id));
        Finished(M);
    } catch (...) {
        Fail(M, false);
    }
}

int32_t CServiceRpcHandler::GetStatValue(const KorvelAV::StatItems id)
{
    const char* M = "GetStatValue";
    try {
        Started(M, NoArgs);
        const int32_t value = kernel_->statistics->GetItem(static_cast<int32_t>(id));
        FinishedRet(M, value);
        return value;
    } catch (...) {
        Fail(M, false);
    }
}

void CServiceRpcHandler::SetStatValue(const KorvelAV::StatItems id, const int32_t value)
{
    const char* M = "SetStatValue";
    try {
        Started(M, NoArgs);
        kernel_->statistics->SetItem(static_cast<int32_t>(id), value);
        Finished(M);
    } catch (...) {
        Fail(M, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Skip list, on-access skip threads, devices

void CServiceRpcHandler::GetSkipList(std::vector<KorvelAV::SkipItem>& _return)
{
    const char* M = "GetSkipList";
    try {
        Started(M, NoArgs);
        std::vector<CSkipList::SkipItem> items;
        kernel_->skipList->GetItems(items);
        _return.clear();
        for (const auto& item : items) {
            KorvelAV::SkipItem out;
            out.id = item.id;
            out.filename_path = item.filename_path;
            out.dos_name = item.dos_name;
            out.isrecursive = item.isrecursive;
            out.isfolder = item.isfolder;
            _return.push_back(std::move(out));
        }
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

int64_t CServiceRpcHandler::AddSkipItem(const std::string& filename_path, const bool isrecursive, const bool isfolder)
{
    const char* M = "AddSkipItem";
    try {
        Started(M, NoArgs);
        const int64_t id = kernel_->skipList->Add(filename_path, isrecursive, isfolder);
        FinishedRet(M, id);
        return id;
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::RemoveSkipItem(const int64_t id)
{
    const char* M = "RemoveSkipItem";
    try {
        Started(M, NoArgs);
        kernel_->skipList->Remove(static_cast<int32_t>(id));
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::SetSkipItemsNames(const std::vector<std::string>& names)
{
    const char* M = "SetSkipItemsNames";
    try {
        Started(M, NoArgs);
        kernel_->skipList->SetSkipItemsNames(names);
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

bool CServiceRpcHandler::CallerOwnsThread(int32_t threadId) const
{
    const KorvelAV::Contract::PeerCredentials* peer = KorvelAV::Contract::CurrentPeer();
    if (!peer)
        return true;  // the service's own call, not a peer's
    if (threadId <= 0 || peer->pid <= 0)
        return false;
    // The thread must belong to the process at the other end of the connection, and that process
    // must still run as the uid that connected.
    return platform::proc::ThreadOwner(peer->pid, threadId) == peer->uid;
}

void CServiceRpcHandler::FilemonAddSkipThread(const int32_t threadId)
{
    const char* M = "FilemonAddSkipThread";
    try {
        Started(M, [&] { return "Id=" + std::to_string(threadId); });
        // A refusal is an error the caller sees, so it never believes a thread is exempt.
        if (!CallerOwnsThread(threadId))
            ThrowOperationFailed(0, "Thread " + std::to_string(threadId) + " is not a thread of the calling process");
        if (kernel_->fileMonitor)
            kernel_->fileMonitor->AddSkipThread(threadId);
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::FilemonRemoveSkipThread(const int32_t threadId)
{
    const char* M = "FilemonRemoveSkipThread";
    try {
        Started(M, [&] { return "Id=" + std::to_string(threadId); });
        // A refusal is an error the caller sees, so it never believes a thread is exempt.
        if (!CallerOwnsThread(threadId))
            ThrowOperationFailed(0, "Thread " + std::to_string(threadId) + " is not a thread of the calling process");
        if (kernel_->fileMonitor)
            kernel_->fileMonitor->RemoveSkipThread(threadId);
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

void CServiceRpcHandler::GetDeviceListChanged(KorvelAV::DevChangeInfo& _return)
{
    const char* M = "GetDeviceListChenged";
    try {
        Started(M, NoArgs);
        _return = KorvelAV::DevChangeInfo();
        if (kernel_->devNotify)
            kernel_->devNotify->GetDeviceListChanged(_return);
        Finished(M);
    } catch (...) {
        Fail(M);
    }
}

int64_t CServiceRpcHandler::SetAutorunDeviceStatus(const int32_t deviceId, const KorvelAV::DevChangeRule devRule)
{
    const char* M = "SetAutorunDeviceStatus";
    try {
        Started(M, NoArgs);
        const int64_t result = kernel_->devNotify ? kernel_->devNotify->SetAutorunDeviceStatus(deviceId, devRule) : 0;
        FinishedRet(M, result);
        return result;
    } catch (...) {
        Fail(M, false);
    }
}
