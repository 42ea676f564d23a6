#include "ovrcorp/Rpc/FwServiceRpcHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "common/access/CallerAccess.h"
#include "common/access/MachineSwitch.h"
#include "common/rpcerrors/ThrowOperationFailed.h"
#include "ovrcorp/firewall/FirewallManager.h"
#include "ovrcorp/Rpc/FwConversions.h"
#include "ovrcorp/firewall/ProcessIdentity.h"
#include "ovrcorp/kernel/Kernel.h"
#include "ovrcorp/webfilter/WebFilter.h"
#include "platform/proc/processes.h"

namespace {

using Firewall::FirewallMode;

log4cplus::Logger RpcLog() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("rpc")); }
bool DebugOn() { return RpcLog().isEnabledFor(log4cplus::DEBUG_LOG_LEVEL); }

// The live handlers and the mode switch that follows their number: the count changes and the
// mode is applied under one lock, so a connection that comes while the last one goes can never
// leave the firewall in automatic mode with a handler alive (nor the other way round).
std::mutex g_liveLock;
int g_live = 0;

FirewallMode CheckedFirewallMode(int32_t mode)
{
    if (mode != 0 && mode != 1)
        ThrowOperationFailed(2, "Invalid firewall mode");
    return static_cast<FirewallMode>(mode);
}

// Called inside a catch block: logs the failure of `method` and raises it as the contract's
// exception.
[[noreturn]] void Fail(const char* method)
{
    try {
        throw;
    } catch (const KorvelAV::OperationFailed& e) {
        if (!RpcAccess::IsMachineSwitchRefusal(e))  // logged once a minute by the rule itself
            LOG4CPLUS_ERROR(RpcLog(), "[" << method << "] FAILED: code=" << e.code << " text=" << e.description);
        throw;
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(RpcLog(), "[" << method << "] FAILED: " << e.what());
        ThrowOperationFailed(0, e.what());
    } catch (...) {
        LOG4CPLUS_ERROR(RpcLog(), "[" << method << "] FAILED: Unhandled exception");
        ThrowOperationFailed(0, "Unhandled exception");
    }
    std::abort();  // not reached: every case raises
}

// The call frame: the STARTED line with the arguments `args` writes, the work, and the FINISHED
// line, plain or with the result when `withResult`; every failure through Fail.
template <typename Args, typename Work>
auto Call(const char* method, bool withResult, Args&& args, Work&& work) -> decltype(work())
{
    try {
        if (DebugOn()) {
            std::ostringstream text;
            args(text);
            LOG4CPLUS_DEBUG(RpcLog(), "[" << method << "] STARTED: { " << text.str() << " }");
        }
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            LOG4CPLUS_DEBUG(RpcLog(), "[" << method << "] FINISHED");
        } else {
            auto result = work();
            if (withResult)
                LOG4CPLUS_DEBUG(RpcLog(), "[" << method << "] FINISHED { RET=" << static_cast<int64_t>(result) << " }");
            else
                LOG4CPLUS_DEBUG(RpcLog(), "[" << method << "] FINISHED");
            return result;
        }
    } catch (...) {
        Fail(method);
    }
}

constexpr bool kPlain = false;
constexpr bool kResult = true;
void NoArgs(std::ostream&) { }

// Whose questions the caller sees: a member its own processes', root (and calls from inside)
// every one.
std::optional<uid_t> QuestionViewer()
{
    const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
    if (!caller || RpcAccess::Unrestricted(*caller))
        return std::nullopt;
    return caller->uid;
}

