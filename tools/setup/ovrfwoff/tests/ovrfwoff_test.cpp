#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/testing/testkit.h"
#include "platform/hostfw/hostfw.h"
#include "platform/registry/registry.h"
#include "tools/setup/ovrfwoff/FwOff.h"

namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

// A stand-in for the host firewall's program: it records its arguments, keeps the state as the
// file "on", and fails a command whose marker file "fail-<command>" exists. With the marker
// "break-registry" switching off ruins the machine registry, so nothing can be saved after it.
constexpr const char* kStandIn = R"(#!/bin/sh
d=$(dirname "$0")
echo "$*" >> "$d/calls"
case "$1" in
status)
  [ -e "$d/fail-status" ] && exit 1
  echo "Firewall state"
  if [ -e "$d/on" ]; then echo "Status: active"; else echo "Status: inactive"; fi ;;
--force)
  [ -e "$d/fail-$2" ] && exit 1
  if [ "$2" = enable ]; then touch "$d/on"; else rm -f "$d/on"
    if [ -e "$d/break-registry" ]; then head -c 8192 /dev/zero | tr '\0' x > "$d/etc/korvelav/registry.db"; fi
  fi ;;
*) exit 2 ;;
esac
)";

constexpr int kNone = -1;
constexpr int kText = -2;  // a saved value of the wrong type

class OvrfwoffTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto program = root_.path() / "fw";
        std::ofstream(program) << kStandIn;
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, Platform::HostFirewall::kProgramKey));
        ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, Platform::HostFirewall::kProgramKey,
            Platform::HostFirewall::kProgramValue, program.string()));
    }

    void Mark(const std::string& name) { std::ofstream(root_.path() / name) << ""; }
    bool On() const { return std::filesystem::exists(root_.path() / "on"); }
    void SetOn(bool on)
    {
        if (on)
            Mark("on");
        else
            std::filesystem::remove(root_.path() / "on");
    }
    std::string Calls()
    {
        std::ifstream in(root_.path() / "calls");
        std::stringstream text;
        text << in.rdbuf();
        std::filesystem::remove(root_.path() / "calls");
        return text.str();
    }
    void SetSaved(int saved)
    {
        RegistryKey::DeleteKeyTree(Hive::LocalMachine, Ovrfwoff::kStateKey);
        if (saved == kNone)
            return;
        ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, Ovrfwoff::kStateKey));
        if (saved == kText)
            ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, Ovrfwoff::kStateKey, Ovrfwoff::kStateValue, "1"));
        else
            ASSERT_TRUE(RegistryKey::WriteDword(
                Hive::LocalMachine, Ovrfwoff::kStateKey, Ovrfwoff::kStateValue, static_cast<std::uint32_t>(saved)));
    }
    int Saved() const
    {
        std::uint32_t value = 0;
        if (RegistryKey::ReadDword(Hive::LocalMachine, Ovrfwoff::kStateKey, Ovrfwoff::kStateValue, value))
            return static_cast<int>(value);
        return RegistryKey::GetValueType(Hive::LocalMachine, Ovrfwoff::kStateKey, Ovrfwoff::kStateValue)
                == Platform::Registry::ValueType::None
            ? kNone
            : kText;
    }
    // Runs the program; its exit code, and its output in `output`.
    int Run(const std::string& arguments, std::string& output)
    {
        const auto out = root_.path() / "out";
        const int status
            = std::system((std::string(OVRFWOFF_PROGRAM) + " " + arguments + " > " + out.string()).c_str());
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        output = text.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
    }

    korvelav::testing::TempRoot root_ {"kvf"};
};

