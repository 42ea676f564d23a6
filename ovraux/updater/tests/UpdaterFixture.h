// A temporary machine root for the updater's tests: a GUIRpc receiver (python3-thrift) on the
// caller's socket, an update handler whose GUI connection reaches it, a scripted request phase
// and a virtual clock for the fixed waits.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "ovraux/Rpc/RpcConnections.h"
#include "ovraux/service/tests/PythonPeer.h"
#include "ovraux/updater/UpdateHandler.h"

namespace UpdaterTesting {

namespace fs = std::filesystem;
using namespace UpdateEngine;

// Fixed waits take no real time: each wait moves the clock on by its length.
class VirtualClock : public IUpdateClock {
public:
    std::uint64_t NowMs() override { return now_.load(); }
    void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t ms) override
    {
        now_ += ms;
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }

private:
    std::atomic<std::uint64_t> now_ {1000000};
};

// How a request goes.
enum class Send { Reached, Unreachable, RaisesNotReached, ThrowsOther, WaitsForStop };

// What the request phase does in one run.
struct Scenario {
    std::vector<Send> sends;  // per request; later ones reach the server
    std::optional<std::string> returnCode = "0";  // the answer's "ReturnCode"
    std::string productVersion = "7.7.7";
    std::vector<int> passes = {0};  // what each pass of the update handling returns
    int result = 21;  // the result code the update handling sets
    std::optional<int> passRaises;  // a code the update handling raises
    bool urlThrows = false;
    bool rebootNeeded = false;
    std::string scriptPath;  // a script the update handling leaves
    bool scriptLoads = true;
    std::vector<std::vector<std::string>> fileList;
    std::string unpackFile;  // a file whose folder the clean-up removes

    // What the run showed.
    std::atomic<int> requests {0};
    std::atomic<bool> waiting {false};
    std::atomic<int> switched {0};
    RequestSettings settings;
    std::string targetDir, lookupDir, appDir, newBasesDir, dataDir;
    bool newBasesDirMade = false;
};

class ScriptedRequests : public IUpdateRequests {
public:
    explicit ScriptedRequests(std::shared_ptr<Scenario> s) : s_(std::move(s)) { }
    void Configure(const RequestSettings& settings) override { s_->settings = settings; }
    std::string RequestUrl(CUpdaterEngine& engine, std::size_t index) override
    {
        if (s_->urlThrows)
            throw std::runtime_error("no url");
        s_->targetDir = engine.Tool().GetOption("TargetDir");
        s_->appDir = engine.Tool().GetVariable("KORVEL_APP_DIR");
        s_->newBasesDir = engine.Tool().GetVariable("app");
        s_->newBasesDirMade = std::filesystem::is_directory(s_->newBasesDir);
        s_->dataDir = engine.Tool().GetVariable("KORVEL_DATA_DIR");
        return engine.Tool().GetOptionValues("Server").at(index) + "req";
    }
    bool Send(CUpdaterEngine& engine, const std::string&, bool) override
    {
        const std::size_t n = static_cast<std::size_t>(s_->requests++);
        switch (n < s_->sends.size() ? s_->sends[n] : Send::Reached) {
        case Send::Reached:
            return true;
        case Send::Unreachable:
            return false;
        case Send::RaisesNotReached:
            Raise(-11);
        case Send::ThrowsOther:
            throw std::runtime_error("socket");
        case Send::WaitsForStop:
            s_->waiting = true;
            korvelav::testing::Eventually([&] { return engine.IsCancelled(); }, std::chrono::seconds(60));
            Raise(26);
        }
        return true;
    }
    std::optional<std::string> ResponseValue(const std::string& keyword) override
    {
        if (keyword == "ReturnCode")
            return s_->returnCode;
        if (keyword == "ProductVersion")
            return s_->productVersion;
        return std::nullopt;
    }
    int HandleUpdate(CUpdaterEngine& engine, int pass) override
    {
        s_->lookupDir = engine.Tool().GetOption("LookupDir");
        if (s_->passRaises)
            Raise(*s_->passRaises);
        if (!s_->unpackFile.empty())
            engine.AddUnpackFolder(s_->unpackFile);
        if (s_->rebootNeeded) {
            engine.SetRebootMode(1);
            engine.RequestReboot();
        }
        engine.SetReturnCode(s_->result);
        engine.SetScriptPath(s_->scriptPath);
        const std::size_t p = static_cast<std::size_t>(pass);
        return p < s_->passes.size() ? s_->passes[p] : 0;
    }
    std::vector<std::vector<std::string>> FileList() override { return s_->fileList; }
    void SwitchBases(CUpdaterEngine&) override { ++s_->switched; }

private:
    std::shared_ptr<Scenario> s_;
};