// The named file, opened as the caller of this call could open it and only when it is a regular
// file; the service reads it through the descriptor, so neither a path swapped after the check
// nor a pipe or device that would block the worker is ever read.
class CallerFile {
public:
    explicit CallerFile(const std::string& path)
    {
        const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
        const int fd = caller ? RpcAccess::OpenAs(*caller, path, flags) : ::open(path.c_str(), flags);
        if (fd < 0)
            return;
        struct stat st { };
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return;
        }
        fd_ = fd;
    }
    ~CallerFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    CallerFile(const CallerFile&) = delete;
    CallerFile& operator=(const CallerFile&) = delete;

    // Where the content is read; empty when the caller may not read it (as for a missing file).
    std::string ReadPath() const { return fd_ < 0 ? std::string() : platform::proc::DescriptorPath(fd_); }

private:
    int fd_ = -1;
};

// The application and rule lists, the system groups and the web filter's rules hold for every user
// of the machine: a member may only block a program; any other change is root's and the local
// user's (common/access).
void RequireListChange(const char* method) { RpcAccess::RequireMachineSwitch(method); }

void RequireUnlessBlocking(const char* method, KorvelAV::FwApplicationMode mode)
{
    if (mode != KorvelAV::FW_APP_BLOCK_ALL)
        RequireListChange(method);
}

std::vector<Firewall::Rule> ConvertRules(const std::vector<KorvelAV::FwRule>& rules)
{
    std::vector<Firewall::Rule> out(rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i)
        Firewall::FromFwRule(rules[i], out[i]);
    return out;
}

}  // namespace

CFwServiceRpcHandler::CFwServiceRpcHandler(
    std::shared_ptr<CKernel> kernel, std::shared_ptr<apache::thrift::transport::TTransport> transport)
    : kernel_(std::move(kernel))
{
    transport.reset();
    LOG4CPLUS_DEBUG(RpcLog(), "CFwServiceRpcHandler created");
    std::lock_guard lock(g_liveLock);
    if (g_live == 0) {
        // A stored mode that is not valid fails this connection only; the handler is not counted.
        const FirewallMode mode = CheckedFirewallMode(kernel_->settings->GetInt(KorvelAV::FirewallMode));
        kernel_->firewall->SetFirewallMode(mode);
    }
    ++g_live;
}

CFwServiceRpcHandler::~CFwServiceRpcHandler()
{
    {
        std::lock_guard lock(g_liveLock);
        if (--g_live == 0)
            kernel_->firewall->SetFirewallMode(FirewallMode::Automatic);
    }
    LOG4CPLUS_DEBUG(RpcLog(), "CFwServiceRpcHandler destroyed");
}

int CFwServiceRpcHandler::LiveHandlers()
{
    std::lock_guard lock(g_liveLock);
    return g_live;
}

void CFwServiceRpcHandler::EnableFirewall(const bool enable)
{
    Call(
        "EnableFirewall", kPlain, [&](std::ostream& o) { o << "Enable=" << enable; },
        [&] {
            if (!enable)
                RpcAccess::RequireMachineSwitch("EnableFirewall(false)");
            kernel_->firewall->EnableFirewall(enable);
        });
}

bool CFwServiceRpcHandler::IsFirewallEnabled()
{
    return Call("IsFirewallEnabled", kResult, NoArgs, [&] { return kernel_->firewall->IsFirewallEnabled(); });
}

void CFwServiceRpcHandler::SetFirewallMode(const KorvelAV::FwMode mode)
{
    Call(
        "SetFirewallMode", kPlain, [&](std::ostream& o) { o << "Mode=" << static_cast<int32_t>(mode); },
        [&] {
            const FirewallMode checked = CheckedFirewallMode(mode);
            if (kernel_->settings->GetInt(KorvelAV::FirewallMode) != static_cast<int32_t>(checked))
                RpcAccess::RequireMachineSwitch("SetFirewallMode");
            // Storing an equal value changes nothing; the firewall takes the mode in any case.
            kernel_->settings->SetInt(KorvelAV::FirewallMode, static_cast<int32_t>(checked));
            kernel_->firewall->SetFirewallMode(checked);
        });
}

