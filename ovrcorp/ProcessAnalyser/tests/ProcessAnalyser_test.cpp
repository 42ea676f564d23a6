/*
 * Exercises CProcessAnalyser against rules packages held in memory instead of files. The fixture's
 * reader looks a package name up in a map, Load parses what it gets, and Verdict turns the answer
 * of Check into an optional threat name. The tests follow the life of the rules: none loaded, a
 * full set, loads that are refused, and loads that replace what was there. Those made on the
 * fixture use invented folders as aliases; the last test takes the built-in aliases and resolves a
 * real path, so it depends on the machine it runs on.
 */
#include "ovrcorp/ProcessAnalyser/ProcessAnalyser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

namespace {

// Each entry sets up a question that the table in ChecksProcessesAgainstTheRules answers. The two
// dup rules share a file name but not a folder, to show which one survives. The entries with an
// empty path or no path attribute must not make the whole package fail to load. The miner path
// contains . and .. parts and an escaped ampersand, so it matches only when both have been
// resolved.
const char* const kRules = R"(<?xml version="1.0" encoding="UTF-8"?>
<ProcessAnalyser version="1">
  <SysApplications defThreatName="Impostor.Generic">
    <SysApp path="%SYSTEM32%/sshd" threatName="Impostor.Sshd"/>
    <SysApp path="%system32%/cron"/>
    <SysApp path="/usr/lib/firm/agent"/>
    <SysApp path="%ProgramFiles%/suite/tool"/>
    <SysApp path="%SYSTEM32(any)%/both"/>
    <SysApp path="%SYSTEM32%/dup" threatName="First"/>
    <SysApp path="/elsewhere/dup" threatName="Second"/>
    <SysApp path=""/>
    <SysApp threatName="NoPath"/>
  </SysApplications>
  <EnemyApplications defThreatName="Enemy.Generic">
    <EnemyApp path="/home/u/./bin/../bin/miner" threatName="Enemy.Miner &amp; Co"/>
    <EnemyApp path="keylogger"/>
  </EnemyApplications>
</ProcessAnalyser>)";

// Package store of the test: a path names a text, any other path cannot be read.
class Analyser : public ::testing::Test {
protected:
    // The reader keeps only this and looks into packages_ when Load runs, so a test may add or
    // change packages after construction. The alias folder "/sys32/" ends in a slash on purpose: a
    // process in /sys32 must match it all the same.
    Analyser()
        : analyser_(
            [this](std::string& text, const std::string& path) {
                auto it = packages_.find(path);
                // An unknown name plays the part of a package that cannot be read.
                if (it == packages_.end())
                    return false;
                text = it->second;
                return true;
            },
            {{"%SYSTEM32%", {"/sys32"}}, {"%SYSTEM32(any)%", {"/sys64", "/sys32/"}}, {"%ProgramFiles%", {"/pf"}}})
    {
        packages_["rules"] = kRules;
    }

    // The threat name of a refused process, nothing for an accepted one.
    std::optional<std::string> Verdict(const std::string& path)
    {
        // The marker tells "not written" apart from "written as empty". An empty threat name is a
        // real outcome for a refused process when the rules give no default, so an empty start
        // value would hide the difference.
        std::string name = "untouched";
        // The same pid serves every path, so verdicts that differ can only come from the path and
        // the loaded rules.
        if (analyser_.Check(1, path, &name)) {
            EXPECT_EQ(name, "untouched") << path << ": an accepted process gets no threat name";
            return std::nullopt;
        }
        return name;
    }

    // Declared before analyser_, so it is built first and destroyed last; the reader inside
    // analyser_ refers to it.
    std::map<std::string, std::string> packages_;
    CProcessAnalyser analyser_;
};

// Before the first Load there is nothing to match, and no match means the process may run.
TEST_F(Analyser, WithoutRulesEveryProcessIsAccepted)
{
    EXPECT_EQ(Verdict("/tmp/sshd"), std::nullopt);
    EXPECT_EQ(Verdict("/anywhere/keylogger"), std::nullopt);
}

