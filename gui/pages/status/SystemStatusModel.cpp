/*
 * Keeps a list of possible protection problems and picks the one to show to the user. Each item
 * listens to signals of the environment, works out whether its problem stands and raises
 * StateChanged. The manager mirrors that state in a flag per entry and a count of active ones,
 * then announces the current problem. Repairs run the other way: Fix on an item starts a service,
 * writes a setting or opens a page, and the list changes when the resulting signal comes back.
 * Items hold a reference to the environment, which must outlive them.
 */
#include "gui/pages/status/SystemStatusModel.h"

#include <charconv>

#include "gui/shell/Utilities.h"

namespace KorvelAV::Status {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr int kOutdatedDays = 3;
constexpr int kThreatsFirstTab = 2;
constexpr int kUpdatesPage = 15;
constexpr unsigned kRepairQuestion = 7379;
constexpr unsigned kYesNoError = 0x14;
constexpr unsigned kOkError = 0x10;
constexpr int kYes = 6;
constexpr int kRepairFailed = 2;

}  // namespace

std::string IStatusEnvironment::Text(unsigned id)
{
    std::string text;
    if (!LoadString(id, text))
        text.clear();
    return text;
}

// The whole text must be a decimal number within 32 bits. An empty text, "-1", " 5", "12a" and
// "4294967296" all give the fallback, and so does "0x10", where parsing stops at the x.
std::uint32_t GetSettingDword(IStatusEnvironment& env, unsigned option, std::uint32_t fallback)
{
    const std::string text = env.GetOptionText(option);
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return fallback;
    return value;
}

// True means that the value was handed over; a failure to store it is not reported.
bool SetSettingDword(IStatusEnvironment& env, unsigned option, std::uint32_t value)
{
    env.SetOptionText(option, std::to_string(value));
    return true;
}

// Title and text are loaded once, here, so a later change of the string table does not reach an
// existing item.
CSSThreatBase::CSSThreatBase(IStatusEnvironment& env, unsigned titleId, unsigned textId, bool severe)
    : env_(env), title_(env.Text(titleId)), text_(env.Text(textId)), severe_(severe)
{
}

CSSThreadAvFirewallEx::CSSThreadAvFirewallEx(IStatusEnvironment& env) : CSSThreatFirewallFeature(env)
{
    connected_ = env_.firewallConnected.connect([this] { env_.NotifyServiceConnection(3, false); });
    disconnected_ = env_.firewallDisconnected.connect([this] { env_.NotifyServiceConnection(3, true); });
}

CSSThreatUpdate::CSSThreatUpdate(IStatusEnvironment& env) : CSSThreatBase(env, 7105, 7106, false)
{
    source_ = env_.lastUpdateTimeChanged.connect([this](std::int64_t time) { OnLastUpdateTime(time); });
}

void CSSThreatUpdate::OnLastUpdateTime(std::int64_t time)
{
    // -1 stands for an unknown time. Ignoring it keeps the last known time in force instead of
    // replacing it.
    if (time == -1)
        return;
    lastUpdateTime_ = time;
    Refresh();
}

// Whole days count, and the limit itself is still fine: 345599 seconds are 3 days and not
// outdated, 345600 are 4 and outdated. A time in the future gives no positive count and so is not
// outdated. Callers must rule out -1 first.
bool CSSThreatUpdate::Outdated()
{
    const auto days = static_cast<std::int32_t>((env_.Now() - lastUpdateTime_) / kSecondsPerDay);
    return days > kOutdatedDays;
}

void CSSThreatUpdate::Refresh()
{
    if (lastUpdateTime_ == -1)
        return;
    // Raised even when the answer is the same as before, so listeners must cope with repeats; the
    // manager does so by comparing with its flag.
    StateChanged(Outdated());
}

bool CSSThreatUpdate::IsActive() { return lastUpdateTime_ != -1 && Outdated(); }

// Posts the updates page in either case and answers whether the auxiliary service is connected,
// not whether an update succeeded.
bool CSSThreatUpdate::Fix()
{
    env_.PostPage(kUpdatesPage);
    return env_.AuxConnected();
}

CSSThreadUSBScan::CSSThreadUSBScan(IStatusEnvironment& env) : CSSThreatBase(env, 7115, 7116, false)
{
    refresh_ = env_.optionsChanged.connect([this] { Refresh(); });
}

