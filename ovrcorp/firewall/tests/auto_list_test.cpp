/*
 * Checks how a program path gets its verdict from the automatic application list: macro expansion,
 * the path, product and signer tests, and the reloading of the list. The fixture builds a small
 * machine in a temporary root, with a package database, signed files and a CA, and hands the
 * storage checks bound to these in place of the system's own. Each test packs a list into a
 * container, loads it and asks for verdicts by path.
 */
#include <gtest/gtest.h>

#include "ovrcorp/fileinfo/FileInfo.h"
#include "ovrcorp/firewall/FwRulesStorageManager.h"
#include "ovrcorp/webfilter/tests/PackageFixture.h"

namespace {

using namespace Firewall;
using namespace packagetest;

// The environment variables named like the macros are set to a wrong folder first. Since the
// expected values do not follow them, a process environment cannot redirect the paths the list
// refers to.
TEST(AutoList, MacrosStandForFixedMachineFolders)
{
    ::setenv("WINDIR", "/home/user/fake", 1);
    ::setenv("ProgramFiles", "/home/user/fake", 1);
    const auto macros = FwRulesStorageManager::MachineMacros();
    ASSERT_EQ(macros.size(), 2u);
    EXPECT_EQ(macros[0], (FwRulesStorageManager::Macro {"%WINDOWS%", "/usr"}));
    EXPECT_EQ(macros[1].first, "%ProgramFiles%");
    // Resolved the same way as the expected value, so the test also holds where /opt is a symbolic
    // link.
    EXPECT_EQ(macros[1].second, fs::weakly_canonical("/opt").string());

    const FwRulesStorageManager storage({{"%WINDOWS%", "/usr"}, {"%ProgramFiles%", "/opt"}}, {});
    // The order of the macro list decides, not the order in the text. In
    // "%ProgramFiles%/suite%WINDOWS%" the macro %WINDOWS% is listed first and is therefore the one
    // replaced, although it stands last. Macro names are case-sensitive.
    struct Case {
        const char* path;
        const char* expanded;
    } cases[] = {
        {"/bin/tool", "/bin/tool"},
        {"%WINDOWS%/bin/tool", "/usr/bin/tool"},
        {"%ProgramFiles%/suite%WINDOWS%", "%ProgramFiles%/suite/usr"},  // only the first listed macro
        {"%ProgramFiles%/a/%ProgramFiles%", "/opt/a/%ProgramFiles%"},  // at its first occurrence
        {"%windows%/bin/tool", "%windows%/bin/tool"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(storage.ExpandMacros(c.path), c.expanded) << c.path;
    ::unsetenv("WINDIR");
    ::unsetenv("ProgramFiles");
}

// A list of known programs over fixtures: a package database naming one file, and files signed
// by certificates of a test CA made here.
class AutoListMatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path d = machine_.Root();
        // The package's file list in dpkg's layout, one path per line. The product name is taken
        // from the file's name, "sometool".
        WriteFile(d / "info/sometool.list", "/.\n" + (d / "bin/packaged").string() + "\n");
        // The contents differ from file to file, so a signature made for one does not verify for
        // another.
        for (const char* name : {"bin/packaged", "bin/good", "bin/goodbye", "bin/unsigned", "opt/suite/app"})
            WriteFile(d / name, std::string("program ") + name);
        // Makes a root certificate, then two code-signing certificates issued by it. "Goodbye Ltd"
        // begins with "Good" on purpose, to expose a signer comparison by prefix. The signatures
        // are detached and lie beside their programs as ".sig" files; bin/unsigned gets none. With
        // "set -e" a failing openssl call fails the script and so the setup.
        const std::string script = "set -e; cd '" + d.string() + "'\n" + R"(
ext() { printf '%s\n' "$1" > ext.cnf; }
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem \
  -subj '/CN=Fixture Root CA' -days 2 -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign 2>/dev/null
for who in Good 'Goodbye Ltd'; do
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout s.key -out s.csr -subj "/CN=$who" 2>/dev/null
  ext extendedKeyUsage=codeSigning
  openssl x509 -req -in s.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf -out "$who.pem" 2>/dev/null
  file=bin/good; [ "$who" = Good ] || file=bin/goodbye
  openssl cms -sign -binary -in "$file" -signer "$who.pem" -inkey s.key -outform DER -out "$file.sig"
done
)";
        ASSERT_EQ(std::system(script.c_str()), 0) << script;

        // Captured by value below, because the checks are called long after these locals are gone.
        const std::string info = (d / "info").string(), ca = (d / "ca.pem").string();
        storage_ = std::make_unique<FwRulesStorageManager>(
            std::vector<FwRulesStorageManager::Macro> {{"%WINDOWS%", "/usr"}, {"%ProgramFiles%", (d / "opt").string()}},
            FwRulesStorageManager::FileChecks {
                [info](const std::string& p, const std::string& n) { return FileInfo::ProductNameMatches(p, n, info); },
                [ca](const std::string& p, const std::string& s) {
                    return FileInfo::SignerMatchesWithTrust(p, s, ca);
                }});
    }

