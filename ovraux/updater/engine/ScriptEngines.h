// The two update script engines: the text script "update.script" with its five verbs, and the
// XML script "update.xml" that takes program files from a zip archive in the working folder.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ovraux/updater/engine/UpdaterEngine.h"

namespace UpdateEngine {

// The RunOnce key (HKCU) delayed programs are written to.
inline constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
// How long one wait of a verb lasts before the cancel event is looked at again.
inline constexpr std::uint32_t kVerbPollMs = 500;

class ScriptEngine : public IScriptEngine {
public:
    std::string Name() const override { return "update.script"; }
    bool Load(CUpdaterEngine& owner, const std::string& path) override;
    // Runs every line; false when a copy or exec line failed (at once under BreakScriptIfFail,
    // else after the last line), so that files delivered only in part are never taken as an
    // update. Raises 26 when the cancel event is seen after a line.
    bool Run(CUpdaterEngine& owner) override;
    void StoreNewVersion(CUpdaterEngine& owner) override;

    using Line = std::vector<std::string>;
    // Whether every copy destination and every removed file lies inside the product's folders
    // (a removal may also name a file of the working folder); each one outside is logged.
    bool CheckPaths(CUpdaterEngine& owner);
    bool Copy(CUpdaterEngine& owner, const Line& line);
    bool Exec(CUpdaterEngine& owner, const Line& line);
    bool Delete(CUpdaterEngine& owner, const Line& line);
    bool SetEvent(CUpdaterEngine& owner, const Line& line);
    bool WaitForEvent(CUpdaterEngine& owner, const Line& line);

private:
    std::string ContainedPath(const CUETool& tool, const std::string& written);

    // The product folders' resolved paths by folder, kept while Run runs.
    std::optional<std::map<std::string, std::optional<std::filesystem::path>>> roots_;
};

class XmlScriptEngine : public IScriptEngine {
public:
    // The largest script read.
    static constexpr std::size_t kMaxScriptBytes = 1u << 20;

    XmlScriptEngine();
    ~XmlScriptEngine() override;
    std::string Name() const override { return "update.xml"; }
    bool Load(CUpdaterEngine& owner, const std::string& path) override;
    bool Run(CUpdaterEngine& owner) override;
    void StoreNewVersion(CUpdaterEngine& owner) override;

    struct Parsed;

private:
    bool RunSteps(CUpdaterEngine& owner);
    void Cleanup();

    std::unique_ptr<Parsed> parsed_;
    std::string archive_;
    std::string folder_;
    bool rebootPending_ = false;
    bool finished_ = false;
};

// The expanded path when it is absolute, free of ".." and "%" and lies in one of the product's
// folders (the tool's "KORVEL_*" variables and the bases delivery folder "app"); empty otherwise.
std::string CheckedProductPath(const CUETool& tool, const std::string& written);

}  // namespace UpdateEngine