void CSSThreadUSBScan::Refresh()
{
    // A missing or unreadable option counts as 0 here.
    const bool off = GetSettingDword(env_, kDeviceScanOption, 0) == kDeviceScanOff;
    if (off == state_)
        return;
    // Stored before the signal, so a listener that asks the item back sees the new state.
    state_ = off;
    StateChanged(state_);
}

bool CSSThreadUSBScan::Fix() { return SetSettingDword(env_, kDeviceScanOption, kDeviceScanOn); }

CSSThreatActiveThreat::CSSThreatActiveThreat(IStatusEnvironment& env) : CSSThreatBase(env, 7103, 7104, false)
{
    // Nobody can be connected to StateChanged yet, so this call just sets the count, which
    // AddThreat then sees through IsActive.
    Refresh();
    refresh_ = env_.threatsChanged.connect([this] { Refresh(); });
}

void CSSThreatActiveThreat::Refresh()
{
    count_ = env_.ActiveThreatCount();
    // Signalled on every change of the count, not just between none and some: going from 2 to 3
    // alters the title, and the manager passes the repeat on so that the panel reads it again.
    StateChanged(count_ >= 1);
}

std::string CSSThreatActiveThreat::GetTitle() { return Shell::FormatCount(title_, static_cast<std::uint32_t>(count_)); }

bool CSSThreatActiveThreat::IsActive() { return count_ >= 1 && env_.CoreConnected(); }

bool CSSThreatActiveThreat::Fix()
{
    if (!env_.CoreConnected())
        return false;
    env_.PostPage(kThreatsFirstTab);
    return true;
}

// Connecting clears the problem and disconnecting raises it. Slots run in the order they were
// connected, so the list is up to date before the notification goes out. The notice number is
// captured by value because the parameter is gone when the signals fire.
CSSThreatService::CSSThreatService(IStatusEnvironment& env, unsigned titleId, unsigned textId, unsigned startErrorId,
    int notice, boost::signals2::signal<void()>& connected, boost::signals2::signal<void()>& disconnected)
    : CSSThreatBase(env, titleId, textId, false), startErrorId_(startErrorId)
{
    connected_[0] = connected.connect([this] { StateChanged(false); });
    connected_[1] = connected.connect([this, notice] { env_.NotifyServiceConnection(notice, false); });
    disconnected_[0] = disconnected.connect([this] { StateChanged(true); });
    disconnected_[1] = disconnected.connect([this, notice] { env_.NotifyServiceConnection(notice, true); });
}

bool CSSThreatService::Fix()
{
    const bool started = Start();
    if (!started)
        ShowStartError();
    return started;
}

void CSSThreatService::ShowStartError()
{
    std::string text;
    // Without its text the message box is left out altogether, and Fix still answers false.
    if (env_.LoadString(startErrorId_, text))
        env_.MessageBox(text, kOkError);
}

CSSThreatAVKernelSrv::CSSThreatAVKernelSrv(IStatusEnvironment& env)
    : CSSThreatService(env, 7373, 7374, 7377, 1, env.coreConnected, env.coreDisconnected)
{
}

// The start call returning within the limit is not enough; the service must also be found running
// afterwards.
bool CSSThreatAVKernelSrv::Attempt()
{
    const bool ended = env_.RunAndWait([this] { env_.StartCoreService(); }, kStartLimit);
    return ended && IsRunning();
}

// Offline, a failed start is final and Fix shows the start error. Online, the user is offered a
// repair, and from then on true means that no start error is to follow, not that the service runs:
// it is also the answer after "no" or a failed repair. A repair that exceeds its limit gives
// false.
bool CSSThreatAVKernelSrv::Start()
{
    const bool started = Attempt();
    if (started || !env_.IsInternetConnected())
        return started;
    if (env_.MessageBox(env_.Text(kRepairQuestion), kYesNoError) == kYes) {
        if (!env_.RunAndWait([this] { env_.RepairCoreService(); }, kRepairLimit))
            return false;
        // A second start makes sense only if the repair did not report failure. Its result is not
        // passed on.
        if (env_.RepairOutcome() != kRepairFailed)
            Attempt();
    }
    return true;
}

CSSThreatOvrAuxSrv::CSSThreatOvrAuxSrv(IStatusEnvironment& env)
    : CSSThreatService(env, 7375, 7376, 7378, 2, env.auxConnected, env.auxDisconnected)
{
}

bool CSSThreatOvrAuxSrv::Start()
{
    const bool ended = env_.RunAndWait([this] { env_.StartAuxService(); }, kStartLimit);
    return ended && IsRunning();
}

