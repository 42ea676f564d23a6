// The firewall request handler over a real kernel in a temporary machine root: the firewall mode
// that follows the handlers alive, and what a caller of another uid may have the service read.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <mutex>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include "common/access/MachineSwitch.h"
#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/ContractProtocol.h"
#include "ovrcorp/Rpc/FwRpcServer.h"
#include "engine/tests/testkit.h"
#include "ovrcorp/Rpc/FwServiceRpcHandler.h"
#include "ovrcorp/firewall/ProcessIdentity.h"
#include "ovrcorp/kernel/Kernel.h"
#include "ovrcorp/settings/Settings.h"
#include "platform/paths/paths.h"

namespace fs = std::filesystem;

namespace {

using Firewall::FirewallMode;

// Drives the firewall's request handler against a real kernel whose files lie in a temporary
// folder. Creating a handler stands for a client connecting and destroying it for the client
// leaving; the number of live handlers is shared by the whole process and decides whether the
// stored firewall mode or automatic mode is in force. Other tests set the current peer to a
// different uid and check which files are read for it and which changes are refused. The last one
// starts the RPC server and reads back what it logged. Several tests replace process-wide hooks,
// which must be put back before the next test runs.
class FwHandlerTest : public ::testing::Test {
protected:
    // The order matters. The root variable comes first because the paths used after it are
    // resolved under it, and the data folder must exist before the settings database is written in
    // it. The kernel comes last, as it reads what the earlier steps prepared.
    void SetUp() override
    {
        setenv("KORVELAV_ROOT", root.path().c_str(), 1);
        testkit::MakeBasesFolder(root / "opt/korvelav/Bases/base-1", testkit::EicarSignature());
        Platform::Paths::CreateFolders(Platform::Paths::ProductDataFolder(), 0750);
        // The settings object is a temporary, destroyed at the end of this statement, so it is
        // gone before the kernel opens the settings for itself.
        CSettings(CSettings::DefaultDatabasePath()).SetOption(15, "0");  // no on-access monitor
        kernel = std::make_shared<CKernel>(KernelPaths::Machine());
    }

    void TearDown() override
    {
        // The kernel goes while the variable still points to the temporary root, so whatever it
        // does on its way out stays inside that folder.
        kernel.reset();
        unsetenv("KORVELAV_ROOT");
    }

    // Each call acts as one client connection, and resetting the returned pointer ends it.
    // Handlers must be gone before a test ends, or the shared count is wrong for the next one.
    std::unique_ptr<CFwServiceRpcHandler> Handler() { return std::make_unique<CFwServiceRpcHandler>(kernel, nullptr); }
    FirewallMode Mode() const { return kernel->firewall->GetFirewallMode(); }

    testkit::TempDir root;
    std::shared_ptr<CKernel> kernel;
};

// Walks the count of handlers through 0, 1, 2, 1, 0 and 1 and checks the mode as it goes. Only the
// steps between 0 and 1 may change it.
TEST_F(FwHandlerTest, StoredModeHoldsWhileAnyHandlerLivesAndAutomaticWhenNone)
{
    kernel->settings->SetInt(KorvelAV::FirewallMode, 1);
    // Sets the firewall apart from the stored option, so that the change made by the first handler
    // can be seen.
    kernel->firewall->SetFirewallMode(FirewallMode::Automatic);  // as the core starts
    // The count is static, so a handler left over from an earlier test would spoil every step
    // below.
    ASSERT_EQ(CFwServiceRpcHandler::LiveHandlers(), 0);

    auto first = Handler();
    EXPECT_EQ(Mode(), FirewallMode::Interactive) << "the first connection applies the stored mode";
    auto second = Handler();
    first.reset();
    EXPECT_EQ(Mode(), FirewallMode::Interactive) << "one connection is still open";
    second.reset();
    EXPECT_EQ(Mode(), FirewallMode::Automatic) << "the last connection has gone";
    // Falling back to automatic touches only the running firewall. If it were written to the
    // settings, the next connection would have nothing to restore.
    EXPECT_EQ(kernel->settings->GetInt(KorvelAV::FirewallMode), 1) << "the stored mode is kept";
    auto third = Handler();
    EXPECT_EQ(Mode(), FirewallMode::Interactive) << "a new connection restores it";

    // A refused mode changes neither the option nor the firewall; a valid one both.
    try {
        // The contract has modes 0 and 1 here, so the cast is needed to send a value outside them.
        // The checks after the catch confirm that the refusal came before anything was stored.
        third->SetFirewallMode(static_cast<KorvelAV::FwMode>(2));
        ADD_FAILURE() << "mode 2 was taken";
    } catch (const KorvelAV::OperationFailed& e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_EQ(e.description, "Invalid firewall mode");
    }
    EXPECT_EQ(kernel->settings->GetInt(KorvelAV::FirewallMode), 1);
    EXPECT_EQ(Mode(), FirewallMode::Interactive);
    third->SetFirewallMode(KorvelAV::FW_MODE_AUTOMATIC);
    EXPECT_EQ(kernel->settings->GetInt(KorvelAV::FirewallMode), 0);
    EXPECT_EQ(Mode(), FirewallMode::Automatic);
    // An equal value is stored already; the firewall still takes it.
    kernel->firewall->SetFirewallMode(FirewallMode::Interactive);
    third->SetFirewallMode(KorvelAV::FW_MODE_AUTOMATIC);
    EXPECT_EQ(Mode(), FirewallMode::Automatic);
    third.reset();
    EXPECT_EQ(CFwServiceRpcHandler::LiveHandlers(), 0);
}

// Connections that open and close at the same moment never leave the firewall in a mode that
// does not match the handlers that remain.
TEST_F(FwHandlerTest, ConcurrentConnectionsLeaveTheModeOfTheHandlersThatRemain)
{
    kernel->settings->SetInt(KorvelAV::FirewallMode, 1);
    // This handler keeps the count above zero through all 1600 openings and closings, so the mode
    // may not fall back to automatic at the end.
    auto kept = Handler();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 200; ++i)
                Handler().reset();
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(Mode(), FirewallMode::Interactive);
    kept.reset();
    EXPECT_EQ(Mode(), FirewallMode::Automatic);

