// Drives one protocol filter with arbitrary bytes from both sides in arbitrary splits.
//
// Input: byte 0 chooses what the handler does with objects and parts; then records of a header
// byte (bit 7: from the server; bits 0-6: length) and that many bytes. The connection is closed
// at the end, and every output is checked to have gone somewhere bounded.
#pragma once

#include "platform/netkit/ProtocolFilters.h"
#include "platform/netkit/injection.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace netkit_fuzz {

namespace PF = ProtocolFilters;

class FuzzEvents : public PF::PFEventsDefault {
public:
    std::uint8_t mode = 0;
    int filter = 0;

    void tcpConnected(PF::ConnectionId id, nfapi::TcpConnInfo*) override
    {
        if (mode & 0x40)
            PF::AddFilter(id, PF::ProxyFilter);
        PF::AddFilter(id, static_cast<PF::FilterType>(filter));
    }
    void dataAvailable(PF::ConnectionId id, PF::PFObject* object) override
    {
        switch (mode & 3) {
        case 0:
            PF::PostObject(id, object);
            break;
        case 1:
            break;  // withheld
        default: {
            // A replacement with the streams swapped around.
            PF::PFObject* other = PF::CreateObject(object->type(), object->streamCount());
            for (std::size_t i = 0; i < object->streamCount(); ++i)
                other->stream(object->streamCount() - 1 - i)->write(object->stream(i)->bytes());
            PF::PostObject(id, other);
            PF::FreeObject(other);
        }
        }
    }
    PF::PartAnswer dataPartAvailable(PF::ConnectionId id, PF::PFObject* object) override
    {
        static const PF::PartAnswer answers[]
            = {PF::kKeepCollecting, PF::kBypass, PF::kReleaseCollected, PF::kDropCollected};
        const PF::PartAnswer answer = answers[(mode >> 2) & 3];
        if (answer == PF::kDropCollected)
            PF::PostObject(id, object);
        return answer;
    }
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
};

inline int RunFilter(int filter, const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    FuzzEvents events;
    events.mode = data[0];
    events.filter = filter;
    PF::Limits limits;
    limits.headerBlock = 2048;
    limits.line = 256;
    limits.heldMessage = 4096;
    PF::SetLimits(limits);
    auto backend = std::make_shared<nfapi::InjectionBackend>();
    nfapi::RegisterBackend("Qnf", backend);
    if (!PF::Init(&events, "") || nfapi::Init("Qnf", PF::GetEventHandler()) != nfapi::kSuccess)
        std::abort();
    nfapi::Rule tcp;
    tcp.protocol = nfapi::kTcp;
    tcp.filteringFlag = nfapi::kFilter;
    nfapi::AddRule(tcp);
    const auto id
        = backend->OpenTcp(1, nfapi::kOut, nfapi::MakeAddress("127.0.0.1", 1), nfapi::MakeAddress("127.0.0.1", 2));
    std::size_t fed = 0;
    for (std::size_t at = 1; at < size;) {
        const std::uint8_t header = data[at++];
        const std::size_t length = std::min<std::size_t>(header & 0x7f, size - at);
        const std::string_view bytes(reinterpret_cast<const char*>(data + at), length);
        at += length;
        fed += length;
        if (header & 0x80)
            backend->FromRemote(id, bytes);
        else
            backend->FromLocal(id, bytes);
    }
    backend->CloseTcp(id);
    // What the filter wrote is bounded by what it was given plus replies of its own.
    const std::size_t written = backend->ToRemote(id).size() + backend->ToLocal(id).size();
    if (written > 4 * fed + 4096)
        std::abort();
    nfapi::Free();
    PF::Free();
    nfapi::RegisterBackend("Qnf", nullptr);
    return 0;
}

}  // namespace netkit_fuzz
