// The resume watch on a private bus that a dbus-daemon of the test serves in place of the
// system bus; a connection of the test owns logind's name and sends its signals.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include <systemd/sd-bus.h>

#include "common/testing/testkit.h"
#include "platform/power/power.h"

extern char** environ;

namespace {

using korvelav::testing::Eventually;
using Platform::Power::ResumeWatch;

class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder)
    {
        const auto socket = folder / "bus";
        address = "unix:path=" + socket.string();
        const auto config = folder / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>" << address
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        const std::string configArg = "--config-file=" + config.string();
        const char* argv[] = {"/usr/bin/dbus-daemon", configArg.c_str(), "--nofork", "--nopidfile", nullptr};
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        started = pid_ > 0 && Eventually([&] { return std::filesystem::exists(socket); });
    }
    ~PrivateBus()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string address;
    bool started = false;

private:
    pid_t pid_ = -1;
};

// A client of the bus; with `asLogind` it owns logind's name first.
class Sender {
public:
    Sender(const std::string& address, bool asLogind)
    {
        if (sd_bus_new(&bus_) < 0)
            return;
        ok = sd_bus_set_address(bus_, address.c_str()) >= 0 && sd_bus_set_bus_client(bus_, 1) >= 0
          && sd_bus_start(bus_) >= 0 && (!asLogind || sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0);
    }
    ~Sender() { sd_bus_flush_close_unref(bus_); }
    bool PrepareForSleep(bool sleeping)
    {
        return sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                   "b", static_cast<int>(sleeping))
                >= 0
            && sd_bus_flush(bus_) >= 0;
    }
    bool ok = false;

private:
    sd_bus* bus_ = nullptr;
};

class ResumeWatchTest : public ::testing::Test {
protected:
    korvelav::testing::TempRoot root_ {"pwr"};
};

TEST_F(ResumeWatchTest, OnlyTheEndOfASleepSentByLogindIsAResume)
{
    PrivateBus bus(root_.path());
    ASSERT_TRUE(bus.started);
    std::atomic<int> resumes {0};
    ResumeWatch watch([&] { ++resumes; }, bus.address);
    ASSERT_TRUE(Eventually([&] { return watch.Listening(); }));

    Sender other(bus.address, false);
    ASSERT_TRUE(other.ok);
    ASSERT_TRUE(other.PrepareForSleep(false));
    Sender logind(bus.address, true);
    ASSERT_TRUE(logind.ok);
    ASSERT_TRUE(logind.PrepareForSleep(true));
    ASSERT_TRUE(logind.PrepareForSleep(false));
    ASSERT_TRUE(Eventually([&] { return resumes.load() >= 1; }));
    // A marker after the others: once it arrives, every earlier signal has been handled.
    ASSERT_TRUE(logind.PrepareForSleep(false));
    ASSERT_TRUE(Eventually([&] { return resumes.load() >= 2; }));
    EXPECT_EQ(resumes.load(), 2) << "a signal of another sender or the start of a sleep is no resume";
}

TEST_F(ResumeWatchTest, WithoutABusNothingComesAndTheWatchEnds)
{
    std::atomic<int> resumes {0};
    ResumeWatch watch([&] { ++resumes; }, "unix:path=" + (root_.path() / "missing").string());
    ASSERT_TRUE(Eventually([&] { return watch.Ended(); }));
    EXPECT_FALSE(watch.Listening());
    EXPECT_EQ(resumes.load(), 0);
}

TEST_F(ResumeWatchTest, TheWatchStopsPromptlyWhileListening)
{
    PrivateBus bus(root_.path());
    ASSERT_TRUE(bus.started);
    auto watch = std::make_unique<ResumeWatch>([] { }, bus.address);
    ASSERT_TRUE(Eventually([&] { return watch->Listening(); }));
    watch.reset();  // joins the watcher; a hang here fails the test by its timeout
}

}  // namespace
