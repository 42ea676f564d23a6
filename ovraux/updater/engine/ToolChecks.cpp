// The two guards against an update going backwards: the version file check and the tool
// modules, which are installed only when newer than the tools version string says.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "ovraux/updater/engine/ProductFolders.h"
#include "ovraux/updater/engine/Storages.h"
#include "ovraux/updater/engine/UpdateServer.h"

namespace UpdateEngine {
namespace {

constexpr std::size_t kVersionFileBytes = 4096;
constexpr std::size_t kToolsTextBytes = 64 * 1024;

int LeadingNumber(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

std::optional<std::string> VersionCheckFailure(const std::string& installed, const std::string& announced,
    const std::string& fileName, const std::string& downloaded)
{
    VersionNumbers a, b, c;
    if (!ParseVersionText(installed, a) || !ParseVersionText(announced, b) || !ParseVersionText(downloaded, c))
        return std::nullopt;
    a = ShiftVersion99(a);
    b = ShiftVersion99(b);
    c = ShiftVersion99(c);
    if (VersionFits(a, b, c))
        return std::nullopt;
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "%ld.%ld.%ld.%ld", c.first, c.second, c.third, c.fourth);
    return "Version check failure: original version is " + installed + ", version in server response is " + announced
        + ", version in downloaded " + fileName + " is "
        + (c.prefix != 0 ? std::to_string(c.prefix) + "." : std::string()) + numbers;
}

ToolDecision DecideTool(const std::string& tools, const std::string& moduleName)
{
    ToolDecision decision;
    if (moduleName.size() != 4)
        return decision;
    decision.position = tools.find(moduleName.substr(0, 2));
    const int offered = LeadingNumber(moduleName.substr(2));
    const int installed
        = decision.position == std::string::npos ? 0 : LeadingNumber(tools.substr(decision.position + 2, 2));
    decision.kind = offered > installed ? ToolDecision::Install : ToolDecision::Older;
    return decision;
}

std::string WithToolEntry(std::string tools, std::size_t position, const std::string& entry)
{
    if (position == std::string::npos)
        return tools + entry;
    return tools.replace(position, 4, entry);
}

std::string CUpdateServerRequests::ExpandPercentVariable(CUpdaterEngine& engine, std::string text) const
{
    const std::size_t open = text.find('%');
    const std::size_t close = open == std::string::npos ? open : text.find('%', open + 1);
    if (close == std::string::npos)
        return text;
    const std::string name = text.substr(open + 1, close - open - 1);
    // The shared data folder is the service's own, whatever a caller's variables say.
    const std::string value
        = name == "PUBLIC_APPDATA" ? ProductFolders::ProductDataFolder() : engine.Tool().GetVariable(name);
    if (!value.empty())
        text.replace(open, close - open + 1, value + "/");
    return text;
}

void CUpdateServerRequests::CheckVersionFile(CUpdaterEngine& engine, const std::string& localPath)
{
    const std::string versionFile = ExpandPercentVariable(engine, engine.Tool().GetOption("VersionFile"));
    if (versionFile.empty() || localPath.size() < versionFile.size()
        || localPath.compare(localPath.size() - versionFile.size(), versionFile.size(), versionFile) != 0)
        return;
    const std::optional<std::string> text
        = ReadStorageText(StoragePolicy({DownloadFolder()}, {}), localPath, kVersionFileBytes);
    if (!text)
        return;
    const std::optional<std::string> failure
        = VersionCheckFailure(engine.Tool().GetOption("ProductVersion"), offer_.version, versionFile, *text);
    if (!failure)
        return;
    engine.OnLog(*failure);
    Raise(kCodeVersionCheck);
}

std::string CUpdateServerRequests::ToolsStorage(CUpdaterEngine& engine)
{
    CUETool& tool = engine.Tool();
    if (tool.GetOption("MultimoduleStorage").empty())
        tool.SetOption("MultimoduleStorage", ".@%PUBLIC_APPDATA%" + tool.GetOption("ProductName") + "/ToolsVersion.dat",
            std::string());
    const std::string value = tool.GetOption("MultimoduleStorage");
    if (value.size() < 2)
        return std::string();
    std::string storage = value.substr(1);
    if (storage.front() == '@') {
        std::string path = ExpandPercentVariable(engine, storage.substr(1));
        if (!path.empty() && path.front() != '/')
            path = tool.BaseFolder() + path;
        storage = "@" + path;
    }
    return storage;
}

std::string CUpdateServerRequests::ReadToolsVersion(CUpdaterEngine& engine)
{
    const std::string storage = ToolsStorage(engine);
    if (storage.size() < 2)
        return std::string();
    if (storage.front() == '@')
        return ReadStorageText(StoragePolicy::ForProduct(), storage.substr(1), kToolsTextBytes).value_or("");
    std::string result, source;
    if (storage.front() == '#' && engine.Tool().ReadRegistryValue(storage, result, source))
        return result;
    return std::string();
}

void CUpdateServerRequests::WriteToolsVersion(CUpdaterEngine& engine, const std::string& text)
{
    const std::string storage = ToolsStorage(engine);
    if (storage.size() < 2)
        return;
    if (storage.front() == '@')
        engine.Tool().WriteFileStorage(storage, text);
    else if (storage.front() == '#')
        engine.Tool().WriteRegistryStorage(storage, text);
}

int CUpdateServerRequests::ProcessToolModules(CUpdaterEngine& engine)
{
    std::string tools = ReadToolsVersion(engine);
    bool changed = false;
    for (OfferedFile& module : offer_.modules) {
        const ToolDecision decision = DecideTool(tools, module.name);
        if (decision.kind == ToolDecision::Incorrect) {
            engine.OnLog("Incorrect tool version: " + module.name);
            bytesDone_ += module.size;
            continue;
        }
        if (decision.kind == ToolDecision::Older) {
            engine.OnLog("Warning. Server send older tools than exists now");
            bytesDone_ += module.size;
            continue;
        }
        const std::string local = engine.WorkingDirectory() + module.name;
        if (!FetchEntry(engine, module, local))
            return -1;
        // The tool passed its checks in the run's own folder, and runs from there.
        const std::string copy = engine.WorkingDirectory() + "upd_" + module.name;
        if (CopyWithoutZone(local, copy, true) && ::chmod(copy.c_str(), 0700) == 0)
            ShellOpen(copy, std::string(), true);
        tools = WithToolEntry(tools, decision.position, module.toolEntry);
        changed = true;
    }
    if (changed)
        WriteToolsVersion(engine, tools);
    return 0;
}

}  // namespace UpdateEngine