    // The second pass has no handler that stays, so the count can touch zero again and again while
    // other threads connect. Counting and setting the mode must act as one step, or a late change
    // could leave the stored mode in force with nobody connected.
    threads.clear();
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 200; ++i)
                Handler().reset();
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(Mode(), FirewallMode::Automatic);
    EXPECT_EQ(CFwServiceRpcHandler::LiveHandlers(), 0);
}

// The service reads a program file for its description and icon only when the caller could read
// it and it is a regular file; otherwise the answer is that of a missing file.
TEST_F(FwHandlerTest, ProgramFilesAreReadOnlyAsTheCallerCouldReadThem)
{
    // The icon of a file is its first bytes here, read through the path the handler hands over.
    const auto previous
        = Firewall::SetFileIconProvider([](std::vector<uint8_t>& icon, const std::string& path, int, int) {
              std::ifstream in(path, std::ios::binary);
              icon.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
              // An empty result is reported as no icon, which also covers a file that could not be
              // opened.
              return !icon.empty();
          });
    const fs::path folder = root / "programs";
    fs::create_directories(folder);
    // Permissions are set explicitly here and on the files below, because the umask of the process
    // would otherwise shape what the other uid may do.
    fs::permissions(folder, fs::perms(0755));
    const fs::path open = folder / "open-tool";
    const fs::path closed = folder / "closed-tool";
    std::ofstream(open) << "ICON-OPEN";
    std::ofstream(closed) << "ICON-SECRET";
    fs::permissions(open, fs::perms(0644));
    fs::permissions(closed, fs::perms(0600));
    const fs::path fifo = folder / "fifo-tool";
    // Opening a pipe for reading blocks until a writer appears, so a handler that opened it before
    // checking the file type would hang this test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);

    auto handler = Handler();
    const KorvelAV::Contract::PeerCredentials nobody {65534, 65534, 0};
    // A null peer stands for the service acting for itself, which may read the closed file that is
    // refused to the other uid.
    struct Case {
        const char* what;
        const KorvelAV::Contract::PeerCredentials* peer;
        fs::path path;
        std::string icon;
    };
    // Hides the fixture's folder of the same name from here on. Unless the test runs as root, no
    // icon is expected for the other uid, not even from the file that is open to all.
    const bool root = ::geteuid() == 0;
    const Case cases[] = {
        {"a file the service reads for itself", nullptr, closed, "ICON-SECRET"},
        {"a file the caller may read", &nobody, open, root ? "ICON-OPEN" : ""},
        {"a file the caller may not read", &nobody, closed, ""},
        {"a pipe, never opened for reading", nullptr, fifo, ""},
        {"a folder", nullptr, folder, ""},
        {"a missing file", &nobody, folder / "missing", ""},
    };
    for (const Case& c : cases) {
        KorvelAV::Contract::ScopedCurrentPeer peer(c.peer);
        std::string description;
        std::string icon;
        handler->ReadAppDescription(description, c.path.string());
        handler->ReadAppIcon(icon, c.path.string());
        // The description falls back to the file name in all the cases, so a refused file and a
        // missing one look the same to the caller.
        EXPECT_EQ(description, c.path.filename().string()) << c.what;
        EXPECT_EQ(icon, c.icon) << c.what;

        // Adding goes through the same reading of the file, so the stored entry must show the same
        // name and icon as the direct calls. BLOCK_ALL is used because the other uid is allowed to
        // add that.
        const int32_t id = handler->AddApplication(c.path.string(), KorvelAV::FW_APP_BLOCK_ALL, {});
        ASSERT_GT(id, 0) << c.what;
        KorvelAV::FwApplication app;
        handler->GetApplication(app, KorvelAV::FW_GROUP_USER, id);
        EXPECT_EQ(app.friendlyName, c.path.filename().string()) << c.what;
        EXPECT_EQ(app.icon, c.icon) << c.what;
        EXPECT_EQ(app.mode, KorvelAV::FW_APP_BLOCK_ALL) << c.what;
        // Taking an application away is the machine's: the service does it.
        KorvelAV::Contract::ScopedCurrentPeer service(nullptr);
        // The closed file occurs twice in the table with different peers. Removing its entry lets
        // the second case read the file afresh and not find the result stored for the service.
        handler->RemoveApplication(id);
    }
    // The provider is global to the process, so without this the later tests would keep reading
    // raw bytes as icons.
    Firewall::SetFileIconProvider(previous);
}

