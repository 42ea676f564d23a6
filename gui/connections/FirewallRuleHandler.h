// The interface program's picture of the firewall settings: system groups, applications with
// their rules, web-filter rules, the firewall's state and mode. It is read whole when the firewall
// connection comes up and patched by the events the core service pushes; the views change the
// settings through its operations, and only the event that follows changes the picture.
//
// One recursive lock is held around every operation, event and read, and while its signals fire,
// so the callback thread, the window thread and the notification thread see whole changes. A slot
// runs under that lock: it may use the model on its own thread but must not wait for another
// thread that uses it. A record pointer handed by a signal stays valid until the record's removal
// signal or the clearing signal of its map.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "contract/gen-cpp/FireWallEvents.h"
#include "contract/gen-cpp/FireWallRpc.h"
#include "gui/connections/RpcProxy.h"

namespace KorvelAV::Gui {

// The icon shown for an application. A built-in one carries its resource id; a decoded one 0.
class FirewallIcon {
public:
    explicit FirewallIcon(int builtInId = 0) : builtInId_(builtInId) { }
    virtual ~FirewallIcon() = default;
    int BuiltInId() const { return builtInId_; }

private:
    int builtInId_;
};

inline constexpr int kDefaultApplicationIcon = 30001;
inline constexpr int kGlobalRulesIcon = 360;
inline constexpr int kGlobalRulesNameText = 35017;
inline constexpr int kGlobalRulesPathText = 35018;

// What the drawing layer and the skin give the model.
class FirewallResources {
public:
    virtual ~FirewallResources() = default;
    // An icon from the bytes of an icon resource (format version 3.0), or null when they are not
    // one. The bytes come from the service: nothing outside them may be read.
    virtual std::shared_ptr<const FirewallIcon> DecodeIcon(const std::string& bytes) const;
    virtual std::shared_ptr<const FirewallIcon> BuiltInIcon(int resourceId) const;
    // The texts 35017 (the global-rules entry's name) and 35018 (its path).
    virtual std::string Text(int id) const;
};

// Installs the resources every record uses from now on (null: the built-in defaults).
void SetFirewallResources(std::shared_ptr<const FirewallResources> resources);

// One application, system group, or (id 0) the entry holding the global rules.
class CFirewallSettings : public FwApplication {
public:
    CFirewallSettings(const FwApplication& info, bool isSystem);

    std::string GetDisplayName() const;
    std::string GetPath() const;
    void SetMode(int mode);  // 1 to 4 only
    FwRule* FindRule(int ruleId);
    int GetRuleCount() const { return static_cast<int>(rules.size()); }
    void SetRule(int ruleId, const FwRule& rule);
    void RemoveRule(int ruleId);
    void Assign(const FwApplication& info);
    void LoadIcon();

    bool IsSystem() const { return isSystem; }
    void SetEnabled(bool on) { enabled = on; }
    bool IsEnabled() const { return enabled; }
    int GetMode() const { return mode; }
    const std::shared_ptr<const FirewallIcon>& GetIcon() const { return hIcon; }

    std::list<FwRule> rules;
    std::shared_ptr<const FirewallIcon> hIcon;
    bool isSystem;
    bool enabled = true;
};

// The firewall state the core service keeps: feature 4 and option 19.
class FirewallCoreSettings {
public:
    virtual ~FirewallCoreSettings() = default;
    virtual FeatureStatus GetFeatureStatus(FeatureID id) = 0;
    virtual std::string GetOption(OptionID id) = 0;
    virtual void SetOption(OptionID id, const std::string& value) = 0;
};

// The same through the core service proxy.
class CoreProxyFirewallSettings final : public FirewallCoreSettings {
public:
    explicit CoreProxyFirewallSettings(CRpcProxy& core) : core_(core) { }
    FeatureStatus GetFeatureStatus(FeatureID id) override { return core_.GetFeatureStatus(id); }
    std::string GetOption(OptionID id) override { return ReadOptionText(core_, id); }
    void SetOption(OptionID id, const std::string& value) override { core_.SetOption(id, value); }

private:
    CRpcProxy& core_;
};

// The two firewall alerts, each shown modally on the calling (notification) thread.
class FirewallAlertPresenter {
public:
    virtual ~FirewallAlertPresenter() = default;
    // The question about a connection: the application mode the user chose.
    virtual FwApplicationMode AlertFirewall(const FwNotification& notification) = 0;
    // The notice about an application the firewall added by itself.
    virtual void AlertFirewallRule(const CFirewallSettings& application) = 0;
};

// Queues work for the notification thread, which runs it later on itself in order.
using PostTaskFunction = std::function<void(std::function<void()>)>;

class CFirewallRuleHandler {
public:
    boost::signals2::signal<void(int, const FwRule&)> ruleAdded;
    boost::signals2::signal<void(int, int)> ruleRemoved;
    boost::signals2::signal<void(CFirewallSettings*, const FwRule&)> ruleUpdated;
    boost::signals2::signal<void(CFirewallSettings*)> applicationAdded;
    boost::signals2::signal<void(int)> applicationRemoved;
    boost::signals2::signal<void(CFirewallSettings*)> applicationUpdated;
    boost::signals2::signal<void()> applicationsCleared;
    boost::signals2::signal<void(CFirewallSettings*)> sysGroupAdded;
    boost::signals2::signal<void(CFirewallSettings*)> sysGroupUpdated;
    boost::signals2::signal<void(CFirewallSettings*, const FwRule&)> sysGroupRuleUpdated;
    boost::signals2::signal<void()> sysGroupsCleared;
    boost::signals2::signal<void(int)> firewallModeChanged;
    boost::signals2::signal<void(bool)> firewallEnabledChanged;
    boost::signals2::signal<void()> webRulesCleared;
    boost::signals2::signal<void(WfRule*)> webRuleAdded;
    boost::signals2::signal<void(WfRule*)> webRuleUpdated;
    boost::signals2::signal<void(int)> webRuleDeleted;

