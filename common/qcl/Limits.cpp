#include "common/qcl/Limits.h"

#include "common/qcl/LogSetup.h"
#include "platform/registry/registry.h"

namespace QCL::Limits {

std::uint32_t Read(const Limit& limit)
{
    std::uint32_t value = 0;
    if (Platform::Registry::RegistryKey::ReadDword(
            Platform::Registry::Hive::LocalMachine, QCL::Log::kDebugLogKey, limit.name, value))
        return value;
    return limit.defaultValue;
}

std::string CutText(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    std::size_t keep = limit;
    // Back over continuation bytes, so that the kept part stays valid UTF-8.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
        --keep;
    std::string cut(text.substr(0, keep));
    cut += "... [" + std::to_string(text.size()) + " bytes in all]";
    return cut;
}

std::string CutCallerText(std::string_view text)
{
    // Read once: the registry is not asked again for every line.
    static const std::size_t limit = Read(kCallerTextBytes);
    return CutText(text, limit);
}

}  // namespace QCL::Limits
