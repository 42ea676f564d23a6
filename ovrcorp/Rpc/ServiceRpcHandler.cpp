#include "ovrcorp/Rpc/ServiceRpcHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <type_traits>
#include <sstream>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <thrift/transport/TTransportException.h>

#include "common/qcl/Limits.h"
#include "common/rpcerrors/ThrowOperationFailed.h"
#include "contract/ContractProcessor.h"
#include "common/access/CallerAccess.h"
#include "common/access/MachineSwitch.h"
#include "contract/ContractProtocol.h"
#include "ovrcorp/Rpc/ContractRecords.h"
#include "ovrcorp/Tasks/FileScanner.h"
#include "ovrcorp/kernel/Kernel.h"
#include "ovrcorp/settings/OptionIds.h"
#include "platform/devices/devices.h"
#include "platform/proc/processes.h"

namespace {

// The components' option ids are the contract's.
#define KORVELAV_SAME_OPTION(name) static_assert(int32_t(Settings::name) == int32_t(KorvelAV::name), #name)
KORVELAV_SAME_OPTION(ScanAllFlags);
KORVELAV_SAME_OPTION(MailCheckMode);
KORVELAV_SAME_OPTION(MailMarkClean);
KORVELAV_SAME_OPTION(MailMonitorEnabled);
KORVELAV_SAME_OPTION(StoredFlag7);
KORVELAV_SAME_OPTION(ProxyEnabled);
KORVELAV_SAME_OPTION(DeepScan);
KORVELAV_SAME_OPTION(ProxyHost);
KORVELAV_SAME_OPTION(ProxyPort);
KORVELAV_SAME_OPTION(ProxyUser);
KORVELAV_SAME_OPTION(ProxyPassword);
KORVELAV_SAME_OPTION(ProxyTunnel);
KORVELAV_SAME_OPTION(FileMonitorEnabled);
KORVELAV_SAME_OPTION(FileMonitorDefaultAction);
KORVELAV_SAME_OPTION(StoredText17);
KORVELAV_SAME_OPTION(FirewallEnabled);
KORVELAV_SAME_OPTION(FirewallMode);
KORVELAV_SAME_OPTION(WebFilterEnabled);
KORVELAV_SAME_OPTION(CoreLoaderFlag);
KORVELAV_SAME_OPTION(StoredText102);
KORVELAV_SAME_OPTION(StoredFlag501);
KORVELAV_SAME_OPTION(StoredFlag502);
KORVELAV_SAME_OPTION(StoredFlag503);
KORVELAV_SAME_OPTION(StoredFlag504);
KORVELAV_SAME_OPTION(DeviceProtectionMode);
KORVELAV_SAME_OPTION(StoredFlag506);
KORVELAV_SAME_OPTION(StoredFlag507);
#undef KORVELAV_SAME_OPTION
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

std::string TaskArg(int64_t task) { return "task=" + std::to_string(task); }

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
        if (!RpcAccess::IsMachineSwitchRefusal(e))  // logged once a minute by the rule itself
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

// Whether the method declares the contract's exception (see Fail).
enum class Declared { Yes, No };

// The frame of every request: logs its start with the arguments `args` gives (only when debug
// logging is on) and its end with the result, refuses a request that arrived over the list
// limit, and answers any failure of `body` as the contract has it.
template <typename Args, typename Body>
auto Call(const char* method, Args&& args, Body&& body, Declared declared = Declared::Yes) -> decltype(body())
{
    try {
        Started(method, args);
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            Finished(method);
        } else {
            auto result = body();
            FinishedRet(method, result);
            return result;
        }
    } catch (...) {
        Fail(method, declared == Declared::Yes);
    }
}

// The options whose change is the machine's, not a member's (common/access): the protection
// switches, the modes of the mail check and the firewall, and the proxy the updates come through.
bool IsMachineOption(int32_t id)
{
    switch (id) {
    case Settings::FileMonitorEnabled:
    case Settings::MailMonitorEnabled:
    case Settings::FirewallEnabled:
    case Settings::WebFilterEnabled:
    case Settings::MailCheckMode:
    case Settings::FirewallMode:
    case Settings::ProxyEnabled:
    case Settings::ProxyHost:
    case Settings::ProxyPort:
    case Settings::ProxyUser:
    case Settings::ProxyPassword:
    case Settings::ProxyTunnel:
        return true;
    default:
        return false;
    }
}