CSSThreatManager::~CSSThreatManager() = default;

// The state is read before connecting, and adding an item does not announce a current problem. The
// slot keeps the entry's position, so entries must not be removed or reordered while connected.
void CSSThreatManager::AddThreat(std::shared_ptr<ISystemStatusThreat> item)
{
    const bool active = item->IsActive();
    items_.push_back({item, active});
    if (active)
        ++activeCount_;
    const std::size_t index = items_.size() - 1;
    connections_.emplace_back(
        item->StateChanged.connect([this, index](bool state) { OnItemStateChanged(index, state); }));
}

void CSSThreatManager::OnItemStateChanged(std::size_t index, bool active)
{
    // The comparison keeps the count right when an item repeats itself: two "true" signals in a
    // row add 1, not 2. The announcement below is still made for both.
    if (index < items_.size() && items_[index].active != active) {
        items_[index].active = active;
        if (active)
            ++activeCount_;
        else
            --activeCount_;
    }
    CurrentThreatChanged(GetCurrentThreat());
}

// The choice is sticky: it moves only when the current entry is inactive. With entry 0 inactive
// and 3 and 5 active it goes to 3, and stays there if 0 becomes active later. The call back from
// MoveNext ends at once, because the entry it picked is active.
ISystemStatusThreat* CSSThreatManager::GetCurrentThreat()
{
    if (current_ >= items_.size() || activeCount_.load() == 0)
        return nullptr;
    if (items_[current_].active)
        return items_[current_].item.get();
    return MoveNext();
}

ISystemStatusThreat* CSSThreatManager::MoveNext()
{
    const std::size_t next = NextActiveIndex();
    // No active entry at all: answer null rather than looking again for ever.
    if (next == current_ && (current_ >= items_.size() || !items_[current_].active))
        return nullptr;
    current_ = next;
    return GetCurrentThreat();
}

// Searches behind the current entry first, then from the start: with 2 and 7 active and 5 current
// it gives 7, and from 7 it gives 2. If no other entry is active it returns the current index,
// whose own state the caller must check.
std::size_t CSSThreatManager::NextActiveIndex() const
{
    for (std::size_t i = current_ + 1; i < items_.size(); ++i)
        if (items_[i].active)
            return i;
    for (std::size_t i = 0; i < current_ && i < items_.size(); ++i)
        if (items_[i].active)
            return i;
    return current_;
}

// The walk has its own cursor and leaves the current problem alone. There is one cursor per list,
// so a second walk started inside another disturbs it. The list keeps ownership of what it
// returns.
ISystemStatusThreat* CSSThreatManager::First()
{
    cursor_ = 0;
    return items_.empty() ? nullptr : items_.front().item.get();
}

ISystemStatusThreat* CSSThreatManager::Next()
{
    ++cursor_;
    return cursor_ < items_.size() ? items_[cursor_].item.get() : nullptr;
}

ISystemStatusThreat* CSSThreatManager::FindById(unsigned id)
{
    for (const auto& entry : items_)
        if (entry.item->GetId() == id)
            return entry.item.get();
    return nullptr;
}

// False covers both an unknown id and a repair that did not succeed.
bool CSSThreatManager::FixById(unsigned id)
{
    auto* item = FindById(id);
    return item ? item->Fix() : false;
}

// The order matters: it is the order in which MoveNext goes through the problems, so the two
// services come first.
void BuildSystemStatusList(CSSThreatManager& list, IStatusEnvironment& env, const std::function<void(bool)>& updateState)
{
    list.AddThreat(std::make_shared<CSSThreatAVKernelSrv>(env));
    list.AddThreat(std::make_shared<CSSThreatOvrAuxSrv>(env));
    list.AddThreat(std::make_shared<CSSThreatFileMonitor>(env));
    list.AddThreat(std::make_shared<CSSThreatMailMonitor>(env));
    list.AddThreat(std::make_shared<CSSThreadUSBScan>(env));
    list.AddThreat(std::make_shared<CSSThreadAvFirewallEx>(env));
    list.AddThreat(std::make_shared<CSSThreatWebFilter>(env));
    list.AddThreat(std::make_shared<CSSThreatActiveThreat>(env));
    auto update = std::make_shared<CSSThreatUpdate>(env);
    // Connected before the item joins the list, so this callback runs ahead of the manager's own
    // slot. An empty function is left out, since calling one would throw.
    if (updateState)
        update->StateChanged.connect(updateState);
    list.AddThreat(update);
}

}  // namespace KorvelAV::Status