// Runs the same calls twice as uid 65534: first with nobody logged in at the machine, then with
// that uid as the active login. Only the first pass may be refused.
TEST_F(FwHandlerTest, AMemberOnlyBlocksAndTheUserAtTheMachineChangesEverything)
{
    auto handler = Handler();
    // Added before any peer is set, so the entry does not depend on the rights under test.
    const int32_t blocked = handler->AddApplication("/usr/bin/blocked", KorvelAV::FW_APP_BLOCK_ALL, {});
    ASSERT_GT(blocked, 0);
    const KorvelAV::Contract::PeerCredentials member {65534, 65534, 0};
    struct Case {
        const char* what;
        std::function<void()> call;
        bool refused;
    };
    // The three calls open to a member switch the firewall on, keep the mode it has or block a
    // program; none of them lets more traffic through. The order counts: the second pass really
    // removes the blocked program, so the calls after it may fail for want of it.
    const Case cases[] = {
        {"the firewall off", [&] { handler->EnableFirewall(false); }, true},
        {"the firewall on", [&] { handler->EnableFirewall(true); }, false},
        {"the mode it has", [&] { handler->SetFirewallMode(KorvelAV::FW_MODE_AUTOMATIC); }, false},
        {"another mode", [&] { handler->SetFirewallMode(KorvelAV::FW_MODE_INTERACTIVE); }, true},
        {"a program blocked", [&] { handler->AddApplication("/usr/bin/mine", KorvelAV::FW_APP_BLOCK_ALL, {}); }, false},
        {"a program allowed for all",
            [&] { handler->AddApplication("/usr/bin/other", KorvelAV::FW_APP_ALLOW_ALL, {}); }, true},
        {"a program allowed out",
            [&] { handler->AddApplication("/usr/bin/other", KorvelAV::FW_APP_ALLOW_OUTGOING, {}); }, true},
        {"a blocked program opened", [&] { handler->SetApplicationMode(blocked, KorvelAV::FW_APP_ALLOW_ALL); }, true},
        {"a program by rules", [&] { handler->ModifyApplication(blocked, KorvelAV::FW_APP_BY_RULES, {}); }, true},
        {"a program taken away", [&] { handler->RemoveApplication(blocked); }, true},
        {"a rule taken away", [&] { handler->RemoveRule(blocked, 1); }, true},
        {"a rule switched", [&] { handler->EnableRule(KorvelAV::FW_GROUP_USER, blocked, 1, false); }, true},
        {"a system group switched", [&] { handler->EnableSysGroup(1, false); }, true},
        {"a system group opened", [&] { handler->SetSysGroupMode(1, true); }, true},
        {"a web rule added", [&] { handler->WfAddRule(KorvelAV::WF_CATEGORY_BLOCKED, "x.test"); }, true},
        {"a web rule deleted", [&] { handler->WfDeleteRule(1); }, true},
        {"a web rule changed", [&] { handler->WfModifyRule(KorvelAV::WfRule()); }, true},
    };
    for (const std::optional<uid_t> atMachine : {std::optional<uid_t>(), std::optional<uid_t>(65534)}) {
        // The lambda keeps its own copy of the uid, since the hook stays installed beyond this
        // statement.
        RpcAccess::SetActiveLoginSourceForTesting([atMachine] { return atMachine; });
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            KorvelAV::Contract::ScopedCurrentPeer peer(&member);
            bool refused = false;
            try {
                c.call();
            } catch (const KorvelAV::OperationFailed& e) {
                // At the machine a call may still fail on what it names (a rule that is not there).
                refused = e.description.rfind("Access denied: ", 0) == 0;
            } catch (const std::exception&) { }
            // For "another mode" the expectation is true in the first pass and false in the
            // second, while a call open to members gives false in both.
            EXPECT_EQ(refused, c.refused && !atMachine) << (atMachine ? "at the machine" : "a member");
        }
        // A refusal must also leave no trace, so the state is compared after the first pass. After
        // the second it would not hold, as those calls were let through.
        if (!atMachine) {
            EXPECT_TRUE(handler->IsFirewallEnabled());
            EXPECT_EQ(handler->GetFirewallMode(), KorvelAV::FW_MODE_AUTOMATIC);
            KorvelAV::FwApplication app;
            handler->GetApplication(app, KorvelAV::FW_GROUP_USER, blocked);
            EXPECT_EQ(app.mode, KorvelAV::FW_APP_BLOCK_ALL);
        }
    }
    RpcAccess::SetActiveLoginSourceForTesting(nullptr);
}