// A protection switch set to on: any member may turn protection on.
bool TurnsOn(int32_t id, const std::string& value)
{
    const bool onOff = id == Settings::FileMonitorEnabled || id == Settings::MailMonitorEnabled
        || id == Settings::FirewallEnabled || id == Settings::WebFilterEnabled;
    return onOff && value == "1";
}

// A member may name a skip item only for what it owns: the path itself or, while it does not
// exist, the nearest folder above it that does (lstat: a link is its own owner's). A relative
// path is nobody's.
bool SkipPathIsCallers(const RpcAccess::Caller& caller, const std::string& text)
{
    std::filesystem::path path = std::filesystem::path(text).lexically_normal();
    if (!path.is_absolute())
        return false;
    for (;;) {
        struct stat st { };
        if (::lstat(path.c_str(), &st) == 0)
            return st.st_uid == caller.uid;
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        if (!path.has_relative_path())
            return false;
        path = path.parent_path();
    }
}

// Whether the caller of this call may see where a threat lies: root and calls from inside see
// every path; a member only paths whose folder it may search (the nearest folder above the path
// that exists, checked with its own credentials), so a file in another user's private folder
// shows to that user and root only. A text that is no absolute path names no folder.
bool PathShownToCaller(const std::string& path, std::optional<uid_t> owner = std::nullopt)
{
    const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
    if (!caller || RpcAccess::Unrestricted(*caller) || path.empty() || path.front() != '/')
        return true;
    if (owner && *owner == caller->uid)
        return true;
    return RpcAccess::RunAs(*caller, [path] {
        std::filesystem::path folder = std::filesystem::path(path).parent_path();
        for (;;) {
            struct stat st { };
            if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                return ::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0 ? 0 : errno;
            if (!folder.has_relative_path())
                return EACCES;
            folder = folder.parent_path();
        }
    }) == 0;
}

std::string ShownValue(int32_t id, const std::string& value)
{
    return id == Settings::ProxyPassword ? std::string(kMask) : value;
}

// A scan's reach for a caller of the pipe: its targets opened with the caller's rights, every
// folder and file below checked on its descriptor as the caller.
class CallerView final : public IScanView {
public:
    explicit CallerView(RpcAccess::Caller caller) : caller_(std::move(caller)) { }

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

CServiceRpcHandler::CServiceRpcHandler(
    std::shared_ptr<CKernel> kernel, std::shared_ptr<apache::thrift::transport::TTransport> transport)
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
    Call(
        "QueryInformation", [&] { return "id=" + std::to_string(id); },
        [&] {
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
        });
}

void CServiceRpcHandler::SetOption(const KorvelAV::OptionID id, const std::string& value)
{
    Call(
        "SetOption", [&] { return "id=" + std::to_string(id) + " value=" + ShownValue(id, value); },
        [&] {
            const int32_t option = static_cast<int32_t>(id);
            if (option == Settings::FirewallMode) {
                // Refused before anything is stored or signalled.
                int32_t mode = -1;
                const char* end = value.data() + value.size();
                const auto [ptr, ec] = std::from_chars(value.data() + (!value.empty() && value[0] == '+'), end, mode);
                if (value.empty() || ec != std::errc() || ptr != end || !Settings::IsFirewallMode(mode))
                    ThrowOperationFailed(2, "Invalid firewall mode");
            }
            if (option == Settings::ProxyPassword && value == kPasswordPlaceholder) {
                // the placeholder that GetOption handed out: the password stays
                return;
            }
            // Storing the value an option has changes nothing, and turning protection on is
            // everyone's; any other change of a machine option is root's and the local user's.
            if (IsMachineOption(option) && !TurnsOn(option, value) && kernel_->settings->GetOption(option) != value)
                RpcAccess::RequireMachineSwitch("option " + std::to_string(option));
            kernel_->settings->SetOption(option, value);
        });
}

void CServiceRpcHandler::GetOption(std::string& _return, const KorvelAV::OptionID id)
{
    Call(
        "GetOption", [&] { return "id=" + std::to_string(id); },
        [&] {
            _return = kernel_->settings->GetOption(static_cast<int32_t>(id));
            // The password never leaves the service; a set one reads as the placeholder.
            if (static_cast<int32_t>(id) == Settings::ProxyPassword && !_return.empty())
                _return = kPasswordPlaceholder;
        });
}