    // An empty result means that no entry matched, which keeps that outcome apart from any verdict
    // number.
    std::optional<int32_t> Verdict(const std::string& path) const
    {
        int32_t verdict = -100;
        if (!storage_->Match(path, verdict))
            return std::nullopt;
        return verdict;
    }

    Machine machine_;
    std::unique_ptr<FwRulesStorageManager> storage_;
};

TEST_F(AutoListMatch, PathProductAndSignerTests)
{
    const fs::path d = machine_.Root();
    const fs::path list = d / "Bases/fr001.dat";
    // Each verdict equals its entry's position, so the result names the entry that matched. For
    // bin/goodbye, entry 3 fails on the whole signer name and entry 4 on the product although its
    // path fits, which leaves entry 5: all the fields an entry gives must match.
    machine_.Pack(list,
        "<FirewallRules version=\"1\">"
        "<Rule appPath=\"%ProgramFiles%/suite/app\" auto=\"1\"/>"
        "<Rule appName=\"sometool\" auto=\"2\"/>"
        "<Rule signInfo=\"Good\" auto=\"3\"/>"
        "<Rule appPath=\"/bin/goodbye\" appName=\"sometool\" auto=\"4\"/>"
        "<Rule appPath=\"bin/goodbye\" signInfo=\"Goodbye Ltd\" auto=\"5\"/>"
        "</FirewallRules>");
    ASSERT_TRUE(storage_->LoadAutoList(list.string()));
    struct Case {
        std::string path;
        std::optional<int32_t> verdict;
    } cases[] = {
        {(d / "opt/suite/app").string(), 1},  // the macro's folder, whole path
        {"/chroot" + (d / "opt/suite/app").string(), 1},  // the path's end is enough
        {(d / "opt/suite/APP").string(), std::nullopt},  // paths compare exactly
        {"app", std::nullopt},  // shorter than the entry's path
        {"suite/app", std::nullopt},
        {(d / "bin/packaged").string(), 2},  // product name of the package database
        {(d / "bin/good").string(), 3},  // signer's whole common name
        {(d / "bin/goodbye").string(), 5},  // "Good" is no prefix match; entry 4 lacks the product
        {(d / "bin/unsigned").string(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Verdict(c.path), c.verdict) << c.path;
}

TEST_F(AutoListMatch, EachLoadReplacesTheListAndAFailedLoadKeepsIt)
{
    const fs::path list = machine_.Root() / "Bases/fr001.dat";
    machine_.Pack(list, "<FirewallRules version=\"1\"><Rule appPath=\"/old\" auto=\"1\"/></FirewallRules>");
    ASSERT_TRUE(storage_->LoadAutoList(list.string()));
    // Loading the same file twice must leave no second copy behind, or "/old" would still match
    // after the next load.
    ASSERT_TRUE(storage_->LoadAutoList(list.string()));
    EXPECT_EQ(Verdict("/bin/old"), 1);

    machine_.Pack(list, "<FirewallRules version=\"1\"><Rule appPath=\"/new\" auto=\"2\"/></FirewallRules>");
    ASSERT_TRUE(storage_->LoadAutoList(list.string()));
    EXPECT_EQ(Verdict("/bin/old"), std::nullopt) << "entries of replaced bases are gone";
    EXPECT_EQ(Verdict("/bin/new"), 2);

    // Two kinds of failure, a container whose check does not hold and a file that does not exist.
    // Neither may empty the list, or known programs would lose their verdicts until the next good
    // load.
    WriteFile(list, ContainerWithBadCheck("<FirewallRules version=\"1\"/>", machine_.Key()));
    EXPECT_FALSE(storage_->LoadAutoList(list.string()));
    EXPECT_FALSE(storage_->LoadAutoList((machine_.Root() / "Bases/missing.dat").string()));
    EXPECT_EQ(Verdict("/bin/new"), 2) << "the list in force stays";
}

}  // namespace