// Keeps "logger: message" of every event that reaches the root logger.
class CaptureAppender : public log4cplus::Appender {
public:
    // log4cplus expects this call in the most derived destructor: it closes the appender while the
    // overrides of this class still exist.
    ~CaptureAppender() override { destructorImpl(); }
    void close() override { }
    // Returns a copy made under the lock, so the caller can walk through it while other threads go
    // on logging.
    std::vector<std::string> Lines(const std::string& logger)
    {
        std::lock_guard guard(lock_);
        std::vector<std::string> out;
        for (const auto& [name, message] : lines_)
            if (name == logger)
                out.push_back(message);
        return out;
    }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override
    {
        // Server threads log at the same time as the test reads, and Lines does not pass through
        // the appender's own locking, so both sides take this mutex.
        std::lock_guard guard(lock_);
        lines_.emplace_back(event.getLoggerName(), event.getMessage());
    }

private:
    std::mutex lock_;
    std::vector<std::pair<std::string, std::string>> lines_;
};

TEST_F(FwHandlerTest, ServerLogsItsStartAndStopAndOneHandlerPerConnection)
{
    auto capture = log4cplus::SharedAppenderPtr(new CaptureAppender);
    // Valid as long as the shared pointer above lives, which owns the appender even after it has
    // been taken off the logger.
    auto& lines = static_cast<CaptureAppender&>(*capture);
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    log4cplus::Logger rpc = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("rpc"));
    // The call lines would be dropped at a higher level. What passes here also reaches the root
    // logger's appender, because loggers hand events on to their parents.
    rpc.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
    root.addAppender(capture);
    {
        // The braces matter: the destructor logs the stop lines, so the server must be gone before
        // the log is compared.
        CFwRpcServer server(kernel, 5);
        {
            // Both calls use one connection, which closes at the end of this inner scope. That is
            // why one handler but two pairs of call lines are expected below.
            KorvelAV::FireWallRpcClient client(KorvelAV::Contract::OpenPipeProtocol(CFwRpcServer::kPipeName));
            EXPECT_TRUE(client.IsFirewallEnabled());
            EXPECT_TRUE(client.IsFirewallEnabled());
        }
        // The server notices the closed connection on its own time, so the end of the handler is
        // awaited before the server is stopped.
        EXPECT_TRUE(korvelav::testing::Eventually([&] { return CFwServiceRpcHandler::LiveHandlers() == 0; }));
    }
    // Both loggers outlive the test, so the appender and the level are taken back before later
    // tests log.
    root.removeAppender(capture);
    rpc.setLogLevel(log4cplus::NOT_SET_LOG_LEVEL);

    // Compares the whole list, so order matters and any further line from the root logger fails
    // the test. The calls below are only counted, which leaves room for other lines of that
    // logger.
    EXPECT_EQ(lines.Lines("root"),
        (std::vector<std::string> {
            "Starting Firewall RPC server", "Stopping Firewall RPC server", "Firewall RPC server stopped"}));
    EXPECT_EQ(lines.Lines("firewall"), std::vector<std::string> {});
    const auto calls = lines.Lines("rpc");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CFwServiceRpcHandler created"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CFwServiceRpcHandler destroyed"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "[IsFirewallEnabled] STARTED: {  }"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "[IsFirewallEnabled] FINISHED { RET=1 }"), 2);
}

}  // namespace
