/*
 * Turns change signals raised inside the core into one-way calls on connected interface programs.
 * Connect attaches a lambda to each signal; the lambda converts the arguments, captures the
 * results by value in a client call and gives it to Post, which passes it to the broadcaster once
 * Start has been called. The pipe is open from construction, so programs can already be connected
 * while events are still being discarded. Subscriptions end before the broadcaster stops.
 */
#include "ovrcorp/Rpc/FwCallbackSender.h"

#include "contract/gen-cpp/FireWallEvents.h"
#include "ovrcorp/firewall/FirewallManager.h"
#include "ovrcorp/Rpc/FwConversions.h"
#include "ovrcorp/webfilter/WebFilter.h"

namespace {

using KorvelAV::Contract::ClientCall;
using Client = KorvelAV::FireWallEventsClient;

// Each subscriber converts on the emitter's thread: a refused value raises there and queues nothing.
KorvelAV::FwRule ToContract(const Firewall::Rule& rule)
{
    // Returning the record by value lets the lambdas in Connect convert inside a capture
    // initialiser, which an out-parameter would not allow.
    KorvelAV::FwRule out;
    Firewall::ToFwRule(rule, out);
    return out;
}

KorvelAV::FwApplication ToContract(const Firewall::Application& application)
{
    KorvelAV::FwApplication out;
    Firewall::ToFwApplication(application, out);
    return out;
}

KorvelAV::WfRule ToContract(const WebFilter::WfRule& rule)
{
    KorvelAV::WfRule out;
    Firewall::ToWfRule(rule, out);
    return out;
}

KorvelAV::FwGroup ToContract(Firewall::RuleGroup group) { return Firewall::ToFwGroup(group); }

}  // namespace

CFwCallbackSender::CFwCallbackSender() : events_(kFirewallEventsPipeName) { events_.Start(); }

CFwCallbackSender::~CFwCallbackSender()
{
    // Destroying the scoped connections unsubscribes from the signals. It comes first so that
    // later signals no longer reach Post once the broadcaster is stopped.
    connections_.clear();
    events_.Stop();
}

// Nothing resets the flag, so events flow until destruction.
void CFwCallbackSender::Start() { started_ = true; }

void CFwCallbackSender::Post(KorvelAV::Contract::OnewayBroadcaster::Event event)
{
    // Events raised before Start are dropped, not saved up for later delivery.
    if (started_)
        events_.Post(std::move(event));
}

void CFwCallbackSender::Connect(Firewall::CFirewallManager& fw, WebFilter::CWebFilter& wf)
{
    // Signals that carry no group for a rule or application are reported under the user group;
    // RuleUpdated and GroupReloaded bring their own.
    const auto user = KorvelAV::FW_GROUP_USER;
    auto& c = connections_;
    c.emplace_back(fw.FirewallEnabled.connect(
        [this](bool on) { Post(ClientCall<Client>([on](auto& x) { x.FirewallEnabled(on); })); }));
    // The capture is evaluated while the signal is being raised, so r is a copy that stays valid
    // after the emitter's rule changes or goes away. It is also evaluated before Post looks at
    // started_, so a value that cannot be converted raises even when the event would be dropped.
    c.emplace_back(fw.RuleAdded.connect([this, user](int32_t appId, const Firewall::Rule& rule) {
        Post(ClientCall<Client>([user, appId, r = ToContract(rule)](auto& x) { x.RuleAdded(user, appId, r); }));
    }));
    c.emplace_back(fw.RuleRemoved.connect([this, user](int32_t appId, int32_t ruleId) {
        Post(ClientCall<Client>([user, appId, ruleId](auto& x) { x.RuleRemoved(user, appId, ruleId); }));
    }));
    // In g = ToContract(g) the right-hand g is the signal's parameter and the left one a new
    // capture of the contract's type.
    c.emplace_back(fw.RuleUpdated.connect([this](Firewall::RuleGroup g, int32_t appId, const Firewall::Rule& rule) {
        Post(ClientCall<Client>(
            [r = ToContract(rule), g = ToContract(g), appId](auto& x) { x.RuleUpdated(g, appId, r); }));
    }));
    c.emplace_back(fw.ApplicationAdded.connect([this, user](const Firewall::Application& app, bool autoAdded) {
        Post(ClientCall<Client>(
            [user, a = ToContract(app), autoAdded](auto& x) { x.ApplicationAdded(user, a, autoAdded); }));
    }));
    c.emplace_back(fw.ApplicationRemoved.connect([this, user](int32_t appId) {
        Post(ClientCall<Client>([user, appId](auto& x) { x.ApplicationRemoved(user, appId); }));
    }));
    c.emplace_back(fw.ApplicationUpdated.connect([this, user](const Firewall::Application& app) {
        Post(ClientCall<Client>([user, a = ToContract(app)](auto& x) { x.ApplicationUpdated(user, a); }));
    }));
    c.emplace_back(fw.GroupReloaded.connect([this](Firewall::RuleGroup g) {
        Post(ClientCall<Client>([g = ToContract(g)](auto& x) { x.GroupReloaded(g); }));
    }));
    // Says only that a request is waiting, not which one.
    c.emplace_back(
        fw.RequestQueued.connect([this] { Post(ClientCall<Client>([](auto& x) { x.NotificationQueued(); })); }));
    c.emplace_back(fw.SysGroupUpdated.connect([this](int32_t id, bool enabled, bool allow) {
        Post(ClientCall<Client>([id, enabled, allow](auto& x) { x.SysGroupUpdated(id, enabled, allow); }));
    }));
    // The web filter's events go through the same Post and broadcaster as the firewall's.
    c.emplace_back(wf.RuleAdded.connect([this](const WebFilter::WfRule& rule) {
        Post(ClientCall<Client>([r = ToContract(rule)](auto& x) { x.WfRuleAdded(r); }));
    }));
    c.emplace_back(wf.RuleDeleted.connect(
        [this](int32_t id) { Post(ClientCall<Client>([id](auto& x) { x.WfRuleDeleted(id); })); }));
    c.emplace_back(wf.RuleUpdated.connect([this](const WebFilter::WfRule& rule) {
        Post(ClientCall<Client>([r = ToContract(rule)](auto& x) { x.WfRuleUpdated(r); }));
    }));
}
