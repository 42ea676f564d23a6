// The system status model: a fixed list of problems that can stand on the machine (a service that
// does not answer, a protection feature off, removable-device scanning off, active threats, old
// bases). Each item watches one source, knows whether its problem stands, has a title, a text and
// a repair action; the list keeps them in priority order, counts the active ones, keeps a current
// one for display and tells its listeners whenever any item changes state.
//
// Everything runs on the interface thread; the service starts run on worker threads that the
// environment's RunAndWait waits for with the message loop running.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

namespace KorvelAV::Status {

// What the items read and call: the core, auxiliary and firewall connections, the options
// object, the active-threats cache, the main window, the service starts, message boxes, the
// clock and the string resources. The signals are those of the sources the items watch.
class IStatusEnvironment {
public:
    virtual ~IStatusEnvironment() = default;

    // The main window's periodic poll: the sources look for changes and fire their signals.
    virtual void Poll() { }

    virtual bool CoreConnected() = 0;
    virtual bool AuxConnected() = 0;
    // 0 no answer, 1 on, 2 off.
    virtual int GetFeatureStatus(unsigned feature) = 0;
    virtual void EnableFeature(unsigned feature, bool enable) = 0;
    // A core-service option's text (empty without a connection) and its writer.
    virtual std::string GetOptionText(unsigned option) = 0;
    virtual void SetOptionText(unsigned option, const std::string& text) = 0;
    // The number of entries of the active-threats cache, 0 when there is no cache.
    virtual int ActiveThreatCount() = 0;
    // The main window: posts a page switch (message 1629), sends a connection notice (1691 to
    // 1693 for services 1 to 3).
    virtual void PostPage(int page) = 0;
    virtual void NotifyServiceConnection(int service, bool disconnected) = 0;
    // Service starts and the core repair; each answers whether its connection is up afterwards.
    virtual bool StartCoreService() = 0;
    virtual bool StartAuxService() = 0;
    virtual bool RepairCoreService() = 0;
    // The main window's repair outcome: 0, 1 after a repair progress of -1, 2 after -2.
    virtual int RepairOutcome() = 0;
    virtual bool IsInternetConnected() = 0;
    // Runs `work` on a worker thread and waits for it at most `limitMs` with the message loop
    // running; true when it ended in time.
    virtual bool RunAndWait(std::function<void()> work, std::uint32_t limitMs) = 0;
    // A skinned message box owned by the main window with the product name as caption.
    virtual int MessageBox(const std::string& text, unsigned type) = 0;
    // Seconds since 1970.
    virtual std::int64_t Now() = 0;
    // A string resource; false when it is missing.
    virtual bool LoadString(unsigned id, std::string& text) = 0;

    boost::signals2::signal<void()> coreConnected, coreDisconnected;
    boost::signals2::signal<void()> auxConnected, auxDisconnected;
    boost::signals2::signal<void()> firewallConnected, firewallDisconnected;
    // The features cache, the active-threats cache and the options changed.
    boost::signals2::signal<void()> featuresChanged, threatsChanged, optionsChanged;
    // The update manager's last bases update time (seconds since 1970; -1 unknown).
    boost::signals2::signal<void(std::int64_t)> lastUpdateTimeChanged;

    std::string Text(unsigned id);
};

// Option 505: scanning of removable devices, 9 off and 1 on.
inline constexpr unsigned kDeviceScanOption = 505;
inline constexpr std::uint32_t kDeviceScanOff = 9;
inline constexpr std::uint32_t kDeviceScanOn = 1;
// The option as a decimal number filling its whole text; `fallback` for anything else.
std::uint32_t GetSettingDword(IStatusEnvironment& env, unsigned option, std::uint32_t fallback);
// Writes the number's decimal text; true.
bool SetSettingDword(IStatusEnvironment& env, unsigned option, std::uint32_t value);

// Item identifiers.
enum ThreatId : unsigned {
    kFileMonitorItem = 1,
    kMailMonitorItem = 2,
    kDeviceScanItem = 3,
    kFirewallItem = 4,
    kWebFilterItem = 5,
    kUpdateItem = 6,
    kActiveThreatItem = 7,
    kCoreServiceItem = 8,
    kAuxServiceItem = 9,
};

class ISystemStatusThreat {
public:
    virtual ~ISystemStatusThreat() = default;
    virtual std::string GetTitle() = 0;
    virtual std::string GetText() = 0;
    virtual bool IsSevere() = 0;
    // The problem stands now.
    virtual bool IsActive() = 0;
    // The repair action; its success where it has one.
    virtual bool Fix() = 0;
    virtual unsigned GetId() = 0;

