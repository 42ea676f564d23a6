// libFuzzer target: the POP3 filter on arbitrary bytes from both sides.
#include "platform/netkit/tests/fuzz/filter_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return netkit_fuzz::RunFilter(ProtocolFilters::POP3Filter, data, size);
}
