// libFuzzer target: the category package reader on arbitrary content.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ovrcorp/webfilter/Package.h"

// Hands the bytes to ParseCategoryPackage as the package text and aborts when an accepted package
// yields a category outside the two enumerators; rejected input ends the run quietly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WebFilter::CategoryMap map;
    if (WebFilter::ParseCategoryPackage(std::string(reinterpret_cast<const char*>(data), size), map)) {
        for (const auto& [domain, category] : map)
            if (category != WebFilter::Category::Blocked && category != WebFilter::Category::ContentRestricted)
                std::abort();
    }
    return 0;
}
