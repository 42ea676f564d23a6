// libFuzzer target: address and port list texts. Every accepted text writes back as a text that
// parses to the same ranges.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ovrcorp/firewall/AddressLists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Firewall::AddressList addresses, again;
    if (Firewall::ParseAddressList(text, addresses)) {
        if (!Firewall::ParseAddressList(Firewall::FormatAddressList(addresses), again) || again != addresses)
            std::abort();
        for (const auto& r : addresses) {
            const uint8_t* low = r.ipv6 ? r.low.data() : r.low.data() + 12;
            if (r.kind != Firewall::kAddressRange && !Firewall::AddressInRange(r, low, r.ipv6))
                std::abort();  // a masked range always holds its own address
        }
    }
    Firewall::PortList ports, portsAgain;
    if (Firewall::ParsePortList(text, ports)
        && (!Firewall::ParsePortList(Firewall::FormatPortList(ports), portsAgain) || portsAgain != ports))
        std::abort();
    return 0;
}
