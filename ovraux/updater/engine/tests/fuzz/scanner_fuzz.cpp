// The scanner on arbitrary text: the first byte picks the configuration. Every entry must have
// words, none empty or with blanks at its ends; the only error is an entry without end.
#include "ovraux/updater/engine/EngineError.h"
#include "ovraux/updater/engine/Scanner.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    using UpdateEngine::ScannerConfig;
    const ScannerConfig configs[]
        = {ScannerConfig::VariablesFile(), ScannerConfig::ScriptFile(), ScannerConfig::CommandLine()};
    UpdateEngine::CUEScanner scanner;
    scanner.Configure(configs[data[0] % 3]);
    scanner.SetText(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    UpdateEngine::ScannedEntry entry;
    try {
        while (scanner.Next(entry)) {
            if (entry.words.empty())
                std::abort();
            for (const std::string& word : entry.words) {
                if (word.empty() || word.front() == ' ' || word.back() == ' ')
                    std::abort();
            }
        }
    } catch (const UpdateEngine::engine_error&) { }
    return 0;
}