    boost::signals2::signal<void(bool active)> StateChanged;
};

// Title and text loaded once at construction.
class CSSThreatBase : public ISystemStatusThreat {
public:
    CSSThreatBase(IStatusEnvironment& env, unsigned titleId, unsigned textId, bool severe);
    std::string GetTitle() override { return title_; }
    std::string GetText() override { return text_; }
    bool IsSevere() override { return severe_; }

protected:
    IStatusEnvironment& env_;
    std::string title_;
    std::string text_;
    bool severe_;
};

// One protection feature of the core service: the problem stands while its status is 2 (off).
template <unsigned Feature, unsigned Id, unsigned TitleId, unsigned TextId>
class CSSFeatureThreatT : public CSSThreatBase {
public:
    explicit CSSFeatureThreatT(IStatusEnvironment& env) : CSSThreatBase(env, TitleId, TextId, false)
    {
        state_ = Off();
        refresh_ = env_.featuresChanged.connect([this] { Refresh(); });
    }
    bool IsActive() override { return state_; }
    bool Fix() override
    {
        Refresh();
        if (IsActive())
            env_.EnableFeature(Feature, true);
        return true;
    }
    unsigned GetId() override { return Id; }
    // Reads the status again and fires, also when it did not change.
    void Refresh()
    {
        state_ = Off();
        StateChanged(state_);
    }

private:
    bool Off() { return env_.GetFeatureStatus(Feature) == 2; }

    bool state_ = false;
    boost::signals2::scoped_connection refresh_;
};

using CSSThreatFileMonitor = CSSFeatureThreatT<1, kFileMonitorItem, 7111, 7112>;
using CSSThreatMailMonitor = CSSFeatureThreatT<2, kMailMonitorItem, 7101, 7102>;
using CSSThreatFirewallFeature = CSSFeatureThreatT<4, kFirewallItem, 31013, 31014>;
using CSSThreatWebFilter = CSSFeatureThreatT<5, kWebFilterItem, 31028, 31029>;

// The firewall feature, plus the firewall connection notices to the main window.
class CSSThreadAvFirewallEx : public CSSThreatFirewallFeature {
public:
    explicit CSSThreadAvFirewallEx(IStatusEnvironment& env);

private:
    boost::signals2::scoped_connection connected_, disconnected_;
};

// The bases are four or more whole days old.
class CSSThreatUpdate : public CSSThreatBase {
public:
    explicit CSSThreatUpdate(IStatusEnvironment& env);
    bool IsActive() override;
    bool Fix() override;
    unsigned GetId() override { return kUpdateItem; }
    void OnLastUpdateTime(std::int64_t time);
    void Refresh();

private:
    bool Outdated();