bool CServiceRpcHandler::ValidateOption(const KorvelAV::OptionID id, const std::string& value)
{
    auto args = [&] { return "id=" + std::to_string(id) + " value='" + ShownValue(id, value) + "'"; };
    return Call("ValidateOption", args, [&] {
        const bool valid = kernel_->settings->ValidateOption(static_cast<int32_t>(id), value);
        return valid;
    });
}

void CServiceRpcHandler::ResetOption(const KorvelAV::OptionID id)
{
    Call(
        "ResetOption", [&] { return "id=" + std::to_string(id); },
        [&] {
            if (IsMachineOption(static_cast<int32_t>(id)))
                RpcAccess::RequireMachineSwitch("option " + std::to_string(id));
            kernel_->settings->ResetOption(static_cast<int32_t>(id));
        });
}

// ---------------------------------------------------------------------------------------------
// Task control

void CServiceRpcHandler::DriveTask(const char* method, int64_t task, void (CTaskWrapper::*step)())
{
    Call(
        method, [&] { return TaskArg(task); }, [&] { (*FindTask(task, true).*step)(); });
}

void CServiceRpcHandler::StartTask(const int64_t task)
{
    // The wrapper starts a task only while it is idle: never a second run thread.
    DriveTask("StartTask", task, &CTaskWrapper::Start);
}

void CServiceRpcHandler::StopTask(const int64_t task) { DriveTask("StopTask", task, &CTaskWrapper::Stop); }

void CServiceRpcHandler::PauseTask(const int64_t task) { DriveTask("PauseTask", task, &CTaskWrapper::Pause); }

void CServiceRpcHandler::ResumeTask(const int64_t task) { DriveTask("ResumeTask", task, &CTaskWrapper::Resume); }

void CServiceRpcHandler::GetTaskInfo(KorvelAV::TaskInfo& _return, const int64_t task)
{
    Call(
        "GetTaskInfo", [&] { return TaskArg(task); },
        [&] {
            TaskReport report;
            FindTask(task)->GetTaskInfo(report);
            _return = ContractRecords::ToContract(report);
        });
}

void CServiceRpcHandler::GetRunningTasks(std::vector<int64_t>& _return)
{
    Call("GetRunningTasks", NoArgs, [&] {
        _return.clear();
        kernel_->taskManager->GetRunningTasks(_return);
        std::erase_if(_return, [this](int64_t id) {
            const auto task = kernel_->taskManager->FindTask(id);
            return !task || !Sees(*task);
        });
    });
}

int64_t CServiceRpcHandler::GetTaskThreatsCount(const int64_t task)
{
    return Call(
        "GetTaskThreatsCount", [&] { return TaskArg(task); },
        [&] {
            const int64_t count = FindTask(task)->GetThreatsCount();
            return count;
        });
}

// ---------------------------------------------------------------------------------------------
// Scanners and performers

int64_t CServiceRpcHandler::CreateQuickScanner()
{
    return Call("CreateQuickScanner", NoArgs, [&] {
        const int64_t id = AddCallersTask(kernel_->taskFactory->CreateQuickScanner(0, ViewOfCaller()));
        return id;
    });
}

int64_t CServiceRpcHandler::CreateFullScanner()
{
    return Call("CreateFullScanner", NoArgs, [&] {
        // A full scan runs with every base: the engine's deferred merge of the extra bases starts
        // now on a thread of its own, and the scanners take the merged bases when it ends.
        kernel_->coreLoader->StartMerge();
        const int64_t id = AddCallersTask(kernel_->taskFactory->CreateFullScanner(0, ViewOfCaller()));
        return id;
    });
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
    return Call("CreateCustomScanner", NoArgs, [&] {
        const int64_t id = AddCallersTask(BuildCustomScan(pathList));
        return id;
    });
}

