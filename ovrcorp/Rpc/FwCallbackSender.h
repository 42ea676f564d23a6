#pragma once

// Sends the firewall's and the web filter's changes to every interface program connected to the
// events pipe, as one-way FireWallEvents calls in the order they happened. A program that stops
// reading is dropped without delaying the others.

#include <atomic>
#include <memory>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "contract/EventChannel.h"

namespace Firewall {
class CFirewallManager;
}
namespace WebFilter {
class CWebFilter;
}

inline constexpr char kFirewallEventsPipeName[] = "SvllhzDS-ASTI-4YK84YES-19U4-712k-6IKW-M7554E7F402T";

class CFwCallbackSender {
public:
    // Creates the events pipe and accepts interface programs at once.
    CFwCallbackSender();
    ~CFwCallbackSender();
    CFwCallbackSender(const CFwCallbackSender&) = delete;
    CFwCallbackSender& operator=(const CFwCallbackSender&) = delete;

    // Subscribes to the thirteen change signals, in the order the interface program expects.
    void Connect(Firewall::CFirewallManager& firewall, WebFilter::CWebFilter& webFilter);
    // Events are queued from now on.
    void Start();

    std::size_t ConnectionCount() const { return events_.ConnectionCount(); }

private:
    void Post(KorvelAV::Contract::OnewayBroadcaster::Event event);

    KorvelAV::Contract::OnewayBroadcaster events_;
    std::atomic<bool> started_ {false};
    std::vector<boost::signals2::scoped_connection> connections_;
};