class ScriptedScripts : public IScriptEngine {
public:
    ScriptedScripts(std::shared_ptr<Scenario> s, int kind) : s_(std::move(s)), kind_(kind) { }
    std::string Name() const override { return kind_ == 2 ? "update.xml" : "update.script"; }
    bool Load(CUpdaterEngine&, const std::string&) override { return s_->scriptLoads; }
    bool Run(CUpdaterEngine&) override { return true; }

private:
    std::shared_ptr<Scenario> s_;
    int kind_;
};

class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest()
    {
        previousClock_ = SetUpdateClock(clock_);
        fs::create_directories(ProgramFolder() / "Bases");
        fs::create_directories(root_.data() / "P");
        fs::create_directories(root_.logs());
        const fs::path folder = GuiSocketPath(::getuid()).parent_path();
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0700));
    }
    ~UpdaterTest() override
    {
        handler_.reset();
        receiver_.reset();
        SetUpdateClock(previousClock_);
    }

    fs::path ProgramFolder() const { return root_.path() / "opt/korvelav"; }
    fs::path LogPath() const { return root_.logs() / "update.log"; }

    EngineParts Parts()
    {
        return {[this] { return std::make_unique<ScriptedRequests>(scenario_); },
            [this](int kind) { return std::make_unique<ScriptedScripts>(scenario_, kind); }};
    }

    CUpdateHandler::Settings HandlerSettings()
    {
        CUpdateHandler::Settings s;
        s.logPath = LogPath().string();
        s.gui = &gui_;
        s.machineId = [] { return 7u; };
        const std::string core = ProgramFolder().string() + "/";
        s.coreServiceFolder = [core](const std::string& name) { return core + name; };
        s.parts = Parts();
        return s;
    }

    CUpdateHandler& Handler()
    {
        if (!handler_)
            handler_ = std::make_unique<CUpdateHandler>(HandlerSettings());
        return *handler_;
    }

    // Starts the receiver and registers the GUI connection with it.
    void ConnectGui()
    {
        receiver_ = std::make_unique<PythonPeer>("receiver", GuiSocketPath(::getuid()).string());
        ASSERT_EQ(receiver_->ReadLine(), "ready");
        ASSERT_TRUE(gui_.Register("", ::getuid()));
    }

    // Every GUIRpc call the receiver got since the last look.
    std::vector<std::string> GuiCalls()
    {
        gui_.OnRepairProcess(-1);
        std::vector<std::string> calls;
        while (auto line = receiver_->ReadLine()) {
            if (*line == "OnRepairProcess -1")
                break;
            calls.push_back(*line);
        }
        return calls;
    }

    std::string LogText() const
    {
        std::ifstream in(LogPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The log's messages since the last look, without their time stamps.
    std::vector<std::string> NewLogLines()
    {
        const std::string text = LogText();
        std::vector<std::string> lines;
        for (std::size_t at = logSeen_; at < text.size();) {
            std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(at, end - at);
            const std::size_t stamp = line.find("    ");
            lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 4));
            at = end + 2;
        }
        logSeen_ = text.size();
        return lines;
    }

    korvelav::testing::TempRoot root_ {"kvu"};
    std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
    std::shared_ptr<IUpdateClock> previousClock_;
    std::shared_ptr<Scenario> scenario_ = std::make_shared<Scenario>();
    GUIRPCConnection gui_ {ProgramFolder()};
    std::unique_ptr<PythonPeer> receiver_;
    std::unique_ptr<CUpdateHandler> handler_;
    std::size_t logSeen_ = 0;
};

}  // namespace UpdaterTesting
