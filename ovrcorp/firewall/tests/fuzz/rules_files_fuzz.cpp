// libFuzzer target: both rules-file readers on arbitrary content; a refused file leaves the
// caller's maps and list as they were.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ovrcorp/firewall/RulesFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Firewall::ApplicationMap apps;
    Firewall::SysGroupMap groups;
    apps[-5].path = "kept";
    if (!Firewall::ParseSysRules(text, apps, groups) && (apps.size() != 1 || !groups.empty()))
        std::abort();
    for (const auto& [id, app] : apps)
        for (const auto& rule : app.rules)
            if (rule.id <= 0 || rule.protocol == 0 || rule.protocol > 3)
                std::abort();

    std::vector<Firewall::AutoListEntry> entries(1);
    if (!Firewall::ParseAutoList(text, entries) && entries.size() != 1)
        std::abort();
    return 0;
}