int64_t CServiceRpcHandler::CreateActionPerformer(
    const std::map<int64_t, KorvelAV::Action>& targets, const int64_t parentTask)
{
    auto args = [&] {
        return "targets.size()=" + std::to_string(targets.size()) + " parentTask=" + std::to_string(parentTask);
    };
    return Call("CreateActionPerformer", args, [&] {
        // The threats of a task the caller cannot see are as those of a task that does not exist.
        const std::map<int64_t, AvCore::Action> actions = ContractRecords::FromContract(targets);
        std::shared_ptr<CTaskWrapper> wrapper = parentTask == kCollectionActiveThreats
            ? kernel_->taskFactory->CreateActionPerformer(actions, 0)
            : CollectionVisible(parentTask) ? kernel_->taskFactory->CreateActionPerformer(parentTask, actions, 0)
                                            : nullptr;
        const int64_t id = AddCallersTask(wrapper);
        return id;
    });
}

int64_t CServiceRpcHandler::CreateQuarantinePerformer(const std::map<int64_t, KorvelAV::Action>& targets)
{
    return Call(
        "CreateQuarantinePerformer", [&] { return "targets.size()=" + std::to_string(targets.size()); },
        [&] {
            std::map<int64_t, int32_t> entries;
            for (const auto& [entry, action] : targets)
                entries.emplace(entry, static_cast<int32_t>(ContractRecords::FromContract(action)));
            const int64_t id = AddCallersTask(kernel_->taskFactory->CreateQuarantinePerformer(entries, 0));
            return id;
        });
}

// ---------------------------------------------------------------------------------------------
// Collections and entries

void CServiceRpcHandler::GetCollectionDelta(
    KorvelAV::CollectionDelta& _return, const int64_t collectionId, const int64_t snapshotId)
{
    auto args = [&] { return "id=" + std::to_string(collectionId) + " snapshot=" + std::to_string(snapshotId); };
    Call("GetCollectionDelta", args, [&] {
        CollectionChanges changes;
        if (!CollectionVisible(collectionId) || !kernel_->collections
            || !kernel_->collections->GetCollectionDelta(changes, collectionId, snapshotId))
            ThrowOperationFailed(2, "Unknown collection id");
        _return = ContractRecords::ToContract(changes);
        if (collectionId == kCollectionTasks)
            std::erase_if(_return.changeList, [this](const auto& item) { return !CollectionVisible(item.first); });
    });
}

void CServiceRpcHandler::GetQuarantineEntry(KorvelAV::QuarantineEntry& _return, const int64_t id)
{
    Call(
        "GetQuarantineEntry", [&] { return "id=" + std::to_string(id); },
        [&] {
            Quarantine::Entry entry;
            if (!kernel_->quarantine || !kernel_->quarantine->GetEntry(static_cast<int32_t>(id), entry))
                ThrowOperationFailed(2, "Unknown entry id");
            _return = ContractRecords::ToContract(id, entry);
            // The entry counts for every member; where the file was only for those who may look.
            if (!PathShownToCaller(entry.originalPath, entry.quarantinedBy))
                _return.path.clear();
        });
}

void CServiceRpcHandler::GetDomainEntry(KorvelAV::DomainEntry& _return, const int64_t id)
{
    Call(
        "GetDomainEntry", [&] { return "id=" + std::to_string(id); }, [&] { _return = KorvelAV::DomainEntry(); });
}

void CServiceRpcHandler::GetThreatEntry(KorvelAV::ThreatEntry& _return, const int64_t collectionId, const int64_t id)
{
    Call(
        "GetThreatEntry", [&] { return "id=" + std::to_string(id); },
        [&] {
            ThreatItem item;
            if (!CollectionVisible(collectionId) || !kernel_->collections
                || !kernel_->collections->GetThreatEntry(item, collectionId, id))
                ThrowOperationFailed(2, "Unknown entry id");
            _return = ContractRecords::ToContract(item);
            if (!PathShownToCaller(item.path))
                _return.path.clear();
        });
}

void CServiceRpcHandler::BlockDomain(const std::string& domain, const bool block)
{
    Call(
        "BlockDomain", [&] { return "domain=" + domain + " block=" + (block ? "1" : "0"); }, [&] {});
}

// ---------------------------------------------------------------------------------------------
// Notifications and default actions

void CServiceRpcHandler::SetDefaultAction(const int32_t type, const KorvelAV::Action action)
{
    Call(
        "SetDefaultAction", [&] { return "type=" + std::to_string(type) + " action=" + std::to_string(action); },
        [&] {});
}

