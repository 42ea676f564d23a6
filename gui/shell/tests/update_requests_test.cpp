/*
 * Checks the update request functions and CheckPendingRestart by what they leave behind: named
 * events in user scope, lines in the "common" log and values in the registry. The first test forks
 * a child that holds the event and uses two pipes to fix the order of the steps; the other two
 * walk tables of cases. The fixture points XDG_CONFIG_HOME into a temporary folder before a test
 * body runs, so registry values are written there and go with it.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <string>

#include "common/testing/logcapture.h"
#include "common/testing/testkit.h"
#include "gui/shell/AppSettings.h"
#include "gui/shell/UpdateRequests.h"
#include "platform/events/named_event.h"
#include "platform/registry/registry.h"

namespace {

using namespace KorvelAV::Shell;
namespace Events = Platform::Events;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;
using namespace std::chrono_literals;

class UpdateRequestsTest : public ::testing::Test {
protected:
    // root_ is built before this body runs, so its path is ready; the final 1 replaces a value
    // already in the environment.
    UpdateRequestsTest() { ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1); }
    ~UpdateRequestsTest() override { ::unsetenv("XDG_CONFIG_HOME"); }

    korvelav::testing::TempRoot root_ {"ksu"};
};

// The update client in another process: it holds the event, then waits once the parent says so.
// Exit 0 when exactly one wake came of what the parent set.
TEST_F(UpdateRequestsTest, TwoRequestsBeforeTheClientWaitsAreOneWakeInAnotherProcess)
{
    // The child writes to "ready" once it holds the event, and the parent writes to "go" once both
    // requests are made. Without "go" the child could wake between the requests and count two
    // wakes.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t client = ::fork();
    if (client == 0) {
        // Auto-reset and unset at first: a wait that succeeds also takes the signal, so two sets
        // before a wait leave one wake.
        auto event = Events::NamedEvent::Create(
            kUpdateBasesEvent, Events::ResetKind::Auto, false, nullptr, Events::Scope::User);
        // The child leaves through _exit, so it does not run the destructors of objects copied by
        // fork, such as the one for the temporary folder the parent still uses. Code 3 means that
        // the "go" byte did not come.
        if (!event)
            ::_exit(2);
        (void)!::write(ready[1], "r", 1);
        char c;
        if (::read(go[0], &c, 1) != 1)
            ::_exit(3);
        // The event is already set here, so this returns at once; the 60 seconds only bound a
        // failure. The 200 ms wait after it has to time out.
        if (!event->Wait(60s))
            ::_exit(4);
        ::_exit(event->Wait(200ms) ? 5 : 0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    SetUpdateBasesFlag();
    SetUpdateBasesFlag();
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(client, &status, 0), client);
    // WEXITSTATUS has a meaning only after a normal exit, so death by a signal is told apart
    // first.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no event, 4: no wake, 5: a second wake";
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);
}

TEST_F(UpdateRequestsTest, EachRequestSetsItsEventAndLogsOnlyWithFullLogging)
{
    struct Case {
        void (*request)();
        std::vector<const char*> events;
        std::vector<std::string> lines;
    };
    // Lines are compared as a whole list, so the last case also fixes the order: bases first, then
    // application.
    const Case cases[] = {
        {SetUpdateBasesFlag, {kUpdateBasesEvent}, {"Setting 'update bases' flag"}},
        {SetUpdateApplicationFlag, {kUpdateApplicationEvent}, {"Setting 'update application' flag"}},
        {SetUpdateManualBasesFlag, {kUpdateManualBasesEvent}, {"Setting 'update manual bases' flag"}},
        {SetCheckUpdatesFlag, {kCheckUpdatesEvent}, {"Setting 'check updates' flag"}},
        {SetUpdateAllFlags, {kUpdateBasesEvent, kUpdateApplicationEvent},
            {"Setting 'update bases' flag", "Setting 'update application' flag"}},
    };
    const char* all[] = {kUpdateBasesEvent, kUpdateApplicationEvent, kUpdateManualBasesEvent, kCheckUpdatesEvent};
    // Created in the order of all[], so index i means the same event in both, and held through all
    // the cases.
    std::vector<std::unique_ptr<Events::NamedEvent>> held;
    for (const char* name : all)
        held.push_back(Events::NamedEvent::Create(name, Events::ResetKind::Auto, false, nullptr, Events::Scope::User));
    for (const Case& c : cases) {
        korvelav::testing::LogCapture log("common");
        c.request();
        EXPECT_EQ(log.Lines(), c.lines);
        for (std::size_t i = 0; i < std::size(all); ++i) {
            const bool expected = std::find(c.events.begin(), c.events.end(), all[i]) != c.events.end();
            // A wait of 0 ms polls and also resets the event, so the second round starts with all
            // four unset. Events outside the case are polled too and must be unset.
            EXPECT_EQ(held[i]->Wait(0ms), expected) << all[i];
        }
        log.Clear();
        // The second round repeats the request above DEBUG level: the events must come as before,
        // the lines must not.
        log4cplus::Logger::getInstance("common").setLogLevel(log4cplus::INFO_LOG_LEVEL);
        c.request();
        EXPECT_TRUE(log.Lines().empty()) << "no DEBUG line without full logging";
        for (std::size_t i = 0; i < std::size(all); ++i) {
            const bool expected = std::find(c.events.begin(), c.events.end(), all[i]) != c.events.end();
            EXPECT_EQ(held[i]->Wait(0ms), expected) << all[i] << " without logging";
        }
    }
}

TEST_F(UpdateRequestsTest, APendingRestartSetsTheResetFlagsOnlyWithEnableIS)
{
    struct Case {
        const char* what;
        bool key;
        bool value;
        bool enableIS;
        bool before;  // both flags
        bool after;
    };
    // "Unchanged" needs both starting values: from false alone, a version that clears the flags
    // would pass as well, so the third case starts from true.
    const Case cases[] = {
        {"pending with EnableIS: both set", true, true, true, false, true},
        {"pending without EnableIS: neither changes", true, true, false, false, false},
        {"pending without EnableIS, flags set: they stay", true, true, false, true, true},
        {"nothing pending: both cleared", true, false, true, true, false},
        {"no RunOnce key: unchanged", false, false, true, true, true},
    };
    std::filesystem::create_directories(root_.path() / "opt/korvelav");
    EXPECT_EQ(PendingRestartValueName(), (root_.path() / "opt/korvelav/Nurvo").string());
    for (const Case& c : cases) {
        // Emptied for each case: the last one needs the RunOnce key to be absent, and the case
        // before it creates that key.
        RegistryKey::DeleteKeyTree(Hive::LocalMachine, "SOFTWARE");
        RegistryKey::DeleteKeyTree(Hive::CurrentUser, "Software");
        ASSERT_TRUE(RegistryKey::CreateKey(Hive::CurrentUser, kSettingsKey));
        RegistryKey::WriteDword(Hive::CurrentUser, kSettingsKey, "EnableIS", c.enableIS);
        RegistryKey::WriteDword(Hive::CurrentUser, kSettingsKey, "NeedResetISActive", c.before);
        RegistryKey::WriteDword(Hive::CurrentUser, kSettingsKey, "NeedResetASActive", c.before);
        // The unrelated "other" value makes the key exist without a pending restart, which is what
        // the fourth case tests.
        if (c.key) {
            ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, kMachineRunOnceKey));
            RegistryKey::WriteString(Hive::LocalMachine, kMachineRunOnceKey, "other", "/bin/true");
        }
        if (c.value)
            RegistryKey::WriteString(Hive::LocalMachine, kMachineRunOnceKey, PendingRestartValueName(), "x");
        CAppSettings settings;
        CheckPendingRestart(settings);
        EXPECT_EQ(settings.GetNeedResetASActive(), c.after) << c.what;
        EXPECT_EQ(settings.GetNeedResetISActive(), c.after) << c.what;
        // 9 is neither expected value, so a read that leaves the variable alone fails the
        // comparison. The flags are checked in the object above and in the registry here.
        std::uint32_t as = 9, is = 9;
        RegistryKey::ReadDword(Hive::CurrentUser, kSettingsKey, "NeedResetASActive", as);
        RegistryKey::ReadDword(Hive::CurrentUser, kSettingsKey, "NeedResetISActive", is);
        EXPECT_EQ(as, c.after ? 1u : 0u) << c.what << ": written";
        EXPECT_EQ(is, c.after ? 1u : 0u) << c.what << ": written";
    }
}

}  // namespace
