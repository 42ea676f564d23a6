// A temporary machine root for the engine's tests: program folder, product data folder and
// both registry hives inside it, and a log sink that keeps every line.
#pragma once

#include "common/testing/testkit.h"
#include "ovraux/updater/engine/EngineError.h"
#include "ovraux/updater/engine/UETool.h"
#include "ovraux/updater/engine/UpdaterOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace UpdateEngine::testing {

namespace fs = std::filesystem;

class RecordingLog : public CLogNotifications {
public:
    void OnLog(const std::string& text) override { lines.push_back(text); }
    bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    bool Mentions(const std::string& part) const
    {
        return std::any_of(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    std::string All() const
    {
        std::string all;
        for (const std::string& l : lines)
            all += l + "\n";
        return all;
    }
    std::vector<std::string> lines;
};

class EngineTest : public ::testing::Test {
protected:
    EngineTest()
    {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old)
            oldConfig_ = old;
        setenv("XDG_CONFIG_HOME", (root_.path() / "home/.config").c_str(), 1);
        fs::create_directories(ProgramFolder() / "Bases");
        fs::create_directories(DataFolder() / "Ulmara Devive");
        ResetTool();
    }
    ~EngineTest() override
    {
        if (oldConfig_)
            setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    fs::path ProgramFolder() const { return root_.path() / "opt/korvelav"; }
    fs::path DataFolder() const { return root_.data(); }
    fs::path EngineFolder() const { return DataFolder() / "Ulmara Devive"; }

    void ResetTool()
    {
        tool_.Reset(UpdaterOptionNames(), RequestTypes(), RepeatableOptions());
        tool_.SetLogSink(&log_);
        tool_.SetBaseFolder(EngineFolder().string() + "/");
    }

    // What the engine does with a command line before it asks a server.
    void ReadCommandLine(const std::string& commandLine)
    {
        options_.SetCommandLine(commandLine);
        ResetTool();
        tool_.SetBaseFolder(options_.ProductDataFolder());
        tool_.ParseCommandLine(commandLine);
        options_.ApplyProductDefaults("update.script");
    }

    static void WriteFile(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    korvelav::testing::TempRoot root_ {"kue"};
    std::optional<std::string> oldConfig_;
    RecordingLog log_;
    CUETool tool_;
    CUpdaterOptions options_ {tool_};
};

}  // namespace UpdateEngine::testing