    // Built before the firewall proxy, whose event handler refers to it; the proxy comes with
    // AttachService and goes first at the end, so no event reaches a model already gone.
    CFirewallRuleHandler(FirewallCoreSettings& core, PostTaskFunction postTask, FirewallAlertPresenter& presenter);
    ~CFirewallRuleHandler();
    CFirewallRuleHandler(const CFirewallRuleHandler&) = delete;
    CFirewallRuleHandler& operator=(const CFirewallRuleHandler&) = delete;

    // The firewall service and whether a call to it can be made now. Until then every call is
    // answered as without a connection.
    void AttachService(FireWallRpcIf& service, std::function<bool()> connected);

    // Events.
    void RuleAdded(int appId, const FwRule& rule);
    void RuleRemoved(int appId, int ruleId);
    void RuleUpdated(int group, int appId, const FwRule& rule);
    void ApplicationAdded(const FwApplication& info, bool autoadded);
    void ApplicationRemoved(int appId);
    void ApplicationUpdated(const FwApplication& info);
    void GroupReloaded(int group);
    void FirewallEnabled(bool enabled);
    void FirewallModeChanged(int mode);
    void SysGroupUpdated(int id, bool enabled, bool allow);
    void WfRuleAdded(const WfRule& rule);
    void WfRuleDeleted(int ruleId);
    void WfRuleUpdated(const WfRule& rule);

    // Reading the settings. At connection: ReadFirewallEnabled, ReloadSysGroups,
    // ReloadApplications, ReloadWebRules, ReadFirewallMode, PostQueuedNotification.
    void ReadAll();
    void ReloadSysGroups();
    void ReloadApplications();
    void ReloadWebRules();
    void ReadFirewallEnabled();
    void ReadFirewallMode();
    void PostQueuedNotification();
    // On the notification thread: answers one queued question; false when none is queued.
    bool ProcessQueuedNotification();
    void ShowAutoAddedAlert(int appId);
    void FetchRecords(std::vector<std::unique_ptr<CFirewallSettings>>& out, int group);

    CFirewallSettings* FindApplication(int id);
    CFirewallSettings* FindSysGroup(int id);
    WfRule* FindWebRule(int id);
    bool IsFirewallEnabled() const;
    int GetFirewallMode() const;
    // Runs `visit` on every application, in id order, under the model's lock.
    void ForEachApplication(const std::function<void(CFirewallSettings&)>& visit);
    std::size_t ApplicationCount() const;

    // Operations of the views.
    void SetFirewallMode(int mode);
    bool EnableSysGroup(CFirewallSettings* group, bool enable);
    bool SetApplicationMode(CFirewallSettings* record, int mode);
    // The same by id, found and called under one hold of the lock, for views that keep copies.
    bool EnableSysGroup(int groupId, bool enable);
    bool SetApplicationMode(int appId, int mode);
    bool SetSysGroupMode(int groupId, int mode);
    void RemoveApplication(int appId);
    bool AddApplication(CFirewallSettings* record, const std::list<FwRule>& rules);
    bool ModifyApplication(CFirewallSettings* record);
    bool AddWebRule(const WfRule& rule);
    bool ModifyWebRule(const WfRule& rule);
    void DeleteWebRule(const WfRule& rule);
    int LoadRules(CFirewallSettings* record);
    bool ReadApplicationInfo(const std::string& path, CFirewallSettings* record);

private:
    using Records = std::map<int, std::unique_ptr<CFirewallSettings>>;

    FireWallRpcIf& Service();
    bool ServiceConnected();

    FireWallRpcNull unattached_;
    FireWallRpcIf* service_ = &unattached_;
    std::function<bool()> connected_;
    FirewallCoreSettings& core_;
    const PostTaskFunction postTask_;
    FirewallAlertPresenter& presenter_;

    mutable std::recursive_mutex mutex_;
    Records sysGroups_;
    Records applications_;
    std::map<int, std::unique_ptr<WfRule>> webRules_;
    bool firewallEnabled_ = false;
    int32_t firewallMode_ = 0;
};

// Hands every event to the model; the group is passed on only where it chooses the map.
class CFirewallEventHandler : public FireWallEventsIf {
public:
    explicit CFirewallEventHandler(CFirewallRuleHandler& model) : model_(model) { }

    void RuleAdded(FwGroup group, int32_t appId, const FwRule& rule) override;
    void RuleRemoved(FwGroup group, int32_t appId, int32_t ruleId) override;
    void RuleUpdated(FwGroup group, int32_t appId, const FwRule& rule) override;
    void ApplicationAdded(FwGroup group, const FwApplication& appInfo, bool autoadded) override;
    void ApplicationRemoved(FwGroup group, int32_t appId) override;
    void ApplicationUpdated(FwGroup group, const FwApplication& appInfo) override;
    void GroupReloaded(FwGroup group) override;
    void NotificationQueued() override;
    void FirewallEnabled(bool enabled) override;
    void FirewallModeChanged(FwMode mode) override;
    void SysGroupUpdated(int32_t sysGroupId, bool enabled, bool allow) override;
    void WfRuleAdded(const WfRule& rule) override;
    void WfRuleDeleted(int32_t id) override;
    void WfRuleUpdated(const WfRule& rule) override;
    void WfSysRulesReloaded() override;

private:
    CFirewallRuleHandler& model_;
};

}  // namespace KorvelAV::Gui