KorvelAV::FwMode CFwServiceRpcHandler::GetFirewallMode()
{
    return Call("GetFirewallMode", kResult, NoArgs, [&] {
        return static_cast<KorvelAV::FwMode>(
            CheckedFirewallMode(static_cast<int32_t>(kernel_->firewall->GetFirewallMode())));
    });
}

int32_t CFwServiceRpcHandler::AddApplication(
    const std::string& path, const KorvelAV::FwApplicationMode mode, const std::vector<KorvelAV::FwRule>& customRules)
{
    return Call(
        "AddApplication", kResult,
        [&](std::ostream& o) {
            o << "Path=" << path << " Mode=" << static_cast<int32_t>(mode) << " CustomRules=" << customRules.size();
        },
        [&] {
            RequireUnlessBlocking("AddApplication", mode);
            const std::vector<Firewall::Rule> rules = ConvertRules(customRules);
            const Firewall::ApplicationMode internal = Firewall::FromFwApplicationMode(mode);
            const CallerFile file(path);
            const std::string readPath = file.ReadPath();
            return kernel_->firewall->AddApplication(path, internal, &rules, &readPath);
        });
}

void CFwServiceRpcHandler::RemoveApplication(const int32_t appId)
{
    Call(
        "RemoveApplication", kPlain, [&](std::ostream& o) { o << "AppId=" << appId; },
        [&] {
            RequireListChange("RemoveApplication");
            kernel_->firewall->RemoveApplication(appId);
        });
}

void CFwServiceRpcHandler::ModifyApplication(
    const int32_t appId, const KorvelAV::FwApplicationMode mode, const std::vector<KorvelAV::FwRule>& customRules)
{
    Call(
        "ModifyApplication", kPlain,
        [&](std::ostream& o) {
            o << "Id=" << appId << " Mode=" << static_cast<int32_t>(mode) << " CustomRules=" << customRules.size();
        },
        [&] {
            RequireUnlessBlocking("ModifyApplication", mode);
            const std::vector<Firewall::Rule> rules = ConvertRules(customRules);
            kernel_->firewall->ModifyApplication(appId, Firewall::FromFwApplicationMode(mode), rules);
        });
}

void CFwServiceRpcHandler::SetApplicationMode(const int32_t appId, const KorvelAV::FwApplicationMode mode)
{
    Call(
        "SetApplicationMode", kPlain,
        [&](std::ostream& o) { o << "AppId=" << appId << " Mode=" << static_cast<int32_t>(mode); },
        [&] {
            RequireUnlessBlocking("SetApplicationMode", mode);
            kernel_->firewall->SetApplicationMode(appId, Firewall::FromFwApplicationMode(mode));
        });
}

int32_t CFwServiceRpcHandler::AddRule(const int32_t appId, const KorvelAV::FwRule&)
{
    // The rules of an application are set only with the application itself.
    return Call(
        "AddRule", kResult, [&](std::ostream& o) { o << "AppId=" << appId; }, [] { return int32_t {-1}; });
}

void CFwServiceRpcHandler::RemoveRule(const int32_t appId, const int32_t ruleId)
{
    Call(
        "RemoveRule", kPlain, [&](std::ostream& o) { o << "AppId=" << appId << " RuleId=" << ruleId; },
        [&] {
            RequireListChange("RemoveRule");
            kernel_->firewall->RemoveRule(appId, ruleId);
        });
}

void CFwServiceRpcHandler::UpdateRule(const int32_t appId, const int32_t ruleId, const KorvelAV::FwRule&)
{
    // Changes nothing: a rule is changed by modifying its application.
    Call(
        "UpdateRule", kPlain, [&](std::ostream& o) { o << "AppId=" << appId << " RuleId=" << ruleId; }, [] {});
}

void CFwServiceRpcHandler::EnableRule(
    const KorvelAV::FwGroup group, const int32_t appId, const int32_t ruleId, const bool enable)
{
    Call(
        "EnableRule", kPlain,
        [&](std::ostream& o) {
            o << "Group=" << static_cast<int32_t>(group) << " AppId=" << appId << " RuleId=" << ruleId
              << " Enable=" << enable;
        },
        [&] {
            RequireListChange("EnableRule");
            kernel_->firewall->EnableRule(Firewall::FromFwGroup(group), appId, ruleId, enable);
        });
}

