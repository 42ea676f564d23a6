/*
 * Forwards the program's calls to the core service over a connection that the base class opens
 * through Open. Methods without a result go through Call; those with one go through Invoke, which
 * also takes the value to return when no answer comes. The free functions at the end read an
 * option as text and convert it, giving the caller's fallback unless the whole text is a valid
 * number.
 */
#include "gui/connections/RpcProxy.h"

#include <charconv>

#include "contract/ContractProtocol.h"

namespace KorvelAV::Gui {

// pipeName_ is set after the base class is built, so Open must not run before this constructor is
// done.
CRpcProxy::CRpcProxy(std::string pipeName, std::shared_ptr<Contract::ReconnectClock> clock)
    : AutoRPCConnection(std::move(clock)), pipeName_(std::move(pipeName))
{ }

// The reconnect thread calls Open; it must end before the members go.
CRpcProxy::~CRpcProxy() { Stop(); }

// Each call builds a new client on a newly opened protocol. pipeName_ is const, so the reconnect
// thread can read it without a lock.
std::shared_ptr<ServiceRpcClient> CRpcProxy::Open()
{
    return std::make_shared<ServiceRpcClient>(Contract::OpenPipeProtocol(pipeName_));
}

void CRpcProxy::QueryInformation(std::string& text, InformationID id)
{
    // Thrift clients return strings and structs through a leading out-parameter, hence text comes
    // first. A reused string can still hold an earlier reply after a failed call.
    Call([&](auto& c) { c.QueryInformation(text, id); });
}
void CRpcProxy::SetOption(OptionID id, const std::string& value)
{
    Call([&](auto& c) { c.SetOption(id, value); });
}
void CRpcProxy::GetOption(std::string& text, OptionID id)
{
    Call([&](auto& c) { c.GetOption(text, id); });
}
bool CRpcProxy::ValidateOption(OptionID id, const std::string& value)
{
    // False means either a rejected value or no answer; the caller cannot tell which.
    return Invoke([&](auto& c) { return c.ValidateOption(id, value); }, false);
}
void CRpcProxy::ResetOption(OptionID id)
{
    Call([&](auto& c) { c.ResetOption(id); });
}
void CRpcProxy::StartTask(std::int64_t task)
{
    // The caller gets no sign of whether the request arrived, as with the other methods that have
    // no result.
    Call([&](auto& c) { c.StartTask(task); });
}
void CRpcProxy::StopTask(std::int64_t task)
{
    Call([&](auto& c) { c.StopTask(task); });
}
void CRpcProxy::PauseTask(std::int64_t task)
{
    Call([&](auto& c) { c.PauseTask(task); });
}
void CRpcProxy::ResumeTask(std::int64_t task)
{
    Call([&](auto& c) { c.ResumeTask(task); });
}
void CRpcProxy::GetTaskInfo(TaskInfo& info, std::int64_t task)
{
    Call([&](auto& c) { c.GetTaskInfo(info, task); });
}
void CRpcProxy::GetRunningTasks(std::vector<std::int64_t>& tasks)
{
    Call([&](auto& c) { c.GetRunningTasks(tasks); });
}
std::int64_t CRpcProxy::GetTaskThreatsCount(std::int64_t task)
{
    // A result of 0 can also mean that the service did not answer.
    return Invoke([&](auto& c) { return c.GetTaskThreatsCount(task); }, std::int64_t {0});
}
std::int64_t CRpcProxy::CreateQuickScanner()
{
    // Callers have to test for -1 before using the result, here and for the other Create methods.
    return Invoke([](auto& c) { return c.CreateQuickScanner(); }, std::int64_t {-1});
}
std::int64_t CRpcProxy::CreateFullScanner()
{
    return Invoke([](auto& c) { return c.CreateFullScanner(); }, std::int64_t {-1});
}
std::int64_t CRpcProxy::CreateCustomScanner(const std::vector<std::string>& paths)
{
    return Invoke([&](auto& c) { return c.CreateCustomScanner(paths); }, std::int64_t {-1});
}
std::int64_t CRpcProxy::CreateActionPerformer(const std::map<std::int64_t, Action>& targets, std::int64_t parentTask)
{
    // The map holds one action per target id, so a target cannot carry two different actions.
    return Invoke([&](auto& c) { return c.CreateActionPerformer(targets, parentTask); }, std::int64_t {-1});
}
std::int64_t CRpcProxy::CreateQuarantinePerformer(const std::map<std::int64_t, Action>& targets)
{
    return Invoke([&](auto& c) { return c.CreateQuarantinePerformer(targets); }, std::int64_t {-1});
}
void CRpcProxy::GetCollectionDelta(CollectionDelta& delta, std::int64_t collectionId, std::int64_t snapshot)
{
    Call([&](auto& c) { c.GetCollectionDelta(delta, collectionId, snapshot); });
}
void CRpcProxy::GetQuarantineEntry(QuarantineEntry& entry, std::int64_t id)
{
    Call([&](auto& c) { c.GetQuarantineEntry(entry, id); });
}
void CRpcProxy::GetThreatEntry(ThreatEntry& entry, std::int64_t collectionId, std::int64_t id)
{
    Call([&](auto& c) { c.GetThreatEntry(entry, collectionId, id); });
}
void CRpcProxy::GetThreatNotification(ThreatNotification& notification)
{
    // Pass a freshly built struct: one reused after a failed call would keep the last id and look
    // like a new notification.
    Call([&](auto& c) { c.GetThreatNotification(notification); });
}
void CRpcProxy::ReplyThreatNotification(std::int64_t id, Action action)
{
    Call([&](auto& c) { c.ReplyThreatNotification(id, action); });
}
void CRpcProxy::GetMailNotification(MailNotification& notification)
{
    Call([&](auto& c) { c.GetMailNotification(notification); });
}
void CRpcProxy::GetDeviceListChanged(DevChangeInfo& info)
{
    Call([&](auto& c) { c.GetDeviceListChanged(info); });
}
std::int64_t CRpcProxy::SetAutorunDeviceStatus(std::int32_t deviceId, DevChangeRule rule)
{
    return Invoke([&](auto& c) { return c.SetAutorunDeviceStatus(deviceId, rule); }, std::int64_t {0});
}
void CRpcProxy::EnableFeature(FeatureID id, bool enable)
{
    Call([&](auto& c) { c.EnableFeature(id, enable); });
}
FeatureStatus CRpcProxy::GetFeatureStatus(FeatureID id)
{
    // The fallback is the bare number 0 cast to the enum, so it looks the same as a real status of
    // 0.
    return Invoke([&](auto& c) { return c.GetFeatureStatus(id); }, static_cast<FeatureStatus>(0));
}
void CRpcProxy::GetHistoryStatistics(HistoryStatistics& statistics)
{
    Call([&](auto& c) { c.GetHistoryStatistics(statistics); });
}
std::int32_t CRpcProxy::GetQuarantineProgress()
{
    // The -1 keeps a missing answer apart from a progress of 0.
    return Invoke([](auto& c) { return c.GetQuarantineProgress(); }, std::int32_t {-1});
}
void CRpcProxy::GetSkipList(std::vector<SkipItem>& items)
{
    Call([&](auto& c) { c.GetSkipList(items); });
}
std::int64_t CRpcProxy::AddSkipItem(const std::string& path, bool recursive, bool folder)
{
    return Invoke([&](auto& c) { return c.AddSkipItem(path, recursive, folder); }, std::int64_t {0});
}
void CRpcProxy::RemoveSkipItem(std::int64_t id)
{
    Call([&](auto& c) { c.RemoveSkipItem(id); });
}
void CRpcProxy::IncrementStatItem(StatItems id)
{
    Call([&](auto& c) { c.IncrementStatItem(id); });
}
void CRpcProxy::SetStatValue(StatItems id, std::int32_t value)
{
    Call([&](auto& c) { c.SetStatValue(id, value); });
}

std::string ReadOptionText(CRpcProxy& proxy, OptionID id)
{
    std::string text;
    // The connection can still drop between this test and the call; GetOption then leaves text
    // empty, so the result is the same.
    if (proxy.IsConnected())
        proxy.GetOption(text, id);
    return text;
}

namespace {
// Accepts a text only when the number fills it to the end. "12" parses, while "12 " stops one
// character early and " 12" fails at once, because from_chars skips no spaces. An empty text or a
// number too large for T is refused as well.
template <class T>
bool ParseWhole(const std::string& text, T& value)
{
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc {} && stop == end && !text.empty();
}
}  // namespace

bool GetSettingBool(CRpcProxy& proxy, OptionID id, bool fallback)
{
    int value = 0;
    // Parsed as a number first, so "01" counts as true, while "2" and "true" give the fallback.
    if (!ParseWhole(ReadOptionText(proxy, id), value) || (value != 0 && value != 1))
        return fallback;
    return value == 1;
}

std::uint32_t GetSettingDword(CRpcProxy& proxy, OptionID id, const std::uint32_t& fallback)
{
    std::uint32_t value = 0;
    // For an unsigned type from_chars takes no minus sign, so "-1" gives the fallback.
    // "4294967295" is the largest text accepted; "4294967296" is out of range.
    return ParseWhole(ReadOptionText(proxy, id), value) ? value : fallback;
}

}  // namespace KorvelAV::Gui
