#pragma once

// The network filter: the core service's handler of the network-filter kit. It starts the kit's
// driver and protocol-filter library, puts the firewall's event handler in front of the library,
// attaches the HTTP and mail filters to each TCP connection, runs the mail check and the web check
// on every complete object and posts back what they return. While an outgoing message is being
// checked and sent on, the mail program is kept waiting with SMTP continuation lines.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/netkit/ProtocolFilters.h"

namespace Firewall {
class CFirewallManager;
}
namespace Mailmon {
class CMailMonitor;
}
namespace WebFilter {
class CWebFilter;
}

struct NetworkFilterOptions {
    std::string driverName = "Qnf";
    // The kit's data folder, where large mail messages are spooled; empty: the temporary folder.
    std::string dataFolder;
    // A 32-bit millisecond tick that only goes forward (it may wrap); empty: the steady clock.
    std::function<std::uint32_t()> tick;
    // Programs whose connections get no HTTP filter, by full path; canonicalised at construction.
    std::vector<std::string> httpExcludedPaths;
    // The image path of a process; empty: the firewall's reading of /proc.
    std::function<bool(std::string& path, std::uint32_t processId)> imagePath;
};

class CNetworkFilter : public ProtocolFilters::PFEventsDefault {
public:
    // Milliseconds between two continuation lines to a waiting mail program.
    static constexpr std::uint32_t kKeepAliveMs = 15000;
    static constexpr char kKeepAliveLine[] = "250-Transmission in progress\r\n";

    // Plain pointers, each may be null: the kernel keeps all three alive longer than the filter.
    // Starts the kit at once; a failed start leaves the filter stopped.
    CNetworkFilter(Firewall::CFirewallManager* firewall, Mailmon::CMailMonitor* mailMonitor,
        WebFilter::CWebFilter* webFilter, NetworkFilterOptions options = {});
    ~CNetworkFilter() override;
    CNetworkFilter(const CNetworkFilter&) = delete;
    CNetworkFilter& operator=(const CNetworkFilter&) = delete;

    // True when the kit runs.
    bool Start();
    void Stop();
    // Whether the machine's connections pass through the filter.
    bool Diverts() const;

    void RegisterRules();
    void OnTcpConnected(ProtocolFilters::ConnectionId id, const nfapi::TcpConnInfo& info);
    void OnObject(ProtocolFilters::ConnectionId id, ProtocolFilters::PFObject* object);
    ProtocolFilters::PartAnswer OnObjectPart(ProtocolFilters::ConnectionId id, ProtocolFilters::PFObject* object);
    nfapi::Status PostSend(ProtocolFilters::ConnectionId id, const char* buffer, int length);
    nfapi::Status PostReceive(ProtocolFilters::ConnectionId id, const char* buffer, int length);
    bool IsExcludedProcess(const nfapi::TcpConnInfo& info) const;

    // ProtocolFilters::PFEvents
    void tcpConnected(ProtocolFilters::ConnectionId id, nfapi::TcpConnInfo* info) override;
    void tcpClosed(ProtocolFilters::ConnectionId id, nfapi::TcpConnInfo* info) override;
    void dataAvailable(ProtocolFilters::ConnectionId id, ProtocolFilters::PFObject* object) override;
    ProtocolFilters::PartAnswer dataPartAvailable(
        ProtocolFilters::ConnectionId id, ProtocolFilters::PFObject* object) override;
    nfapi::Status tcpPostSend(ProtocolFilters::ConnectionId id, const char* buffer, int length) override;
    nfapi::Status tcpPostReceive(ProtocolFilters::ConnectionId id, const char* buffer, int length) override;

private:
    // An outgoing message in progress on a connection.
    struct KeepAlive {
        std::uint32_t since = 0;  // tick of the last line, or of the message when none was sent
        bool posted = false;  // the message went on to the server
    };

    std::uint32_t Now() const;
    void OnObjectChecked(ProtocolFilters::ConnectionId id, ProtocolFilters::PFObject* object);
    bool WebCheckOn() const;
    void ReleaseUnfiltered(ProtocolFilters::ConnectionId id);

    std::atomic<bool> started_ {false};
    std::atomic<bool> trimAtClose_ {false};  // a large message was handled: trim the heap at a close
    Firewall::CFirewallManager* const firewall_;
    Mailmon::CMailMonitor* const mailMonitor_;
    WebFilter::CWebFilter* const webFilter_;
    const NetworkFilterOptions options_;
    std::vector<std::string> excluded_;

    mutable std::mutex keepAliveLock_;
    std::map<ProtocolFilters::ConnectionId, KeepAlive> keepAlive_;
};
