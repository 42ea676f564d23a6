// The text update script read from arbitrary bytes: every line has a verb word, and the only
// error is a quote left open.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ovraux/updater/engine/EngineError.h"
#include "ovraux/updater/engine/UETool.h"
#include "ovraux/updater/engine/UpdaterOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static UpdateEngine::CUETool* tool = [] {
        auto* made = new UpdateEngine::CUETool;
        made->Reset(
            UpdateEngine::UpdaterOptionNames(), UpdateEngine::RequestTypes(), UpdateEngine::RepeatableOptions());
        made->SetVariable("app", "/nonexistent/Bases/tmp/");
        made->SetVariable("loop", "%loop%%loop%");
        return made;
    }();
    // Script files are opened without following links: a plain file of its own.
    static const std::string path = [] {
        char pattern[] = "/tmp/ktfz.XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd < 0)
            std::abort();
        ::close(fd);
        static std::string made = pattern;
        std::atexit([] { ::unlink(made.c_str()); });
        return std::string(pattern);
    }();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        if (!tool->ReadScriptFile(path))
            std::abort();
    } catch (const UpdateEngine::engine_error&) {
        // a quote left open: the load fails and the run ends with -18
        return 0;
    }
    for (const auto& line : tool->ScriptLines()) {
        if (line.empty())
            std::abort();
    }
    return 0;
}