TEST_F(Analyser, ChecksProcessesAgainstTheRules)
{
    ASSERT_TRUE(analyser_.Load("rules"));
    struct Case {
        const char* path;
        std::optional<std::string> threat;
    };
    // Traced example: "/sys32/../tmp/sshd" reduces to folder /tmp and name sshd; the sshd rule
    // wants /sys32, so the verdict is that rule's own threat name. A miner in /home/u/other passes
    // because its rule names a full path, while keylogger is listed bare and is refused in
    // whatever folder it runs.
    const Case cases[] = {
        {"/sys32/sshd", std::nullopt},
        {"/tmp/sshd", "Impostor.Sshd"},  // impostor of a system program
        {"/sys32/../tmp/sshd", "Impostor.Sshd"},
        {"/sys32/cron", std::nullopt},  // alias written in another case
        {"/tmp/cron", "Impostor.Generic"},  // rule without a name: the default
        {"/usr/lib/firm/agent", std::nullopt},  // folder named without an alias
        {"/usr/lib/firm/./x/../agent", std::nullopt},
        {"/usr/lib/agent", "Impostor.Generic"},
        {"/pf/suite/tool", std::nullopt},
        {"/pf/tool", "Impostor.Generic"},
        {"/sys64/both", std::nullopt},  // an alias standing for two folders
        {"/sys32/both", std::nullopt},
        {"/sys96/both", "Impostor.Generic"},
        {"/elsewhere/dup", std::nullopt},  // a later rule of the same name wins
        {"/sys32/dup", "Second"},
        {"/SYS32/sshd", "Impostor.Sshd"},  // paths are compared exactly
        {"/home/u/bin/miner", "Enemy.Miner & Co"},  // enemy by full path
        {"/home/u/other/miner", std::nullopt},
        {"/anywhere/keylogger", "Enemy.Generic"},  // enemy by bare name, any folder
        {"/sys32/keylogger", "Enemy.Generic"},
        {"/usr/bin/unknown", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Verdict(c.path), c.threat) << c.path;
    EXPECT_FALSE(analyser_.Check(1, "/tmp/sshd")) << "the threat name is optional";
}

TEST_F(Analyser, RefusedLoadKeepsTheEarlierRules)
{
    // A good set goes in first, so that there is something a refused load could damage.
    ASSERT_TRUE(analyser_.Load("rules"));
    // The name "other" occurs in no rule of the first package. If a refused package left part of
    // itself behind, /x/other would be refused and show it.
    const std::string enemyOnly = "<EnemyApplications><EnemyApp path='other'/></EnemyApplications>";
    struct Case {
        const char* name;
        std::optional<std::string> text;  // nothing: the package cannot be read
    };
    const Case cases[] = {
        {"unreadable package", std::nullopt},
        {"not XML", std::string("<ProcessAnalyser version='1'><EnemyApplications>")},
        {"other root", "<Rules version='1'>" + enemyOnly + "</Rules>"},
        {"version 2", "<ProcessAnalyser version='2'>" + enemyOnly + "</ProcessAnalyser>"},
        {"no version", "<ProcessAnalyser>" + enemyOnly + "</ProcessAnalyser>"},
        {"version not a number", "<ProcessAnalyser version='1x'>" + enemyOnly + "</ProcessAnalyser>"},
        {"system rules without default name",
            "<ProcessAnalyser version='1'><SysApplications><SysApp path='/a/b'/></SysApplications>" + enemyOnly
                + "</ProcessAnalyser>"},
    };
    for (const auto& c : cases) {
        // Erasing the key makes the reader return false; a text makes it succeed, so that the
        // refusal has to come from parsing.
        if (c.text)
            packages_["broken"] = *c.text;
        else
            packages_.erase("broken");
        EXPECT_FALSE(analyser_.Load("broken")) << c.name;
        // Two probes are needed: keylogger shows that the old rules were not cleared, and other
        // shows that no new ones were mixed in.
        EXPECT_EQ(Verdict("/x/keylogger"), "Enemy.Generic") << c.name << ": earlier rules stay";
        EXPECT_EQ(Verdict("/x/other"), std::nullopt) << c.name;
    }
}

TEST_F(Analyser, SuccessfulLoadReplacesEverything)
{
    ASSERT_TRUE(analyser_.Load("rules"));
    // Byte-order mark, no system rules, enemy rules without a default name.
    packages_["next"] = "\xEF\xBB\xBF<ProcessAnalyser version='1'><EnemyApplications>"
                        "<EnemyApp path='other'/></EnemyApplications></ProcessAnalyser>";
    ASSERT_TRUE(analyser_.Load("next"));
    // Refused, but with an empty name: enemy rules may lack a default name, whereas system rules
    // without one make the whole package fail.
    EXPECT_EQ(Verdict("/x/other"), "");
    // The old enemy and system rules are both gone, so a load replaces the set and does not merge
    // into it.
    EXPECT_EQ(Verdict("/x/keylogger"), std::nullopt);
    EXPECT_EQ(Verdict("/tmp/sshd"), std::nullopt);

    // A bare root of version 1 is a valid package. Loading it clears the rules, which differs from
    // a failed load, where they stay.
    packages_["empty"] = "<ProcessAnalyser version='1'/>";
    ASSERT_TRUE(analyser_.Load("empty"));
    EXPECT_EQ(Verdict("/x/other"), std::nullopt);
}

TEST(MachineAliases, SystemFoldersMatchWhereTheKernelReportsPrograms)
{
    // The reader ignores the name it is given, so "machine" below is arbitrary. No aliases are
    // passed, which brings in MachineAliases().
    CProcessAnalyser analyser([](std::string& text, const std::string&) {
        text = "<ProcessAnalyser version='1'><SysApplications defThreatName='Impostor'>"
               "<SysApp path='%SYSTEM32%/sleep'/><SysApp path='/bin/true'/>"
               "</SysApplications></ProcessAnalyser>";
        return true;
    });
    ASSERT_TRUE(analyser.Load("machine"));
    EXPECT_TRUE(analyser.Check(1, "/usr/bin/sleep"));
    EXPECT_FALSE(analyser.Check(1, "/tmp/kpa/sleep"));
    // /bin may be a link to /usr/bin: the rule folder is resolved on this machine.
    EXPECT_TRUE(analyser.Check(1, std::filesystem::canonical("/bin/true").string()));
    EXPECT_FALSE(analyser.Check(1, "/home/sleeper/true"));
}

}  // namespace