void CFwServiceRpcHandler::GetApplicationList(std::vector<int32_t>& _return, const KorvelAV::FwGroup group, bool)
{
    // The global application is listed whenever the list holds one, whatever includeGlobal says.
    Call(
        "GetApplicationList", kPlain, [&](std::ostream& o) { o << "Group=" << static_cast<int32_t>(group); },
        [&] {
            const Firewall::RuleGroup internal = Firewall::FromFwGroup(group);
            std::vector<int32_t> ids;
            kernel_->firewall->GetApplicationList(ids, internal);
            _return = std::move(ids);
        });
}

void CFwServiceRpcHandler::GetApplication(
    KorvelAV::FwApplication& _return, const KorvelAV::FwGroup group, const int32_t appId)
{
    Call(
        "GetApplication", kPlain,
        [&](std::ostream& o) { o << "Group=" << static_cast<int32_t>(group) << " AppId=" << appId; },
        [&] {
            const Firewall::RuleGroup internal = Firewall::FromFwGroup(group);
            Firewall::Application application;
            if (!kernel_->firewall->GetApplication(application, internal, appId, false))
                ThrowOperationFailed(4, "Application not found");
            KorvelAV::FwApplication out;
            Firewall::ToFwApplication(application, out);
            _return = std::move(out);
        });
}

int32_t CFwServiceRpcHandler::GetRulesCount(const KorvelAV::FwGroup group, const int32_t appId)
{
    return Call(
        "GetRulesCount", kResult,
        [&](std::ostream& o) { o << "Group=" << static_cast<int32_t>(group) << " AppId=" << appId; },
        [&] { return static_cast<int32_t>(kernel_->firewall->GetRulesCount(Firewall::FromFwGroup(group), appId)); });
}

void CFwServiceRpcHandler::GetRuleByPos(
    KorvelAV::FwRule& _return, const KorvelAV::FwGroup group, const int32_t appId, const int32_t pos)
{
    Call(
        "GetRuleByPos", kPlain,
        [&](std::ostream& o) { o << "Group=" << static_cast<int32_t>(group) << " AppId=" << appId << " Pos=" << pos; },
        [&] {
            const Firewall::RuleGroup internal = Firewall::FromFwGroup(group);
            Firewall::Rule rule;
            // A negative position names no rule.
            if (pos < 0 || !kernel_->firewall->GetRuleByPos(rule, internal, appId, static_cast<uint32_t>(pos)))
                ThrowOperationFailed(4, "Rule not found");
            KorvelAV::FwRule out;
            Firewall::ToFwRule(rule, out);
            _return = std::move(out);
        });
}

void CFwServiceRpcHandler::GetQueuedNotification(KorvelAV::FwNotification& _return)
{
    Call("GetQueuedNotification", kPlain, NoArgs, [&] {
        Firewall::PendingNotification pending;
        KorvelAV::FwNotification out;
        if (kernel_->firewall->GetQueuedNotification(pending, QuestionViewer()))
            Firewall::ToFwNotification(pending, out);
        else
            out.id = -1;
        _return = std::move(out);
    });
}

bool CFwServiceRpcHandler::ReplyNotification(const int32_t id, const KorvelAV::FwResponse& response)
{
    return Call(
        "ReplyNotification", kResult, [&](std::ostream& o) { o << "Id=" << id; },
        [&] {
            // The custom rules of the response are not read: the program gets the mode alone.
            Firewall::UserReply reply;
            reply.mode = Firewall::FromFwApplicationMode(response.mode);
            // Question numbers stay below 2^31, so a negative id names none.
            if (id >= 0
                && kernel_->firewall->ReplyNotification(static_cast<uint32_t>(id), reply, QuestionViewer())
                    == Firewall::ReplyResult::NotTheCallers)
                ThrowOperationFailed(
                    2, "Access denied: question " + std::to_string(id) + " is about another user's process");
            return true;
        });
}

