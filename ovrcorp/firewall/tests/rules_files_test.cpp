/*
 * Checks how packed XML files are read into firewall rules, groups and automatic list entries. The
 * fixture packs XML into a container, has the reader open it and flattens the result to text with
 * Describe, so a case is just input and expected text. Other tests break the container's bytes to
 * show that a refused file changes nothing, or build one with outside tools to check the format
 * itself.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "ovrcorp/firewall/RulesFiles.h"
#include "ovrcorp/webfilter/tests/PackageFixture.h"

namespace {

using namespace Firewall;
using namespace packagetest;

// One line per application and group: "app ID PATH: rule ID gGROUP PROTO DIR ADDR PORTS on|off allow|block; ..."
std::string Describe(const ApplicationMap& apps, const SysGroupMap& groups)
{
    std::ostringstream out;
    for (const auto& [id, app] : apps) {
        out << "app " << id << " " << app.path << ":";
        for (const auto& r : app.rules) {
            // The casts print numbers, since a uint8_t would otherwise be streamed as a character.
            // A null list prints as * and a present one in brackets, so a list that is missing and
            // one that is empty would look different.
            out << " rule " << r.id << " g" << r.groupId << " " << int(r.protocol) << " " << int(r.direction) << " "
                << (r.addresses ? "[" + FormatAddressFilter(r.addresses) + "]" : "*") << " "
                << (r.ports ? "[" + FormatPortFilter(r.ports) + "]" : "*") << " " << (r.enabled ? "on" : "off") << " "
                << (r.allow ? "allow" : "block") << ";";
        }
        out << "\n";
    }
    for (const auto& [id, g] : groups)
        out << "group " << id << " " << (g.enabled ? "on" : "off") << " " << (g.allow ? "allow" : "block") << "\n";
    return out.str();
}

// Takes the name for the closing tag from the opening one. In the default root the first space is
// at index 9, so substr(1, 8) gives "firewall" and the text ends with </firewall>.
std::string SysRules(const std::string& body, const std::string& root = "<firewall version=\"1\">")
{
    return root + body + "</" + root.substr(1, root.find(' ') - 1) + ">";
}

std::string Apps(const std::string& inner) { return "<applications>" + inner + "</applications>"; }

// Puts the rules into a single application, by default id 5, which is why so many expected texts
// start with "app 5 /usr/bin/app:".
std::string App(const std::string& rules, const std::string& attributes = "id=\"5\" path=\"/usr/bin/app\"")
{
    return Apps("<application " + attributes + ">" + rules + "</application>");
}

// The tag is left open on purpose: callers append further attributes, if they need them, and then
// "/>".
const char* const kRule = "<rule id=\"3\" protocol=\"tcp\" direction=\"out\" enabled=\"1\" allow=\"1\" ";

// gtest makes a new fixture object for each test, so every test has its own Machine and no packed
// file carries over through it.
class RulesFiles : public ::testing::Test {
protected:
    // Packs the XML with mkpkg and reads it as the system rules file.
    std::optional<std::string> ReadSys(const std::string& xml)
    {
        // The part after the root must stay relative: with a leading slash, the path operator
        // would drop the root and point at the real system folder.
        const fs::path file = machine_.Root() / "var/lib/korvelav/FwSysRules.dat";
        machine_.Pack(file, xml);
        // Both maps start empty, so the text returned holds only what this file brought in.
        ApplicationMap apps;
        SysGroupMap groups;
        // A refused file gives no value, while an accepted file without applications or groups
        // gives an empty string. The cases rely on that difference.
        if (!ReadSysRulesFile(file.string(), apps, groups))
            return std::nullopt;
        return Describe(apps, groups);
    }

    Machine machine_;
};

// Expected texts use the numbers printed by Describe: protocol tcp is 1 and udp is 2, direction in
// is 1, out is 2 and both are 3. So "rule 3 g-1 1 2 * * on allow" is rule 3 outside a group, tcp,
// outgoing, with no address or port list, enabled and allowing.
TEST_F(RulesFiles, SystemRulesCases)
{
    const std::string rule = "<rule id=\"3\" protocol=\"tcp\" direction=\"out\" enabled=\"1\" allow=\"1\"/>";
    // The rows separate three outcomes. A wrong root, version or malformed XML refuses the whole
    // file. A bad rule is dropped alone and its application stays, as with id " 6", while "+7" is
    // read as 7. A repeated application or group id replaces the earlier one, so application 4
    // ends as /b without the rule of /a. A groupId relaxes the check of enabled: the word "yes"
    // drops an ungrouped rule but leaves a grouped one switched off.
    struct Case {
        const char* what;
        std::string xml;
        std::optional<std::string> result;  // nothing: the file is refused
    } cases[] = {
        {"names ignore case",
            "<Firewall Version=\"1\"><APPLICATIONS><Application ID=\"5\" PATH=\"/usr/bin/app\">"
            "<RULE ID=\"3\" Protocol=\"TCP\" Direction=\"In+Out\" Enabled=\"1\" Allow=\"0\"/>"
            "</Application></APPLICATIONS><Groups><GROUP id=\"2\" enabled=\"1\" allow=\"1\"/></Groups>"
            "</Firewall>",
            "app 5 /usr/bin/app: rule 3 g-1 1 3 * * on block;\ngroup 2 on allow\n"},
        {"a version with a decimal point", SysRules("", "<firewall version=\"1.0\">"), std::nullopt},
        {"version 2", SysRules("", "<firewall version=\"2\">"), std::nullopt},
        {"no version", SysRules("", "<firewall>"), std::nullopt},
        {"another root", "<FirewallRules version=\"1\"/>", std::nullopt},
        {"not well-formed", "<firewall version=\"1\"><applications></firewall>", std::nullopt},
        {"neither applications nor groups", SysRules(""), ""},
        {"no path and no id: the global application", SysRules(Apps("<application>" + rule + "</application>")),
            "app 0 : rule 3 g-1 1 2 * * on allow;\n"},
        {"a path without id lands on 0 and replaces the earlier one",
            SysRules(Apps("<application>" + rule + "</application><application path=\"/usr/bin/b\"/>")),
            "app 0 /usr/bin/b:\n"},
        {"an id above 0 without path is ignored with its rules",
            SysRules(Apps("<application id=\"4\">" + rule + "</application><application id=\"4\" path=\"\"/>")), ""},
        {"a later application of an id replaces the earlier",
            SysRules(Apps(
                "<application id=\"4\" path=\"/a\">" + rule + "</application><application id=\"4\" path=\"/b\"/>")),
            "app 4 /b:\n"},
        {"a grouped rule without enabled and allow is taken off and blocking",
            SysRules(App("<rule id=\"3\" protocol=\"udp\" direction=\"in\" groupId=\"7\"/>")),
            "app 5 /usr/bin/app: rule 3 g7 2 1 * * off block;\n"},
        {"enabled as a word: skipped without a group",
            SysRules(App("<rule id=\"3\" protocol=\"tcp\" direction=\"out\" enabled=\"yes\" allow=\"1\"/>")),
            "app 5 /usr/bin/app:\n"},
        {"enabled as a word: taken with a group",
            SysRules(
                App("<rule id=\"3\" protocol=\"tcp\" direction=\"out\" enabled=\"yes\" allow=\"1\" groupId=\"2\"/>")),
            "app 5 /usr/bin/app: rule 3 g2 1 2 * * off allow;\n"},
        {"no protocol, no direction, an unknown protocol: skipped",
            SysRules(App("<rule id=\"3\" direction=\"out\" enabled=\"1\" allow=\"1\"/>"
                         "<rule id=\"4\" protocol=\"tcp\" enabled=\"1\" allow=\"1\"/>"
                         "<rule id=\"5\" protocol=\"icmp\" direction=\"out\" enabled=\"1\" allow=\"1\"/>")),
            "app 5 /usr/bin/app:\n"},
        {"rule ids must be present integers above 0",
            SysRules(App(std::string("<rule protocol=\"tcp\" direction=\"out\" enabled=\"1\" allow=\"1\"/>")
                + "<rule id=\"0\" protocol=\"tcp\" direction=\"out\" enabled=\"1\" allow=\"1\"/>"
                + "<rule id=\" 6\" protocol=\"tcp\" direction=\"out\" enabled=\"1\" allow=\"1\"/>"
                + "<rule id=\"+7\" protocol=\"tcp\" direction=\"out\" enabled=\"1\" allow=\"1\"/>")),
            "app 5 /usr/bin/app: rule 7 g-1 1 2 * * on allow;\n"},
        {"lists: absent any, present parsed, empty or bad refuse the rule",
            SysRules(App(std::string(kRule) + "addresses=\"10.0.0.0/8, ::1\" ports=\"80,1000-2000\"/>" + kRule
                + "addresses=\"\"/>" + kRule + "ports=\"\"/>" + kRule + "addresses=\"10.0.0.1,\"/>" + kRule
                + "ports=\"2000-1000\"/>")),
            "app 5 /usr/bin/app: rule 3 g-1 1 2 [10.0.0.0/8,::1] [80,1000-2000] on allow;\n"},
        {"the first of a repeated attribute counts",
            SysRules(App("<rule id=\"3\" id=\"9\" protocol=\"udp\" protocol=\"tcp\" direction=\"out\" enabled=\"0\" "
                         "enabled=\"1\" allow=\"1\"/>")),
            "app 5 /usr/bin/app: rule 3 g-1 2 2 * * off allow;\n"},
        {"groups need id, enabled and allow; ids above 0",
            SysRules("<groups><group id=\"0\" enabled=\"1\" allow=\"1\"/><group id=\"-2\" enabled=\"1\" allow=\"1\"/>"
                     "<group id=\"3\" enabled=\"1\"/><group id=\"4\" enabled=\"2\" allow=\"1\"/>"
                     "<group id=\"5\" enabled=\"1\" allow=\"1\"/><group id=\"5\" enabled=\"0\" allow=\"0\"/></groups>"),
            "group 5 off block\n"},
    };
    // Every case is packed over the same path, and the comparison covers refusals too, since two
    // empty optionals are equal.
    for (const auto& c : cases)
        EXPECT_EQ(ReadSys(c.xml), c.result) << c.what;
}

TEST_F(RulesFiles, AutomaticListCases)
{
    const fs::path file = machine_.Root() / "Bases/fr001.dat";
    // Three of these elements become entries: those with auto 3, -2 and 1. The ones without auto,
    // with 4, with a word and with another element name are skipped, and skipping them does not
    // refuse the file. Root, element and attribute names are matched without regard to case.
    machine_.Pack(file,
        "<firewallrules VERSION=\"1\">"
        "<Rule appPath=\"%WINDOWS%/bin/a\" appName=\"A\" signInfo=\"Signer\" auto=\"3\"/>"
        "<rule appname=\"B\" auto=\"-2\"/>"
        "<Rule appPath=\"\" auto=\"1\"/>"
        "<Rule appPath=\"/x\" appName=\"X\" signInfo=\"S\"/>"
        "<Rule auto=\"4\"/>"
        "<Rule appPath=\"/y\" auto=\"four\"/>"
        "<Other appPath=\"/z\" auto=\"1\"/>"
        "</firewallrules>");
    // The list starts with an entry of its own, which shows that the reader appends and does not
    // clear what the caller already holds.
    std::vector<AutoListEntry> entries {{"", "/kept", "", 9}};
    ASSERT_TRUE(ReadAutoListFile(file.string(), entries));
    EXPECT_EQ(entries,
        (std::vector<AutoListEntry> {
            {"", "/kept", "", 9}, {"A", "%WINDOWS%/bin/a", "Signer", 3}, {"B", "", "", -2}, {"", "", "", 1}}));

    machine_.Pack(file, "<FirewallRules version=\"1\"/>");
    EXPECT_TRUE(ReadAutoListFile(file.string(), entries)) << "no entries is still a list";
    // In turn: a wrong version, no version, the root of the other file type, and text that is not
    // XML.
    for (const char* refused :
        {"<FirewallRules version=\"2\"/>", "<FirewallRules/>", "<firewall version=\"1\"/>", "<"}) {
        machine_.Pack(file, refused);
        EXPECT_FALSE(ReadAutoListFile(file.string(), entries)) << refused;
    }
    // Still the kept entry plus the three read first, so neither the empty list nor the four
    // refused files added or removed anything.
    EXPECT_EQ(entries.size(), 4u);
}

// Containers that do not unpack refuse both files whole and leave the caller's lists.
TEST_F(RulesFiles, DamagedContainersLeaveTheListsInForce)
{
    const fs::path good = machine_.Root() / "good.dat";
    const std::string xml = SysRules(App(std::string(kRule) + "/>"));
    machine_.Pack(good, xml);
    // Most damaged files are made from the bytes of this good container, so each has a single
    // defect.
    const std::string bytes = ReadFile(good);
    std::string badPadding = bytes;
    // In CBC mode a changed cipher byte flips the same bits in the next block's plain text. The
    // byte 17 from the end is the last of the second last 16-byte block, so the change hits the
    // final padding byte. That byte is 1 to 16, and XOR with 0x5a turns it into a value from 0x4a
    // to 0x5f, which is never valid padding.
    badPadding[badPadding.size() - 17] ^= 0x5a;  // the last block's padding deciphers wrong
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"truncated", bytes.substr(0, bytes.size() - 7)},
        {"foreign magic", "PKZG" + bytes.substr(4)},
        {"version 2", bytes.substr(0, 4) + "\2" + bytes.substr(5)},
        {"bad padding", badPadding},
        {"bad checksum", ContainerWithBadCheck(xml, machine_.Key())},
    };
    for (const auto& c : cases) {
        const fs::path file = machine_.Root() / "damaged.dat";
        WriteFile(file, c.file);
        ApplicationMap apps;
        // Both maps are filled beforehand with values that do not occur in the file, so any
        // partial write by the reader would show in the text compared below.
        apps[1].id = 1;
        apps[1].path = "/kept";
        SysGroupMap groups {{2, SysGroup {2, true, true}}};
        EXPECT_FALSE(ReadSysRulesFile(file.string(), apps, groups)) << c.what;
        EXPECT_EQ(Describe(apps, groups), "app 1 /kept:\ngroup 2 on allow\n") << c.what;
        std::vector<AutoListEntry> entries {{"", "/kept", "", 9}};
        EXPECT_FALSE(ReadAutoListFile(file.string(), entries)) << c.what;
        EXPECT_EQ(entries.size(), 1u) << c.what;
    }
}

// A container made without our code: Python's zlib, then openssl enc.
TEST_F(RulesFiles, IndependentlyPackedFileReadsTheSame)
{
    const std::string xml = SysRules(App(std::string(kRule) + "addresses=\"10.0.0.0/8\" ports=\"53\"/>")
        + "<groups><group id=\"2\" enabled=\"0\" allow=\"1\"/></groups>");
    const fs::path plain = machine_.Root() / "sys.xml", ours = machine_.Root() / "ours.dat",
                   theirs = machine_.Root() / "theirs.dat";
    WriteFile(plain, xml);
    machine_.Pack(ours, xml);
    // With set -e the shell stops at the first failing step and its exit code reaches the check
    // below. Python writes a zlib stream, openssl encrypts it with the key and IV given in hex, so
    // no password derivation takes part, and printf writes the header in front: the magic, version
    // byte 1 and zero bytes.
    const std::string command = std::string("set -e; cd '") + machine_.Root().string() + "'; " + KORVELAV_PYTHON
        + " -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(open(\"sys.xml\", \"rb\").read(), 9))' > "
          "sys.z; "
          "openssl enc -aes-128-cbc -K "
        + kKeyHex + " -iv " + kIvHex
        + " -in sys.z -out sys.enc; "
          "printf 'QPKG\\001\\000\\000\\000\\000\\000\\000\\000\\000' > theirs.dat; cat sys.enc >> theirs.dat";
    // Later checks need the file, so a failure ends the test here and prints the command for
    // running by hand.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    ApplicationMap a1, a2;
    SysGroupMap g1, g2;
    ASSERT_TRUE(ReadSysRulesFile(ours.string(), a1, g1));
    ASSERT_TRUE(ReadSysRulesFile(theirs.string(), a2, g2));
    EXPECT_EQ(Describe(a1, g1), Describe(a2, g2));
    // Comparing the two readings alone would also pass if both were wrong in the same way, so the
    // text is checked as well.
    EXPECT_EQ(Describe(a2, g2), "app 5 /usr/bin/app: rule 3 g-1 1 2 [10.0.0.0/8] [53] on allow;\ngroup 2 off allow\n");
}

}  // namespace