TEST_F(OvrfwoffTest, Table)
{
    struct Case {
        const char* arguments;
        bool on;
        int saved;
        const char* marker;
        const char* output;
        int exitCode;  // as the shell sees it: -1 is 255, -2 is 254
        const char* calls;
        bool onAfter;
        int savedAfter;
    };
    const Case cases[] = {
        {"", true, kNone, nullptr, "Invalid arguments\n", 255, "", true, kNone},
        {"/enable /disable", true, kNone, nullptr, "Invalid arguments\n", 255, "", true, kNone},
        {"/DISABLE", true, kNone, nullptr, "Done\n", 0, "status\n--force disable\n", false, 1},
        {"/Disable extra", false, kNone, nullptr, "Done\n", 0, "status\n--force disable\n", false, 0},
        // A saved state is kept: the second run does not save "off" over it.
        {"/disable", false, 1, nullptr, "Done\n", 0, "--force disable\n", false, 1},
        {"/RESTORE", false, 1, nullptr, "Done\n", 0, "--force enable\n", true, 1},
        {"/Restore", true, 0, nullptr, "Done\n", 0, "--force disable\n", false, 0},
        {"/restore", true, kNone, nullptr, "Failed\n", 254, "", true, kNone},
        {"/restore", true, kText, nullptr, "Failed\n", 254, "", true, kText},
        {"/restore", false, 1, "fail-enable", "Failed\n", 254, "--force enable\n", false, 1},
        {"/disable", true, kNone, "fail-status", "Failed\n", 254, "status\n", true, kNone},
        {"/disable", true, kNone, "fail-disable", "Failed\n", 254, "status\n--force disable\n", true, kNone},
        // A state that cannot be saved: the firewall is switched back on.
        {"/disable", true, kNone, "break-registry", "Failed\n", 254, "status\n--force disable\n--force enable\n", true,
            kNone},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.arguments) + (c.marker ? std::string(" ") + c.marker : "");
        SetOn(c.on);
        SetSaved(c.saved);
        if (c.marker)
            Mark(c.marker);
        std::string output;
        EXPECT_EQ(Run(c.arguments, output), c.exitCode) << name;
        EXPECT_EQ(output, c.output) << name;
        EXPECT_EQ(Calls(), c.calls) << name;
        EXPECT_EQ(On(), c.onAfter) << name;
        if (c.marker && std::string(c.marker) == "break-registry") {
            std::filesystem::remove(root_.path() / "etc" / "korvelav" / "registry.db");
            SetUp();
        } else {
            EXPECT_EQ(Saved(), c.savedAfter) << name;
        }
        if (c.marker)
            std::filesystem::remove(root_.path() / c.marker);
    }
}

TEST_F(OvrfwoffTest, DisableTwiceThenRestoreBringsTheFirewallBack)
{
    SetOn(true);
    std::string output;
    ASSERT_EQ(Run("/disable", output), 0);
    ASSERT_EQ(Run("/disable", output), 0);
    EXPECT_FALSE(On());
    EXPECT_EQ(Saved(), 1);
    ASSERT_EQ(Run("/restore", output), 0);
    EXPECT_TRUE(On());
}

TEST(HostFirewall, ProgramSettingAndUnreadableStatus)
{
    korvelav::testing::TempRoot root("kvh");
    EXPECT_EQ(Platform::HostFirewall::ProgramSetting(), "/usr/sbin/ufw");
    // A program that prints no status line, and one that cannot run.
    bool enabled = false;
    EXPECT_FALSE(Platform::HostFirewall::Firewall("/bin/true").IsEnabled(enabled));
    EXPECT_TRUE(Platform::HostFirewall::Firewall("/bin/true").SetEnabled(false));
    EXPECT_FALSE(Platform::HostFirewall::Firewall((root.path() / "missing").string()).IsEnabled(enabled));
    EXPECT_FALSE(Platform::HostFirewall::Firewall((root.path() / "missing").string()).SetEnabled(true));
}

// Debian's firewall program in a private mount and network namespace: a private copy of
// /etc/ufw and a private /run, so the host's firewall and its settings are never touched.
TEST(HostFirewallNamespace, DisableThenRestoreBringsTheFirewallBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount and network namespace";
    if (!std::filesystem::exists("/usr/sbin/ufw") || !std::filesystem::is_directory("/etc/ufw"))
        GTEST_SKIP() << "ufw is not installed";
    korvelav::testing::TempRoot root("kvn");
    std::filesystem::copy("/etc/ufw", root.path() / "ufw", std::filesystem::copy_options::recursive);
    const std::string program = OVRFWOFF_PROGRAM;
    const std::string result = (root.path() / "result").string();
    const std::string script = "mount --bind " + (root.path() / "ufw").string() + " /etc/ufw"
        + " && mount -t tmpfs tmpfs /run && ip link set lo up"
        + " && ufw --force enable >/dev/null && ufw status | head -1 >> " + result + " && " + program + " /disable >> "
        + result + " && ufw status | head -1 >> " + result + " && " + program + " /restore >> " + result
        + " && ufw status | head -1 >> " + result;
    const std::string command = "unshare --mount --net --propagation private sh -c '" + script + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    std::ifstream in(result);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().empty() && status != 0)
        GTEST_SKIP() << "no private namespaces here";
    EXPECT_EQ(text.str(), "Status: active\nDone\nStatus: inactive\nDone\nStatus: active\n");
    std::uint32_t saved = 0;
    EXPECT_TRUE(RegistryKey::ReadDword(Hive::LocalMachine, Ovrfwoff::kStateKey, Ovrfwoff::kStateValue, saved));
    EXPECT_EQ(saved, 1u);
}

}  // namespace
