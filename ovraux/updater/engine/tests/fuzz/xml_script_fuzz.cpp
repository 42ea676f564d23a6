// The XML update script from arbitrary bytes: loading never throws, and a script that loads
// runs to an answer without touching anything outside its own empty program folder (no
// launcher is set, so nothing starts).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "ovraux/updater/engine/ScriptEngines.h"

namespace {

// Writes the input to update.xml in a temporary folder, loads it with a new engine and runs it if
// it loads. The folder is made once per process and shared by all inputs. What Load and Run return
// is not checked: a finding is a crash or an unexpected exception.
class QuietEngine : public UpdateEngine::CUpdaterEngine {
public:
    QuietEngine() : CUpdaterEngine(nullptr, nullptr) { }
    void OnLog(const std::string&) override { }
    void SetWorkingDirectory(const std::string& folder) { workingDirectory_ = folder; }
};

// A global, because an atexit handler takes no arguments and RemoveFolder still has to know the
// path.
std::string g_folder;

void RemoveFolder()
{
    // The error code form keeps a failed removal from throwing; an exception leaving an exit
    // handler would terminate the process.
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

std::string Folder()
{
    static const std::string folder = [] {
        // mkdtemp fills in this array and returns a pointer to it, so the path is copied into
        // strings before the lambda ends.
        char pattern[] = "/tmp/kxfz.XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made)
            std::abort();
        ::setenv("KORVELAV_ROOT", made, 1);
        std::filesystem::create_directories(std::string(made) + "/app");
        std::filesystem::create_directories(std::string(made) + "/work");
        g_folder = made;
        std::atexit(RemoveFolder);
        return std::string(made);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = Folder();
    const std::string script = folder + "/work/update.xml";
    std::ofstream(script, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    QuietEngine engine;
    engine.SetWorkingDirectory(folder + "/work");
    engine.Tool().Reset(
        UpdateEngine::UpdaterOptionNames(), UpdateEngine::RequestTypes(), UpdateEngine::RepeatableOptions());
    engine.Tool().SetVariable("KORVEL_APP_DIR", folder + "/app/");
    UpdateEngine::XmlScriptEngine engineScript;
    if (engineScript.Load(engine, script)) {
        // Run may end by throwing a return code, which counts as an answer here.
        try {
            engineScript.Run(engine);
        } catch (UpdateEngine::UpdaterReturnCodes) { }
    }
    return 0;
}