void CFwServiceRpcHandler::ReadAppDescription(std::string& _return, const std::string& path)
{
    Call(
        "ReadAppDescription", kPlain, [&](std::ostream& o) { o << "Path=" << path; },
        [&] {
            const CallerFile file(path);
            std::string description;
            Firewall::ReadFileDescription(description, path, file.ReadPath());
            _return = std::move(description);
        });
}

void CFwServiceRpcHandler::ReadAppIcon(std::string& _return, const std::string& path)
{
    Call(
        "ReadAppIcon", kPlain, [&](std::ostream& o) { o << "Path=" << path; },
        [&] {
            const CallerFile file(path);
            const std::string readPath = file.ReadPath();
            std::vector<uint8_t> icon;
            std::string out;
            if (!readPath.empty() && Firewall::ReadFileIcon(icon, readPath, 32, 32))
                out.assign(icon.begin(), icon.end());
            _return = std::move(out);
        });
}

void CFwServiceRpcHandler::GetSysGroups(std::vector<KorvelAV::FwSysGroup>& _return)
{
    Call("GetSysGroups", kPlain, NoArgs, [&] {
        std::vector<Firewall::SysGroup> groups;
        kernel_->firewall->GetSysGroups(groups);
        std::vector<KorvelAV::FwSysGroup> out(groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            out[i].id = groups[i].id;
            out[i].isEnabled = groups[i].enabled;
            out[i].allow = groups[i].allow;
        }
        _return = std::move(out);
    });
}

void CFwServiceRpcHandler::EnableSysGroup(const int32_t sysGroupId, const bool enable)
{
    Call(
        "EnableSysGroup", kPlain, [&](std::ostream& o) { o << "Id=" << sysGroupId << " Enable=" << enable; },
        [&] {
            RequireListChange("EnableSysGroup");
            kernel_->firewall->EnableSysGroup(sysGroupId, enable);
        });
}

void CFwServiceRpcHandler::SetSysGroupMode(const int32_t sysGroupId, const bool allow)
{
    Call(
        "SetSysGroupMode", kPlain, [&](std::ostream& o) { o << "Id=" << sysGroupId << " Allow=" << allow; },
        [&] {
            RequireListChange("SetSysGroupMode");
            kernel_->firewall->SetSysGroupMode(sysGroupId, allow);
        });
}

// The web-filter methods log nothing; a failure reaches the processor as it is.

int32_t CFwServiceRpcHandler::WfGetRulesCount() { return kernel_->webFilter->GetUserRulesCount(); }

void CFwServiceRpcHandler::WfGetRule(KorvelAV::WfRule& _return, const int32_t index)
{
    WebFilter::WfRule rule;
    rule.id = -1;
    rule.category = static_cast<WebFilter::Category>(0);
    KorvelAV::WfRule out;
    if (kernel_->webFilter->GetUserRuleByPos(rule, index))
        Firewall::ToWfRule(rule, out);
    else
        out.id = -1;
    _return = std::move(out);
}

int32_t CFwServiceRpcHandler::WfAddRule(const KorvelAV::WfCategory category, const std::string& domain)
{
    RequireListChange("WfAddRule");
    return kernel_->webFilter->AddUserRule(domain, Firewall::FromWfCategory(category));
}

void CFwServiceRpcHandler::WfDeleteRule(const int32_t id)
{
    RequireListChange("WfDeleteRule");
    kernel_->webFilter->DeleteUserRule(id);
}

void CFwServiceRpcHandler::WfModifyRule(const KorvelAV::WfRule& rule)
{
    RequireListChange("WfModifyRule");
    kernel_->webFilter->ModifyUserRule(Firewall::FromWfRule(rule));
}