KorvelAV::Action CServiceRpcHandler::GetDefaultAction(const int32_t type)
{
    return Call(
        "GetDefaultAction", [&] { return "type=" + std::to_string(type); }, [&] { return KorvelAV::ACTION_DELETE; });
}

void CServiceRpcHandler::GetThreatNotification(KorvelAV::ThreatNotification& _return)
{
    Call("GetThreatNotification", NoArgs, [&] {
        _return = KorvelAV::ThreatNotification();
        CFMonitor::Notification queued;
        if (kernel_->fileMonitor && kernel_->fileMonitor->GetThreatNotification(queued))
            _return = ContractRecords::ToContract(queued);
    });
}

void CServiceRpcHandler::ReplyThreatNotification(const int64_t id, const KorvelAV::Action action)
{
    Call("ReplyThreatNotification", NoArgs, [&] {
        if (kernel_->fileMonitor)
            kernel_->fileMonitor->ApplyAction(id, ContractRecords::FromContract(action));
    });
}

void CServiceRpcHandler::GetMailNotification(KorvelAV::MailNotification& _return)
{
    Call("GetMailNotification", NoArgs, [&] {
        MailNotice notice;
        if (kernel_->mailMonitor)
            kernel_->mailMonitor->GetMailNotification(notice);
        _return = ContractRecords::ToContract(notice);
    });
}

void CServiceRpcHandler::GetIncompatibleApplications(std::vector<std::string>& _return) { _return.clear(); }

// ---------------------------------------------------------------------------------------------
// Features

void CServiceRpcHandler::EnableFeature(const KorvelAV::FeatureID id, const bool enable)
{
    Call(
        "EnableFeature", [&] { return "id=" + std::to_string(id) + " enable=" + (enable ? "1" : "0"); },
        [&] {
            if (!enable)
                RpcAccess::RequireMachineSwitch("turning feature " + std::to_string(id) + " off");
            CKernel& kernel = *kernel_;
            switch (static_cast<int32_t>(id)) {
            case KorvelAV::FEATURE_FILE_MONITOR:
                kernel.settings->SetBool(Settings::FileMonitorEnabled, enable);
                if (kernel.fileMonitor)
                    enable ? kernel.fileMonitor->Start() : kernel.fileMonitor->Stop();
                break;
            case KorvelAV::FEATURE_MAIL_MONITOR:
                kernel.settings->SetBool(Settings::MailMonitorEnabled, enable);
                if (kernel.mailMonitor)
                    enable ? kernel.mailMonitor->Start() : kernel.mailMonitor->Stop();
                break;
            case KorvelAV::FEATURE_FIREWALL:
                kernel.settings->SetBool(Settings::FirewallEnabled, enable);
                if (kernel.firewall)
                    kernel.firewall->EnableFirewall(enable);
                break;
            case KorvelAV::FEATURE_WEB_FILTER:
                kernel.settings->SetBool(Settings::WebFilterEnabled, enable);
                if (kernel.webFilter)
                    kernel.webFilter->SetEnabled(enable);
                break;
            default:
                break;
            }
        });
}

KorvelAV::FeatureStatus CServiceRpcHandler::GetFeatureStatus(const KorvelAV::FeatureID id)
{
    return Call(
        "GetFeatureStatus", [&] { return "id=" + std::to_string(id); },
        [&] {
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
            return static_cast<KorvelAV::FeatureStatus>(status);
        });
}

// ---------------------------------------------------------------------------------------------
// Statistics, history, engine

void CServiceRpcHandler::GetHistoryStatistics(KorvelAV::HistoryStatistics& _return)
{
    Call("GetHistoryStatistics", NoArgs, [&] {
        _return = KorvelAV::HistoryStatistics();
        if (kernel_->history)
            kernel_->history->GetTotals(_return.totalQuarantined, _return.totalDeleted, _return.totalDisinfected);
    });
}

bool CServiceRpcHandler::UpdateCore(const std::string&, const std::string&, const std::string&)
{
    return Call("UpdateCore", NoArgs, [&] { return false; });
}

bool CServiceRpcHandler::ReloadCore()
{
    return Call("ReloadCore", NoArgs, [&] { return kernel_->coreLoader && kernel_->coreLoader->Reload(); });
}

int32_t CServiceRpcHandler::GetQuarantineProgress()
{
    return Call("GetQuarantineProgress", NoArgs, [&] {
        const int32_t progress = kernel_->quarantine ? kernel_->quarantine->GetProgress() : -1;
        return progress;
    });
}

