// The banner list parser and the dont-show list split on arbitrary bytes from the banner server
// and the core service's stored option.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ovraux/net/BannerList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto package = ParseBannerPackage(text)) {
        std::size_t total = package->id.size();
        for (const CBannerFile& file : package->files)
            total += file.id.size() + file.path.size() + file.url.size();
        if (total > size)
            __builtin_trap();
    }
    const auto ids = SplitDontShowList(text);
    if (SplitDontShowList(JoinDontShowList(ids)) != ids)
        __builtin_trap();
    return 0;
}
