// Storage texts on arbitrary bytes: registry storage texts, the rewriting of a variables file's
// text and the masking of proxy passwords. The input is split at its first two zero bytes into
// the text, the option name and the value.
#include "ovraux/updater/engine/Storages.h"
#include "ovraux/updater/engine/UpdaterOptions.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\0');
    const std::string_view text = input.substr(0, first);
    std::string_view name = first == std::string_view::npos ? "AppID" : input.substr(first + 1);
    std::string_view value = "1";
    if (const size_t second = name.find('\0'); second != std::string_view::npos) {
        value = name.substr(second + 1);
        name = name.substr(0, second);
    }

    if (const auto storage = UpdateEngine::ParseRegistryStorage(text)) {
        if (storage->key.size() + storage->valueName.size() >= text.size())
            std::abort();
    }

    if (!name.empty()) {
        const UpdateEngine::VariablesRewrite rewrite = UpdateEngine::RewriteVariablesText(text, name, value);
        const bool written = rewrite.outcome == UpdateEngine::VariablesRewrite::Replaced
            || rewrite.outcome == UpdateEngine::VariablesRewrite::Appended;
        if (written && rewrite.text.find(value) == std::string::npos)
            std::abort();
        if (rewrite.outcome == UpdateEngine::VariablesRewrite::Appended
            && rewrite.text.compare(0, text.size(), text) != 0) {
            std::abort();  // appending keeps the file's text
        }
    }

    const std::string line(text);
    const std::string masked = UpdateEngine::MaskProxyPassword(line);
    if (masked.size() != line.size())
        std::abort();
    return 0;
}