void CServiceRpcHandler::IncrementStatItem(const KorvelAV::StatItems id)
{
    Call(
        "IncrementStatItem", NoArgs, [&] { kernel_->statistics->IncrementItem(static_cast<int32_t>(id)); },
        Declared::No);
}

int32_t CServiceRpcHandler::GetStatValue(const KorvelAV::StatItems id)
{
    return Call(
        "GetStatValue", NoArgs,
        [&] {
            const int32_t value = kernel_->statistics->GetItem(static_cast<int32_t>(id));
            return value;
        },
        Declared::No);
}

void CServiceRpcHandler::SetStatValue(const KorvelAV::StatItems id, const int32_t value)
{
    Call(
        "SetStatValue", NoArgs, [&] { kernel_->statistics->SetItem(static_cast<int32_t>(id), value); }, Declared::No);
}

// ---------------------------------------------------------------------------------------------
// Skip list, on-access skip threads, devices

void CServiceRpcHandler::GetSkipList(std::vector<KorvelAV::SkipItem>& _return)
{
    Call("GetSkipList", NoArgs, [&] {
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
    });
}

int64_t CServiceRpcHandler::AddSkipItem(const std::string& filename_path, const bool isrecursive, const bool isfolder)
{
    return Call("AddSkipItem", NoArgs, [&] {
        // A skip item leaves the path unchecked for every user: one for a path the caller does not
        // own is the machine's.
        const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
        if (caller && !SkipPathIsCallers(*caller, filename_path))
            RpcAccess::RequireMachineSwitch("a skip item for a path not the caller's");
        const int64_t id = kernel_->skipList->Add(filename_path, isrecursive, isfolder);
        return id;
    });
}

void CServiceRpcHandler::RemoveSkipItem(const int64_t id)
{
    Call("RemoveSkipItem", NoArgs, [&] { kernel_->skipList->Remove(static_cast<int32_t>(id)); });
}

void CServiceRpcHandler::SetSkipItemsNames(const std::vector<std::string>& names)
{
    Call("SetSkipItemsNames", NoArgs, [&] {
        // The names are skipped in every folder of every user.
        RpcAccess::RequireMachineSwitch("the skip names");
        kernel_->skipList->SetSkipItemsNames(names);
    });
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
    Call(
        "FilemonAddSkipThread", [&] { return "Id=" + std::to_string(threadId); },
        [&] {
            // A refusal is an error the caller sees, so it never believes a thread is exempt.
            if (!CallerOwnsThread(threadId))
                ThrowOperationFailed(
                    0, "Thread " + std::to_string(threadId) + " is not a thread of the calling process");
            if (kernel_->fileMonitor)
                kernel_->fileMonitor->AddSkipThread(threadId);
        });
}

void CServiceRpcHandler::FilemonRemoveSkipThread(const int32_t threadId)
{
    Call(
        "FilemonRemoveSkipThread", [&] { return "Id=" + std::to_string(threadId); },
        [&] {
            // A refusal is an error the caller sees, so it never believes a thread is exempt.
            if (!CallerOwnsThread(threadId))
                ThrowOperationFailed(
                    0, "Thread " + std::to_string(threadId) + " is not a thread of the calling process");
            if (kernel_->fileMonitor)
                kernel_->fileMonitor->RemoveSkipThread(threadId);
        });
}

void CServiceRpcHandler::GetDeviceListChanged(KorvelAV::DevChangeInfo& _return)
{
    Call("GetDeviceListChenged", NoArgs, [&] {
        Autorun::DeviceChange change;
        if (kernel_->devNotify)
            kernel_->devNotify->GetDeviceListChanged(change);
        _return = ContractRecords::ToContract(change);
    });
}

int64_t CServiceRpcHandler::SetAutorunDeviceStatus(const int32_t deviceId, const KorvelAV::DevChangeRule devRule)
{
    return Call(
        "SetAutorunDeviceStatus", NoArgs,
        [&] {
            const int64_t result = kernel_->devNotify
                ? kernel_->devNotify->SetAutorunDeviceStatus(deviceId, ContractRecords::FromContract(devRule))
                : 0;
            return result;
        },
        Declared::No);
}
