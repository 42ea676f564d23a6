#pragma once

// The network filter: diverts the machine's connections through the firewall, the mail monitor
// and the web filter. The traffic diversion belongs to the network protection; until it is
// built, this only holds the three components it will feed.

namespace Firewall {
class CFirewallManager;
}
namespace Mailmon {
class CMailMonitor;
}
namespace WebFilter {
class CWebFilter;
}

class CNetworkFilter {
public:
    // Plain pointers: the kernel keeps all three alive longer than the filter.
    CNetworkFilter(Firewall::CFirewallManager* firewall, Mailmon::CMailMonitor* mailMonitor,
                   WebFilter::CWebFilter* webFilter)
        : firewall_(firewall), mailMonitor_(mailMonitor), webFilter_(webFilter)
    {
    }

    // Whether the machine's connections pass through the filter, so that the three components
    // see any traffic. Not yet: nothing diverts them.
    bool Diverts() const { return false; }

private:
    Firewall::CFirewallManager* const firewall_;
    Mailmon::CMailMonitor* const mailMonitor_;
    WebFilter::CWebFilter* const webFilter_;
};
