// The protocol-filter library over the injection backend, with a handler that records every
// object and part it is given and, unless a test says otherwise, posts objects back unchanged.
#pragma once

#include "platform/netkit/ProtocolFilters.h"
#include "platform/netkit/injection.h"
#include "common/testing/logcapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace netkit_test {

namespace PF = ProtocolFilters;

struct Seen {
    int type = 0;
    std::vector<std::string> streams;
    bool operator==(const Seen&) const = default;
};

inline Seen Capture(PF::PFObject* object)
{
    Seen seen {object->type(), {}};
    for (std::size_t i = 0; i < object->streamCount(); ++i)
        seen.streams.push_back(object->stream(i)->bytes());
    return seen;
}

inline void PrintTo(const Seen& seen, std::ostream* os)
{
    *os << "{type " << seen.type;
    for (const std::string& s : seen.streams)
        *os << ", \"" << ::testing::PrintToString(s) << "\"";
    *os << "}";
}

class RecordingEvents : public PF::PFEventsDefault {
public:
    std::vector<int> filters;  // attached to every connection, in this order
    std::function<void(PF::ConnectionId, PF::PFObject*)> onObject;  // default: post it
    std::function<PF::PartAnswer(PF::ConnectionId, PF::PFObject*)> onPart;  // default: keep collecting

    void tcpConnected(PF::ConnectionId id, nfapi::TcpConnInfo*) override
    {
        for (int type : filters)
            PF::AddFilter(id, static_cast<PF::FilterType>(type));
    }
    void dataAvailable(PF::ConnectionId id, PF::PFObject* object) override
    {
        {
            std::lock_guard lock(mutex_);
            objects_.push_back(Capture(object));
            objectIds_.push_back(id);
        }
        if (onObject)
            onObject(id, object);
        else
            PF::PostObject(id, object);
    }
    PF::PartAnswer dataPartAvailable(PF::ConnectionId id, PF::PFObject* object) override
    {
        {
            std::lock_guard lock(mutex_);
            parts_.push_back(Capture(object));
        }
        return onPart ? onPart(id, object) : PF::kKeepCollecting;
    }
    // A connection left without filters goes on without the library, as the network filter does.
    nfapi::Status tcpPostSend(PF::ConnectionId id, const char* buffer, int length) override
    {
        if (PF::FilterCount(id) == 0)
            nfapi::TcpDisableFiltering(id);
        return nfapi::TcpPostSend(id, buffer, length);
    }
    nfapi::Status tcpPostReceive(PF::ConnectionId id, const char* buffer, int length) override
    {
        if (PF::FilterCount(id) == 0)
            nfapi::TcpDisableFiltering(id);
        return nfapi::TcpPostReceive(id, buffer, length);
    }

    std::vector<Seen> Objects() const
    {
        std::lock_guard lock(mutex_);
        return objects_;
    }
    std::vector<PF::ConnectionId> ObjectIds() const
    {
        std::lock_guard lock(mutex_);
        return objectIds_;
    }
    std::vector<Seen> Parts() const
    {
        std::lock_guard lock(mutex_);
        return parts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Seen> objects_;
    std::vector<PF::ConnectionId> objectIds_;
    std::vector<Seen> parts_;
};

class KitTest : public ::testing::Test {
protected:
    // folder: the library's data folder, where large messages are spooled; empty: none.
    void StartKit(std::vector<int> filters, unsigned threads = 0, const std::string& folder = "")
    {
        events.filters = std::move(filters);
        backend = std::make_shared<nfapi::InjectionBackend>(threads);
        nfapi::RegisterBackend("Qnf", backend);
        ASSERT_TRUE(PF::Init(&events, folder));
        ASSERT_EQ(nfapi::Init("Qnf", PF::GetEventHandler()), nfapi::kSuccess);
        nfapi::Rule tcp;
        tcp.protocol = nfapi::kTcp;
        tcp.direction = nfapi::kBoth;
        tcp.filteringFlag = nfapi::kFilter | nfapi::kIndicateConnectRequests;
        nfapi::AddRule(tcp);
        nfapi::Rule udp;
        udp.protocol = nfapi::kUdp;
        udp.direction = nfapi::kBoth;
        udp.filteringFlag = nfapi::kFilter;
        nfapi::AddRule(udp);
    }

    void TearDown() override
    {
        nfapi::Free();
        PF::Free();
        PF::SetLimits(PF::Limits {});
        nfapi::RegisterBackend("Qnf", nullptr);
    }

    nfapi::ConnectionId Connect(std::uint16_t port = 80, std::uint32_t pid = 1234)
    {
        return backend->OpenTcp(
            pid, nfapi::kOut, nfapi::MakeAddress("127.0.0.1", 40000), nfapi::MakeAddress("127.0.0.1", port));
    }

    korvelav::testing::LogCapture log {"netfilter.kit"};
    RecordingEvents events;
    std::shared_ptr<nfapi::InjectionBackend> backend;
};

// Chunk sizes for a replay: every byte alone, or random sizes from a seed.
struct Split {
    const char* name;
    unsigned seed;  // 0: one byte at a time
};

inline void PrintTo(const Split& split, std::ostream* os) { *os << split.name; }

inline std::vector<std::string> Chunks(const std::string& bytes, std::mt19937& random, bool single)
{
    std::vector<std::string> out;
    std::uniform_int_distribution<std::size_t> size(1, 23);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = single ? 1 : std::min(size(random), bytes.size() - at);
        out.push_back(bytes.substr(at, n));
        at += n;
    }
    return out;
}

}  // namespace netkit_test
