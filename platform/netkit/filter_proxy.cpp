// Claims what must pass untouched: a TLS session (the client opens with a ClientHello) and an
// explicit-proxy CONNECT tunnel, on any port. A claimed connection is relayed and released.
#include "platform/netkit/pf_filter.h"

namespace ProtocolFilters::detail {
namespace {

Claim Prefix(std::string_view bytes, std::string_view want)
{
    const std::size_t n = std::min(bytes.size(), want.size());
    if (bytes.substr(0, n) != want.substr(0, n))
        return Claim::NotMine;
    return n < want.size() ? Claim::NeedMore : Claim::Mine;
}

// A TLS record of type handshake (22), major version 3, carrying a ClientHello (1).
Claim ClientHello(std::string_view bytes)
{
    const unsigned char want[] = {22, 3};
    for (std::size_t i = 0; i < 2; ++i) {
        if (i >= bytes.size())
            return Claim::NeedMore;
        if (static_cast<unsigned char>(bytes[i]) != want[i])
            return Claim::NotMine;
    }
    if (bytes.size() < 6)
        return Claim::NeedMore;
    return static_cast<unsigned char>(bytes[5]) == 1 ? Claim::Mine : Claim::NotMine;
}

class ProxyFilterImpl : public Filter {
public:
    using Filter::Filter;
    FilterType type() const override { return ProxyFilter; }

    Claim Detect(Side first, std::string_view bytes) override
    {
        if (first != Side::Local)
            return Claim::NotMine;
        const Claim tls = ClientHello(bytes);
        const Claim connect = Prefix(bytes, "CONNECT ");
        if (tls == Claim::Mine || connect == Claim::Mine)
            return Claim::Mine;
        if (tls == Claim::NeedMore || connect == Claim::NeedMore)
            return Claim::NeedMore;
        return Claim::NotMine;
    }

    void OnData(Side from, std::string_view bytes) override
    {
        if (from == Side::Local)
            host_.ToRemote(bytes);
        else
            host_.ToLocal(bytes);
        host_.Leave();
    }

    bool Post(const PFObject&) override { return false; }
};

}  // namespace

std::unique_ptr<Filter> MakeProxyFilter(FilterHost& host) { return std::make_unique<ProxyFilterImpl>(host); }

}  // namespace ProtocolFilters::detail
