// An engine of its own for the script engines' tests: a temporary machine root, its working
// folder, the log lines it writes and the script notifications it sends.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "ovraux/launcher/UserSession.h"
#include "ovraux/updater/engine/ScriptEngines.h"
#include "ovraux/updater/engine/UpdateNotifications.h"

namespace UpdateEngine::testing {

namespace fs = std::filesystem;

class TestEngine : public CUpdaterEngine {
public:
    TestEngine() : CUpdaterEngine(nullptr, nullptr)
    {
        tool_.Reset(UpdaterOptionNames(), RequestTypes(), RepeatableOptions());
        tool_.SetLogSink(this);
    }
    void OnLog(const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(text);
    }
    bool Mentions(const std::string& part) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return std::any_of(
            lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    std::string Lines() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::string all;
        for (const std::string& l : lines_)
            all += l + "\n";
        return all;
    }
    void SetWorkingDirectory(const std::string& folder)
    {
        workingDirectory_ = folder;
        tool_.SetBaseFolder(folder);
    }
    void SetBreakScriptIfFail(bool on) { breakScriptIfFail_ = on; }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

class RecordingScript : public CScriptNotifications {
public:
    void OnStartScript() override { }
    void OnScriptProgress(int percent) override { progress.push_back(percent); }
    void OnFinishScript() override { }
    void OnExecuteError(int code) override { errors.push_back(code); }
    std::vector<int> progress, errors;
};

class ScriptTest : public ::testing::Test {
protected:
    ScriptTest()
    {
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            oldConfig_ = old;
        // The current user's hive lies in the temporary root.
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "home/.config").c_str(), 1);
        fs::create_directories(work_);
        engine_.SetWorkingDirectory(work_.string());
        engine_.SetNotifications(nullptr, &notify_);
        SetProgramLauncher(&launcher_);
    }
    ~ScriptTest() override
    {
        SetProgramLauncher(nullptr);
        if (oldConfig_.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    }

    static void WriteFile(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0644))
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        fs::permissions(path, perms);
    }
    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string oldConfig_;
    korvelav::testing::TempRoot root_ {"kscr"};
    fs::path work_ = root_.path() / "work";
    TestEngine engine_;
    RecordingScript notify_;
    AuxLaunch::ServiceProgramLauncher launcher_;
};

}  // namespace UpdateEngine::testing