    std::int64_t lastUpdateTime_ = -1;
    boost::signals2::scoped_connection source_;
};

// Scanning of removable devices is off (option 505 is 9).
class CSSThreadUSBScan : public CSSThreatBase {
public:
    explicit CSSThreadUSBScan(IStatusEnvironment& env);
    bool IsActive() override { return state_; }
    bool Fix() override;
    unsigned GetId() override { return kDeviceScanItem; }
    // Fires only when the state changed.
    void Refresh();

private:
    bool state_ = false;
    boost::signals2::scoped_connection refresh_;
};

// Active threats stand; the title counts them.
class CSSThreatActiveThreat : public CSSThreatBase {
public:
    explicit CSSThreatActiveThreat(IStatusEnvironment& env);
    std::string GetTitle() override;
    bool IsActive() override;
    bool Fix() override;
    unsigned GetId() override { return kActiveThreatItem; }
    int Count() const { return count_; }
    // Recounts and fires every time.
    void Refresh();

private:
    std::int32_t count_ = 0;
    boost::signals2::scoped_connection refresh_;
};

// A service that does not answer; the repair starts it.
class CSSThreatService : public CSSThreatBase {
public:
    CSSThreatService(IStatusEnvironment& env, unsigned titleId, unsigned textId, unsigned startErrorId, int notice,
        boost::signals2::signal<void()>& connected, boost::signals2::signal<void()>& disconnected);
    bool IsActive() override { return !IsRunning(); }
    bool Fix() override;
    virtual bool IsRunning() = 0;
    virtual bool Start() = 0;
    void ShowStartError();

private:
    const unsigned startErrorId_;
    boost::signals2::scoped_connection connected_[2], disconnected_[2];
};

class CSSThreatAVKernelSrv : public CSSThreatService {
public:
    static constexpr std::uint32_t kStartLimit = 60000;
    static constexpr std::uint32_t kRepairLimit = 3600000;
    explicit CSSThreatAVKernelSrv(IStatusEnvironment& env);
    unsigned GetId() override { return kCoreServiceItem; }
    bool IsRunning() override { return env_.CoreConnected(); }
    // True whenever the user was asked about a repair (so no start-error box follows), unless
    // the repair did not end within its hour.
    bool Start() override;

private:
    bool Attempt();
};

class CSSThreatOvrAuxSrv : public CSSThreatService {
public:
    static constexpr std::uint32_t kStartLimit = 30000;
    explicit CSSThreatOvrAuxSrv(IStatusEnvironment& env);
    unsigned GetId() override { return kAuxServiceItem; }
    bool IsRunning() override { return env_.AuxConnected(); }
    bool Start() override;
};

// The list: items in a fixed order, the number of active ones and a current one for display.
class CSSThreatManager {
public:
    CSSThreatManager() = default;
    ~CSSThreatManager();
    CSSThreatManager(const CSSThreatManager&) = delete;
    CSSThreatManager& operator=(const CSSThreatManager&) = delete;

    // Fired with the current item, or null when no problem stands.
    boost::signals2::signal<void(ISystemStatusThreat*)> CurrentThreatChanged;

    void AddThreat(std::shared_ptr<ISystemStatusThreat> item);
    void OnItemStateChanged(std::size_t index, bool active);
    ISystemStatusThreat* GetCurrentThreat();
    ISystemStatusThreat* MoveNext();
    std::size_t NextActiveIndex() const;
    int GetActiveCount() const { return activeCount_.load(); }
    std::size_t CurrentIndex() const { return current_; }
    std::size_t Size() const { return items_.size(); }
    // Walk all items whatever their state.
    ISystemStatusThreat* First();
    ISystemStatusThreat* Next();
    ISystemStatusThreat* FindById(unsigned id);
    bool FixById(unsigned id);
    // Fires CurrentThreatChanged with the current item.
    void FireCurrent() { CurrentThreatChanged(GetCurrentThreat()); }

private:
    struct Entry {
        std::shared_ptr<ISystemStatusThreat> item;
        bool active;
    };

    std::size_t current_ = 0;
    std::size_t cursor_ = 0;
    std::vector<Entry> items_;
    std::atomic<std::int32_t> activeCount_ {0};
    std::vector<boost::signals2::scoped_connection> connections_;
};

// Fills the list with the nine items in their order of display; `updateState`, when given, is
// connected to the update item's state before that item is added.
void BuildSystemStatusList(
    CSSThreatManager& list, IStatusEnvironment& env, const std::function<void(bool)>& updateState = {});

}  // namespace KorvelAV::Status
